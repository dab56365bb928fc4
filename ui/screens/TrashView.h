#pragma once

#include "app/AppState.h"
#include "ui/ViewEnvironment.h"
#include "ui/components/Alerts.h"
#include "ui/components/ScreenPage.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class PageHeader;
class QLabel;
class QPushButton;
class SizeLabel;

// The Trash section: how much the home folder's Trash holds, the file manager's view of it, and
// "Empty Trash…", which confirms in an alert and hands the emptying to the state. The emptying
// is the state's, so a screen built while one runs shows it; its failure comes up in an alert on
// whichever Trash screen is on screen when it ends.
class TrashView : public ScreenPage {
    Q_OBJECT
public:
    explicit TrashView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    // The card's symbol: the empty can below one byte, the full one otherwise.
    static QString symbol(const Measurement& trash);
    // "Empty Trash…" is offered unless an emptying or a user cleanup runs, or a complete
    // measurement shows the Trash empty; one with an issue does not show it empty.
    static bool canEmpty(const Measurement& trash, bool cleaning, bool emptying);
    // What "Open Trash" opens: the file manager's Trash where an application opens "trash:///",
    // else the Trash's files folder.
    static QUrl address(const QString& trashFolder, bool trashSchemeHandled);

    PageHeader* header() const { return header_; }
    QPushButton* refreshButton() const { return refresh_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* emptyButton() const { return empty_; }
    // What the card shows right now.
    QString shownSymbol() const { return shownSymbol_; }
    QString sizeText() const;
    QString captionText() const;
    QString noteText() const;
    // The confirmation flag and, while it is set, its alert.
    const ConfirmationFlag& confirmation() const { return confirm_; }
    // The failure text while its alert is up.
    const std::optional<QString>& error() const { return error_; }
    QMessageBox* errorAlert() const { return errorAlert_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void stateChanged(AppState::Field field);
    void sync();
    void askToEmpty();
    void emptied(const std::optional<QString>& failure);
    void showFailure(const QString& text);

    AppState& state_;
    QString trashFolder_;
    PageHeader* header_;
    QPushButton* refresh_;
    QLabel* symbol_;
    SizeLabel* size_;
    QLabel* unavailable_;
    QLabel* caption_;
    QPushButton* open_;
    QPushButton* empty_;
    QLabel* note_;
    QString shownSymbol_;
    ConfirmationFlag confirm_;
    std::optional<QString> error_;
    QPointer<QMessageBox> errorAlert_;
};
