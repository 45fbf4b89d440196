#include "Stellwick/app/SectionModel.hpp"
#include "Stellwick/recovery/RecoveryModel.hpp"

namespace stellwick {

std::unique_ptr<SectionModel> makeSectionModel(SectionModelKind kind, AppModel& app) {
    switch (kind) {
        case SectionModelKind::recovery: return std::make_unique<RecoveryModel>(app);
        default: return std::make_unique<SectionModel>(app, kind);
    }
}

}  // namespace stellwick
