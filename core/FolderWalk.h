#pragma once

#include "base/WorkerPool.h"
#include "core/SafeFS.h"
#include "core/WalkPacing.h"

#include <QtGlobal>

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace SafeFS {
// An open descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset();

private:
    int fd_;
};

// The subfolder `name` of the open folder `parent`, opened with the folder flags and confirmed to
// be the entry `seen` examined a moment before (same volume, same inode), so that nothing swapped
// in between is walked. Invalid when it cannot be opened or is no longer that folder.
Descriptor openSubfolder(int parent, const char* name, const EntryInfo& seen);

// Another descriptor of the same open folder, for a second walker of its entries.
Descriptor duplicate(int fd);

// The entry names of one folder, read in one go from its descriptor, in the order the system
// lists them, without "." and "..".
class FolderNames {
public:
    qsizetype size() const { return static_cast<qsizetype>(spans_.size()); }
    const char* at(qsizetype i) const { return text_.data() + spans_[i].first; }
    std::uint32_t length(qsizetype i) const { return spans_[i].second; }
    // Visits the names in `order`, a permutation of positions (a sorted order, say).
    void reorder(const std::vector<qsizetype>& order);
    void clear() {
        text_.clear();
        spans_.clear();
    }
    // Reads the folder's names; 0, or the errno of a failed read (the names read before it are
    // kept).
    int read(int fd);
    // The names from position `from` on, moved into `other`.
    void splitInto(qsizetype from, FolderNames& other);

private:
    std::string text_; // each name followed by a NUL
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans_;
};

