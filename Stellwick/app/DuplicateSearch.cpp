#include "Stellwick/app/DuplicateSearch.hpp"

#include "Stellwick/app/AppModel.hpp"

namespace stellwick {

DuplicateSearch* duplicateSearch(AppModel& model) { return dynamic_cast<DuplicateSearch*>(&model.duplicates()); }

}  // namespace stellwick
