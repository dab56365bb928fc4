/*
 * Turns a snapshot task and its diagnosis into a plain value, the plan, and draws that plan as a
 * column of widgets. A failed task comes first, any other task that is not idle gives an empty
 * plan, and an idle one leaves the choice to the first fix of the diagnosis. The widget builds its
 * parts once, in the constructor, and has no way to take another plan, so a changed plan needs a
 * new widget. Clicks leave through the handlers; the one thing the widget alters itself is the
 * title of the copy button.
 */
#include "ui/screens/SnapshotActions.h"

#include "ui/components/Brand.h"
#include "ui/components/Buttons.h"
#include "ui/components/DataText.h"
#include "ui/components/Labels.h"
#include "ui/components/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {
// Shared by the whole area and the Terminal block inside it: without margins the inner column
// lines up with the outer one, and both space their parts alike.
QVBoxLayout* column(QWidget* widget) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}
} // namespace

SnapshotActionPlan SnapshotActionPlan::of(const SnapshotTask& task,
                                          const SnapshotDiagnosis& diagnosis) {
    using Kind = SnapshotActionPlan::Kind;
    const QString& stamp = diagnosis.snapshot.stamp;
    // Tested first, so a failure shows its block whatever fixes the diagnosis lists. An empty
    // message is replaced by a general sentence, which leaves the block with a line to show.
    if (const auto* failed = task.as<SnapshotTask::Failed>()) {
        SnapshotActionPlan plan{Kind::failure,
                                failed->message.isEmpty() ? SnapshotActions::tr("That didn't work.")
                                                          : failed->message,
                                std::nullopt};
        // The card's own stamp: a failed backup carries none.
        if (failed->needsAdmin)
            plan.terminal = TerminalChoice{
                SnapshotActions::tr("Removing it needs an administrator password, and Veltry never "
                                    "asks for one. You can run the command yourself in Terminal."),
                TerminalCommand::removeSnapshot(stamp)};
        return plan;
    }
    // The empty braces keep the default kind, nothing, so the area stays blank until the task is
    // idle again.
    if (!task.isIdle()) return {};

    // Removal is offered even when the diagnosis names no fix. This return also protects first()
    // below, which needs a list that is not empty.
    if (diagnosis.fixes.isEmpty())
        return {Kind::remove, SnapshotActions::tr("Remove snapshot…"), std::nullopt};
    const SnapshotFix& first = diagnosis.fixes.first();
    // Later fixes in the list are ignored. There is no default case, so a compiler that checks
    // enum switches can point out a kind added later; without a case of its own it ends in the
    // empty plan at the bottom.
    switch (first.kind()) {
    case SnapshotFix::Kind::backUpNow:
        return {Kind::backUp,
                SnapshotActions::tr("Back up now to %1").arg(DataText::isolated(first.disk())),
                std::nullopt};
    case SnapshotFix::Kind::plugInDisk:
        return {Kind::plugIn,
                SnapshotActions::tr("Plug in %1. This page updates when it connects.")
                    .arg(DataText::isolated(first.disk())),
                std::nullopt};
    // The only fix whose command needs the mount point as well as the stamp.
    case SnapshotFix::Kind::unmount:
        return {
            Kind::terminal, QString(),
            TerminalChoice{SnapshotActions::tr(
                               "Restart your Mac. That's the easiest way, and the snapshot can "
                               "be removed afterwards. Or close it now in Terminal; it asks for "
                               "your password."),
                           TerminalCommand::unmountAndRemove(first.mountPoint(), stamp)}};
    case SnapshotFix::Kind::waitForBackup:
        return {};
    case SnapshotFix::Kind::deleteSnapshot:
        return {Kind::remove, SnapshotActions::tr("Remove snapshot…"), std::nullopt};
    case SnapshotFix::Kind::deleteInTerminal:
        // The empty sentence makes terminalChoice() leave out its label, so the block begins with
        // the command box.
        return {Kind::terminal, QString(),
                TerminalChoice{QString(), TerminalCommand::removeSnapshot(stamp)}};
    }
    return {};
}

// Handlers are called without a test, and calling an empty std::function throws, so each one that
// the plan's widgets can reach must be set. The parts a kind doesn't use stay nullptr.
SnapshotActions::SnapshotActions(SnapshotActionPlan plan, bool copied, Handlers handlers,
                                 QWidget* parent)
    : QWidget(parent), plan_(std::move(plan)), handlers_(std::move(handlers)) {
    QVBoxLayout* area = column(this);
    using Kind = SnapshotActionPlan::Kind;
    switch (plan_.kind) {
    case Kind::nothing:
        break;
    case Kind::backUp:
    case Kind::remove: {
        action_ = new QPushButton(plan_.text, this);
        Buttons::makeProminent(action_, Brand::brand());
        const auto& chosen = plan_.kind == Kind::backUp ? handlers_.backUp : handlers_.remove;
        // `chosen` is a reference, but capturing it by value copies the function it refers to, so
        // the connection holds a handler of its own.
        connect(action_, &QPushButton::clicked, this, [chosen] { chosen(); });
        area->addWidget(action_, 0, Qt::AlignLeft);
        break;
    }
    case Kind::plugIn:
        line_ = new SymbolLabel(QStringLiteral("externaldrive.badge.plus"), plan_.text,
                                Style::Text::callout, QColor(), this);
        line_->textLabel()->setWordWrap(true);
        area->addWidget(line_);
        break;
    case Kind::terminal:
        if (plan_.terminal) area->addWidget(terminalChoice(*plan_.terminal, copied));
        break;
    case Kind::failure:
        line_ = new SymbolLabel(QStringLiteral("xmark.octagon"), plan_.text, Style::Text::callout,
                                Brand::orange(), this);
        line_->textLabel()->setWordWrap(true);
        Style::setForeground(line_->textLabel(), Brand::orange());
        area->addWidget(line_);
        // Present only for a failure that needs an administrator; other failures show just the
        // message and the dismiss link.
        if (plan_.terminal) area->addWidget(terminalChoice(*plan_.terminal, copied));
        dismiss_ = Buttons::link(tr("Dismiss"), this);
        connect(dismiss_, &QPushButton::clicked, this, [this] { handlers_.dismiss(); });
        area->addWidget(dismiss_, 0, Qt::AlignLeft);
        break;
    }
}

QWidget* SnapshotActions::terminalChoice(const TerminalChoice& choice, bool copied) {
    auto* part = new QWidget(this);
    QVBoxLayout* layout = column(part);
    if (!choice.why.isEmpty()) {
        why_ = Style::label(choice.why, Style::Text::callout, part);
        why_->setWordWrap(true);
        Style::setSecondary(why_);
        layout->addWidget(why_);
    }
    box_ = new CommandBox(choice.command, nullptr, part);
    layout->addWidget(box_);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    // A refused command has no text, so the copy button is left out and copy_ stays nullptr, while
    // the link to check again is still offered. The click handler below can read the command
    // without a test because it is connected only here.
    if (box_->command()) {
        copy_ = new QPushButton(copied ? tr("Copied") : tr("Copy Terminal command"), part);
        connect(copy_, &QPushButton::clicked, this, [this] {
            handlers_.copy(*box_->command());
            // The title stays this way for the life of the widget; the `copied` argument carries
            // it over to the next one.
            copy_->setText(tr("Copied"));
        });
        buttons->addWidget(copy_);
    }
    checkAgain_ = Buttons::link(tr("Check again"), part);
    connect(checkAgain_, &QPushButton::clicked, this, [this] { handlers_.checkAgain(); });
    buttons->addWidget(checkAgain_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    return part;
}
