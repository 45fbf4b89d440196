#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/uninstaller/AppInventory.hpp"
#include "Kestrune/uninstaller/SystemFootprint.hpp"

namespace kestrune {

// The leftovers of one application that is no longer installed, grouped by
// the bundle identifier their names stand for: items in the user's Library
// (and its XDG counterparts) and stale jobs in the system Library. A plain
// value identified by `bundleID`; `findAll` is a blocking, stateless search
// that any thread may run.
struct OrphanGroup {
    std::string bundleID;
    std::vector<AppLeftover> items;                        // largest first
    std::vector<SystemFootprint::Component> systemItems;  // stale jobs
    std::optional<double> lastModified;                    // newest of `items`, seconds since 1970
    std::optional<std::string> name;                       // the `Name` of its stale launcher, when it has one
    bool vendorHasInstalledApps = false;

    OrphanGroup() = default;
    explicit OrphanGroup(std::string bundleID) : bundleID(std::move(bundleID)) {}

    // Library folders searched, in order, below the user's Library.
    static constexpr std::array<std::string_view, 12> userLibraryFolders = {
        "Application Support", "Caches", "Preferences", "Preferences/ByHost", "Saved Application State", "Containers",
        "Logs", "HTTPStorages", "WebKit", "Application Scripts", "Cookies", "LaunchAgents"};
    static constexpr std::array<std::string_view, 2> systemLaunchdFolders = {"LaunchDaemons", "LaunchAgents"};
    // Removed once each, in order; ".desktop" is an autostart entry's.
    static constexpr std::array<std::string_view, 6> strippedSuffixes = {".plist",   ".savedState", ".binarycookies",
                                                                        ".ShipIt",  ".lockfile",   ".desktop"};
    static constexpr std::array<std::string_view, 36> identifierRoots = {
        "com", "org", "net", "io", "app", "dev", "co", "me", "us", "de", "uk", "fr", "jp", "ch", "ca", "au", "nl", "se",
        "no",  "dk",  "fi",  "it", "es",  "info", "ai", "cc", "tv", "ru", "cn", "in", "br", "pl", "at", "be", "cz", "kr"};
    // Shared tools, frameworks and crash reporters: plain prefixes.
    static constexpr std::array<std::string_view, 14> ignoredPrefixes = {
        "org.swift.",           "org.cups.",        "com.plausiblelabs.", "org.python.",   "org.llvm.",
        "org.rust-lang.",       "com.github.facebook.", "org.nodejs.",    "com.docker.cli", "org.gnu.",
        "org.sparkle-project.", "com.crashlytics",  "io.sentry",          "org.chromium.crashpad"};

    // The leftovers of every application that is not installed, ordered by
    // isOrderedBefore. `isInstalled` is asked (on this thread) about the
    // identifiers that no application of the inventory has; an entry a user
    // autostart entry uses to override a system one is never reported. A
    // menu entry of the data home ("applications/<id>.desktop") is an item
    // only when its program is an absolute path to nothing.
    [[nodiscard]] static std::vector<OrphanGroup> findAll(
        const AppInventory& inventory, const std::string& systemLibrary,
        const std::function<bool(const std::string&)>& isInstalled,
        const std::vector<std::string>& systemAutostartFolders);

    // The identifier a Library entry's name stands for, or none.
    [[nodiscard]] static std::optional<std::string> candidateIdentifier(std::string_view name, bool isByHost);
    // The same, for the name search of the footprint analysis.
    // The same, for the name search of the footprint analysis, which also
    // refuses the names of the system's own Library folders.
    [[nodiscard]] static std::optional<std::string> identifierFromName(std::string_view name, bool isByHost);
    // com.acme.tool.updater gives itself, then com.acme.tool.
    [[nodiscard]] static std::vector<std::string> identifierVariants(std::string_view identifier);

    [[nodiscard]] std::int64_t totalSize() const;
    [[nodiscard]] static bool isOrderedBefore(const OrphanGroup& a, const OrphanGroup& b);

    friend bool operator==(const OrphanGroup&, const OrphanGroup&) = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::OrphanGroup> {
    std::size_t operator()(const kestrune::OrphanGroup& group) const noexcept {
        return std::hash<std::string>()(group.bundleID);
    }
};
