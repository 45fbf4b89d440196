#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Kestrune/uninstaller/InstalledApp.hpp"

namespace kestrune {

// An application's parts outside the user's folders (background services,
// helpers, shared support files, system extensions, drivers), its vendor and
// the vendor's own uninstaller. Found by `find`, which reads the system
// Library as written: on this system those places belong to the package
// manager and do not exist, so a footprint found here is empty unless a test
// gives a fixture Library. A plain value; `find` is stateless and any thread
// may call it.
struct SystemFootprint {
    enum class Kind { backgroundService, helperTool, sharedSupport, systemExtension, driver };

    struct Component {
        std::string path;
        Kind kind = Kind::backgroundService;
        bool isShared = false;  // found by the vendor's prefix or name: other applications may use it
        friend bool operator==(const Component&, const Component&) = default;
    };

    std::vector<Component> components;              // in the order found, each path once
    std::optional<std::string> vendor;              // display name
    std::optional<std::string> vendorUninstaller;  // path of the vendor's own uninstaller

    // Second pieces of an identifier that name no vendor (lower case).
    static constexpr std::array<std::string_view, 13> genericVendorWords = {
        "github",  "gitlab",     "sourceforge", "bitbucket", "example", "apple",       "electron",
        "googlecode", "company", "yourcompany", "gnome",     "kde",     "freedesktop"};
    static constexpr std::array<std::string_view, 5> uninstallerExtensions = {".app", ".command", ".tool", ".sh",
                                                                             ".pkg"};
    static constexpr std::array<std::string_view, 4> vendorBundleFolders = {
        "Contents/Resources", "Contents/SharedSupport", "Contents/Helpers", "Contents/MacOS"};

    [[nodiscard]] static SystemFootprint find(const InstalledApp& app, const std::string& systemLibrary,
                                              const std::vector<std::string>& applicationFolders);

    // The components no other application uses, in order.
    [[nodiscard]] std::vector<Component> removableComponents() const;
    [[nodiscard]] std::vector<Component> sharedComponents() const;
    // Components or an uninstaller; a vendor name alone does not count.
    [[nodiscard]] bool hasItems() const { return !components.empty() || vendorUninstaller.has_value(); }

    // ("com.acme.", "Acme") for com.acme.tool; none for fewer than three
    // pieces, a one-character vendor or a generic word.
    [[nodiscard]] static std::optional<std::pair<std::string, std::string>> vendorPrefix(std::string_view bundleID);
    [[nodiscard]] static std::optional<std::string> vendorName(std::string_view bundleID);
    // The program a job runs: for a property list its "Program", else the
    // first of its "ProgramArguments"; for an autostart entry (".desktop")
    // its program as AutostartEntry reads it. None when unreadable.
    [[nodiscard]] static std::optional<std::string> launchdProgram(const std::string& plistPath);
    // An uninstaller the vendor ships: inside the bundle, beside it (unless it
    // sits directly in an application folder), or named after it in an
    // application folder.
    [[nodiscard]] static std::optional<std::string> findVendorUninstaller(const InstalledApp& app,
                                                                      const std::vector<std::string>& applicationFolders);

    friend bool operator==(const SystemFootprint&, const SystemFootprint&) = default;
};

// The English display text, which is also the raw value.
[[nodiscard]] std::string_view rawValue(SystemFootprint::Kind kind);
[[nodiscard]] std::optional<SystemFootprint::Kind> systemFootprintKind(std::string_view raw);
[[nodiscard]] std::string displayName(SystemFootprint::Kind kind);  // localized

}  // namespace kestrune
