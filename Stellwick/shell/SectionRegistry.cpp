/*
 * Connects the concrete section models to the application's state, which asks for them by kind.
 * Only factories are handed over here; a model is built when its factory is called with the
 * AppModel. The form of duplicate defaults is registered the same way, as a function that makes
 * the widget on request.
 */
#include "Stellwick/shell/SectionRegistry.hpp"

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/DuplicateSearch.hpp"
#include "Stellwick/app/SectionModel.hpp"
#include "Stellwick/cleanup/CleanupModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerSectionModel.hpp"
#include "Stellwick/duplicates/CrossLocationModel.hpp"
#include "Stellwick/duplicates/DuplicateOptionsControls.hpp"
#include "Stellwick/duplicates/SimilarPhotosModel.hpp"
#include "Stellwick/duplicates/DuplicatesModel.hpp"
#include "Stellwick/fileexplorer/ExplorerModel.hpp"
#include "Stellwick/history/HistoryModel.hpp"
#include "Stellwick/organizer/OrganizerModel.hpp"
#include "Stellwick/recovery/RecoveryModel.hpp"
#include "Stellwick/uninstaller/UninstallerModel.hpp"

namespace stellwick {
namespace {

// Model must be constructible from an AppModel&. The lambda captures nothing, so it stays valid
// after this call returns.
template <typename Model>
void add(SectionModelKind kind) {
    registerSectionModelFactory(kind, [](AppModel& app) { return std::make_unique<Model>(app); });
}

}  // namespace

void registerSectionModels() {
    add<AnalyzerSectionModel>(SectionModelKind::analyzer);
    add<CleanupModel>(SectionModelKind::cleanup);
    add<CrossLocationModel>(SectionModelKind::crossLocation);
    add<DuplicatesModel>(SectionModelKind::duplicates);
    add<ExplorerModel>(SectionModelKind::explorer);
    add<HistoryModel>(SectionModelKind::history);
    add<OrganizerModel>(SectionModelKind::organizer);
    add<RecoveryModel>(SectionModelKind::recovery);
    add<SimilarPhotosModel>(SectionModelKind::similarPhotos);
    add<UninstallerModel>(SectionModelKind::uninstaller);
    // Settings edits the saved defaults through the running finder's model.
    registerDuplicateDefaultsForm([](AppModel& app) -> QWidget* {
        // The form needs the concrete finder model. If another type is in place, the cast gives
        // null and the caller gets no form, so it has to expect nullptr.
        auto* model = dynamic_cast<DuplicatesModel*>(&app.duplicates());
        if (!model) return nullptr;
        return new DuplicateOptionsControls(*model, false, true);
    });
}

}  // namespace stellwick
