#pragma once

#include "app/AppState.h"
#include "ui/ViewEnvironment.h"
#include "ui/components/Alerts.h"
#include "ui/components/ScreenPage.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class ActionBar;
class DiskRing;
class FullDiskAccessCard;
class PageHeader;
class QLabel;
class QPushButton;
class SizeLabel;
class SnapshotCard;
class SnapshotResultBanner;
class SymbolLabel;

// One area of the Overview: its section's symbol, title and figure over a short note, as a card
// that leads to the section's screen when clicked.
class OverviewTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit OverviewTile(AppSection section, QWidget* parent = nullptr);

    AppSection section() const { return section_; }
    // Nothing shows the dash; a value of 0 shows the formatter's zero.
    std::optional<qint64> value() const { return value_; }
    QString shownValue() const;
    QString note() const;
    void setValue(std::optional<qint64> value);
    void setNote(const QString& note);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AppSection section_;
    std::optional<qint64> value_;
    SizeLabel* size_;
    QLabel* dash_;
    QLabel* note_;
};

// The first screen: how full the disk is, how much can be freed safely right now and where the
// space is, one tile per area leading to its screen. It also asks for Full Disk Access while it
// is missing, shows the local-snapshot views, a few tips, and the bar whose "Smart Clean" hands
// the recommended actions to the state after a confirmation. It deletes nothing itself.
class OverviewView : public ScreenPage {
    Q_OBJECT
public:
    explicit OverviewView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    // The tiles in display order, with their figures and notes taken afresh from the state.
    static const QList<AppSection>& tileSections();
    static std::optional<qint64> tileValue(AppSection section, const AppState& state);
    static QString tileNote(AppSection section, const AppState& state);

    PageHeader* header() const { return header_; }
    QPushButton* scanButton() const { return scan_; }
    DiskRing* ring() const { return ring_; }
    ActionBar* bar() const { return bar_; }
    OverviewTile* tile(AppSection section) const { return tiles_.value(section); }
    FullDiskAccessCard* fullDiskAccessCard() const { return fullDiskAccess_; }
    SnapshotResultBanner* snapshotBanner() const { return banner_; }
    SnapshotCard* snapshotCard() const { return snapshots_; }
    // The confirmation flag and, while it is set, its alert.
    const ConfirmationFlag& confirmation() const { return confirm_; }
    // The lines the hero and the tips show right now, top to bottom.
    QStringList heroLines() const;
    QStringList tips() const;

private:
    QWidget* makeHero();
    QWidget* makeTiles();
    QWidget* makeTips();
    void refresh();
    QString confirmationTitle() const;
    void askToClean();

    AppState& state_;
    ViewEnvironment environment_;
    PageHeader* header_;
    QPushButton* scan_;
    ActionBar* bar_;
    ConfirmationFlag confirm_;

    DiskRing* ring_ = nullptr;
    SymbolLabel* lowSpace_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* used_ = nullptr;
    QLabel* purgeable_ = nullptr;
    SymbolLabel* lifetime_ = nullptr;
    FullDiskAccessCard* fullDiskAccess_ = nullptr;
    SnapshotResultBanner* banner_ = nullptr;
    SnapshotCard* snapshots_ = nullptr;
    QHash<AppSection, OverviewTile*> tiles_;
    QWidget* tipsCard_ = nullptr;
    QLabel* swapTip_ = nullptr;
    QLabel* promiseTip_ = nullptr;
};
