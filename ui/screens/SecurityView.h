#pragma once

#include "monitors/SecurityInspector.h"
#include "ui/ViewEnvironment.h"
#include "ui/components/ScreenPage.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class BackgroundItemsCard;
class Executor;
class PageHeader;
class ProtectionCard;
class QPushButton;
class ScanningView;
struct AppEnvironment;

// The Security Guide: the four protections with their state and, on request, what each means,
// and the programs that start by themselves with what their package says of them. It only
// reads: it runs the inspection itself, off the main thread, when it first appears and on
// "Refresh", and changes nothing on the system.
class SecurityView : public ScreenPage {
    Q_OBJECT
public:
    // What a load reads, where it runs and where its results come back.
    struct Inspection {
        std::function<QList<ProtectionStatus>()> protections;
        std::function<QList<LaunchItem>()> launchItems;
        Executor* background = nullptr;
        Executor* main = nullptr;
    };
    // The system's own: the protections through the environment's command runner, the
    // background items of its home folder.
    static Inspection systemInspection(const AppEnvironment& environment);

    explicit SecurityView(const ViewEnvironment& environment, QWidget* parent = nullptr);
    SecurityView(const ViewEnvironment& environment, Inspection inspection,
                 QWidget* parent = nullptr);

    // Starts a load; one already running still ends, and the last to end is shown.
    void load();

    bool isLoading() const { return loading_; }
    const QList<ProtectionStatus>& protections() const { return protections_; }
    const QList<LaunchItem>& launchItems() const { return launchItems_; }
    const QSet<QString>& expanded() const { return expanded_; }

    PageHeader* header() const { return header_; }
    QPushButton* refreshButton() const { return refresh_; }
    bool showsScanning() const;
    // The cards shown now: a protection's by its id (nullptr when none), the background items'.
    ProtectionCard* protectionCard(const QString& id) const { return cards_.value(id); }
    QList<ProtectionCard*> protectionCards() const { return ordered_; }
    BackgroundItemsCard* itemsCard() const { return items_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void finish(QList<ProtectionStatus> protections, QList<LaunchItem> items);
    void rebuild();
    void toggle(const QString& id);

    Inspection inspection_;
    PageHeader* header_;
    QPushButton* refresh_;
    ScanningView* scanning_;
    QWidget* body_ = nullptr;
    QHash<QString, ProtectionCard*> cards_;
    QList<ProtectionCard*> ordered_;
    BackgroundItemsCard* items_ = nullptr;

    QList<ProtectionStatus> protections_;
    QList<LaunchItem> launchItems_;
    bool loading_ = true;
    QSet<QString> expanded_;
    bool appeared_ = false;
};
