#pragma once

#include "ui/components/Card.h"

#include <QList>
#include <QString>

class Disclosure;
class QToolButton;
class CommandBox;

// Help for the user whose free space did not come back after a cleanup: collapsed at first, it
// opens to four numbered steps for finding and removing an old Time Machine local snapshot by
// hand in Terminal, each with its command to select or copy, and advice on preventing it. It
// reads no state and runs nothing; copying is all it does.
class SpaceHelpView : public Card {
    Q_OBJECT
public:
    struct Step {
        int number;
        QString text;
        QString command;
    };
    // The four steps, in order. The commands are shown and copied as written: step 3 carries an
    // example date, step 4 placeholders for the user to replace.
    static QList<Step> steps();

    explicit SpaceHelpView(QWidget* parent = nullptr);

    Disclosure* disclosure() const { return disclosure_; }
    // One per step, in order.
    const QList<CommandBox*>& commandBoxes() const { return boxes_; }
    const QList<QToolButton*>& copyButtons() const { return copyButtons_; }

private:
    QWidget* step(const Step& step, QWidget* parent);

    Disclosure* disclosure_;
    QList<CommandBox*> boxes_;
    QList<QToolButton*> copyButtons_;
};
