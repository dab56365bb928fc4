// The user's cleanup: chosen actions run one by one on the work queue, each behind a fresh
// running-process check, and end as one recorded, reported and re-measured result. Emptying the
// Trash is its own operation beside it.
#include "app/AppState.h"

#include "cleanup/CleanupEngine.h"

CleanupItem AppState::cleanOne(const CleanAction& action) const {
    const auto skipped = [&action](const QString& note) {
        CleanupItem item;
        item.name = action.name();
        item.notes = {note};
        item.outcome = CleanupItem::Outcome::skipped;
        return item;
    };
    // Once the program is quitting, what has not begun is recorded as not done, so the run ends
    // and its record is written before the program does.
    if (SystemInfo::quitRequested()) return skipped(CleanupEngine::quitNote);
    // Every kind goes through the check, also those without associated names: an unreadable
    // process list skips them all.
    if (auto blocked = SystemInfo::blocked(action.processes(), env_.services.processes()))
        return skipped(*blocked);
    return env_.services.runAction(action, env_.home);
}

void AppState::clean(QList<CleanAction> actions) {
    if (actions.isEmpty() || cleaning_) return;
    publish(cleaning_, true, Field::cleaning);
    publish(status_, QStringLiteral("Starting cleanup…"), Field::status);

    onWork([this, actions = std::move(actions)] {
        CleanupRecord record;
        record.before = env_.services.disk().free;
        for (const CleanAction& action : actions) {
            const QString line =
                QStringLiteral("Cleaning ") + action.name().toLower() + QStringLiteral("…");
            onMain([this, line] { publish(status_, line, Field::status); });
            record.items.append(cleanOne(action));
        }
        record.date = env_.clock->now();
        record.after = env_.services.disk().free;
        record.automatic = false;

        onMain([this, record = std::move(record), actions] {
            history_->add(record);
            publish(lastRecord_, record, Field::lastRecord);
            publish(cleaning_, false, Field::cleaning);
            publish(status_, QString(), Field::status);
            publish(showReport_, true, Field::showReport);
            refreshDisk();
            rescan(actions, record.items);
        });
    });
}

void AppState::rescan(const QList<CleanAction>& actions, const QList<CleanupItem>& items) {
    if (actions.isEmpty()) {
        refreshSnapshots();
        return;
    }

    bool caches = false, xcode = false, pnpm = false, projects = false;
    // Build folders whose item was not skipped; told apart by path, since two folders of the same
    // kind in equally named projects share a display name.
    QSet<QString> cleanedProjects;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const CleanAction& action = actions.at(i);
        switch (action.kind()) {
        case CleanAction::Kind::cache:
            caches = true;
            break;
        case CleanAction::Kind::deviceSupport:
        case CleanAction::Kind::unavailableSimulators:
        case CleanAction::Kind::simulator:
        case CleanAction::Kind::runtime:
            xcode = true;
            break;
        case CleanAction::Kind::pnpmPrune:
            pnpm = true;
            break;
        case CleanAction::Kind::project: {
            projects = true;
            const bool skipped =
                i < items.size() && items.at(i).outcome == CleanupItem::Outcome::skipped;
            if (!skipped) cleanedProjects.insert(action.as<ProjectJunk>()->path);
            break;
        }
        case CleanAction::Kind::homebrew:
        case CleanAction::Kind::docker:
            submitToolCheck();
            break;
        case CleanAction::Kind::deviceBackup:
            if (!scanningBackups_) {
                publish(scanningBackups_, true, Field::scanningBackups);
                submitBackupScan();
            }
            submitTrashRefresh();
            break;
        case CleanAction::Kind::thinSnapshots:
            lastSnapshotCheck_ = env_.clock->now();
            submitSnapshotRefresh();
            break;
        }
    }

    refreshSnapshots();
    if (caches) scanCaches();
    if (xcode) scanXcode();
    if (pnpm) checkPnpm();
    if (projects) {
        QList<ProjectJunk> remaining;
        for (const ProjectJunk& junk : projects_)
            if (!cleanedProjects.contains(junk.path)) remaining.append(junk);
        if (remaining.size() != projects_.size())
            publish(projects_, std::move(remaining), Field::projects);
        publish(selectedProjects_, {}, Field::selectedProjects);
    }
}

void AppState::recordOneCleanedItem(const QString& name, qint64 before, qint64 after,
                                    const QStringList& notes) {
    CleanupItem item;
    item.name = name;
    item.bytes = std::max<qint64>(0, after - before);
    item.notes = notes;
    item.outcome = notes.isEmpty() ? CleanupItem::Outcome::cleaned : CleanupItem::Outcome::partial;
    CleanupRecord record;
    record.date = env_.clock->now();
    record.before = before;
    record.after = after;
    record.items = {item};
    // No automatic flag: this is neither a user's nor an automatic cleanup run.
    history_->add(record);
}

namespace {
// The first failure, and how many entries it left behind.
std::optional<QString> trashFailure(const SafeFS::TrashEmptying& emptying) {
    if (!emptying.failure || emptying.left == 0) return emptying.failure;
    QString text = *emptying.failure;
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text + (emptying.left == 1
                       ? QStringLiteral(" 1 item is still in the Trash.")
                       : QStringLiteral(" %1 items are still in the Trash.").arg(emptying.left));
}
} // namespace

void AppState::emptyTrash(std::function<void(std::optional<QString>)> completion) {
    // The emptying is the state's, not a screen's: a screen built while one runs shows it, and
    // a second one never starts behind it.
    if (emptyingTrash_) return;
    publish(emptyingTrash_, true, Field::emptyingTrash);
    onWork([this, completion = std::move(completion)] {
        const qint64 before = env_.services.disk().free;
        const SafeFS::TrashEmptying emptying =
            env_.services.emptyTrash(env_.home, env_.trashFolder);
        const qint64 after = env_.services.disk().free;
        // Whatever went is recorded, also when something stayed or the quit stopped it; an
        // emptying that removed nothing (a Trash that was empty already) records nothing.
        const bool freedAny = emptying.removed > 0;
        const std::optional<QString> failure = trashFailure(emptying);
        QStringList notes;
        if (failure) notes.append(*failure);
        if (emptying.stopped) notes.append(CleanupEngine::quitNote);
        onMain([this, completion, failure, notes, freedAny, before, after] {
            if (freedAny) recordOneCleanedItem(QStringLiteral("Emptied Trash"), before, after, notes);
            submitTrashRefresh();
            refreshDisk();
            publish(emptyingTrash_, false, Field::emptyingTrash);
            if (completion) completion(failure);
            emit trashEmptied(failure);
        });
    });
}
