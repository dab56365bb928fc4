#include "ui/components/Alerts.h"

#include "app/AppInfo.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

namespace {
QMessageBox* makeBox(QWidget* parent, const QString& title, const QString& message) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::NoIcon);
    box->setTextFormat(Qt::PlainText);
    // Window managers cut long titles: the question is the box's own text, the title stays short.
    box->setWindowTitle(AppInfo::name);
    box->setText(title);
    if (QLabel* question = Alerts::questionLabel(box)) {
        QFont bold = question->font();
        bold.setBold(true);
        question->setFont(bold);
    }
    box->setInformativeText(message);
    // The box reads its informative text as markup when it looks like some; data texts never are.
    for (QLabel* label : box->findChildren<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    return box;
}
} // namespace

namespace Alerts {
QMessageBox* confirm(QWidget* parent, const Confirmation& texts, std::function<void()> confirmed) {
    QMessageBox* box = makeBox(parent, texts.title, texts.message);
    QPushButton* cancel = box->addButton(QMessageBox::tr("Cancel"), QMessageBox::RejectRole);
    QPushButton* yes = box->addButton(
        texts.confirm, texts.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    box->setEscapeButton(cancel);
    // Return never deletes by accident: a destructive alert defaults to Cancel.
    box->setDefaultButton(texts.destructive ? cancel : yes);
    QObject::connect(yes, &QPushButton::clicked, box, [confirmed = std::move(confirmed)] {
        if (confirmed) confirmed();
    });
    box->open();
    return box;
}

QMessageBox* failure(QWidget* parent, const QString& title, const QString& message,
                     std::function<void()> closed) {
    QMessageBox* box = makeBox(parent, title, message);
    QPushButton* ok = box->addButton(QMessageBox::tr("OK"), QMessageBox::AcceptRole);
    box->setEscapeButton(ok);
    box->setDefaultButton(ok);
    QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)] {
        if (closed) closed();
    });
    box->open();
    return box;
}

QLabel* questionLabel(const QMessageBox* box) {
    return box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
}

QAbstractButton* button(const QMessageBox* box, QMessageBox::ButtonRole role) {
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == role) return b;
    return nullptr;
}
} // namespace Alerts

ConfirmationFlag::~ConfirmationFlag() {
    QObject::disconnect(closing_);
}

void ConfirmationFlag::open(QWidget* parent, const Alerts::Confirmation& texts,
                            std::function<void()> confirmed) {
    if (isSet()) return;
    QMessageBox* box = Alerts::confirm(parent, texts, std::move(confirmed));
    alert_ = box;
    // The box is deleted later; the flag drops as soon as it closes.
    QObject::disconnect(closing_);
    closing_ = QObject::connect(box, &QMessageBox::finished, box, [this, box] {
        if (alert_ == box) alert_ = nullptr;
    });
}

void ConfirmationFlag::setTitle(const QString& title) {
    if (!alert_) return;
    alert_->setText(title);
}

void ConfirmationFlag::dismiss() {
    // As Escape would: the flag drops and the confirming action does not run.
    if (alert_) alert_->done(QMessageBox::Cancel);
}
