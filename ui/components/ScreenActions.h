#pragma once

#include "app/AppState.h"

#include <QSet>
#include <QString>

#include <functional>

class SelectRow;

// Two of the three actions several screens share; the third, the open confirmation, is
// ConfirmationFlag in Alerts.h.

// The confirming button of a cleanup alert: reads the action list from the state when it is
// clicked, not when the alert opened, and hands it to AppState::clean, which starts nothing
// for an empty list or while another cleanup runs.
using CleanActionList = QList<CleanAction> (AppState::*)() const;
std::function<void()> confirmedCleanup(AppState& state, CleanActionList actions);

// One of the state's sets of selected ids, with its setter and the field that announces it.
struct SelectionSet {
    const QSet<QString>& (AppState::*read)() const;
    void (AppState::*write)(QSet<QString>);
    AppState::Field field;

    static SelectionSet caches();     // target ids
    static SelectionSet projects();   // build-folder paths
    static SelectionSet simulators(); // simulator udids
    static SelectionSet runtimes();   // runtime identifiers
};

// The selection binding: a row's checkbox as membership of one id in a selection set. Reading
// tells whether the set holds the id; writing true inserts it, false removes it, always through
// the state's setter so every view of the set follows. A write that would not change the set
// leaves it alone.
class SelectionBinding {
public:
    SelectionBinding(AppState& state, SelectionSet set, QString id);

    bool value() const;
    void setValue(bool on) const;

    // Shows the binding in `row`, stores the user's flips, and keeps the row current when the
    // set changes; the connections end with the row.
    void attach(SelectRow* row) const;

private:
    AppState* state_;
    SelectionSet set_;
    QString id_;
};