// Walks folder trees through open descriptors, depth first, one descriptor per level, with an
// explicit stack so that no depth exhausts the thread's stack. With a worker pool, a worker that
// sees idle workers hands them the later half of the entries of its shallowest unfinished folder,
// with a descriptor of that folder, so every core gets work whatever the shape of the tree; the
// hand-overs waiting for a worker are few, so the descriptors they hold stay bounded. Beyond
// that bound, and without a pool, everything is walked in place.
//
// When every worker is busy and the workers spend most of their time asleep waiting on the
// disk (folders the system has not read yet), work goes to the pool's spare threads as well,
// as many as the pacing asks for, so that the disk has more requests to serve at once; warm,
// the walk stays on the workers. Spare threads are taken on only while the descriptors the
// walks could come to hold stay within their budget (see roomForSpare).
//
// The visitor decides what an entry means. It provides:
//   using Job          what a folder carries down the walk (copied when work is handed over);
//   struct Folder      its state for one folder while that folder's entries are visited;
//   struct Local       the state of one task (the piece of the walk one worker does at a time);
//   Local begin(const Job&)                            a task starts with this folder;
//   bool listed(int fd, const Job&, FolderNames&, int failed, Folder&, Local&)
//                      the folder's names were read (failed: errno of a failed read); false
//                      leaves its entries alone;
//   std::optional<Job> entry(int fd, const Job&, Folder&, const char* name, qsizetype index,
//                            EntryInfo& seen, Local&)
//                      one entry, at `index` in the folder's names; a job to walk it as a
//                      subfolder, `seen` holding what it was;
//   void unopened(const Job&, Local&)                  a subfolder that could not be opened,
//                                                      or was no longer the folder examined;
//   void done(const Job&, Folder&, int failed, Local&) a folder's entries are finished (failed
//                      is only given to one part of a folder whose entries were shared out);
//   bool stopped(Local&)                               whether to stop now;
//   void end(Local&&)                                  the task is over.
// With a pool, every member may run on several threads at once, each with its own Local.
template <typename Visitor> class FolderWalk {
public:
    using Job = typename Visitor::Job;
    using Folder = typename Visitor::Folder;
    using Local = typename Visitor::Local;

    // Without a pool, everything runs on the calling thread. `pacing` replaces the walk's own
    // (a test's, say); it must outlive the walk.
    FolderWalk(Visitor& visitor, WorkerPool* pool, WalkPacing* pacing = nullptr)
        : visitor_(visitor), pool_(pool) {
        if (pool_) {
            group_.emplace(*pool_);
            bound_ = 4 * (pool_->size() + 1);
            if (pool_->spare() > 0) {
                // The workers and the waiting caller.
                const int base = pool_->size() + 1;
                if (!pacing) {
                    ownPacing_ = std::make_unique<WalkPacing>(base, base + pool_->spare());
                    pacing = ownPacing_.get();
                }
                pacing_ = pacing;
                target_.store(pacing_->workers(), std::memory_order_relaxed);
                budget_ = spareDescriptorBudget();
            }
        }
    }
    ~FolderWalk() { wait(); }
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Walks the open folder `fd` (taken over) with `job`: handed to the pool while its pending
    // work is short, otherwise walked now on this thread.
    void add(Descriptor fd, Job job) {
        if (group_ && pending_.load(std::memory_order_relaxed) < bound_) {
            pending_.fetch_add(1, std::memory_order_relaxed);
            group_->run([this, raw = fd.release(), job = std::move(job)] {
                pending_.fetch_sub(1, std::memory_order_relaxed);
                Task task(*this, job);
                task.enter(Descriptor(raw), job);
                task.run();
            });
            return;
        }
        Task task(*this, job);
        task.enter(std::move(fd), job);
        task.run();
    }

    // Returns when everything added has been walked; the calling thread helps meanwhile.
    void wait() {
        if (group_) group_->wait();
    }

private:
    struct Frame {
        Descriptor fd;
        std::optional<Job> job;
        Folder folder;
        FolderNames names;
        qsizetype first = 0; // the position of names.at(0) in the whole folder
        qsizetype next = 0;
        int failed = 0;
    };

    // One worker's piece of the walk: its own stack of open folders.
    class Task {
    public:
        Task(FolderWalk& walk, const Job& first) : walk_(walk), local_(walk.visitor_.begin(first)) {
            walk_.running_.fetch_add(1, std::memory_order_relaxed);
            if (walk_.pacing_) since_ = ThreadUse::now();
        }
        ~Task() {
            while (used_ > 0)
                pop();
            walk_.visitor_.end(std::move(local_));
            walk_.running_.fetch_sub(1, std::memory_order_relaxed);
        }
        Task(const Task&) = delete;
        Task& operator=(const Task&) = delete;

        // Reads an open folder and puts it on top of the stack.
        void enter(Descriptor fd, const Job& job) {
            Frame& frame = push();
            if (fd.get() >= 0) heldByWalks.fetch_add(1, std::memory_order_relaxed);
            frame.fd = std::move(fd);
            frame.job.emplace(job);
            const int failed = frame.names.read(frame.fd.get());
            if (!walk_.visitor_.listed(frame.fd.get(), *frame.job, frame.names, failed,
                                       frame.folder, local_)) {
                frame.names.clear();
                frame.failed = 0;
                pop(); // left alone: no done()
                return;
            }
            frame.failed = failed;
        }

        // Takes over a share of another worker's folder: its names from position `first` on.
        void adopt(Descriptor fd, const Job& job, const Folder& folder, FolderNames names,
                   qsizetype first) {
            Frame& frame = push(); // share() counted the descriptor
            frame.fd = std::move(fd);
            frame.job.emplace(job);
            frame.folder = folder;
            frame.names = std::move(names);
            frame.first = first;
        }

        void run() {
            Visitor& visitor = walk_.visitor_;
            while (used_ > 0) {
                if (visitor.stopped(local_)) break;
                Frame* top = &frames_[used_ - 1];
                if (top->next >= top->names.size()) {
                    visitor.done(*top->job, top->folder, top->failed, local_);
                    pop();
                    continue;
                }
                if (walk_.group_) {
                    if (walk_.pacing_) pace();
                    share();
                }
                top = &frames_[used_ - 1];
                if (top->next >= top->names.size()) continue;
                const qsizetype index = top->next++;
                const char* name = top->names.at(index);
                EntryInfo seen;
                std::optional<Job> child = visitor.entry(top->fd.get(), *top->job, top->folder,
                                                         name, top->first + index, seen, local_);
                if (!child) continue;
                Descriptor sub = openSubfolder(top->fd.get(), name, seen);
                if (sub.get() < 0) {
                    visitor.unopened(*child, local_);
                    continue;
                }
                enter(std::move(sub), *child); // may move the frames
            }
        }

    private:
        // Every few entries, once a stretch is long enough, tells the pacing how much of it this
        // thread spent asleep.
        void pace() {
            if ((++ticks_ & 7) != 0) return;
            if (monotonicNow() - since_.wall < WalkPacing::stretchNs) return;
            const ThreadUse use = ThreadUse::now();
            walk_.target_.store(walk_.pacing_->update(stretchBetween(since_, use)),
                                std::memory_order_relaxed);
            since_ = use;
        }

        // Whether to give work away now, and to a spare thread rather than a worker.
        bool giving(bool& spare) const {
            const FolderWalk& walk = walk_;
            const int pending = walk.pending_.load(std::memory_order_relaxed);
            if (pending >= walk.bound_) return false;
            spare = false;
            if (walk.pool_->idle() > pending) return true;
            // Spare threads only for a walk that waits on the disk: while it does not, busy
            // workers mean busy cores.
            if (!walk.pacing_) return false;
            const int target = walk.target_.load(std::memory_order_relaxed);
            if (target <= walk.pacing_->base() ||
                walk.running_.load(std::memory_order_relaxed) + pending >= target ||
                walk.pool_->spareIdle() <= pending ||
                !roomForSpare(heldByWalks.load(std::memory_order_relaxed),
                              walk.running_.load(std::memory_order_relaxed) + pending + 1,
                              walk.deepest_.load(std::memory_order_relaxed), walk.budget_))
                return false;
            spare = true;
            return true;
        }

        // While workers are idle (or the walk wants spare threads) and few hand-overs wait,
        // gives away the later half of the entries left in the shallowest folder that has at
        // least two left.
        void share() {
            FolderWalk& walk = walk_;
            bool spare = false;
            while (giving(spare)) {
                Frame* donor = nullptr;
                for (qsizetype i = 0; i < used_; ++i) {
                    if (frames_[i].names.size() - frames_[i].next >= 2) {
                        donor = &frames_[i];
                        break;
                    }
                }
                if (!donor) return;
                Descriptor copy = duplicate(donor->fd.get());
                if (copy.get() < 0) return; // out of descriptors: walk on in place
                heldByWalks.fetch_add(1, std::memory_order_relaxed);
                const qsizetype left = donor->names.size() - donor->next;
                const qsizetype split = donor->next + (left + 1) / 2;
                auto shared = std::make_shared<FolderNames>();
                donor->names.splitInto(split, *shared);
                walk.pending_.fetch_add(1, std::memory_order_relaxed);
                auto piece = [&walk, raw = copy.release(), job = *donor->job,
                              folder = donor->folder, shared, first = donor->first + split] {
                    walk.pending_.fetch_sub(1, std::memory_order_relaxed);
                    Task task(walk, job);
                    task.adopt(Descriptor(raw), job, folder, std::move(*shared), first);
                    task.run();
                };
                if (spare)
                    walk.group_->runSpare(std::move(piece));
                else
                    walk.group_->run(std::move(piece));
            }
        }

        Frame& push() {
            if (used_ == static_cast<qsizetype>(frames_.size())) frames_.emplace_back();
            if (used_ >= walk_.deepest_.load(std::memory_order_relaxed))
                walk_.deepest_.store(static_cast<int>(used_ + 1), std::memory_order_relaxed);
            Frame& frame = frames_[used_++];
            frame.first = 0;
            frame.next = 0;
            frame.failed = 0;
            frame.names.clear();
            frame.folder = Folder{};
            return frame;
        }

        void pop() {
            Frame& frame = frames_[--used_];
            if (frame.fd.get() >= 0) heldByWalks.fetch_sub(1, std::memory_order_relaxed);
            frame.fd.reset();
            frame.job.reset();
        }

        FolderWalk& walk_;
        Local local_;
        ThreadUse since_; // the start of this thread's stretch, for the pacing
        unsigned ticks_ = 0;
        std::vector<Frame> frames_; // reused as the walk goes up and down
        qsizetype used_ = 0;
    };

    Visitor& visitor_;
    WorkerPool* pool_;
    std::optional<TaskGroup> group_;
    std::atomic<int> pending_{0};
    int bound_ = 0;
    std::unique_ptr<WalkPacing> ownPacing_;
    WalkPacing* pacing_ = nullptr; // none without spare threads
    std::atomic<int> running_{0};  // tasks running now
    std::atomic<int> target_{0};   // tasks the pacing wants running
    std::atomic<int> deepest_{0};  // the most folders a task has had open at once
    int budget_ = INT_MAX;
};
} // namespace SafeFS
