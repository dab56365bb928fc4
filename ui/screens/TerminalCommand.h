#pragma once

#include <QString>
#include <QWidget>

#include <expected>

class QLabel;
class QTextEdit;

// Commands the user copies and runs in Terminal himself; the program never runs them and never
// asks for a password. A command is either its text or, when it cannot be shown safely, the
// sentence that says why: pasted into a terminal, a control character could end the quoted text
// or drive the terminal, so no command text ever carries one (apart from the line feed between
// the lines of a two-line command).
using CommandText = std::expected<QString, QString>;

namespace TerminalCommand {
// Whether the text holds a control character: below U+0020, U+007F or U+0080 to U+009F.
bool hasControlCharacter(const QString& text);

// `text` in single quotes for a POSIX shell, each single quote in it written as '\'' (end the
// quoted text, an escaped quote, start a new one); nothing else is escaped. A text with a control
// character gets no quoting at all.
std::expected<QString, QString> shellQuoted(const QString& text);

// "sudo tmutil deletelocalsnapshots <stamp>". Only a real snapshot stamp goes in.
CommandText removeSnapshot(const QString& stamp);
// "sudo diskutil unmount force <quoted mount point>", a line feed, then the removal line.
CommandText unmountAndRemove(const QString& mountPoint, const QString& stamp);

// The last check before a command reaches the screen: refused when a line holds a control
// character.
CommandText checked(const QString& command);
} // namespace TerminalCommand

// A command on a faint rounded panel, in the monospaced font at caption size and selectable, with
// an optional widget at its trailing edge. A long line wraps, anywhere if it must, so the whole
// command shows at any width. A refused command shows its reason in its place, and the trailing
// widget goes with it.
class CommandBox : public QWidget {
    Q_OBJECT
public:
    explicit CommandBox(const CommandText& command, QWidget* trailing = nullptr,
                        QWidget* parent = nullptr);

    // The text shown, after the last check.
    const CommandText& command() const { return command_; }
    // The command's read-only text; nothing for a refused command.
    QTextEdit* commandView() const { return commandView_; }
    // The reason a refused command is not shown; nothing otherwise.
    QLabel* refusalLabel() const { return refusal_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    CommandText command_;
    QTextEdit* commandView_ = nullptr;
    QLabel* refusal_ = nullptr;
};
