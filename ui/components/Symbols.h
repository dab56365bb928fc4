#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include <span>

// The screens name their symbols by the names of the original symbol set
// ("magnifyingglass", "trash.fill"); this one table maps each of them to a Bootstrap icon file.
namespace Symbols {
struct Entry {
    const char* name;
    const char* file; // file name inside iconDirectory()
};

std::span<const Entry> table();

// Where the icon files live (the bootstrap-icons package's SVG folder).
QString iconDirectory();

// The icon file of a symbol; empty for a name the table does not know.
QString path(const QString& name);

// The symbol drawn in one colour at pixelSize × pixelSize device-independent pixels.
// A null pixmap for an unknown name or an unreadable file.
QPixmap pixmap(const QString& name, int pixelSize, const QColor& tint,
               qreal devicePixelRatio = 1.0);

// An icon that renders the symbol at whatever size it is asked for. Without a tint it takes
// the application palette's text colour at drawing time; disabled icons are drawn dimmed.
QIcon icon(const QString& name, const QColor& tint = QColor());
} // namespace Symbols
