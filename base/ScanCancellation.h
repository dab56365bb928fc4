#pragma once

#include <atomic>
#include <memory>
#include <mutex>

// A stop flag shared by one running scan and its Stop button. Never reset: every scan makes a
// new one.
class ScanCancellation {
public:
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    bool isCancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
};

using ScanCancellationPtr = std::shared_ptr<ScanCancellation>;
