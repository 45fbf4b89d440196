#pragma once

#include <algorithm>
#include <vector>

#include "Kestrune/uninstaller/AppComponent.hpp"
#include "Kestrune/uninstaller/AppInventory.hpp"
#include "Kestrune/uninstaller/FootprintContext.hpp"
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

    // Everything the application keeps on the computer: its bundle or
    // AppImage, the items named after its identifiers in the user's Library
    // and its XDG counterparts (data, config, cache and state homes,
    // ~/.var/app, autostart entries), its app groups, its product family's and
    // vendor's items, its plug-ins, crash reports and system-level parts, each
    // with evidence, ownership, access and identity; not measured (`pending`)
    // and not decided (`displayOnly` until the removal policy runs). Reads the
    // disk only and never fails: unreadable places are reported in
    // `inaccessible`. Blocking; any thread; two analyses may run at once.
    [[nodiscard]] static AppFootprintReport build(const InstalledApp& app, const FootprintContext& context,
                                                  const AppInventory& inventory);

    // Unreadable optional places do not make a report incomplete.
    [[nodiscard]] bool isComplete() const {
        return inventoryComplete &&
               std::none_of(inaccessible.begin(), inaccessible.end(), [](const InaccessibleLocation& location) {
                   return location.relevance == InaccessibleLocation::Relevance::appSpecific;
               });
    }
};

}  // namespace kestrune
