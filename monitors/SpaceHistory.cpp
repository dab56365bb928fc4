/*
 * Keeps two histories, free-space samples and folder-size snapshots, in memory and in a JSON file
 * each, and picks two snapshots to compare for a growth report. The lists and the loaded flag are
 * shared between threads under one lock. Until load() has merged the files into memory, new
 * entries stay in memory only. After that a change goes through three steps: alter the list, queue
 * a copy for encoding while still holding the lock, then start the write once the lock is
 * released. Decoding is all or nothing, so one bad element rejects its whole file.
 */
#include "monitors/SpaceHistory.h"

#include "base/Saturating.h"
#include "core/DataFile.h"
#include "core/JsonDate.h"
#include "platform/Home.h"

#include "monitors/SpaceBreakdown.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimeZone>

#include <cmath>

// Gives the net change: entries in the shrink list have a negative change, so growth of 5 MB and
// shrinkage of 2 MB sum to 3 MB.
qint64 GrowthReport::measuredGrowth() const {
    // Saturate rather than wrap: the sizes come from a file that may have been damaged.
    qint64 sum = 0;
    for (const QList<Growth>* list : {&growth, &shrink})
        for (const Growth& entry : *list)
            sum = saturatingAdd(sum, entry.change());
    return sum;
}

size_t qHash(const FreeSample& sample, size_t seed) {
    return qHashMulti(seed, sample.date, sample.free);
}

size_t qHash(const SizeSnapshot& snapshot, size_t seed) {
    // The presence of the access flag is hashed apart from its value, so an unknown access and a
    // known false feed different input to the hash.
    seed = qHashMulti(seed, snapshot.date, snapshot.free, snapshot.fullAccess.has_value(),
                      snapshot.fullAccess.value_or(false));
    // Each step seeds the next, so the result depends on the iteration order; equal size maps must
    // iterate alike to hash alike.
    for (auto it = snapshot.sizes.cbegin(); it != snapshot.sizes.cend(); ++it)
        seed = qHashMulti(seed, it.key(), it.value());
    return seed;
}

size_t qHash(const Growth& growth, size_t seed) {
    return qHashMulti(seed, growth.path, growth.before, growth.after);
}

size_t qHash(const GrowthReport& report, size_t seed) {
    seed = qHashMulti(seed, report.from, report.to);
    seed = qHashRange(report.growth.cbegin(), report.growth.cend(), seed);
    return qHashRange(report.shrink.cbegin(), report.shrink.cend(), seed);
}

namespace SpaceHistoryJson {
namespace {
// A JSON number that is a whole value within 64 bits.
std::optional<qint64> integer(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const qint64 one = value.toInteger(0);
    // Two different defaults expose a failed conversion: 2.5 yields 0 and then 1 and is refused,
    // while a real 0 yields 0 both times and is accepted.
    if (one != value.toInteger(1)) return std::nullopt; // toInteger fell back to its default
    return one;
}

std::optional<QDateTime> dateIn(const QJsonObject& object) {
    const QJsonValue value = object.value(QLatin1String("date"));
    if (!value.isString()) return std::nullopt;
    return parseDate(value.toString());
}

std::optional<FreeSample> decodeSample(const QJsonValue& element) {
    if (!element.isObject()) return std::nullopt;
    const QJsonObject object = element.toObject();
    const auto date = dateIn(object);
    const auto free = integer(object.value(QLatin1String("free")));
    if (!date || !free) return std::nullopt;
    return FreeSample{*date, *free};
}

std::optional<SizeSnapshot> decodeSnapshot(const QJsonValue& element) {
    if (!element.isObject()) return std::nullopt;
    const QJsonObject object = element.toObject();
    SizeSnapshot snapshot;
    const auto date = dateIn(object);
    const auto free = integer(object.value(QLatin1String("free")));
    if (!date || !free) return std::nullopt;
    snapshot.date = *date;
    snapshot.free = *free;

    const QJsonValue access = object.value(QLatin1String("fullAccess"));
    // A missing or null flag leaves the access unknown and the snapshot still loads; a value of
    // another type, such as a string, rejects it.
    if (access.isBool())
        snapshot.fullAccess = access.toBool();
    else if (!access.isUndefined() && !access.isNull())
        return std::nullopt;

    const QJsonValue sizes = object.value(QLatin1String("sizes"));
    // The sizes object is required but may be empty. A single size that is not a whole number
    // rejects the snapshot rather than leaving a folder out, which a comparison could take for a
    // change.
    if (!sizes.isObject()) return std::nullopt;
    const QJsonObject members = sizes.toObject();
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        const auto bytes = integer(it.value());
        if (!bytes) return std::nullopt;
        snapshot.sizes.insert(it.key(), *bytes);
    }
    return snapshot;
}

// Decodes a top-level array, giving up at the first element that fails. An empty array is a valid
// empty list, distinct from the absent result that makes the file count as unreadable.
template <typename T, typename Decode>
std::optional<QList<T>> decodeArray(const QByteArray& json, Decode decode) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
    const QJsonArray array = document.array();
    QList<T> out;
    out.reserve(array.size());
    for (const QJsonValue& element : array) {
        auto decoded = decode(element);
        if (!decoded) return std::nullopt;
        out.append(std::move(*decoded));
    }
    return out;
}
} // namespace

