#pragma once

#include "base/Clock.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

// Free bytes of the home volume at one moment.
struct FreeSample {
    QDateTime date;
    qint64 free = 0;

    bool operator==(const FreeSample&) const = default;
};

// The sizes of the home folder's larger folders at the end of one measurement.
struct SizeSnapshot {
    QDateTime date;
    qint64 free = 0;
    // Absent in records written before the flag existed; read as false.
    std::optional<bool> fullAccess;
    // Allocated bytes per home-relative key, as the breakdown returns them.
    QMap<QString, qint64> sizes;

    bool operator==(const SizeSnapshot&) const = default;
};

// The change of one key between two snapshots.
struct Growth {
    QString path;
    qint64 before = 0;
    qint64 after = 0;

    qint64 change() const { return after - before; }
    bool operator==(const Growth&) const = default;
};

// Folders that grew or shrank from one snapshot to a later one.
struct GrowthReport {
    SizeSnapshot from;
    SizeSnapshot to;
    QList<Growth> growth; // largest growth first
    QList<Growth> shrink; // largest shrink first

    // The net change of every listed folder, to set against the fall in free space.
    qint64 measuredGrowth() const;
    bool operator==(const GrowthReport&) const = default;
};

size_t qHash(const FreeSample& sample, size_t seed = 0);
size_t qHash(const SizeSnapshot& snapshot, size_t seed = 0);
size_t qHash(const Growth& growth, size_t seed = 0);
size_t qHash(const GrowthReport& report, size_t seed = 0);

class DataFile;
class Executor;

// The persisted free-space series and folder-size snapshots. One lock guards both lists, because
// samples arrive from the work queue, snapshots from a background measurement and reads from the
// main thread; it is held only while a list changes or is copied, never while a file is encoded or
// written, so a read never waits for the disk. Reads hand out copies. Each change hands the new
// list to its file, written on the store's writer (or on the changing thread without one); the
// newest list wins, and a write that fails stays pending for `retryWrites` and the store's end.
class SpaceHistoryStore {
public:
    static constexpr qint64 sampleSpacingSeconds = 600;
    static constexpr qsizetype snapshotLimit = 60;
    static constexpr qint64 reportMinimumChange = 50'000'000;

    // When the files are read: as the store is made, or by `load`.
    enum class Loading { now, later };

    // Without a folder the store lives in the data folder. The folder is created when missing.
    explicit SpaceHistoryStore(const std::optional<QString>& directory = std::nullopt,
                               const Clock& clock = SystemClock::shared(),
                               Executor* writer = nullptr, Loading loading = Loading::now);
    // Reads the files first when a change still waits for them, then writes what is pending.
    ~SpaceHistoryStore();
    SpaceHistoryStore(const SpaceHistoryStore&) = delete;
    SpaceHistoryStore& operator=(const SpaceHistoryStore&) = delete;

    // The folder named Veltry in the user's data location.
    static QString defaultDirectory();

    // Reads both files once, from any thread. Samples and snapshots kept before come after what
    // the files hold (the 600 s rule and the limit of 60 applied again), and the files are then
    // written with them.
    void load();
    bool loaded() const;

    // Offers a sample; false when it came less than 600 s after the last one kept.
    bool record(qint64 free, const QDateTime& at);
    bool record(qint64 free) { return record(free, clock_.now()); }

    // Appends a snapshot, keeps the newest 60 and rewrites folder-snapshots.json.
    void add(const SizeSnapshot& snapshot);

    // The newest snapshot against the earlier one nearest to `days` days before it.
    std::optional<GrowthReport> report(int days) const;

    QList<FreeSample> samples() const;
    QList<SizeSnapshot> snapshots() const;
    const QString& samplesPath() const;
    const QString& snapshotsPath() const;

    // Tries again the writes that failed; nothing when both files are up to date.
    void retryWrites();
    // The write status: a list has not reached its file yet.
    bool writesPending() const;

    // Every sample of the last 7 days, the first of each clock hour back to 90 days, nothing older.
    static QList<FreeSample> thin(const QList<FreeSample>& samples, const QDateTime& now);

private:
    struct Files;
    // Under the lock: hands the list over to its file.
    void queueSamples();
    void queueSnapshots();
    // Outside the lock.
    void startWrites(bool samples, bool snapshots);

    const Clock& clock_;
    Executor* writer_;
    std::shared_ptr<Files> files_;
    // One reading of the files at a time.
    std::mutex loading_;
    mutable std::mutex lock_;
    bool loaded_ = false;
    QList<FreeSample> samples_;
    QList<SizeSnapshot> snapshots_;
};

// The file formats, exposed for the store's own round trips and its tests.
namespace SpaceHistoryJson {
// Internet date and time in whole seconds with "Z" or a numeric offset; nothing otherwise.
std::optional<QDateTime> parseDate(const QString& text);

// Nothing when a date has no file form (invalid, or outside the years 1 to 9999).
std::optional<QByteArray> encodeSamples(const QList<FreeSample>& samples);
std::optional<QByteArray> encodeSnapshots(const QList<SizeSnapshot>& snapshots);
// Nothing when the text is not an array or any element does not decode.
std::optional<QList<FreeSample>> decodeSamples(const QByteArray& json);
std::optional<QList<SizeSnapshot>> decodeSnapshots(const QByteArray& json);
} // namespace SpaceHistoryJson
