#pragma once

#include "ui/ViewEnvironment.h"

#include <QIcon>
#include <QObject>
#include <QString>

// The tray item's label: a white drive on a brand-coloured tile, which stands out on dark and
// light panels alike, with a red warning badge while space is low; and the free space in decimal
// gigabytes. Tray slots are square and squeeze anything wider, so the free space goes in the
// tool tip, while "menuBarShowsSpace" is on.
class MenuBarLabel : public QObject {
    Q_OBJECT
public:
    // The square sizes trays ask for.
    static constexpr int traySizes[] = {16, 22, 24, 32, 48};

    explicit MenuBarLabel(const ViewEnvironment& environment, QObject* parent = nullptr);

    // "%.1f GB" below 100 GB, whole gigabytes above, a full stop whatever the locale.
    static QString freeSpaceText(qint64 freeBytes);
    // The icon's drawing, `size` × `size` device-independent pixels, with or without the badge.
    static QPixmap draw(bool lowSpace, int size, qreal devicePixelRatio = 1.0);

    // Whether the icon shows the low-space badge.
    bool warns() const;
    QString toolTip() const;
    // The icon as it stands, `size` × `size` device-independent pixels.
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
