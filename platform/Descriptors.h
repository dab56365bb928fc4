#pragma once

#include <QtGlobal>

namespace Platform {
// Raises this process's soft limit on open descriptors to its hard limit. Walks hold two
// descriptors per level, so at the common soft limit of 1,024 a tree deeper than about 500
// levels could never be measured or removed. Safe because nothing here uses select(), which
// cannot watch descriptors past 1,024. Returns the soft limit in effect afterwards, -1 when it
// cannot be read.
qint64 raiseDescriptorLimit();
} // namespace Platform
