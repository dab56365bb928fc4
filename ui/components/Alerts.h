#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;

// The screens' alerts: window-modal message boxes opened with open(), never exec(), showing
// their texts as plain text. The title (usually the question) is the box's first text, in bold;
// the window itself is titled with the application's name only. A confirmation has "Cancel"
// first, with the cancel role, which answers Escape and does nothing more, and then its
// confirming button, with the destructive role when data is deleted for good. Each box deletes
// itself once closed.
namespace Alerts {
struct Confirmation {
    QString title;
    QString message; // may be empty
    QString confirm; // the confirming button's title
    bool destructive = true;
};

// Presents the confirmation over `parent`'s window; `confirmed` runs when its confirming button
// is pressed, after the box has closed.
QMessageBox* confirm(QWidget* parent, const Confirmation& texts, std::function<void()> confirmed);
// A failure: `message` verbatim, one "OK" button; `closed` runs however the box is closed.
QMessageBox* failure(QWidget* parent, const QString& title, const QString& message,
                     std::function<void()> closed = {});
// The label that shows the box's title inside it.
QLabel* questionLabel(const QMessageBox* box);
// The box's button with this role, or nullptr.
QAbstractButton* button(const QMessageBox* box, QMessageBox::ButtonRole role);
} // namespace Alerts

// A screen's confirmation flag with the alert bound to it (the open confirmation): open() sets
// the flag and presents the alert; every way of closing the alert sets the flag back, before the
// chosen button's action runs. While the flag is set, open() does nothing.
class ConfirmationFlag {
public:
    ConfirmationFlag() = default;
    ConfirmationFlag(const ConfirmationFlag&) = delete;
    ConfirmationFlag& operator=(const ConfirmationFlag&) = delete;
    ~ConfirmationFlag();

    bool isSet() const { return !alert_.isNull(); }
    QMessageBox* alert() const { return alert_; }
    void open(QWidget* parent, const Alerts::Confirmation& texts, std::function<void()> confirmed);
    // The title is the alert's main text; screens keep an amount in it current while it is up.
    void setTitle(const QString& title);
    // Closes the alert as "Cancel" does, for a screen whose subject has gone while it was up.
    void dismiss();

private:
    QPointer<QMessageBox> alert_;
    QMetaObject::Connection closing_;
};
