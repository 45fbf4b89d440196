#include "Stellwick/app/SectionModel.hpp"

#include <map>

namespace stellwick {
namespace {

// Filled once at start-up, before any AppModel exists; read on the GUI thread.
std::map<SectionModelKind, SectionModelFactory>& factories() {
    static std::map<SectionModelKind, SectionModelFactory> registered;
    return registered;
}

}  // namespace

void registerSectionModelFactory(SectionModelKind kind, SectionModelFactory factory) {
    factories()[kind] = std::move(factory);
}

std::unique_ptr<SectionModel> makeSectionModel(SectionModelKind kind, AppModel& app) {
    const auto found = factories().find(kind);
    if (found == factories().end() || !found->second) return std::make_unique<SectionModel>(app, kind);
    return found->second(app);
}

}  // namespace stellwick
