/*
 * Passes clipboard text to the handler installed last, and does nothing while none is set.
 */
#include "platform/Clipboard.h"

#include <mutex>

namespace Platform {
namespace {
std::mutex& lock() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const QString&)>& handler() {
    static std::function<void(const QString&)> installed;
    return installed;
}
} // namespace

void setClipboardText(const QString& text) {
    std::function<void(const QString&)> current;
    {
        std::lock_guard guard(lock());
        // Copied so that the call below runs with the mutex released; a handler may then use
        // either function without deadlock.
        current = handler();
    }
    if (current) current(text);
}

void installClipboard(std::function<void(const QString&)> newHandler) {
    std::lock_guard guard(lock());
    handler() = std::move(newHandler);
}
} // namespace Platform
