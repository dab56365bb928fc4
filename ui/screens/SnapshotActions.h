#pragma once

#include "app/AppState.h"
#include "ui/screens/TerminalCommand.h"

#include <QWidget>

#include <functional>
#include <optional>

class CommandBox;
class QLabel;
class QPushButton;
class SymbolLabel;

// A command for the user to run in Terminal, with the sentence that says why (possibly empty).
struct TerminalChoice {
    QString why;
    CommandText command;
    bool operator==(const TerminalChoice&) const = default;
};

// What the stuck-snapshot card offers under its explanation: chosen by the snapshot task first
// (a failure shows the failure block, a running or finished task nothing) and, while the task is
// idle, by the diagnosis's first fix.
struct SnapshotActionPlan {
    enum class Kind {
        nothing,  // a task under way or done, or a backup to wait for
        backUp,   // "Back up now to <disk>"
        plugIn,   // the hint to connect the backup disk
        remove,   // "Remove snapshot…"
        terminal, // the Terminal choice alone
        failure,  // the failure block
    };

    Kind kind = Kind::nothing;
    // backUp: the button's title; plugIn: the hint; failure: the message line.
    QString text;
    // The Terminal choice of the terminal kind, and of a failure that needs an administrator
    // password.
    std::optional<TerminalChoice> terminal;

    static SnapshotActionPlan of(const SnapshotTask& task, const SnapshotDiagnosis& diagnosis);
    bool operator==(const SnapshotActionPlan&) const = default;
};

// The actions area drawn from a plan. It only reports the user's choices; the card acts on them.
class SnapshotActions : public QWidget {
    Q_OBJECT
public:
    struct Handlers {
        std::function<void()> backUp;
        std::function<void()> remove;
        // Given the command exactly as shown.
        std::function<void(const QString&)> copy;
        std::function<void()> checkAgain;
        std::function<void()> dismiss;
    };

    // `copied`: a command of this card was copied before, so the copy button reads "Copied".
    SnapshotActions(SnapshotActionPlan plan, bool copied, Handlers handlers,
                    QWidget* parent = nullptr);

    const SnapshotActionPlan& plan() const { return plan_; }
    // "Back up now to <disk>" or "Remove snapshot…"; nothing for the other kinds.
    QPushButton* actionButton() const { return action_; }
    // The plug-in hint, or the failure's message line.
    SymbolLabel* line() const { return line_; }
    // The Terminal choice's parts; nothing without one (and no copy button for a refused
    // command, which has nothing to copy).
    QLabel* whyLabel() const { return why_; }
    CommandBox* commandBox() const { return box_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* checkAgainButton() const { return checkAgain_; }
    QPushButton* dismissButton() const { return dismiss_; }

private:
    QWidget* terminalChoice(const TerminalChoice& choice, bool copied);

    SnapshotActionPlan plan_;
    Handlers handlers_;
    QPushButton* action_ = nullptr;
    SymbolLabel* line_ = nullptr;
    QLabel* why_ = nullptr;
    CommandBox* box_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* checkAgain_ = nullptr;
    QPushButton* dismiss_ = nullptr;
};
