#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stellwick {

// An application of the desktop that can open files: its desktop entry.
struct DesktopApplication {
    std::string desktopFile;  // full path of the .desktop file
    QString name;             // its Name
    QString exec;             // its Exec line, field codes included
    friend bool operator==(const DesktopApplication&, const DesktopApplication&) = default;
};

// The desktop's MIME associations: which applications open a media type,
// from mimeapps.list (defaults, added and removed associations) and the
// MimeType of the desktop entries in each data folder's applications/.
// Folders are given in priority order, so tests point them at fixtures.
// Blocking reads of small files; any thread.
class DesktopApplications final {
public:
    DesktopApplications(std::vector<std::string> configFolders, std::vector<std::string> dataFolders);

    // The default first, then every other one in association order; each once.
    [[nodiscard]] std::vector<DesktopApplication> applicationsFor(const std::string& mimeType) const;

private:
    [[nodiscard]] std::optional<DesktopApplication> find(const std::string& desktopId) const;

    std::vector<std::string> m_configFolders;
    std::vector<std::string> m_dataFolders;
};

// The facts the information sheet shows for one path. A plain value; every
// source that fails leaves its fields at their fallbacks.
struct FileDetails {
    QString kind;
    bool isFolder = false;   // packages included
    bool isPackage = false;
    std::optional<double> created;     // seconds since 1970 UTC
    std::optional<double> modified;
    std::optional<double> lastOpened;  // none for a plain folder
    std::optional<QString> owner;
    std::optional<QString> group;
    std::optional<QString> permissions;
    QString access;  // "Read and write", "Read only", "Write only", "No access"
    bool isLocked = false;
    bool isHidden = false;
    bool isCloudOnly = false;
    std::optional<QString> linkTarget;  // as stored in the link
    std::optional<DesktopApplication> defaultApp;
    std::vector<DesktopApplication> otherApps;  // the default included

    friend bool operator==(const FileDetails&, const FileDetails&) = default;
};

// "drwxr-xr-x (755)": type letter, the nine permission bits and their octal
// value; set-ID and sticky bits are not shown.
[[nodiscard]] QString permissionsText(std::uint16_t mode, bool isFolder);

// Reads the facts of one path, links not followed. Blocking; cannot fail.
[[nodiscard]] FileDetails loadFileDetails(const std::string& path, const std::string& home,
                                          const DesktopApplications& applications);

}  // namespace stellwick
