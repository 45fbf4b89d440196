#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Whether an application with a given identifier is installed by the
// desktop's own means: a desktop entry, metadata, a D-Bus service or a system
// autostart entry named after it, or a Flatpak installation holding it. What
// these name is live data of a packaged application, never a leftover. A
// menu entry whose program is an absolute path to nothing (an AppImage
// deleted while its launcher stayed) installs nothing; a Flatpak runtime
// counts as installed like an application.
// A plain value holding its folders; every question reads the disk now.
// Any thread.
class InstalledIdentifiers final {
public:
    struct Folders {
        std::vector<std::string> dataFolders;             // $XDG_DATA_HOME, then $XDG_DATA_DIRS
        std::vector<std::string> configFolders;           // $XDG_CONFIG_DIRS
        std::vector<std::string> flatpakInstallations;    // user, system and configured ones
        friend bool operator==(const Folders&, const Folders&) = default;
    };

    explicit InstalledIdentifiers(Folders folders) : m_folders(std::move(folders)) {}

    // The folders of this session: the environment's XDG values with their
    // defaults, the user's Flatpak installation in `dataHome`,
    // "/var/lib/flatpak" and the `Path=` of each "*.conf" in
    // "/etc/flatpak/installations.d".
    [[nodiscard]] static Folders sessionFolders(const std::string& dataHome);

    [[nodiscard]] const Folders& folders() const { return m_folders; }

    // False for an identifier that is not one safe name.
    [[nodiscard]] bool contains(std::string_view identifier) const;
    // The same, but a desktop entry that launches the application at
    // `appPath` (an AppImage the desktop integrated) is that application's
    // own and no sign of another installation; an empty path leaves none out.
    [[nodiscard]] bool containsBesides(std::string_view identifier, const std::string& appPath) const;
    // The `Name` the desktop entry of that other installation gives (in the
    // data folders, then the Flatpak installations), or none.
    [[nodiscard]] std::optional<std::string> nameBesides(std::string_view identifier, const std::string& appPath) const;

private:
    Folders m_folders;
};

}  // namespace kestrune
