#pragma once

#include "ui/ViewEnvironment.h"

#include <QWidget>

class SectionPlaceholder;

// The content of the Settings window.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(const ViewEnvironment& environment, QWidget* parent = nullptr);
    QString title() const;

private:
    ViewEnvironment environment_;
    SectionPlaceholder* place_;
};
