/*
 * Filters the catalog's rows on their flags first, then on a measured size, then on running
 * processes, and returns the survivors as cache actions in catalog order.
 */
#include "cleanup/AutoClean.h"

#include "core/Catalog.h"
#include "core/SafeFS.h"
#include "core/SystemInfo.h"

namespace AutoClean {
QList<CleanAction> actions(const QString& home, const std::optional<QStringList>& processes,
                           bool fullAccess) {
    QList<CleanAction> chosen;
    for (const Target& row : Catalog::targets()) {
        if (!row.recommended) continue;
        if (!fullAccess && DiskAccess::needsFullDiskAccess(row.path)) continue;
        const Measurement measured = SafeFS::measure(home, row.path);
        // An issue rejects the row even when the measured bytes are above zero.
        if (measured.bytes <= 0 || measured.issue) continue;
        if (SystemInfo::blocked(row.processes, processes)) continue;
        chosen.append(CleanAction::cache(row));
    }
    return chosen;
}
} // namespace AutoClean
