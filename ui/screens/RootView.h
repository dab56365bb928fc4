#pragma once

#include "app/AppSection.h"
#include "core/SystemInfo.h"
#include "ui/ViewEnvironment.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AppState;
class DiskBar;
class LargeFilesModel;
class QLabel;
class QListWidget;
class QSplitter;
class QVBoxLayout;

// The title a section shows in the sidebar and on its screen.
QString sectionTitle(AppSection section);

// The main window's content: a sidebar of sections with their size badges above a free-space
// footer, and the screen of the selected section beside it. It also makes the application a
// regular one and runs the first full scan when it comes on screen, hands the application back
// to the tray when it goes away, shows the sections others ask for, and presents the cleanup
// report.
class RootView : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarMinimumWidth = 210;
    static constexpr int sidebarIdealWidth = 230;
    static constexpr int detailMinimumWidth = 640;
    static constexpr int detailMinimumHeight = 560;

    explicit RootView(const ViewEnvironment& environment, QWidget* parent = nullptr);
    ~RootView() override;

    // The badge of a section's row, taken afresh from the state; nothing when no rule applies.
    static std::optional<QString> badge(AppSection section, const AppState& state);
    // "<free> free of <total>".
    static QString footerText(const DiskStatus& disk);

    // The selected section; nothing shows the Overview as well.
    std::optional<AppSection> section() const { return section_; }
    void setSection(std::optional<AppSection> section);
    // The section whose screen the detail column shows.
    AppSection shownSection() const { return section_.value_or(AppSection::overview); }

    // What the sidebar lists, in order, with the badge text each row shows (empty for none).
    QList<AppSection> sidebarSections() const;
    QString shownBadge(AppSection section) const;
    QString shownFooter() const;
    QWidget* detail() const { return screen_; }
    QListWidget* sidebar() const { return list_; }
    // The report sheet while it is up.
    QDialog* reportSheet() const { return sheet_; }
    LargeFilesModel& largeFiles() const { return *largeFiles_; }
    // What the hosted screens get: this window's environment, with "show this section" bound
    // to this content's selection.
    ViewEnvironment screenEnvironment();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void appeared();
    void disappeared();
    void applyRequestedSection();
    void showSecurityChanged();
    void rebuildSidebar();
    void selectRow();
    void refreshBadges();
    void showScreen();
    // The one place a section gets its screen, built afresh each time with the environment
    // below; a new screen adds its case here.
    QWidget* makeScreen(AppSection section);

    void syncReportSheet();
    void closeReportSheet();

    ViewEnvironment environment_;
    AppState& state_;
    WindowOpenerCapture capture_;
    std::optional<AppSection> section_ = AppSection::overview;
    std::unique_ptr<LargeFilesModel> largeFiles_;
    bool showSecurity_ = false;

    QSplitter* splitter_;
    QListWidget* list_;
    QHash<AppSection, QLabel*> badges_;
    DiskBar* diskBar_;
    QLabel* footer_;
    QVBoxLayout* detailLayout_;
    QWidget* screen_ = nullptr;
    AppSection screenSection_ = AppSection::overview;
    QPointer<QDialog> sheet_;
    bool syncingSelection_ = false;
};
