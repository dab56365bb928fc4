/*
 * Sizes and deletes file trees below a home folder, working from open folder descriptors and
 * single entry names so that a link met on the way is refused or removed itself, not followed. A
 * relative path is split into checked names and opened one step at a time from home, each step
 * compared with home's volume. Measuring hands the opened folder to a walk whose tasks count on
 * their own and merge under a lock; the deleting functions share one depth-first removal. Entry
 * lookups report failure only as an empty optional, so errno has to be read before any other
 * system call.
 */
#include "core/SafeFS.h"

#include "core/JunkKind.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "core/Catalog.h"
#include "core/FolderWalk.h"

namespace SafeFS {
namespace {
// With O_NOFOLLOW and O_DIRECTORY a link or plain file in the last position fails to open;
// O_CLOEXEC keeps the descriptor out of programs started later.
constexpr int folderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;
// O_NOFOLLOW is not needed here, as the flags are used only to reopen ".", which is never a link.
constexpr int listFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

const QString filesIssue = QStringLiteral("Some files could not be inspected.");
const QString foldersIssue = QStringLiteral("Some folders could not be inspected.");
const QString nestedIssue = QStringLiteral("Nested volume skipped.");
const QString linkDescription =
    QStringLiteral("It is a link to another place, which Veltry never follows.");

// A directory stream on a fresh descriptor, so the caller's descriptor keeps its own position.
class Listing {
public:
    // Reopens the folder instead of duplicating fd, because a duplicate would share the read
    // position. On success the stream owns the new descriptor and closedir closes both.
    explicit Listing(int fd) {
        const int copy = ::openat(fd, ".", listFlags);
        if (copy < 0) {
            error_ = errno;
            return;
        }
        stream_ = ::fdopendir(copy);
        if (!stream_) {
            // Saved before close, which may overwrite errno.
            error_ = errno;
            ::close(copy);
        }
    }
    ~Listing() {
        if (stream_) ::closedir(stream_);
    }
    // A copy would close the same stream twice.
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;

    bool ok() const { return stream_ != nullptr; }
    int error() const { return error_; }

