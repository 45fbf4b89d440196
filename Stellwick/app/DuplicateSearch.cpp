#include "Stellwick/app/DuplicateSearch.hpp"

#include "Stellwick/app/AppModel.hpp"

namespace stellwick {

DuplicateSearch* duplicateSearch(AppModel& model) { return dynamic_cast<DuplicateSearch*>(&model.duplicates()); }

namespace {

// Set once at start-up, before any window exists; read on the GUI thread.
DuplicateDefaultsFormMaker& formMaker() {
    static DuplicateDefaultsFormMaker maker;
    return maker;
}

}  // namespace

void registerDuplicateDefaultsForm(DuplicateDefaultsFormMaker maker) { formMaker() = std::move(maker); }

QWidget* makeDuplicateDefaultsForm(AppModel& model) {
    const DuplicateDefaultsFormMaker& maker = formMaker();
    return maker ? maker(model) : nullptr;
}

}  // namespace stellwick
