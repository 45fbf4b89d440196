#pragma once

#include <functional>
#include <string>

#include "Kestrune/foundation/FileCategory.hpp"

class QWidget;

namespace stellwick {

class AppModel;

// The ways other sections start a duplicate search: the explorers' "Find
// Duplicates Here", the Scan menu, the Dashboard's file-kind detail. The
// Duplicate Finder's section model implements it beside SectionModel. Each
// call selects the Duplicate Finder. GUI thread only.
class DuplicateSearch {
public:
    virtual ~DuplicateSearch() = default;
    // Searches the folder, scanning it first when the current tree does not hold it.
    virtual void findDuplicates(const std::string& folder) = 0;
    // Searches the whole tree for copies of one kind of file.
    virtual void findDuplicatesOfCategory(kestrune::FileCategory category) = 0;
    // Searches the current scope with the current options.
    virtual void findDuplicatesInScope() = 0;
    [[nodiscard]] virtual bool isSearchRunning() const = 0;
};

// The application's duplicate search; none before the Duplicate Finder is built.
[[nodiscard]] DuplicateSearch* duplicateSearch(AppModel& model);

// The form of the saved defaults of every duplicate search that Settings
// shows: the Duplicate Finder's own option controls over the application's
// duplicates model, so a change reaches the next search at once. The
// composition registers the maker at start-up; without one there is no form.
using DuplicateDefaultsFormMaker = std::function<QWidget*(AppModel&)>;
void registerDuplicateDefaultsForm(DuplicateDefaultsFormMaker maker);
// A new form without a parent, or null when none is registered.
[[nodiscard]] QWidget* makeDuplicateDefaultsForm(AppModel& model);

}  // namespace stellwick
