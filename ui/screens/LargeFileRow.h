#pragma once

#include "scanners/LargeFiles.h"

#include <QIcon>
#include <QString>
#include <QWidget>

#include <optional>

class ElidedLabel;
class QAction;
class QLabel;
class QToolButton;
class SizeLabel;

// One row of the Large Files list: the rank, the file's icon, its name over its folder, its size
// on disk, and the buttons that show it in the file manager and move it to the Trash; a divider
// closes it. Secondary click offers "Show in Folder" and "Copy path". The row is bound to a file
// again whenever the list changes; it only reports what the user asked for.
class LargeFileRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int iconSize = 28;

    explicit LargeFileRow(QWidget* parent = nullptr);

    struct Binding {
        int rank = 0; // 1 for the first file
        LargeFile file;
        QString name;
        QString folder;      // as shown: the home folder as "~"
        QString displayPath; // the name column's help text
        QIcon icon;
        // Why the rules keep the file from the Trash; nothing when they allow it.
        std::optional<QString> restriction;
        bool trashEnabled = false;
    };
    void bind(const Binding& binding);

    const LargeFile& file() const { return file_; }
    QString rankText() const;
    QString name() const;
    QString folder() const;
    QString nameHelp() const;
    QToolButton* revealButton() const { return reveal_; }
    QToolButton* trashButton() const { return trash_; }
    QAction* revealAction() const { return revealAction_; }
    QAction* copyPathAction() const { return copyPath_; }
    SizeLabel* sizeLabel() const { return size_; }

signals:
    void revealRequested(const LargeFile& file);
    void trashRequested(const LargeFile& file);
    void copyPathRequested(const LargeFile& file);

private:
    LargeFile file_;
    QLabel* rank_;
    QLabel* icon_;
    QWidget* texts_;
    ElidedLabel* name_;
    ElidedLabel* folder_;
    SizeLabel* size_;
    QToolButton* reveal_;
    QToolButton* trash_;
    QAction* revealAction_;
    QAction* copyPath_;
};