    // The next name other than "." and ".."; nullptr at the end or on a read error (see error()).
    const char* next() {
        for (;;) {
            // readdir returns null both at the end and on failure, and leaves errno alone at the
            // end; clearing it first is what tells the two apart.
            errno = 0;
            const dirent* entry = ::readdir(stream_);
            if (!entry) {
                error_ = errno;
                return nullptr;
            }
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            // Points into the stream's own storage, so it has to be copied before the next call,
            // as names() does.
            return name;
        }
    }

private:
    DIR* stream_ = nullptr;
    int error_ = 0;
};

// No path through here yields an error, and openDirectory relies on that when it dereferences the
// result unchecked.
Result<QList<QByteArray>> toNames(const QStringList& pieces) {
    QList<QByteArray> out;
    out.reserve(pieces.size());
    for (const QString& piece : pieces)
        out.append(QFile::encodeName(piece));
    return out;
}

// Walks from home one name at a time: for "a/b" it opens home, then "a" relative to home, then "b"
// relative to "a". The returned descriptor belongs to the caller, while those opened on the way
// are closed here, also on failure.
Result<int> openPieces(const QString& home, const QList<QByteArray>& pieces) {
    // O_NOFOLLOW covers only the last part of this path: a home that is itself a link is refused,
    // but links earlier in the path are followed.
    Descriptor current(::open(QFile::encodeName(home).constData(), folderFlags));
    if (current.get() < 0) return std::unexpected(posixError(errno));
    const auto homeEntry = entryOf(current.get());
    if (!homeEntry) return std::unexpected(posixError(errno));
    for (const QByteArray& name : pieces) {
        const int next = ::openat(current.get(), name.constData(), folderFlags);
        // The fstatat below may change errno, so the reason for the failed open is kept first.
        const int saved = errno;
        if (next < 0) {
            // A link is refused as "not a folder", which reads as damage: say what stands there.
            struct stat info {};
            // A plain file gives ENOTDIR as well, so the error code alone cannot identify a link;
            // the entry itself is examined without following it.
            if ((saved == ENOTDIR || saved == ELOOP) &&
                ::fstatat(current.get(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(info.st_mode))
                return std::unexpected(Error{ErrorDomain::posix, saved, linkDescription});
            return std::unexpected(posixError(saved));
        }
        current.reset();
        current = Descriptor(next);
        // A mount point on the way (a disk or bind mount below home) leads off the home volume.
        const auto entry = entryOf(current.get());
        if (!entry) return std::unexpected(posixError(errno));
        if (!(entry->volume == homeEntry->volume))
            return std::unexpected(error(3, "Nested volume preserved."));
    }
    // Gives up ownership, otherwise the destructor would close the descriptor being returned.
    return current.release();
}

// A folder that does not exist measures as empty with no issue. Safety code 3, the one openPieces
// gives for a foreign volume, becomes the nested-volume issue, and other errors are described in
// the issue with zero bytes.
Measurement failedMeasurement(const Error& error) {
    if (error.domain == ErrorDomain::posix && error.code == ENOENT) return {};
    if (error.domain == ErrorDomain::safety && error.code == 3) return Measurement{0, nestedIssue};
    return Measurement{0, QStringLiteral("Cannot inspect: ") + error.description};
}

// Sizes one folder. Each task keeps its own measurement, in which the last problem met wins;
// when a task ends, its bytes join the total and its problem becomes the total's issue unless an
// earlier task already gave one.
struct MeasureVisitor {
    struct Job {
        bool top = false; // the measured folder itself
    };
    struct Folder {};
    struct Local {
        Measurement measured;
        int topError = 0;
    };

    // Has to be set before the walk starts, since entry() compares each entry with it.
    Volume volume;
    std::mutex lock; // guards the two below
    Measurement total;
    int topError = 0; // errno when the measured folder itself could not be listed

    Local begin(const Job&) { return {}; }

    // Only the top folder's errno is kept apart from the issue text, which lets measure() report a
    // wholly unreadable folder differently from an unreadable subfolder.
    bool listed(int, const Job& job, FolderNames&, int failed, Folder&, Local& local) {
        if (failed == 0) return true;
        if (job.top) local.topError = failed;
        local.measured.issue = foldersIssue;
        return false;
    }

    // Files add their bytes and folders become further jobs without adding their own blocks.
    // Links, sockets and other special entries add nothing and raise no issue.
    std::optional<Job> entry(int fd, const Job&, Folder&, const char* name, qsizetype,
                             EntryInfo& seen, Local& local) {
        const auto found = entryAt(fd, name);
        if (!found) {
            local.measured.issue = filesIssue;
        } else if (!(found->volume == volume)) {
            local.measured.issue = nestedIssue;
        } else if (found->isFolder()) {
            seen = *found;
            return Job{};
        } else if (found->isFile()) {
            // Blocks are units of 512 bytes whatever the file system's block size, so 8 blocks are
            // 4096 bytes. This is the space occupied, which for a sparse file is less than its
            // length.
            local.measured.bytes += found->blocks * 512;
        }
        return std::nullopt;
    }

    void unopened(const Job&, Local& local) { local.measured.issue = foldersIssue; }
    void done(const Job&, Folder&, int, Local&) {}
    // A measurement has no way to be cancelled; it runs until the tree is done.
    bool stopped(Local&) const { return false; }

    // Tasks may end on different pool threads, hence the lock. If the first task to end reports a
    // nested volume and a later one unreadable files, the total keeps the nested volume.
    void end(Local&& local) {
        std::lock_guard guard(lock);
        total.bytes += local.measured.bytes;
        if (!total.issue && local.measured.issue) total.issue = local.measured.issue;
        if (local.topError != 0) topError = local.topError;
    }
};

// Measures one folder below home, in place or with the pool; also the folder's own listing
// error when it could not be listed.
std::pair<Measurement, int> measureFolder(const QString& home, const QString& relative,
                                          WorkerPool* pool) {
    // Failures before the walk are already described in the measurement, so they come with a
    // listing error of 0.
    auto opened = openDirectory(home, relative);
    if (!opened) return {failedMeasurement(opened.error()), 0};
    Descriptor fd(*opened);
    const auto self = entryOf(fd.get());
    if (!self) return {failedMeasurement(posixError(errno)), 0};
    MeasureVisitor visitor;
    visitor.volume = self->volume;
    {
        // The tasks write into the visitor, so its totals may be read only after wait() has
        // returned; the inner scope also ends the walk before that.
        FolderWalk<MeasureVisitor> walk(visitor, pool);
        walk.add(std::move(fd), {true});
        walk.wait();
    }
    return {visitor.total, visitor.topError};
}

// Removes one entry of an open folder, folders depth first without recursion. The first
// failure stops the removal and leaves the rest in place; so does a stop, asked for before each
// entry, which is no failure.
Result<void> removeOnVolume(int fd, const QByteArray& name, const Volume& device,
                            Removal& removal) {
    // A stop returns success, so a caller that must tell it from a finished removal looks at
    // removal.stopped, as emptyTrash does.
    if (removal.stop()) return {};
    // Unlinks one entry that is not a folder; a file's blocks count as freed.
    const auto unlinkEntry = [&removal](int parent, const char* child,
                                        const EntryInfo& entry) -> Result<void> {
        if (::unlinkat(parent, child, 0) == 0) {
            if (entry.isFile()) removal.freed += entry.blocks * 512;
            return {};
        }
        // Something else removed the entry first: the goal is reached, but its blocks are not
        // counted as freed.
        if (errno == ENOENT) return {};
        return std::unexpected(posixError(errno));
    };
    const auto top = entryAt(fd, name.constData());
    if (!top) {
        if (errno == ENOENT) return {};
        return std::unexpected(posixError(errno));
    }
    if (!(top->volume == device)) return std::unexpected(error(3, "Nested volume preserved."));
    // A link ends up here too, and unlinkat removes the link itself, leaving its target alone.
    if (!top->isFolder()) return unlinkEntry(fd, name.constData(), *top);

    // One folder being emptied. Its names are read in full when it is opened, so deleting does not
    // disturb a listing in progress, and its descriptor stays open until all its entries are gone.
    struct Frame {
        Descriptor fd;
        QByteArray name; // its name in the folder below it on the stack
        QList<QByteArray> entries;
        qsizetype index = 0;
    };
    // Nesting costs one open descriptor per level here instead of call stack, so very deep trees
    // are bounded by the descriptor limit.
    std::vector<Frame> stack;

    // Opens a folder that was just examined and confirms it is still the same folder.
    const auto descend = [&](int parent, const QByteArray& child,
                             const EntryInfo& seen) -> Result<void> {
        Descriptor opened(::openat(parent, child.constData(), folderFlags));
        if (opened.get() < 0) return std::unexpected(posixError(errno));
        const auto now = entryOf(opened.get());
        // Another folder could have taken the name between the look and the open. Device and inode
        // together identify the folder, and a difference ends the removal before anything inside
        // is touched.
        if (!now || now->volume.device != seen.volume.device || now->inode != seen.inode)
            return std::unexpected(error(4, "Folder changed during cleanup; skipped."));
        auto listed = names(opened.get());
        if (!listed) return std::unexpected(listed.error());
        stack.push_back(Frame{std::move(opened), child, std::move(*listed), 0});
        return {};
    };

    if (auto opened = descend(fd, name, *top); !opened) return opened;
    // The top frame is worked off first, and a folder is removed only once its list is used up.
    // For "a" holding "x" and "b", with "y" in "b", and "x" listed first, the order is x, y, b, a.
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.index < frame.entries.size()) {
            if (removal.stop()) return {};
            // The index moves on before the entry is handled, so a frame resumes at the next name
            // after a subfolder has been finished.
            const QByteArray child = frame.entries[frame.index++];
            const auto entry = entryAt(frame.fd.get(), child.constData());
            if (!entry) {
                if (errno == ENOENT) continue;
                return std::unexpected(posixError(errno));
            }
            if (!(entry->volume == device))
                return std::unexpected(error(3, "Nested volume preserved."));
            if (entry->isFolder()) {
                const int parent = frame.fd.get(); // frame may move when the stack grows
                if (auto opened = descend(parent, child, *entry); !opened) return opened;
            } else if (auto removed = unlinkEntry(frame.fd.get(), child.constData(), *entry);
                       !removed) {
                return removed;
            }
            continue;
        }
        // Copied because pop_back destroys the frame, which also closes the folder's descriptor
        // before the folder is removed.
        const QByteArray done = frame.name;
        stack.pop_back();
        // With the stack empty the folder just finished is the one asked for, and its parent is
        // the caller's descriptor.
        const int parent = stack.empty() ? fd : stack.back().fd.get();
        // An entry created after the listing makes this fail as not empty, which stops the removal
        // with an error.
        if (::unlinkat(parent, done.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            return std::unexpected(posixError(errno));
    }
    return {};
}

// A name has to denote one entry directly inside the open folder: a slash would let the system
// call reach elsewhere, and a NUL would cut the name short.
bool unsafeName(const QString& name) {
    return name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(0)) ||
           name == QLatin1String(".") || name == QLatin1String("..");
}
} // namespace

bool EntryInfo::isFolder() const {
    return S_ISDIR(mode);
}
bool EntryInfo::isFile() const {
    return S_ISREG(mode);
}

namespace {
constexpr unsigned statMask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_SIZE |
                              STATX_BLOCKS | STATX_MTIME | STATX_MNT_ID;

// On failure errno still holds the reason, which callers turn into their own error.
std::optional<EntryInfo> statEntry(int fd, const char* name, int flags) {
    struct statx info {};
    if (::statx(fd, name, flags, statMask, &info) != 0) return std::nullopt;
    EntryInfo entry;
    entry.volume.device = makedev(info.stx_dev_major, info.stx_dev_minor);
    // A kernel that does not report mount ids leaves this bit clear, and hasMount records that.
    // The mount id matters because a bind mount can carry the same device number as the folder
    // around it.
    entry.volume.hasMount = (info.stx_mask & STATX_MNT_ID) != 0;
    entry.volume.mount = info.stx_mnt_id;
    entry.inode = info.stx_ino;
    entry.mode = info.stx_mode;
    entry.owner = info.stx_uid;
    entry.size = static_cast<qint64>(info.stx_size);
    entry.blocks = static_cast<qint64>(info.stx_blocks);
    entry.modified = info.stx_mtime.tv_sec;
    return entry;
}
} // namespace

// Describes a link itself, not its target, and does not trigger an automount by looking.
std::optional<EntryInfo> entryAt(int fd, const char* name) {
    return statEntry(fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT);
}

// AT_EMPTY_PATH makes the call describe the open descriptor, so the answer concerns the same
// folder even after its name was moved or reused.
std::optional<EntryInfo> entryOf(int fd) {
    return statEntry(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW);
}

void Descriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the descriptor as closed, so a second reset cannot close a number that has since been
    // given to something else.
    fd_ = -1;
}

// Returns a descriptor below zero both when the open fails and when the folder is no longer the
// one in `seen`, compared by volume and inode.
Descriptor openSubfolder(int parent, const char* name, const EntryInfo& seen) {
    Descriptor fd(::openat(parent, name, folderFlags));
    if (fd.get() < 0) return fd;
    const auto opened = entryOf(fd.get());
    if (!opened || !(opened->volume == seen.volume) || opened->inode != seen.inode) fd.reset();
    return fd;
}

// The copy shares its read position with the original, so listing through one moves the other as
// well. A failure gives -1.
Descriptor duplicate(int fd) {
    return Descriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

// Appends to the names already held and returns 0 or an errno value; after an error the names read
// so far remain. Reading starts at the descriptor's current position and moves it.
int FolderNames::read(int fd) {
    // One buffer per thread: a batch of entries per system call, without a stream to set up.
    constexpr std::size_t bufferSize = 64 * 1024;
    // Allocated as 64-bit words, 8192 of them, because directory records need 8-byte alignment.
    thread_local std::unique_ptr<std::uint64_t[]> buffer(new std::uint64_t[bufferSize / 8]);
    char* const bytes = reinterpret_cast<char*>(buffer.get());
    for (;;) {
        const ssize_t got = ::getdents64(fd, bytes, bufferSize);
        if (got == 0) return 0;
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(bytes + at);
            // Advanced before the dot entries are skipped, otherwise the loop would stay on the
            // same record.
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            const std::size_t length = std::strlen(name);
            // Names lie back to back in one text, each with its NUL, and a span holds offset and
            // length. "ab" and "c" give the spans (0,2) and (3,1).
            spans_.emplace_back(static_cast<std::uint32_t>(text_.size()),
                                static_cast<std::uint32_t>(length));
            text_.append(name, length + 1);
        }
    }
}

// Rearranges only the spans and leaves the text as it is. Each index must be below size(); names
// whose index is absent are dropped, so {2, 0} on three names keeps two.
void FolderNames::reorder(const std::vector<qsizetype>& order) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    spans.reserve(order.size());
    for (const qsizetype i : order)
        spans.push_back(spans_[i]);
    spans_ = std::move(spans);
}

