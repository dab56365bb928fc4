#pragma once

#include "ui/ViewEnvironment.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class FormSection;
class QAbstractButton;
class QFileDialog;
class QPushButton;
class Settings;

// The Projects tab: the folders the project scan searches, shown with the home folder as "~".
// A folder is removed with its row's button and added through a folder chooser, only when it
// lies strictly inside the home folder once its links are resolved; "Reset to Defaults" goes
// back to the scanner's default folders. The list is loaded from the state each time the tab
// comes on screen and stored after every addition or removal.
class ProjectSettings : public QWidget {
    Q_OBJECT
public:
    // Lets the user choose folders, starting in `start`, over `parent`; calls `chosen` with the
    // folders in the order given once the user confirms, and never when the user cancels.
    using FolderChooser = std::function<void(QWidget* parent, const QString& start,
                                             std::function<void(const QStringList&)> chosen)>;
    // The open panel, window-modal over the tab.
    static FolderChooser standardFolderChooser();
    // The panel it opens: folders only, several at once, starting in `start`.
    static QFileDialog* folderPanel(QWidget* parent, const QString& start);
    // The path stored for a chosen folder: links resolved, strictly inside `home` (the home
    // folder as the system gives it), every name below it a real one. Nothing when refused.
    static std::optional<QString> acceptedFolder(const QString& chosen, const QString& home);

    explicit ProjectSettings(const ViewEnvironment& environment, QWidget* parent = nullptr);

    // The folders listed, as stored: absolute paths in list order.
    const QStringList& roots() const { return roots_; }
    // The paths as the rows show them.
    QStringList shownPaths() const;
    QAbstractButton* removeButton(const QString& path) const;
    QPushButton* addButton() const { return add_; }
    QPushButton* resetButton() const { return reset_; }
    void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void add();
    void added(const QStringList& chosen);
    void remove(const QString& path);
    void reset();
    void save();
    void rebuild();

    AppState& state_;
    Settings& settings_;
    FolderChooser chooser_;
    QStringList roots_;
    QStringList shown_;
    FormSection* section_;
    QList<QWidget*> rows_;
    QPushButton* add_ = nullptr;
    QPushButton* reset_ = nullptr;
};
