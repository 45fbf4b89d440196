/*
 * Picks the class that answers for a section and returns it as an owning pointer to SectionModel.
 * Kinds without a class of their own get the base, whose virtual calls do nothing, so AppModel can
 * call into it like the others.
 */
#include "Stellwick/app/SectionModel.hpp"
#include "Stellwick/cleanup/CleanupModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerSectionModel.hpp"
#include "Stellwick/fileexplorer/ExplorerModel.hpp"
#include "Stellwick/history/HistoryModel.hpp"
#include "Stellwick/recovery/RecoveryModel.hpp"
#include "Stellwick/uninstaller/UninstallerModel.hpp"

namespace stellwick {

std::unique_ptr<SectionModel> makeSectionModel(SectionModelKind kind, AppModel& app) {
    switch (kind) {
        case SectionModelKind::analyzer: return std::make_unique<AnalyzerSectionModel>(app);
        case SectionModelKind::cleanup: return std::make_unique<CleanupModel>(app);
        case SectionModelKind::explorer: return std::make_unique<ExplorerModel>(app);
        case SectionModelKind::history: return std::make_unique<HistoryModel>(app);
        case SectionModelKind::recovery: return std::make_unique<RecoveryModel>(app);
        case SectionModelKind::uninstaller: return std::make_unique<UninstallerModel>(app);
        // Reached by duplicates, crossLocation, similarPhotos and organizer. The base must be told
        // its kind, as its type does not imply one.
        default: return std::make_unique<SectionModel>(app, kind);
    }
}

}  // namespace stellwick