// Moves the names from `from` to the end into `other`, whose old content is discarded: with five
// names and from = 3, two move and three stay. `other` must be a different object, and `from` must
// not exceed size().
void FolderNames::splitInto(qsizetype from, FolderNames& other) {
    other.clear();
    for (qsizetype i = from; i < size(); ++i) {
        // The offset is taken anew, as the name now starts where the other text currently ends.
        other.spans_.emplace_back(static_cast<std::uint32_t>(other.text_.size()), spans_[i].second);
        other.text_.append(at(i), spans_[i].second + 1);
    }
    spans_.resize(from);
}

// Code 3 is also tested in failedMeasurement, so the nested-volume number has to change in both
// places.
Error error(int code, const QString& message) {
    return safetyError(code, message);
}

Error posixError(int errnoValue) {
    return posixErrorFor(errnoValue);
}

Result<QStringList> components(const QString& relative) {
    // Keeping empty parts is what makes "/a", "a//b", "a/" and an empty path fail the check below,
    // since each yields an empty piece.
    const QStringList pieces = relative.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (pieces.isEmpty()) return std::unexpected(error(1, "Unsafe path rejected."));
    for (const QString& piece : pieces) {
        // A NUL would cut the name short at the system call.
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String("..") ||
            piece.contains(QChar(0)))
            return std::unexpected(error(1, "Unsafe path rejected."));
    }
    return pieces;
}

