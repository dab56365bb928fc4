#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

class Executor;

// The application's own data files (the cleanup history, the space history) are read and
// replaced only through these, and the settings file is read through them, so a link, a pipe or a
// device put in their place can neither hang the application, exhaust its memory nor redirect a
// write out of the folder.

// Far above any real data file, small enough to read into memory.
inline constexpr qint64 dataFileLimit = 64 * 1024 * 1024;

// The whole content of a data file; nothing when there is none. Anything else at the path (a
// link, which is never followed, a pipe, a device, a folder, a file over `limit` or one that
// cannot be opened) gives nothing as well and sets `unreadable`.
std::optional<QByteArray> readDataFile(const QString& path, bool& unreadable,
                                       qint64 limit = dataFileLimit);

// Moves whatever is at `path` to the first free name of "<path>.unreadable",
// "<path>.unreadable.1", "<path>.unreadable.2", …, so an older kept copy is never replaced.
// True when the path is free afterwards (also when nothing was there).
bool keepDataFileAside(const QString& path);

// Writes one of the application's data files whole, with an atomic replace of the path itself
// (a link there is replaced, its target left alone). When `keepAside` is set, the file already
// there could not be read: it is first kept aside as above, so a damaged file is kept for a later
// look and never overwritten in place; should that fail, nothing is written and `keepAside`
// stays set for the next try. True when the file now holds `data`; a failure leaves the old file
// as it was.
bool writeDataFile(const QString& path, const QByteArray& data, bool& keepAside);

// The newest version of something that is to reach a file, and whether it still waits to. Whoever
// changes the content hands a write of it over; whichever thread has time carries it out, outside
// any lock of the content's owner. A version handed over while a write runs replaces whatever has
// not been taken yet, so the newest version wins and an older one is never written after it. A
// write that fails (a full disk, a folder that refuses new files) stays pending until a later try
// succeeds or a newer version replaces it: what the file should hold is never dropped.
class PendingWrite {
public:
    // Writes one version; false when it failed and is to be tried again.
    using Write = std::function<bool()>;

    void set(Write write);
    // Writes what is pending, on the calling thread, until nothing is left or a write fails.
    // Returns at once while another thread writes: that thread also writes what is handed over
    // meanwhile.
    void write();
    // Waits for a write under way, then writes what is left: the last try, at the end. No write
    // runs when it returns.
    void finish();
    // A version was handed over and has not reached the file: it waits, is being written, or its
    // write failed.
    bool pending() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::optional<Write> next_;
    bool writing_ = false;
};

// Runs `write` on `writer`, or at once on this thread without one.
void writeOn(Executor* writer, std::function<void()> write);

// One of the application's JSON data files: read once, then replaced whole with the newest
// content, a failed write kept pending (above), and a file that could not be read kept aside
// before the first replacement.
class DataFile {
public:
    // Encodes the content when it is written; nothing means it has no file form and nothing is
    // written.
    using Encode = std::function<std::optional<QByteArray>()>;

    explicit DataFile(QString path) : path_(std::move(path)) {}
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    const QString& path() const { return path_; }

    // The file's content, or nothing (see readDataFile). Whatever is there but unreadable is
    // kept aside at the first write; so is content whose caller then calls `unreadable()`.
    // Before any content is handed over, on one thread.
    std::optional<QByteArray> read();
    void unreadable() { keepAside_ = true; }

    // Hands over the newest content.
    void set(Encode encode);
    void write() { writes_.write(); }
    void finish() { writes_.finish(); }
    bool pending() const { return writes_.pending(); }

private:
    const QString path_;
    // Used by whichever thread writes, one at a time.
    bool keepAside_ = false;
    PendingWrite writes_;
};
