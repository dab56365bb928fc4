#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>

// Pictures of screens for people to look at; the assertions are the tests.

// The build folder's screens/ folder, beside tests/ where the test programs live.
inline QString screensFolder() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../screens"));
}

// A screen's size in the main window at its default size: the window less the sidebar.
inline constexpr QSize screenPictureSize{830, 740};

// Shows `widget` at `size`, lets its layouts settle and saves it as screens/<name>.png. The
// saved file's path, or an empty text when it could not be written.
inline QString savePicture(QWidget* widget, const QString& name, QSize size = screenPictureSize) {
    if (size.isValid()) widget->resize(size);
    widget->show();
    QCoreApplication::processEvents();
    if (!QDir().mkpath(screensFolder())) return QString();
    const QString file = screensFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget->grab().toImage().save(file) ? file : QString();
}
