/*
 * Reads the system's protection settings and launch items away from the main thread and draws them
 * as a column of cards under a header and a scanning line. The first show or a click on the
 * refresh button starts a load, whose results return through the main executor, are stored in
 * members and drawn by building the whole card column anew. Which cards are expanded is kept by id
 * in the view, not in the cards, so it outlasts every rebuild.
 */
#include "ui/screens/SecurityView.h"

#include "app/AppEnvironment.h"
#include "app/AppState.h"
#include "base/Executor.h"
#include "ui/components/Buttons.h"
#include "ui/components/PageHeader.h"
#include "ui/components/Placeholders.h"
#include "ui/screens/BackgroundItemsCard.h"
#include "ui/screens/ProtectionCard.h"

#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

SecurityView::Inspection SecurityView::systemInspection(const AppEnvironment& environment) {
    Inspection inspection;
    // The closures hold their own copies of the runner and the home folder, since they run later
    // on the background executor, when `environment` may be gone. An empty runner is replaced by
    // the default one at the time of the call.
    inspection.protections = [run = environment.services.run] {
        return SecurityInspector::protections(run ? run : SystemInfo::defaultRunner());
    };
    inspection.launchItems = [home = environment.home] {
        return SecurityInspector::launchItems(home);
    };
    inspection.background = environment.background;
    inspection.main = environment.main;
    return inspection;
}

SecurityView::SecurityView(const ViewEnvironment& environment, QWidget* parent)
    : SecurityView(environment, systemInspection(environment.state->environment()), parent) {}

SecurityView::SecurityView(const ViewEnvironment&, Inspection inspection, QWidget* parent)
    : ScreenPage(parent), inspection_(std::move(inspection)) {
    refresh_ = Buttons::withSymbol(tr("Refresh"), QStringLiteral("arrow.clockwise"));
    connect(refresh_, &QPushButton::clicked, this, &SecurityView::load);
    header_ = new PageHeader(tr("Security Guide"),
                             tr("What each macOS protection does, so you can decide. Veltry only "
                                "reads these settings."),
                             refresh_);
    addPart(header_);
    scanning_ = new ScanningView(tr("Reading your settings…"));
    addPart(scanning_);
    // Nothing is loaded yet, so this builds a body without protection cards and with an empty
    // items card, which gives the first finish() a body to replace.
    rebuild();
}

bool SecurityView::showsScanning() const {
    // Asks for the line's own hidden flag rather than isVisible(), which would also be false
    // whenever the page itself is off screen.
    return !scanning_->isHidden();
}

void SecurityView::showEvent(QShowEvent* event) {
    ScreenPage::showEvent(event);
    // A page that comes back on screen keeps its earlier results; from then on only load() renews
    // them.
    if (appeared_) return;
    appeared_ = true;
    load();
}

void SecurityView::load() {
    loading_ = true;
    scanning_->show();
    // The load carries what it needs; the screen may be gone when it ends, and then its
    // results are dropped.
    Executor* main = inspection_.main;
    inspection_.background->post([protections = inspection_.protections,
                                  items = inspection_.launchItems, main,
                                  screen = QPointer<SecurityView>(this)] {
        QList<ProtectionStatus> statuses = protections();
        QList<LaunchItem> found = items();
        // `screen` is tested inside this second post and not before it, because the widget could
        // be destroyed between a test in the background and the call to finish().
        main->post([screen, statuses = std::move(statuses), found = std::move(found)]() mutable {
            if (screen) screen->finish(std::move(statuses), std::move(found));
        });
    });
}

void SecurityView::finish(QList<ProtectionStatus> protections, QList<LaunchItem> items) {
    // Both lists must be stored before rebuild(), which draws from the members.
    protections_ = std::move(protections);
    launchItems_ = std::move(items);
    loading_ = false;
    scanning_->hide();
    rebuild();
}

void SecurityView::rebuild() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ScreenPage::spacing);
    // These hold pointers into the body about to be replaced, so they are emptied and filled again
    // together with the new one.
    cards_.clear();
    ordered_.clear();
    for (const ProtectionStatus& status : protections_) {
        // The card starts expanded when its id is in the set, which is how an open card stays open
        // over a refresh.
        auto* card = new ProtectionCard(status, expanded_.contains(status.id), body);
        connect(card, &ProtectionCard::toggleRequested, this,
                [this, id = status.id] { toggle(id); });
        cards_.insert(status.id, card);
        ordered_.append(card);
        column->addWidget(card);
    }
    items_ = new BackgroundItemsCard(launchItems_, body);
    column->addWidget(items_);
    body_ = replacePart(body_, body);
}

void SecurityView::toggle(const QString& id) {
    // remove() tells whether the id was in the set, so this flips it: an open id is taken out, a
    // closed one put in. Only the one card changes; no rebuild is needed.
    if (!expanded_.remove(id)) expanded_.insert(id);
    if (ProtectionCard* card = cards_.value(id)) card->setExpanded(expanded_.contains(id));
}
