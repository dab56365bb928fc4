/*
 * Connects widgets to AppState through pointers to its member functions, so one piece of code
 * serves several lists. A SelectionSet names a getter, a setter and a change field; a
 * SelectionBinding adds one id and keeps a row and the state in step.
 */
#include "ui/components/ScreenActions.h"

#include "ui/components/SelectRow.h"

std::function<void()> confirmedCleanup(AppState& state, CleanActionList actions) {
    // The state is held by reference, so it must outlive the returned function.
    return [&state, actions] { state.clean((state.*actions)()); };
}

SelectionSet SelectionSet::caches() {
    return {&AppState::selectedCaches, &AppState::setSelectedCaches,
            AppState::Field::selectedCaches};
}
SelectionSet SelectionSet::projects() {
    return {&AppState::selectedProjects, &AppState::setSelectedProjects,
            AppState::Field::selectedProjects};
}
SelectionSet SelectionSet::simulators() {
    return {&AppState::selectedSimulators, &AppState::setSelectedSimulators,
            AppState::Field::selectedSimulators};
}
SelectionSet SelectionSet::runtimes() {
    return {&AppState::selectedRuntimes, &AppState::setSelectedRuntimes,
            AppState::Field::selectedRuntimes};
}

SelectionBinding::SelectionBinding(AppState& state, SelectionSet set, QString id)
    : state_(&state), set_(set), id_(std::move(id)) {}

bool SelectionBinding::value() const {
    return (state_->*set_.read)().contains(id_);
}

void SelectionBinding::setValue(bool on) const {
    if (value() == on) return;
    QSet<QString> ids = (state_->*set_.read)();
    if (on)
        ids.insert(id_);
    else
        ids.remove(id_);
    (state_->*set_.write)(std::move(ids));
}

void SelectionBinding::attach(SelectRow* row) const {
    row->setOn(value());
    // The lambdas hold their own copy, so the binding that attach was called on may go away while
    // the row lives.
    const SelectionBinding binding = *this;
    QObject::connect(row, &SelectRow::toggled, row, [binding](bool on) { binding.setValue(on); });
    QObject::connect(state_, &AppState::changed, row, [binding, row](AppState::Field field) {
        if (field == binding.set_.field) row->setOn(binding.value());
    });
}
