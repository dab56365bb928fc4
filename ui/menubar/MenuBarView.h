#pragma once

#include "core/SystemInfo.h"
#include "ui/ViewEnvironment.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

class AppState;
class DiskBar;
class QLabel;
class QPushButton;

// The panel the tray item opens: the disk at a glance with its used-space bar, a warning while
// the last cleanup's space is held by a stuck Time Machine snapshot, and the way into the rest
// of the application: the main window, the full scan set, updates, Settings and quitting.
// It reads the state afresh whenever the state or the update model changes.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 300;
    // Available space above free space by more than this counts as purgeable.
    static constexpr qint64 purgeableMargin = 1'000'000'000;

    explicit MenuBarView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    // The header's status line while space is low, and otherwise.
    static QString headline(bool lowSpace);
    // The banner's sentence for a stuck snapshot taken on `day`.
    static QString bannerText(const QDateTime& day);
    // Whether the space line names the available space as well.
    static bool showsPurgeable(const DiskStatus& disk);
    // What the panel shows right now.
    bool showsBanner() const;
    bool showsPurgeableSpace() const;

    QLabel* headlineLabel() const { return headline_; }
    DiskBar* diskBar() const { return bar_; }
    QWidget* banner() const { return banner_; }
    QLabel* bannerLabel() const { return bannerText_; }
    QPushButton* fixItButton() const { return fixIt_; }
    QLabel* freeLabel() const { return free_; }
    QLabel* totalLabel() const { return total_; }
    QLabel* availableLabel() const { return available_; }
    QPushButton* findSpaceButton() const { return findSpace_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* updatesButton() const { return updates_; }
    QPushButton* settingsButton() const { return settings_; }
    QPushButton* quitButton() const { return quit_; }

signals:
    // A button did its work; the panel may close.
    void finished();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* header();
    QWidget* stuckBanner();
    QWidget* spaceLine();
    QWidget* buttonRow();
    void sync();
    void openMainWindow() const;

    ViewEnvironment environment_;
    AppState& state_;

    QLabel* headline_ = nullptr;
    DiskBar* bar_ = nullptr;
    QWidget* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QPushButton* fixIt_ = nullptr;
    QLabel* free_ = nullptr;
    QLabel* total_ = nullptr;
    QWidget* purgeable_ = nullptr;
    QLabel* available_ = nullptr;
    QPushButton* findSpace_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* updates_ = nullptr;
    QPushButton* settings_ = nullptr;
    QPushButton* quit_ = nullptr;
};
