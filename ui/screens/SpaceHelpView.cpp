/*
 * Lays out a fixed list of numbered Terminal steps and a piece of advice, and puts them inside a
 * disclosure that becomes the card's content. Everything is built once, in the constructor: it
 * walks steps() and has step() make a widget for each entry, which also fills boxes_ and
 * copyButtons_ in the same order. Nothing refreshes the texts later.
 */
#include "ui/screens/SpaceHelpView.h"

#include "platform/Clipboard.h"
#include "ui/components/Disclosure.h"
#include "ui/components/Style.h"
#include "ui/components/Symbols.h"
#include "ui/screens/TerminalCommand.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QLabel* wrapped(QLabel* label) {
    label->setWordWrap(true);
    return label;
}

QLabel* secondary(QLabel* label) {
    Style::setSecondary(label);
    return label;
}
} // namespace

// The commands are plain literals while the sentences go through tr(), so a translation can change
// the wording but not what ends up in a shell.
QList<SpaceHelpView::Step> SpaceHelpView::steps() {
    return {
        {1, tr("List the snapshots. Any date older than a day or two is suspect."),
         QStringLiteral("tmutil listlocalsnapshots /")},
        {2,
         tr("Plug in your backup drive and run a backup. When it finishes, Time Machine stops "
            "needing the old snapshot."),
         QStringLiteral("tmutil startbackup --auto")},
        {3, tr("Delete the old snapshot, using its date from step 1."),
         QStringLiteral("tmutil deletelocalsnapshots 2026-10-09-101500")},
        {4,
         tr("If that fails, restart your Mac and try step 3 again. Or close and delete it with an "
            "administrator password:"),
         QStringLiteral("sudo diskutil unmount force \"<mount point>\"\n"
                        "sudo tmutil deletelocalsnapshots <date>")},
    };
}

SpaceHelpView::SpaceHelpView(QWidget* parent) : Card(16, nullptr, parent) {
    auto* help = new QWidget;
    auto* column = new QVBoxLayout(help);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(secondary(wrapped(Style::label(
        tr("Usually an old Time Machine snapshot is still holding deleted files. None of these "
           "steps touch the backups on your external drive."),
        Style::Text::callout, help))));
    for (const Step& s : steps())
        column->addWidget(step(s, help));
    column->addWidget(secondary(
        wrapped(Style::label(tr("To find the mount point, run mount | grep localsnapshots."),
                             Style::Text::caption, help))));

    auto* prevent = new QVBoxLayout;
    prevent->setSpacing(4);
    auto* title = Style::label(tr("Prevent it"), Style::Text::callout, help);
    // Takes the callout size from the style and changes only the weight, so the title stays as
    // large as the advice below it.
    title->setFont(Style::font(Style::font(Style::Text::callout).pixelSize(), QFont::DemiBold));
    prevent->addWidget(title);
    prevent->addWidget(secondary(wrapped(Style::label(
        tr("Plug in your backup drive every few days, and quit Time Machine after browsing old "
           "backups."),
        Style::Text::callout, help))));
    column->addLayout(prevent);

    disclosure_ = new Disclosure(tr("Space didn't come back?"), Style::Text::headline, help, 8);
    setContent(disclosure_);
}

QWidget* SpaceHelpView::step(const Step& step, QWidget* parent) {
    auto* part = new QWidget(parent);
    auto* column = new QVBoxLayout(part);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The number is put in front here, outside the translated text: number 1 gives "1. List the
    // snapshots…".
    column->addWidget(
        wrapped(Style::label(QString::number(step.number) + QStringLiteral(". ") + step.text,
                             Style::Text::callout, part)));

    auto* copy = new QToolButton;
    copy->setAutoRaise(true);
    copy->setIcon(Symbols::icon(QStringLiteral("doc.on.doc")));
    copy->setIconSize(QSize(14, 14));
    copy->setCursor(Qt::PointingHandCursor);
    copy->setToolTip(tr("Copy"));
    auto* box = new CommandBox(step.command, copy, part);
    column->addWidget(box);
    boxes_.append(box);
    // The box decides whether there is something to copy. Without a command the button is neither
    // connected nor listed, so copyButtons_ can be shorter than boxes_ and an index into one need
    // not fit the other.
    if (box->command()) {
        // Copied into the lambda by value, because the click comes after this function has
        // returned.
        const QString command = *box->command();
        connect(copy, &QToolButton::clicked, this,
                [command] { Platform::setClipboardText(command); });
        copyButtons_.append(copy);
    }
    return part;
}
