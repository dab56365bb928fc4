/*
 * Builds shell commands for the user to copy and shows them in a rounded panel. A stamp is
 * validated and a mount point quoted, then each is joined to a fixed prefix; the result is either
 * the command or a translated sentence saying why there is none. An inner builder's error is
 * passed outward unchanged. The box runs the command through one last check when constructed and
 * keeps the outcome, which decides whether it holds a read-only text view or an orange reason.
 */
#include "ui/screens/TerminalCommand.h"

#include "monitors/Snapshots.h"
#include "ui/components/Brand.h"
#include "ui/components/Style.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextEdit>
#include <QtMath>

#include <algorithm>

namespace {
constexpr qreal panelRadius = 8;
constexpr int panelPadding = 8;

// Both prefixes end in a space because the argument is appended to them directly.
const QString removeLine = QStringLiteral("sudo tmutil deletelocalsnapshots ");
const QString unmountLine = QStringLiteral("sudo diskutil unmount force ");

// `what` is the subject of the sentence, so it has to read well before "holds": a noun phrase, or
// "it" for a whole command.
QString controlCharacterReason(const QString& what) {
    return CommandBox::tr("The command can't be shown safely: %1 holds a control "
                          "character, which a terminal could act on instead of "
                          "reading it as text.")
        .arg(what);
}

QString mountPointReason() {
    return controlCharacterReason(CommandBox::tr("the snapshot's mount point"));
}
} // namespace

namespace TerminalCommand {
// Tests UTF-16 units one by one. Tab, line feed and carriage return all count, being below 0x20.
bool hasControlCharacter(const QString& text) {
    return std::ranges::any_of(text, [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7f && u <= 0x9f);
    });
}

std::expected<QString, QString> shellQuoted(const QString& text) {
    if (hasControlCharacter(text)) return std::unexpected(mountPointReason());
    QString quoted = text;
    // For example, /Volumes/It's becomes '/Volumes/It'\''s' once the outer quotes are added below.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

CommandText removeSnapshot(const QString& stamp) {
    // The same strict rule the removal itself applies: a stamp that passes is digits and dashes
    // and needs no quoting.
    if (!StuckSnapshots::isValidStamp(stamp))
        return std::unexpected(CommandBox::tr("The command can't be shown safely: the snapshot's "
                                              "date isn't in Time Machine's form."));
    return removeLine + stamp;
}

// The mount point is tested first, so its reason is the one shown when the stamp is bad too.
CommandText unmountAndRemove(const QString& mountPoint, const QString& stamp) {
    const std::expected<QString, QString> quoted = shellQuoted(mountPoint);
    if (!quoted) return std::unexpected(quoted.error());
    const CommandText remove = removeSnapshot(stamp);
    // Both lines or neither: an unmount command is not offered without the removal it is meant
    // for.
    if (!remove) return remove;
    return unmountLine + *quoted + QLatin1Char('\n') + *remove;
}

CommandText checked(const QString& command) {
    // Split first, because the line feed between two commands is itself a control character and
    // would get every two-line command refused.
    const QStringList lines = command.split(QLatin1Char('\n'));
    if (std::ranges::any_of(lines, hasControlCharacter))
        return std::unexpected(controlCharacterReason(CommandBox::tr("it")));
    return command;
}
} // namespace TerminalCommand

// Takes over `trailing`: it is deleted when the command is refused and otherwise joins the row, so
// a caller must not use its pointer before checking command(). A command that arrives as an error
// keeps its own reason.
CommandBox::CommandBox(const CommandText& command, QWidget* trailing, QWidget* parent)
    : QWidget(parent), command_(command ? TerminalCommand::checked(*command) : command) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(panelPadding, panelPadding, panelPadding, panelPadding);
    if (!command_) {
        // Nothing to copy or act on beside a refused command.
        delete trailing;
        refusal_ = Style::label(command_.error(), Style::Text::callout, this);
        refusal_->setWordWrap(true);
        Style::setForeground(refusal_, Brand::orange());
        row->addWidget(refusal_, 1);
        return;
    }
    commandView_ = new QTextEdit(this);
    commandView_->setPlainText(*command_);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(Style::font(Style::Text::caption).pixelSize());
    commandView_->setFont(mono);
    commandView_->setReadOnly(true);
    commandView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    commandView_->setFrameShape(QFrame::NoFrame);
    // Viewport and style sheet both leave the background unpainted, so the panel drawn by
    // paintEvent() shows through.
    commandView_->viewport()->setAutoFillBackground(false);
    commandView_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    commandView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    commandView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    commandView_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Without a margin the document's height is that of its lines alone, which is what the fixed
    // height is taken from.
    commandView_->document()->setDocumentMargin(0);
    commandView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // As tall as its lines at the width it has.
    auto fit = [view = commandView_](const QSizeF& size) {
        // Rounded up, so a height of 30.2 gives 31 and the last line is not clipped; with the
        // scroll bars off, a cut line could not be reached.
        view->setFixedHeight(qCeil(size.height()));
    };
    // A new width rewraps the text, which changes the document's size and so the view's height.
    connect(commandView_->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, commandView_, fit);
    // The signal only reports later changes, so the present size is applied once by hand.
    fit(commandView_->document()->size());
    row->addWidget(commandView_, 1);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
}

void CommandBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), panelRadius, panelRadius);
    QColor fill = Style::primary(palette());
    fill.setAlphaF(0.05f);
    p.fillPath(path, fill);
}
