#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/foundation/StandardFolders.hpp"
#include "Kestrune/foundation/UserLibrary.hpp"
#include "Kestrune/uninstaller/InstalledApp.hpp"

namespace kestrune {

// One item an application left in the user's Library.
struct AppLeftover {
    std::string path;
    std::int64_t size = 0;   // allocated bytes of it and everything below it
    bool isCertain = false;  // named after the bundle identifier, not only the name

    friend bool operator==(const AppLeftover&, const AppLeftover&) = default;
};

// The installed applications (application bundles and type-2 AppImages in
// the application folders), whether a path is a data container, and the
// items an application keeps in the user's Library: the folders of
// ~/Library as written and, on this system, their XDG counterparts inside
// the home (data, config, cache and state homes, ~/.var/app, autostart).
// A plain value holding only its paths; every call reads the disk afresh and
// blocks; any thread. Nothing fails: what cannot be read is left out.
class AppInventory final {
public:
    struct LeftoverCandidate {
        std::string path;
        bool isCertain = false;
        friend bool operator==(const LeftoverCandidate&, const LeftoverCandidate&) = default;
    };

    // The home and the base folders are taken resolved. Without folders:
    // "/Applications", then the home's "Applications". Without base folders
    // they are read from the environment now.
    explicit AppInventory(const std::string& homeDirectory,
                          std::optional<std::vector<std::string>> applicationFolders = std::nullopt,
                          std::optional<StandardFolders::BaseFolders> baseFolders = std::nullopt);

    [[nodiscard]] const std::string& homeDirectory() const { return m_homeDirectory; }
    [[nodiscard]] const std::vector<std::string>& applicationFolders() const { return m_applicationFolders; }
    // The user's Library with the XDG folders that stand in for its folders.
    [[nodiscard]] const UserLibrary& library() const { return m_library; }

    // The applications in the folders and one level of subfolders (not
    // "Utilities", not through links), by name in the file manager's order.
    [[nodiscard]] std::vector<InstalledApp> scanApplicationFolders() const;

    // A direct child of ~/Library/Containers, by the text of the path alone.
    [[nodiscard]] bool isContainer(const std::string& path) const;

    // Whether an identifier names data of its own: one safe path component
    // (not empty, no "/" or "..", not starting with "." — a bundle can claim
    // "../../Documents"), not Apple's, and of two or more non-empty
    // dot-separated parts (a one-word "keyrings" or "flatpak" would name the
    // desktop's shared folders).
    [[nodiscard]] static bool identifierNamesData(std::string_view identifier);

    // Where the application's leftovers would be, in order, without looking
    // at the disk but to list the Library's ByHost, LaunchAgents and
    // autostart folders. Empty unless the identifier names data; never a
    // name the desktop owns (ProtectedPathPolicy::isDesktopOwnedName).
    [[nodiscard]] std::vector<LeftoverCandidate> leftoverCandidates(const InstalledApp& app) const;

    // The candidates that exist (a dangling link counts), largest first,
    // equal sizes in candidate order. A user autostart entry that hides
    // ("Hidden=true") or overrides a system one is left out: removing it
    // would bring the system's back. Without folders, the system's autostart
    // folders are read from the environment now.
    [[nodiscard]] std::vector<AppLeftover> leftoversOfApp(
        const InstalledApp& app,
        const std::optional<std::vector<std::string>>& systemAutostartFolders = std::nullopt) const;

    // Allocated bytes of the item and everything below it; links are never
    // followed, every name of a file counts; 0 when it cannot be read.
    [[nodiscard]] static std::int64_t sizeOnDisk(const std::string& path);

private:
    std::string m_homeDirectory;
    std::vector<std::string> m_applicationFolders;
    UserLibrary m_library;  // which XDG folders stand in for Library folders
};

}  // namespace kestrune

// Hashed by identity (the path), which equal values share.
template <>
struct std::hash<kestrune::AppLeftover> {
    std::size_t operator()(const kestrune::AppLeftover& leftover) const noexcept {
        return std::hash<std::string>()(leftover.path);
    }
};
