#pragma once

#include "ui/components/Card.h"

#include <QString>

class QLabel;
class QPushButton;

// The card that asks for Full Disk Access and opens the desktop's settings at its list. The
// Overview shows it while access is missing, and Backups & Mail in place of its content. Access
// is never withheld on this system, so only a probe that fails brings it up.
class FullDiskAccessCard : public Card {
    Q_OBJECT
public:
    // The settings pane "Open Settings" asks for; without a handler for it nothing happens.
    static const QString settingsAddress;
    // What the embedding screens say the user misses.
    static QString standardReason();

    explicit FullDiskAccessCard(const QString& reason, QWidget* parent = nullptr);

    QString reason() const;
    QPushButton* openButton() const { return open_; }

private:
    QLabel* reason_;
    QPushButton* open_;
};