// The path is checked before anything is opened. The caller owns the returned descriptor.
Result<int> openDirectory(const QString& home, const QString& relative) {
    auto pieces = components(relative);
    if (!pieces) return std::unexpected(pieces.error());
    return openPieces(home, *toNames(*pieces));
}

Result<QList<QByteArray>> names(int fd) {
    Listing listing(fd);
    if (!listing.ok()) return std::unexpected(posixError(listing.error()));
    QList<QByteArray> out;
    while (const char* name = listing.next())
        out.append(QByteArray(name));
    // A read error midway discards the names gathered so far, so callers never act on a partial
    // list.
    if (listing.error() != 0) return std::unexpected(posixError(listing.error()));
    return out;
}

// Runs without a pool. When the top folder cannot be listed its result is replaced by the "Cannot
// inspect" form, or by an empty one if the folder vanished meanwhile; measureParallel keeps the
// general folder issue instead.
Measurement measure(const QString& home, const QString& relative) {
    const auto [measured, topError] = measureFolder(home, relative, nullptr);
    // A folder that cannot be listed at all is one that cannot be inspected.
    if (topError != 0) return failedMeasurement(posixError(topError));
    return measured;
}

Measurement measureParallel(const QString& home, const QString& relative, WorkerPool& pool) {
    return measureFolder(home, relative, &pool).first;
}

