#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Kestrune/uninstaller/AccessStatus.hpp"
#include "Kestrune/uninstaller/ComponentCategory.hpp"
#include "Kestrune/uninstaller/Evidence.hpp"
#include "Kestrune/uninstaller/ItemIdentity.hpp"
#include "Kestrune/uninstaller/Ownership.hpp"
#include "Kestrune/uninstaller/RemovalDecision.hpp"
#include "Kestrune/uninstaller/SizeMeasurement.hpp"

namespace kestrune {

// What an application's data container seems to hold of the user's own work.
struct UserDataHints {
    std::optional<int> documentsItems;  // items in its Documents folder; none when not counted
    std::vector<std::string> autoRecoveryPaths;
    bool complete = false;  // false: a folder was unreadable or the inspection stopped at its limits

    [[nodiscard]] bool hasUserData() const {
        return (documentsItems && *documentsItems > 0) || !autoRecoveryPaths.empty();
    }
    friend bool operator==(const UserDataHints&, const UserDataHints&) = default;
};

// One item found for an application, with why it is linked to it, who owns
// it, whether it could be read, its identity, size and removal decision.
// Identified by `path`; equal over every field.
struct AppComponent {
    std::string path;
    ComponentCategory category = ComponentCategory::application;
    std::vector<Evidence> evidence;  // in the order found
    Ownership ownership;
    AccessStatus access;
    std::optional<ItemIdentity> identity;  // none when it could not be recorded
    SizeMeasurement measurement;
    RemovalDecision removal;
    std::vector<std::string> members;  // the items it stands for in a shared folder; empty: the one item
    std::optional<UserDataHints> userData;  // only for inspected data containers

    [[nodiscard]] DataKind dataKind() const { return kestrune::dataKind(category); }
    friend bool operator==(const AppComponent&, const AppComponent&) = default;
};

// A place that was to be searched for an application's items but could not
// be read. Identified by `path`; equal over every field.
struct InaccessibleLocation {
    // Ordered: `optional` before `appSpecific`.
    enum class Relevance { optional = 0, appSpecific = 1 };

    std::string path;
    AccessStatus access;
    Relevance relevance = Relevance::optional;
    bool fullDiskAccessMayHelp = false;

    friend bool operator==(const InaccessibleLocation&, const InaccessibleLocation&) = default;
};

}  // namespace kestrune

// Hashed by identity (the path), which equal values share.
template <>
struct std::hash<kestrune::AppComponent> {
    std::size_t operator()(const kestrune::AppComponent& component) const noexcept {
        return std::hash<std::string>()(component.path);
    }
};

template <>
struct std::hash<kestrune::InaccessibleLocation> {
    std::size_t operator()(const kestrune::InaccessibleLocation& location) const noexcept {
        return std::hash<std::string>()(location.path);
    }
};
