#pragma once

#include "ui/ViewEnvironment.h"

#include <QIcon>
#include <QObject>
#include <QString>

// The tray item's label: a drive symbol that turns into a warning while space is low and,
// while "menuBarShowsSpace" is on, the free space in decimal gigabytes. Tray slots are square
// and squeeze anything wider, so the icon is the symbol alone and the text is its tool tip.
class MenuBarLabel : public QObject {
    Q_OBJECT
public:
    explicit MenuBarLabel(const ViewEnvironment& environment, QObject* parent = nullptr);

    // "%.1f GB" below 100 GB, whole gigabytes above, a full stop whatever the locale.
    static QString freeSpaceText(qint64 freeBytes);

    bool showsSpace() const;
    QString symbol() const;
    // The free-space text while it is shown, else empty.
    QString text() const;
    QString toolTip() const;
    // The symbol, `size` × `size` device-independent pixels.
    QPixmap render(int size, qreal devicePixelRatio = 1.0) const;
    QIcon icon() const;

    // Each time the tray item comes on screen: installs the main-window opener.
    void appear();

signals:
    // The label needs drawing again.
    void changed();

private:
    ViewEnvironment environment_;
    WindowOpenerCapture capture_;
};
