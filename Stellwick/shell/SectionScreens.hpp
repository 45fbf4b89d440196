#pragma once

#include "Stellwick/app/SidebarSection.hpp"

class QWidget;

namespace stellwick {

class AppModel;

// Builds the screen of a section anew each time the section is shown, so its
// own view state starts from its defaults. Sections not built yet get a
// placeholder; a new section adds its case here.
[[nodiscard]] QWidget* makeSectionScreen(SidebarSection section, AppModel& model);

// The placeholder of a section whose screen is not built yet.
[[nodiscard]] QWidget* makePlaceholderScreen(SidebarSection section, AppModel& model);

}  // namespace stellwick