// An error means the work could not begin; problems with single names come back as notes while the
// other names are still tried. A name that no longer exists leaves no note.
Result<QStringList> removeChildren(const QString& home, const QString& root,
                                   const QStringList& names, const std::function<bool()>& stillSafe,
                                   Removal* removal) {
    Removal never;
    Removal& progress = removal ? *removal : never;
    // The root has to equal a listed entry exactly, and this is settled before any folder is
    // opened.
    if (!Catalog::deviceSupportRoots().contains(root))
        return std::unexpected(error(5, "Folder is not on the cleanup allowlist."));
    auto opened = openDirectory(home, root);
    if (!opened) return std::unexpected(opened.error());
    Descriptor fd(*opened);
    const auto self = entryOf(fd.get());
    if (!self) return std::unexpected(posixError(errno));
    QStringList notes;
    for (const QString& name : names) {
        if (unsafeName(name)) {
            notes.append(name + QStringLiteral(": unsafe name rejected"));
            continue;
        }
        // Asked before stillSafe, so a requested stop ends the loop without adding a note.
        if (progress.stop()) break;
        // Asked again before each name, but not during the removal of one.
        if (!stillSafe()) {
            notes.append(QStringLiteral(
                "Stopped because an associated app started or process inspection failed."));
            break;
        }
        if (auto removed =
                removeOnVolume(fd.get(), QFile::encodeName(name), self->volume, progress);
            !removed)
            notes.append(name + QStringLiteral(": ") + removed.error().description);
    }
    return notes;
}

