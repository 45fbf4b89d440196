#pragma once

#include <string>

#include "Kestrune/foundation/FileCategory.hpp"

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

}  // namespace stellwick