std::optional<QDateTime> parseDate(const QString& text) {
    return dateFromInternetText(text);
}

std::optional<QByteArray> encodeSamples(const QList<FreeSample>& samples) {
    QJsonArray array;
    for (const FreeSample& sample : samples) {
        const auto date = internetDateText(sample.date);
        // One date that has no text form fails the whole encoding, so no shortened history is
        // produced.
        if (!date) return std::nullopt;
        array.append(
            QJsonObject{{QStringLiteral("date"), *date}, {QStringLiteral("free"), sample.free}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> encodeSnapshots(const QList<SizeSnapshot>& snapshots) {
    QJsonArray array;
    for (const SizeSnapshot& snapshot : snapshots) {
        const auto date = internetDateText(snapshot.date);
        if (!date) return std::nullopt;
        QJsonObject sizes;
        for (auto it = snapshot.sizes.cbegin(); it != snapshot.sizes.cend(); ++it)
            sizes.insert(it.key(), it.value());
        QJsonObject object{{QStringLiteral("date"), *date},
                           {QStringLiteral("free"), snapshot.free},
                           {QStringLiteral("sizes"), sizes}};
        // Left out when unknown, so that decoding gives back an absent flag and not false.
        if (snapshot.fullAccess) object.insert(QStringLiteral("fullAccess"), *snapshot.fullAccess);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<FreeSample>> decodeSamples(const QByteArray& json) {
    return decodeArray<FreeSample>(json, decodeSample);
}

std::optional<QList<SizeSnapshot>> decodeSnapshots(const QByteArray& json) {
    return decodeArray<SizeSnapshot>(json, decodeSnapshot);
}
} // namespace SpaceHistoryJson

// Held through a shared pointer that write jobs copy, so both files outlive any job still using
// them.
struct SpaceHistoryStore::Files {
    explicit Files(const QString& folder)
        : samples(folder + QStringLiteral("/free-space.json")),
          snapshots(folder + QStringLiteral("/folder-snapshots.json")) {}
    DataFile samples;
    DataFile snapshots;
};

namespace {
// Reads one data file. A file that exists but cannot be read or decoded loads as empty and is
// marked, so the first write moves it aside instead of destroying the history it may hold.
template <typename T, typename Decode> QList<T> load(DataFile& file, Decode decode) {
    const auto bytes = file.read();
    if (!bytes) return {};
    std::optional<QList<T>> decoded = decode(*bytes);
    if (!decoded) {
        // Marking happens only when bytes were read but did not decode; a read that returns
        // nothing leaves here earlier with an empty list.
        file.unreadable();
        return {};
    }
    return std::move(*decoded);
}

qint64 msecs(const QDateTime& date) {
    return date.toMSecsSinceEpoch();
}

// Whether a sample at `at` may follow the last of `samples`.
bool spacedAfter(const QList<FreeSample>& samples, const QDateTime& at) {
    // A time before the last sample gives a negative difference and is refused, so after the clock
    // is set back nothing is kept until it has passed the last sample by the full spacing. This
    // also keeps the list in ascending order.
    return samples.isEmpty() || msecs(at) - msecs(samples.last().date) >=
                                    SpaceHistoryStore::sampleSpacingSeconds * 1000;
}
} // namespace

SpaceHistoryStore::SpaceHistoryStore(const std::optional<QString>& directory, const Clock& clock,
                                     Executor* writer, Loading loading)
    : clock_(clock), writer_(writer) {
    const QString folder = directory.value_or(defaultDirectory());
    QDir().mkpath(folder); // a failure leaves the store working from memory
    files_ = std::make_shared<Files>(folder);
    // With any other mode the owner has to call load() later; until then the store accepts entries
    // but writes none.
    if (loading == Loading::now) load();
}

SpaceHistoryStore::~SpaceHistoryStore() {
    bool waiting = false;
    {
        std::lock_guard guard(lock_);
        // Entries kept before any load exist in memory alone, so they are merged into the files
        // now. The lock is released first because load() takes it itself.
        waiting = !loaded_ && (!samples_.isEmpty() || !snapshots_.isEmpty());
    }
    if (waiting) load();
    files_->samples.finish();
    files_->snapshots.finish();
}

QString SpaceHistoryStore::defaultDirectory() {
    return Platform::dataFolder();
}

const QString& SpaceHistoryStore::samplesPath() const {
    return files_->samples.path();
}

const QString& SpaceHistoryStore::snapshotsPath() const {
    return files_->snapshots.path();
}

// Safe to call repeatedly: loading_ makes a second caller wait, and it then finds loaded_ set and
// returns. loading_ is always taken before lock_. The files are read without lock_, so record()
// and add() can go on meanwhile, and their entries are merged afterwards.
void SpaceHistoryStore::load() {
    std::lock_guard once(loading_);
    {
        std::lock_guard guard(lock_);
        if (loaded_) return;
    }
    QList<FreeSample> samples = ::load<FreeSample>(files_->samples, SpaceHistoryJson::decodeSamples);
    QList<SizeSnapshot> snapshots =
        ::load<SizeSnapshot>(files_->snapshots, SpaceHistoryJson::decodeSnapshots);
    bool samplesChanged = false;
    bool snapshotsChanged = false;
    {
        std::lock_guard guard(lock_);
        // What was kept meanwhile is newer than anything in the files.
        for (const FreeSample& sample : std::as_const(samples_)) {
            // The early samples were spaced only among themselves; the first may still fall too
            // close to the last one in the file, so each is tested again against the merged list.
            if (!spacedAfter(samples, sample.date)) continue;
            samples.append(sample);
            samplesChanged = true;
        }
        if (samplesChanged) samples = thin(samples, samples.last().date);
        samples_ = std::move(samples);
        if (!snapshots_.isEmpty()) {
            snapshots.append(snapshots_);
            // Trims from the front: a file already at the limit plus two new snapshots loses its
            // two oldest.
            if (snapshots.size() > snapshotLimit)
                snapshots.remove(0, snapshots.size() - snapshotLimit);
            snapshotsChanged = true;
        }
        snapshots_ = std::move(snapshots);
        // Set under the same lock as the merge, so an entry added by another thread is either
        // merged here or queued by its own call, never missed between the two.
        loaded_ = true;
        if (samplesChanged) queueSamples();
        if (snapshotsChanged) queueSnapshots();
    }
    startWrites(samplesChanged, snapshotsChanged);
}

bool SpaceHistoryStore::loaded() const {
    std::lock_guard guard(lock_);
    return loaded_;
}

// Returns false, with nothing changed, when the sample comes too soon after the last one. True
// means it was kept in memory, not that it has reached the disk.
bool SpaceHistoryStore::record(qint64 free, const QDateTime& at) {
    {
        std::lock_guard guard(lock_);
        if (!spacedAfter(samples_, at)) return false;
        samples_.append(FreeSample{at, free});
        samples_ = thin(samples_, at);
        // Until the files are read, a write would replace them with this sample alone.
        if (!loaded_) return true;
        queueSamples();
    }
    startWrites(true, false);
    return true;
}

// Snapshots have no spacing rule and are kept in the order added; report() takes the last one as
// the newest.
void SpaceHistoryStore::add(const SizeSnapshot& snapshot) {
    {
        std::lock_guard guard(lock_);
        snapshots_.append(snapshot);
        if (snapshots_.size() > snapshotLimit)
            snapshots_.remove(0, snapshots_.size() - snapshotLimit);
        if (!loaded_) return;
        queueSnapshots();
    }
    startWrites(false, true);
}

// The caller holds lock_ and has loaded_ set, and calls startWrites() after releasing the lock.
void SpaceHistoryStore::queueSamples() {
    // Handed over under the lock, so two changes reach the file in the order they were made; the
    // copy shares the list's data, and the encoding runs where the file is written.
    files_->samples.set([samples = samples_] { return SpaceHistoryJson::encodeSamples(samples); });
}

void SpaceHistoryStore::queueSnapshots() {
    files_->snapshots.set(
        [snapshots = snapshots_] { return SpaceHistoryJson::encodeSnapshots(snapshots); });
}

void SpaceHistoryStore::startWrites(bool samples, bool snapshots) {
    if (!samples && !snapshots) return;
    // The job captures the shared files and not the store, so it does not depend on the store's
    // lifetime.
    writeOn(writer_, [files = files_, samples, snapshots] {
        if (samples) files->samples.write();
        if (snapshots) files->snapshots.write();
    });
}

void SpaceHistoryStore::retryWrites() {
    // Before loading nothing has been queued, so there is nothing to retry.
    if (!loaded()) return;
    startWrites(files_->samples.pending(), files_->snapshots.pending());
}

bool SpaceHistoryStore::writesPending() const {
    {
        std::lock_guard guard(lock_);
        // Entries waiting for the first load count as pending, although neither file has been
        // given them yet.
        if (!loaded_ && (!samples_.isEmpty() || !snapshots_.isEmpty())) return true;
    }
    return files_->samples.pending() || files_->snapshots.pending();
}

// Compares the newest snapshot with the one nearest to `days` days before it, counted from that
// snapshot's date and not from the present. With snapshots 10, 6 and 0 days old and `days` 7, the
// distances are 3 and 1, so the 6-day-old one is chosen. Fewer than two snapshots give no report.
std::optional<GrowthReport> SpaceHistoryStore::report(int days) const {
    const QList<SizeSnapshot> copy = snapshots();
    if (copy.size() < 2) return std::nullopt;
    const SizeSnapshot& to = copy.last();
    const double target = static_cast<double>(msecs(to.date)) - days * 86'400'000.0;
    qsizetype chosen = 0;
    double nearest = std::fabs(static_cast<double>(msecs(copy.first().date)) - target);
    // The bound leaves out the last snapshot, which would otherwise be compared with itself. On a
    // tie the strict comparison below keeps the earlier one.
    for (qsizetype i = 1; i + 1 < copy.size(); ++i) {
        const double distance = std::fabs(static_cast<double>(msecs(copy[i].date)) - target);
        if (distance < nearest) {
            nearest = distance;
            chosen = i;
        }
    }
    return SpaceBreakdown::compare(copy[chosen], to, reportMinimumChange);
}

QList<FreeSample> SpaceHistoryStore::samples() const {
    std::lock_guard guard(lock_);
    return samples_;
}

QList<SizeSnapshot> SpaceHistoryStore::snapshots() const {
    std::lock_guard guard(lock_);
    return snapshots_;
}

// Keeps every sample of the last 7 days, the first of each hour back to 90 days, and nothing
// older; samples exactly on either limit stay. Eight days back, samples at 10:05, 10:35 and 11:02
// UTC leave 10:05 and 11:02. Only the previous hour is remembered, so the input must be in date
// order.
QList<FreeSample> SpaceHistoryStore::thin(const QList<FreeSample>& samples, const QDateTime& now) {
    const qint64 recent = msecs(now) - 7 * 86'400'000LL;
    const qint64 cutoff = msecs(now) - 90 * 86'400'000LL;
    std::optional<qint64> lastHour;
    QList<FreeSample> kept;
    kept.reserve(samples.size());
    for (const FreeSample& sample : samples) {
        const qint64 at = msecs(sample.date);
        if (at < cutoff) continue;
        if (at >= recent) {
            kept.append(sample);
            continue;
        }
        const qint64 hour = at / 3'600'000; // truncated, as the hour of a whole-second count
        // An empty lastHour equals no hour, so the first older sample is always kept.
        if (hour == lastHour) continue;
        lastHour = hour;
        kept.append(sample);
    }
    return kept;
}
