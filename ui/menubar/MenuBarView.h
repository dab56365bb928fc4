#pragma once

#include "ui/ViewEnvironment.h"

#include <QWidget>

class QPushButton;
class SectionPlaceholder;

// The panel the tray item opens.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 300;

    explicit MenuBarView(const ViewEnvironment& environment, QWidget* parent = nullptr);
    QString title() const;
    QPushButton* openButton() const { return open_; }

signals:
    // A button did its work; the panel may close.
    void finished();

private:
    ViewEnvironment environment_;
    SectionPlaceholder* place_;
    QPushButton* open_;
};