// Removes a build folder only if its name fits the kind and a marker file lies beside it. For
// "app/build" the folder "app" is opened, and markers are looked up there.
Result<void> removeProjectFolder(const QString& home, const QString& relative,
                                 const JunkKind& kind, Removal* removal) {
    Removal never;
    auto pieces = components(relative);
    if (!pieces) return std::unexpected(pieces.error());
    const Error mismatch =
        error(6, QStringLiteral("Folder no longer matches ") + kind.label + QStringLiteral("."));
    QStringList parent = *pieces;
    const QString last = parent.takeLast();
    // An empty parent means the folder lies directly in home, which is refused whatever its name.
    if (last != kind.folderName || parent.isEmpty()) return std::unexpected(mismatch);
    auto opened = openDirectory(home, parent.join(QLatin1Char('/')));
    if (!opened) return std::unexpected(opened.error());
    Descriptor fd(*opened);
    const QByteArray folder = QFile::encodeName(last);
    for (const QString& marker : kind.markers) {
        const auto entry = entryAt(fd.get(), QFile::encodeName(marker).constData());
        // One marker is enough, but it must be a regular file: a link or folder of that name is
        // passed over. If none qualifies, the loop ends in the error below.
        if (!entry || !entry->isFile()) continue;
        const auto self = entryOf(fd.get());
        if (!self) return std::unexpected(posixError(errno));
        // A file or link that merely carries the folder's name is not a build folder.
        if (const auto target = entryAt(fd.get(), folder.constData());
            target && !target->isFolder())
            return std::unexpected(mismatch);
        return removeOnVolume(fd.get(), folder, self->volume, removal ? *removal : never);
    }
    return std::unexpected(
        error(7, "Project marker is missing, so this is not treated as a build folder."));
}

