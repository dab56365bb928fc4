#pragma once

#include "ui/components/Alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

// Finds the window-modal alert a screen opened and answers it the way a user would.
struct AlertDriver {
    // The window-modal alert on screen, or nullptr.
    static QMessageBox* shownAlert() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w))
                if (box->isVisible() && box->windowModality() == Qt::WindowModal) return box;
        return nullptr;
    }

    // The question the alert asks, as the dialog shows it: its own first text, in bold. The
    // window title is only the application's name, so the question is never looked for there.
    static QString question(const QMessageBox* box) {
        const QLabel* label = box ? Alerts::questionLabel(box) : nullptr;
        if (!label) return QString();
        EXPECT_TRUE(label->font().bold());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), box->text());
        return label->text();
    }

    // The alert's button with this role (Alerts::button) or this title, or nullptr.
    static QAbstractButton* alertButton(const QMessageBox* box, QMessageBox::ButtonRole role) {
        return Alerts::button(box, role);
    }
    static QAbstractButton* alertButton(const QMessageBox* box, const QString& title) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == title) return b;
        return nullptr;
    }

    // Clicks a button of the alert, then lets the closed box go.
    template <typename Which> static void press(QMessageBox* box, const Which& which) {
        ASSERT_NE(box, nullptr);
        QAbstractButton* button = alertButton(box, which);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    static void pressEscape(QMessageBox* box) {
        QTest::keyClick(box, Qt::Key_Escape);
        settle();
    }

    // Deletes what was deleted later: closed alerts, retired parts of screens.
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    static void closeAlerts() {
        while (QMessageBox* box = shownAlert()) {
            box->done(QMessageBox::Cancel);
            settle();
        }
    }
};
