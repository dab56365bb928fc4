#pragma once

#include "app/AppState.h"
#include "ui/ViewEnvironment.h"
#include "ui/components/Alerts.h"
#include "ui/components/ScreenPage.h"

#include <QList>
#include <QString>

#include <optional>

class ActionBar;
class BuildFolderList;
class BuildFolderModel;
class EmptyStateView;
class PageHeader;
class QLabel;
class QPushButton;
class Spinner;
class ToolCard;

// The Developer section: what the pnpm store, Homebrew and Docker can free, each with its own
// clean-up after a confirmation, and the build and dependency folders found in the project
// folders, ticked row by row and deleted after a confirmation. Every removal is handed to the
// state's cleanup; the screen starts no probe or scan on its own, only the project scan from
// its button.
class DeveloperView : public ScreenPage {
    Q_OBJECT
public:
    explicit DeveloperView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    // The cards' texts for what the state holds.
    static QString homebrewDetail(const std::optional<HomebrewCleanup>& homebrew,
                                  bool toolsChecked);
    static QString dockerDetail(const std::optional<DockerUsage>& docker, bool toolsChecked);
    // "<n> build folder(s) selected • <size>".
    static QString selectionSummary(qsizetype count, qint64 bytes);
    // One project action per listed folder whose path is selected, in list order (largest
    // first), as the state holds them now.
    static QList<CleanAction> selectedProjectActions(const AppState& state);

    PageHeader* header() const { return header_; }
    ToolCard* pnpmCard() const { return pnpm_; }
    ToolCard* homebrewCard() const { return homebrew_; }
    ToolCard* dockerCard() const { return docker_; }
    QWidget* projectsCard() const { return projectsCard_; }
    QPushButton* scanButton() const { return scan_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* selectUntouchedButton() const { return untouched_; }
    QString description() const;
    // The progress line: whether it shows, its text and whether its spinner turns.
    bool showsProgress() const;
    QString progressText() const;
    bool progressSpins() const;
    EmptyStateView* emptyState() const { return empty_; }
    bool showsEmptyState() const;
    BuildFolderList* list() const { return list_; }
    BuildFolderModel* folders() const { return model_; }
    ActionBar* bar() const { return bar_; }
    const ConfirmationFlag& projectsConfirmation() const { return confirmProjects_; }
    const ConfirmationFlag& pnpmConfirmation() const { return confirmPnpm_; }
    const ConfirmationFlag& homebrewConfirmation() const { return confirmBrew_; }
    const ConfirmationFlag& dockerConfirmation() const { return confirmDocker_; }

private:
    void stateChanged(AppState::Field field);
    void settingChanged(const QString& key);
    QWidget* makeProjectsCard();
    void syncTools();
    void syncProjects();
    void syncDescription();
    void syncUntouchedTitle();
    QString deleteTitle() const;
    void askToDelete();
    void askToPrunePnpm();
    void askToCleanHomebrew();
    void askToPruneDocker();

    AppState& state_;
    PageHeader* header_;
    ToolCard* pnpm_;
    ToolCard* homebrew_;
    ToolCard* docker_;
    QWidget* projectsCard_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* untouched_ = nullptr;
    QPushButton* scan_ = nullptr;
    QLabel* description_ = nullptr;
    QWidget* progress_ = nullptr;
    Spinner* progressSpinner_ = nullptr;
    QLabel* progressText_ = nullptr;
    EmptyStateView* empty_ = nullptr;
    BuildFolderModel* model_ = nullptr;
    BuildFolderList* list_ = nullptr;
    ActionBar* bar_;
    ConfirmationFlag confirmProjects_;
    ConfirmationFlag confirmPnpm_;
    ConfirmationFlag confirmBrew_;
    ConfirmationFlag confirmDocker_;
};
