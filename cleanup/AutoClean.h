#pragma once

#include "cleanup/CleanAction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Which catalog folders an automatic cleanup may empty without asking: recommended rows only,
// readable without a missing Full Disk Access grant, holding something, measured without a
// problem, and with none of their applications running.
namespace AutoClean {
// `processes` is the running-process list; without one nothing is chosen.
QList<CleanAction> actions(const QString& home, const std::optional<QStringList>& processes,
                           bool fullAccess);
} // namespace AutoClean
