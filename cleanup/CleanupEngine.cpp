#include "cleanup/CleanupEngine.h"

#include "core/SafeFS.h"
#include "monitors/Snapshots.h"

#include <QFile>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <unistd.h>

namespace {
using Outcome = CleanupItem::Outcome;

// What one case found; the frame turns it into the item.
struct Draft {
    qint64 bytes = 0;
    QStringList notes;
    Outcome outcome = Outcome::cleaned;
};

Draft skipped(const QString& note) {
    return Draft{0, {note}, Outcome::skipped};
}

Draft cleanedOrPartial(qint64 bytes, QStringList notes) {
    const Outcome outcome = notes.isEmpty() ? Outcome::cleaned : Outcome::partial;
    return Draft{std::max<qint64>(0, bytes), std::move(notes), outcome};
}

// Closes the cache folder on every way out.
class OpenFolder {
public:
    explicit OpenFolder(int fd) : fd_(fd) {}
    ~OpenFolder() { close(); }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int get() const { return fd_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Whether the action is still safe, asked before each entry is removed. The process list is read
// before the first entry and then again once a moment has passed: reading it costs milliseconds,
// so reading it for every entry would hold a large folder up for minutes, while an associated app
// that starts still stops the cleanup within a moment. A clock that was set back counts as a
// moment passed. A list that cannot be read counts as unsafe.
class SafetyCheck {
public:
    SafetyCheck(const CleanupEngine::Services& services, const QStringList& processes)
        : services_(services), processes_(processes),
          clock_(services.clock ? *services.clock : SystemClock::shared()) {}

    bool operator()() {
        const QDateTime now = clock_.now();
        if (!readAt_.isValid() || now < readAt_ ||
            readAt_.msecsTo(now) >= CleanupEngine::processCheckMilliseconds) {
            readAt_ = now;
            const std::optional<QStringList> list =
                services_.processes ? services_.processes() : std::nullopt;
            safe_ = !SystemInfo::blocked(processes_, list).has_value();
        }
        return safe_;
    }

private:
    const CleanupEngine::Services& services_;
    const QStringList processes_;
    const Clock& clock_;
    QDateTime readAt_;
    bool safe_ = false;
};

class Run {
public:
    Run(const CleanupEngine::Services& services, const CleanAction& action, const QString& home)
        : services_(services), action_(action), home_(home) {}

    Draft operator()(const Target& target) const { return cache(target); }
    Draft operator()(const CleanAction::DeviceSupport& payload) const {
        return deviceSupport(payload.entries);
    }
    Draft operator()(const CleanAction::UnavailableSimulators&) const {
        const qint64 before = SafeFS::measure(home_, CleanupEngine::simulatorData).bytes;
        const CommandResult result = command(
            QStringLiteral("/usr/bin/xcrun"),
            {QStringLiteral("simctl"), QStringLiteral("delete"), QStringLiteral("unavailable")},
            CleanupEngine::simulatorsTimeout, std::nullopt);
        const qint64 after = SafeFS::measure(home_, CleanupEngine::simulatorData).bytes;
        // simctl may have removed some simulators before it failed; that space is still freed.
        if (result.failed())
            return Draft{std::max<qint64>(0, before - after),
                         {CleanupEngine::summary(result)},
                         Outcome::partial};
        return cleanedOrPartial(before - after, {});
    }
    Draft operator()(const SimDevice& device) const {
        const qint64 before = SafeFS::measure(home_, CleanupEngine::simulatorData).bytes;
        const CommandResult result = XcodeTools::deleteSimulator(device.udid, runner());
        const qint64 after = SafeFS::measure(home_, CleanupEngine::simulatorData).bytes;
        if (result.failed()) return skipped(CleanupEngine::summary(result));
        return cleanedOrPartial(before - after, {});
    }
    Draft operator()(const SimRuntime& runtime) const {
        const CommandResult result = XcodeTools::deleteRuntime(runtime.identifier, runner());
        if (result.failed()) return skipped(CleanupEngine::summary(result));
        return cleanedOrPartial(runtime.bytes, {});
    }
    Draft operator()(const PnpmStore& store) const {
        const CommandResult result = command(
            store.executable, {QStringLiteral("store"), QStringLiteral("prune")},
            CleanupEngine::toolTimeout, PnpmTool::environment(store.executable, toolEnvironment()));
        // A store outside home is never measured; its recorded size then counts as freed.
        qint64 after = 0;
        if (const auto relative = SafeFS::relativeToHome(store.storePath, home_))
            after = SafeFS::measure(home_, *relative).bytes;
        const qint64 bytes = std::max<qint64>(0, store.bytes - after);
        if (result.failed())
            return Draft{bytes, {CleanupEngine::summary(result)}, Outcome::partial};
        return cleanedOrPartial(bytes, {});
    }
    Draft operator()(const ProjectJunk& junk) const {
        const auto relative = SafeFS::relativeToHome(junk.path, home_);
        if (!relative) return skipped(SafeFS::error(8, CleanupEngine::outsideHomeNote).description);
        SafeFS::Removal removal = this->removal();
        if (auto removed = SafeFS::removeProjectFolder(home_, *relative, junk.kind, &removal);
            !removed)
            return skipped(removed.error().description);
        if (removal.stopped) return stoppedByQuit(removal.freed, {});
        // Measured when it was found; the folder is gone now.
        return cleanedOrPartial(junk.bytes, {});
    }
    Draft operator()(const HomebrewCleanup& cleanup) const {
        const CommandResult result =
            command(cleanup.executable, {QStringLiteral("cleanup")}, CleanupEngine::toolTimeout,
                    HomebrewTool::environment(toolEnvironment()));
        if (result.failed()) return skipped(CleanupEngine::summary(result));
        return cleanedOrPartial(cleanup.reclaimable, {});
    }
    Draft operator()(const DockerUsage& usage) const {
        const CommandResult result =
            command(usage.executable,
                    {QStringLiteral("system"), QStringLiteral("prune"), QStringLiteral("--force")},
                    CleanupEngine::toolTimeout, toolEnvironment());
        if (result.failed()) return skipped(CleanupEngine::summary(result));
        const QString marker = QStringLiteral("Total reclaimed space:");
        const qsizetype at = result.output.lastIndexOf(marker);
        const QString tail = at < 0 ? result.output : result.output.mid(at + marker.size());
        return cleanedOrPartial(parseSize(tail).value_or(usage.reclaimable), {});
    }
    Draft operator()(const DeviceBackup& backup) const {
        if (auto moved = PersonalData::trash(backup, home_, services_.trash); !moved)
            return skipped(moved.error().description);
        // The trashed note is a pointer for the user, not a problem.
        return Draft{
            std::max<qint64>(0, backup.bytes), {CleanupEngine::trashedNote}, Outcome::cleaned};
    }
    Draft operator()(const CleanAction::ThinSnapshots& thin) const {
        const qint64 before = freeBytes();
        const CommandResult result = SnapshotTools::thin(thin.bytes, runner());
        const qint64 after = freeBytes();
        if (result.failed()) return skipped(CleanupEngine::summary(result));
        return cleanedOrPartial(after - before, {});
    }

private:
    SafetyCheck safetyCheck() const { return SafetyCheck(services_, action_.processes()); }

    SafeFS::Removal removal() const { return SafeFS::Removal{services_.quitting}; }

    // A removal that stopped for the quit counts what went, not a second measurement, which
    // would hold the quit for as long as what is left takes to walk.
    static Draft stoppedByQuit(qint64 freed, QStringList notes) {
        notes.append(CleanupEngine::quitNote);
        return Draft{std::max<qint64>(0, freed), std::move(notes), Outcome::partial};
    }

    CommandRunner runner() const {
        if (services_.run) return services_.run;
        return [](const QString& executable, const QStringList&, double,
                  const std::optional<Environment>&) {
            return CommandResult{-1, QStringLiteral("Could not launch ") + executable + '.', false};
        };
    }

    CommandResult command(const QString& executable, const QStringList& arguments, double timeout,
                          const std::optional<Environment>& environment) const {
        return runner()(executable, arguments, timeout, environment);
    }

    Environment toolEnvironment() const {
        return services_.toolEnvironment ? services_.toolEnvironment()
                                         : SystemInfo::toolEnvironment();
    }

    qint64 freeBytes() const { return services_.disk ? services_.disk().free : 0; }

    Draft cache(const Target& target) const {
        // A folder that cannot be examined completely (Full Disk Access, a nested volume, an
        // unreadable entry) is never cleaned.
        const Measurement before = SafeFS::measure(home_, target.path);
        if (before.issue) return skipped(*before.issue);
        if (!Catalog::isAllowlisted(target))
            return skipped(SafeFS::error(2, CleanupEngine::allowlistNote).description);

        auto opened = SafeFS::openDirectory(home_, target.path);
        if (!opened) return skipped(opened.error().description);
        OpenFolder folder(*opened);
        auto names = SafeFS::names(folder.get());
        if (!names) return skipped(names.error().description);

        QStringList notes;
        SafetyCheck stillSafe = safetyCheck();
        SafeFS::Removal removal = this->removal();
        for (const QByteArray& name : *names) {
            if (removal.stop()) break;
            if (!stillSafe()) {
                notes.append(CleanupEngine::stoppedNote);
                break;
            }
            if (auto removed = SafeFS::remove(folder.get(), name, &removal); !removed)
                notes.append(QFile::decodeName(name) + QStringLiteral(": ") +
                             removed.error().description);
            if (removal.stopped) break;
        }
        folder.close();
        if (removal.stopped) return stoppedByQuit(removal.freed, std::move(notes));

        const Measurement after = SafeFS::measure(home_, target.path);
        if (after.issue) notes.append(*after.issue);
        return cleanedOrPartial(before.bytes - after.bytes, std::move(notes));
    }

    Draft deviceSupport(const QList<DeviceSupportEntry>& entries) const {
        // Groups by root in order of first appearance, names in payload order.
        QList<std::pair<QString, QStringList>> groups;
        for (const DeviceSupportEntry& entry : entries) {
            if (entry.keep) continue;
            auto group = std::find_if(groups.begin(), groups.end(),
                                      [&](const auto& g) { return g.first == entry.root; });
            if (group == groups.end())
                groups.append({entry.root, {entry.name}});
            else
                group->second.append(entry.name);
        }

        QStringList notes;
        qint64 total = 0;
        for (const auto& [root, names] : groups) {
            // Every root starts with a fresh reading, also after one that was stopped.
            SafetyCheck stillSafe = safetyCheck();
            const auto safe = [&stillSafe] { return stillSafe(); };
            SafeFS::Removal removal = this->removal();
            if (removal.stop()) return stoppedByQuit(total, std::move(notes));
            const qint64 before = SafeFS::measure(home_, root).bytes;
            if (auto removed = SafeFS::removeChildren(home_, root, names, safe, &removal))
                notes.append(*removed);
            else
                notes.append(removed.error().description);
            if (removal.stopped) return stoppedByQuit(total + removal.freed, std::move(notes));
            total += before - SafeFS::measure(home_, root).bytes;
        }
        return cleanedOrPartial(total, std::move(notes));
    }

    const CleanupEngine::Services& services_;
    const CleanAction& action_;
    const QString& home_;
};
} // namespace

CleanupEngine::Services CleanupEngine::Services::system() {
    Services services;
    services.processes = SystemInfo::defaultLister();
    services.run = SystemInfo::defaultRunner();
    services.disk = [] { return SystemInfo::disk(); };
    services.toolEnvironment = [] { return SystemInfo::toolEnvironment(); };
    services.quitting = [] { return SystemInfo::quitRequested(); };
    return services;
}

CleanupEngine::CleanupEngine(Services services) : services_(std::move(services)) {}

CleanupItem CleanupEngine::run(const CleanAction& action, const QString& home) const {
    Draft draft = std::visit(Run(services_, action, home), action.payload());
    // Why the item ended early is never among the notes cut off.
    const bool quit = !draft.notes.isEmpty() && draft.notes.last() == quitNote;
    if (quit) draft.notes.removeLast();
    if (draft.notes.size() > noteLimit) {
        const qsizetype more = draft.notes.size() - noteLimit;
        draft.notes.resize(noteLimit);
        draft.notes.append(QStringLiteral("Plus %1 more.").arg(more));
    }
    if (quit) draft.notes.append(quitNote);
    CleanupItem item;
    item.name = action.name();
    item.bytes = draft.bytes;
    item.notes = std::move(draft.notes);
    item.outcome = draft.outcome;
    return item;
}

QString CleanupEngine::summary(const CommandResult& result) {
    if (result.timedOut) return QStringLiteral("Timed out before finishing.");
    const QString output = result.output.trimmed();
    if (output.isEmpty()) return QStringLiteral("Exited with status %1.").arg(result.status);

    // Counted in characters as the user sees them, so an emoji or an accent is never cut apart.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, output);
    finder.toEnd();
    for (qsizetype kept = 0; kept < summaryLength; ++kept)
        if (finder.toPreviousBoundary() <= 0) return output;
    return output.mid(finder.position());
}
