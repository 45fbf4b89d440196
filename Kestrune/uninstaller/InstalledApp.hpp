#pragma once

#include <optional>
#include <string>

namespace kestrune {

// One installed application: an application bundle or an AppImage in one of
// the application folders. Identified by `path`; equal over every field.
// `bundleID` is empty for an AppImage whose desktop entry names no identifier.
struct InstalledApp {
    std::string path;  // the bundle folder or the AppImage file
    std::string name;  // shown to the user
    std::string bundleID;
    std::optional<std::string> version;

    friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

}  // namespace kestrune

// Hashed by identity (the path), which equal values share.
template <>
struct std::hash<kestrune::InstalledApp> {
    std::size_t operator()(const kestrune::InstalledApp& app) const noexcept { return std::hash<std::string>()(app.path); }
};
