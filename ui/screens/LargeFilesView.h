#pragma once

#include "scanners/LargeFiles.h"
#include "ui/ViewEnvironment.h"
#include "ui/components/Alerts.h"
#include "ui/components/ScreenPage.h"

#include <QHash>
#include <QIcon>
#include <QPointer>
#include <QString>

#include <optional>

class AppState;
class Card;
class EmptyStateView;
class LargeFileRow;
class LazyRows;
class PageHeader;
class QLabel;
class QMessageBox;
class QPushButton;
class Spinner;
class SymbolLabel;

// The Large Files section: drives the main window's large-file model. The header scans or stops,
// the status line follows the model with "Copy list" beside it, a line counts what was moved to
// the Trash, and the list ranks the files with their icons, folders and sizes; each row shows its
// file in the file manager, copies its path, or moves it to the Trash after a confirmation. The
// model does the moving; nothing here goes through the cleanup flow.
class LargeFilesView : public ScreenPage {
    Q_OBJECT
public:
    LargeFilesView(const ViewEnvironment& environment, LargeFilesModel& model,
                   QWidget* parent = nullptr);
    ~LargeFilesView() override;

    // "<moved> moved to the Trash. It frees space once the Trash is emptied."
    static QString movedText(qint64 bytes);
    // "Scans <folders>. …", each folder's name isolated.
    static QString scansText(const QStringList& folders);
    // The display path, a blank line, and how to get the file back.
    static QString confirmationMessage(const LargeFile& file);
    // The file's name, and its folder with the home folder as "~".
    static QString name(const QString& path);
    static QString folder(const QString& path, const QString& home);

    PageHeader* header() const { return header_; }
    // The header's button as shown: "Stop" while scanning, else the scan button.
    QPushButton* headerButton() const;
    QPushButton* scanButton() const { return scan_; }
    QPushButton* stopButton() const { return stop_; }
    QPushButton* copyListButton() const { return copyList_; }
    QString statusText() const;
    bool showsSpinner() const;
    // The moved-bytes line while it shows; nullptr otherwise.
    QLabel* movedLine() const;
    // The empty card's contents while the list is empty; nullptr otherwise.
    EmptyStateView* emptyState() const;
    // The list while there are files; nullptr otherwise.
    LazyRows* list() const;
    // The row of the file at `index`, brought into view.
    LargeFileRow* row(int index) const;

    // The file the confirmation asks about, while it is up.
    std::optional<LargeFile> pendingTrash() const;
    const ConfirmationFlag& confirmation() const { return confirm_; }
    // The failure alert while it is up.
    QMessageBox* failureAlert() const { return failure_; }

private:
    void syncHeader();
    void syncStatus();
    void syncMoved();
    void syncBody();
    void syncFailure();
    void bindRow(LargeFileRow* row, int index);
    QWidget* makeRow(QWidget* parent);
    QIcon iconFor(const QString& path);
    void reveal(const LargeFile& file);
    void copyPath(const LargeFile& file);
    void askToTrash(const LargeFile& file);

    AppState& state_;
    LargeFilesModel& model_;
    QString home_;

    PageHeader* header_;
    QPushButton* scan_;
    QPushButton* stop_;
    Spinner* spinner_;
    SymbolLabel* status_;
    QPushButton* copyList_;
    QWidget* moved_;
    SymbolLabel* movedLabel_;
    Card* emptyCard_;
    EmptyStateView* empty_;
    Card* listCard_;
    LazyRows* list_;

    ConfirmationFlag confirm_;
    std::optional<LargeFile> pending_;
    QPointer<QMessageBox> failure_;
    // Asked of the icon theme as rows come into view. The Trash rules' answers come with the
    // files, found by the scan.
    QHash<QString, QIcon> icons_;
};