// The volume is that of the folder holding the entry, so a mount point named here is refused. The
// descriptor stays the caller's.
Result<void> remove(int fd, const QByteArray& name, Removal* removal) {
    const auto self = entryOf(fd);
    if (!self) return std::unexpected(posixError(errno));
    Removal never;
    return removeOnVolume(fd, name, self->volume, removal ? *removal : never);
}

TrashEmptying emptyTrash(const QString& home, const QString& trashRelative,
                         const std::function<bool()>& stopRequested) {
    TrashEmptying result;
    Removal removal{stopRequested};
    // Keeps only the first failure's text; result.left still counts the later ones.
    const auto fail = [&result](const QString& text) {
        if (!result.failure) result.failure = text;
    };
    // Removes the entries of one open folder, but those in `keep`; what cannot go is counted.
    // Returns the names that stayed.
    const auto empty = [&](int fd, const QList<QByteArray>& entries,
                           const QSet<QByteArray>& keep) {
        QSet<QByteArray> stayed;
        for (const QByteArray& name : entries) {
            if (keep.contains(name)) continue;
            auto removed = remove(fd, name, &removal);
            // Checked before counting, because a stopped removal returns success although the
            // entry may be only partly gone.
            if (removal.stopped) break;
            if (removed) {
                ++result.removed;
            } else {
                ++result.left;
                stayed.insert(name);
                fail(QFile::decodeName(name) + QStringLiteral(": ") + removed.error().description);
            }
        }
        return stayed;
    };
    const auto listed =
        [&](const QString& relative) -> std::optional<std::pair<Descriptor, QList<QByteArray>>> {
        auto opened = openDirectory(home, relative);
        // A missing folder yields an empty list with no open descriptor, which is harmless because
        // empty() then has no name to use it with.
        if (!opened) {
            // A Trash that was never used has no such folder; that is empty already.
            if (opened.error().domain == ErrorDomain::posix && opened.error().code == ENOENT)
                return std::pair{Descriptor(), QList<QByteArray>()};
            fail(opened.error().description);
            return std::nullopt;
        }
        Descriptor fd(*opened);
        auto entries = names(fd.get());
        if (!entries) {
            fail(entries.error().description);
            return std::nullopt;
        }
        return std::pair{std::move(fd), std::move(*entries)};
    };
    const auto part = [&](const char* name) {
        return trashRelative + QLatin1Char('/') + QLatin1String(name);
    };

    // The description of an item that stays in files/ stays too, so the item can still be put
    // back; while files/ could not be read, no description may go.
    std::optional<QSet<QByteArray>> keptInfo;
    // Runs before info/ because its leftovers decide what is kept there: if "a.txt" stays,
    // "a.txt.trashinfo" is spared. A files/ folder that does not exist still sets keptInfo, so
    // leftover descriptions go.
    if (auto files = listed(part("files"))) {
        keptInfo.emplace();
        for (const QByteArray& name : empty(files->first.get(), files->second, {}))
            keptInfo->insert(name + ".trashinfo");
    }
    if (keptInfo)
        if (auto info = listed(part("info"))) empty(info->first.get(), info->second, *keptInfo);
    if (auto expunged = listed(part("expunged")))
        empty(expunged->first.get(), expunged->second, {});
    // The rest of the Trash folder (its directorysizes cache) goes as well; its three folders
    // stay.
    if (auto rest = listed(trashRelative))
        empty(rest->first.get(), rest->second, {"files", "info", "expunged"});
    result.stopped = removal.stopped;
    return result;
}

// Compares text only, without looking at the disk. The slash in the prefix keeps "/home/ann2/x"
// from counting as inside "/home/ann", and home itself gives no result, as nothing remains after
// the prefix.
std::optional<QString> relativeToHome(const QString& path, const QString& home) {
    QString base = home;
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QString prefix = base + QLatin1Char('/');
    if (!path.startsWith(prefix)) return std::nullopt;
    const QString result = path.mid(base.size() + 1);
    if (!components(result)) return std::nullopt;
    return result;
}
} // namespace SafeFS
