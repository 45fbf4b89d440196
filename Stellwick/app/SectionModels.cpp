#include "Stellwick/app/SectionModel.hpp"

namespace stellwick {

std::unique_ptr<SectionModel> makeSectionModel(SectionModelKind kind, AppModel& app) {
    switch (kind) {
        default: return std::make_unique<SectionModel>(app, kind);
    }
}

}  // namespace stellwick
