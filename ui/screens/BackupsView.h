#pragma once

#include "app/AppState.h"
#include "ui/ViewEnvironment.h"
#include "ui/components/Alerts.h"
#include "ui/components/ScreenPage.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ElidedLabel;
class SnapshotCard;
class SnapshotResultBanner;
class SpaceHelpView;
class FullDiskAccessCard;
class PageHeader;
class QLabel;
class QPushButton;
class QToolButton;
class SizeLabel;
class Spinner;

// The Backups & Mail section: the device backups with their sizes, each shown in the file
// manager or, after a confirmation, handed to the state's cleanup to go to the Trash; what
// Messages attachments and Mail's downloaded attachments take; the Full Disk Access card in
// place of all three while access is missing. Below them sit the places of the local-snapshot
// views and the space help, so a user who came because space did not come back finds the
// explanation here. It moves nothing itself.
class BackupsView : public ScreenPage {
    Q_OBJECT
public:
    explicit BackupsView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    // What the Mail card shows: the bytes of the "mail-downloads" cache row, zero before a cache
    // scan has found one. Its issue and blocking text do not matter here.
    static qint64 mailDownloadsBytes(const QList<CacheRow>& caches);
    // A backup row's second line: its product, isolated, and when it was last backed up.
    static QString secondLine(const DeviceBackup& backup, const QDateTime& now);

    PageHeader* header() const { return header_; }
    QPushButton* scanButton() const { return scan_; }
    // What the screen shows right now; the cards are nullptr while the access card stands in.
    FullDiskAccessCard* accessCard() const { return access_; }
    QWidget* backupsCard() const { return backupsCard_; }
    QWidget* messagesCard() const { return messagesCard_; }
    QWidget* mailCard() const { return mailCard_; }
    bool showsSpinner() const;
    std::optional<qint64> shownTotal() const;
    bool showsNoBackups() const { return noBackups_ != nullptr; }
    // The folders of the backup rows, in order.
    QStringList shownBackups() const { return rowOrder_; }
    // A backup row's device name and second line.
    ElidedLabel* nameLabel(const QString& folder) const { return names_.value(folder); }
    ElidedLabel* secondLineLabel(const QString& folder) const;
    QToolButton* revealButton(const QString& folder) const { return reveals_.value(folder); }
    QToolButton* trashButton(const QString& folder) const { return trashes_.value(folder); }
    QString messagesText() const;
    QString mailText() const;
    // The backup the open confirmation is about; nothing while none is open.
    std::optional<DeviceBackup> pendingBackup() const;
    const ConfirmationFlag& confirmation() const { return confirm_; }

    // Below the cards, whatever the Full Disk Access state, in this order: the local-snapshot
    // result banner, the local-snapshot card (which holds the stuck-snapshot card) and the space
    // help. Each shows only while it has something to say; the space help, which is about Time
    // Machine's commands, exactly while the snapshot card shows.
    SnapshotResultBanner* snapshotResult() const { return snapshotResult_; }
    SnapshotCard* snapshotCard() const { return snapshotCard_; }
    SpaceHelpView* spaceHelp() const { return spaceHelp_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void stateChanged(AppState::Field field);
    void rebuild();
    QWidget* makeBackupsCard();
    QWidget* backupRow(const DeviceBackup& backup);
    QWidget* makeMessagesCard();
    QWidget* makeMailCard();
    void syncControls();
    void syncSizes();
    void syncDate(ElidedLabel* label, const DeviceBackup& backup);
    void syncDates();
    void syncSpaceHelp();
    void askToTrash(const DeviceBackup& backup);

    AppState& state_;
    PageHeader* header_;
    QPushButton* scan_;
    ConfirmationFlag confirm_;
    std::optional<DeviceBackup> pending_;

    // The body below the header, rebuilt when what it lists changes.
    QWidget* body_ = nullptr;
    FullDiskAccessCard* access_ = nullptr;
    QWidget* backupsCard_ = nullptr;
    QWidget* messagesCard_ = nullptr;
    QWidget* mailCard_ = nullptr;
    Spinner* spinner_ = nullptr;
    SizeLabel* total_ = nullptr;
    QLabel* noBackups_ = nullptr;
    QStringList rowOrder_;
    QHash<QString, ElidedLabel*> names_;
    QHash<QString, std::pair<ElidedLabel*, DeviceBackup>> secondLines_;
    QHash<QString, QToolButton*> reveals_;
    QHash<QString, QToolButton*> trashes_;
    SizeLabel* messagesSize_ = nullptr;
    QLabel* messagesUnreadable_ = nullptr;
    SizeLabel* mailSize_ = nullptr;

    SnapshotResultBanner* snapshotResult_;
    SnapshotCard* snapshotCard_;
    SpaceHelpView* spaceHelp_;
};
