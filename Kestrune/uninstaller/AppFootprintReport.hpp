#pragma once

#include <algorithm>
#include <vector>

#include "Kestrune/uninstaller/AppComponent.hpp"
#include "Kestrune/uninstaller/InstalledApp.hpp"
#include "Kestrune/uninstaller/SignatureStatus.hpp"
#include "Kestrune/uninstaller/SystemFootprint.hpp"

namespace kestrune {

// The footprint of one application: its components, the places that could
// not be read, its signature status, whether every installed application
// could be checked, and its parts outside the user's folders. No equality.
struct AppFootprintReport {
    InstalledApp app;
    std::vector<AppComponent> components;
    std::vector<InaccessibleLocation> inaccessible;
    SignatureStatus signature;
    bool inventoryComplete = false;
    SystemFootprint systemFootprint;

    // Unreadable optional places do not make a report incomplete.
    [[nodiscard]] bool isComplete() const {
        return inventoryComplete &&
               std::none_of(inaccessible.begin(), inaccessible.end(), [](const InaccessibleLocation& location) {
                   return location.relevance == InaccessibleLocation::Relevance::appSpecific;
               });
    }
};

}  // namespace kestrune
