#pragma once

#include "core/ProcessInspector.h"

#include <QIcon>
#include <QString>
#include <QWidget>

class ElidedLabel;
class QAction;
class QLabel;
class QMenu;
class QToolButton;
class SizeLabel;

// One row of the Memory & Apps list: the application's icon, its name over its process id or
// process count, its processor share and memory footprint, and, for an application that may be
// quit, a menu with "Quit" and "Force Quit"; a divider closes it. The row is bound to the list's
// entry at its place again at every refresh and only reports what the user chose, for the
// application the row showed when its menu opened: a refresh that reorders the list while the
// menu is open does not hand the choice to the row's new occupant.
class AppUsageRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSize = 24;
    static constexpr int menuWidth = 36;

    explicit AppUsageRow(QWidget* parent = nullptr);

    // "PID <first pid>" (0 without one) for fewer than two processes, else "<n> processes".
    static QString processText(const AppUsage& usage);
    // One decimal and a percent sign: "12.4%".
    static QString cpuText(double cpu);

    struct Binding {
        AppUsage usage;
        QIcon icon;
        bool quittable = false;
    };
    void bind(const Binding& binding);

    const AppUsage& usage() const { return usage_; }
    const QIcon& icon() const { return iconSource_; }
    QString name() const;
    ElidedLabel* nameLabel() const { return name_; }
    QString detail() const;
    QString cpu() const;
    SizeLabel* sizeLabel() const { return size_; }
    // The quit menu's button while the row offers it; nullptr otherwise.
    QToolButton* quitButton() const;
    QAction* quitAction() const { return quit_; }
    QAction* forceQuitAction() const { return forceQuit_; }

signals:
    // `id` is the row's AppUsage id.
    void quitRequested(const QString& id, bool force);

private:
    AppUsage usage_;
    QIcon iconSource_;
    QLabel* icon_;
    ElidedLabel* name_;
    QLabel* detail_;
    QLabel* cpu_;
    SizeLabel* size_;
    QToolButton* menuButton_;
    QMenu* menu_;
    QAction* quit_;
    QAction* forceQuit_;
    QString menuFor_; // the application the open menu was opened on
};
