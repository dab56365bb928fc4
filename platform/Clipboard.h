#pragma once

#include <QString>

#include <functional>

namespace Platform {
// Replaces the clipboard's contents with plain text. Does nothing until a clipboard is installed.
void setClipboardText(const QString& text);

// The window system's clipboard, installed by the screens layer at start-up (layers below it
// have no window system). An empty handler uninstalls it.
void installClipboard(std::function<void(const QString&)> handler);
} // namespace Platform
