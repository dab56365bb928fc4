#pragma once

#include "ui/ViewEnvironment.h"

#include <QIcon>
#include <QObject>
#include <QString>

// The tray item's label: a drive symbol that turns into a warning while space is low, and the
// free space in decimal gigabytes. Tray slots are square and squeeze anything wider, so the icon
// is the symbol alone and the free space is its tool tip. Nothing shows beside the symbol, so
// "menuBarShowsSpace" has nothing to hide here: the tool tip is only seen on asking.
class MenuBarLabel : public QObject {
    Q_OBJECT
public:
    // The square sizes trays ask for.
    static constexpr int traySizes[] = {16, 22, 24, 32, 48};

    explicit MenuBarLabel(const ViewEnvironment& environment, QObject* parent = nullptr);

    // "%.1f GB" below 100 GB, whole gigabytes above, a full stop whatever the locale.
    static QString freeSpaceText(qint64 freeBytes);

    QString symbol() const;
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
