#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "Kestrune/uninstaller/AppFootprintReport.hpp"

namespace stellwick {

class UninstallerModel;

// "These stay: …" over the components that stay behind although they are
// the application's (shared, of its product family, protected or not
// proven); empty when none.
[[nodiscard]] QString keptText(const std::vector<kestrune::AppComponent>& kept);
// The caption of the personal-data choice.
[[nodiscard]] QString personalDataCaption(bool needsFullDiskAccess);

// The simple view of an application's removal: the application, its
// temporary files and its personal data as three choices with their sizes,
// the total selected, what happens to the data and what stays. Reads and
// edits the model; rebuilt by its owner when the model changes.
// `showAllFiles` switches the pane to the full list.
[[nodiscard]] QWidget* makeSimpleUninstallCard(UninstallerModel& model, const kestrune::AppFootprintReport& report,
                                               const std::function<void()>& showAllFiles);

}  // namespace stellwick
