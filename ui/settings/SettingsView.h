#pragma once

#include "ui/ViewEnvironment.h"

#include <QWidget>

class GeneralSettings;
class ProjectSettings;
class QTabWidget;
class UpdateSettings;

// The content of the Settings window: the General, Updates and Projects tabs in a frame of a
// fixed size. Escape and Ctrl+W close the window it is in.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 560;
    static constexpr int fixedHeight = 520;

    explicit SettingsView(const ViewEnvironment& environment, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    GeneralSettings* general() const { return general_; }
    UpdateSettings* updates() const { return updates_; }
    ProjectSettings* projects() const { return projects_; }

private:
    QTabWidget* tabs_;
    GeneralSettings* general_;
    UpdateSettings* updates_;
    ProjectSettings* projects_;
};
