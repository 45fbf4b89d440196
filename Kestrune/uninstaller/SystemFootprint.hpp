#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// An application's parts outside the user's folders (background services,
// helpers, shared support files, system extensions, drivers) and its vendor.
// On this system those places belong to the package manager, so a footprint
// found here is empty; the value keeps the report's shape.
struct SystemFootprint {
    enum class Kind { backgroundService, helperTool, sharedSupport, systemExtension, driver };

    struct Component {
        std::string path;
        Kind kind = Kind::backgroundService;
        bool isShared = false;  // other installed applications use it too
        friend bool operator==(const Component&, const Component&) = default;
    };

    std::vector<Component> components;
    std::optional<std::string> vendor;              // display name
    std::optional<std::string> vendorUninstaller;  // path of the vendor's own uninstaller

    // The components no other application uses, in order.
    [[nodiscard]] std::vector<Component> removableComponents() const {
        std::vector<Component> removable;
        for (const Component& component : components) {
            if (!component.isShared) removable.push_back(component);
        }
        return removable;
    }

    friend bool operator==(const SystemFootprint&, const SystemFootprint&) = default;
};

}  // namespace kestrune
