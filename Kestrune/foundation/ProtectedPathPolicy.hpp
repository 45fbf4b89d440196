#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Kestrune/foundation/UserLibrary.hpp"

namespace kestrune {

struct MountEntry;

// The one place that decides whether a path may be changed or removed, and
// if not, why. A plain value holding the user's real home folder with its
// Library and the folders protected in the settings; its decisions read only
// the value, the environment and the file system, so any thread may ask.
// Whoever keeps a policy that changes guards it with a lock and asks a copy.
class ProtectedPathPolicy final {
public:
    // Raw value and shown text are the English text (see rawValue).
    enum class Reason { systemLocation, userLibrary, volumeRoot, insidePackage, userProtected };

    // The Library's XDG folders are read now, resolved (UserLibrary::resolved).
    explicit ProtectedPathPolicy(std::string_view homeDirectory, const std::vector<std::string>& userProtectedFolders = {});
    explicit ProtectedPathPolicy(UserLibrary library, const std::vector<std::string>& userProtectedFolders = {});

    [[nodiscard]] const std::string& homeDirectory() const { return m_library.homeDirectory(); }
    [[nodiscard]] const UserLibrary& library() const { return m_library; }
    [[nodiscard]] const std::vector<std::string>& userProtectedFolders() const { return m_userProtectedFolders; }
    // Standardized, in the given order.
    void setUserProtectedFolders(const std::vector<std::string>& folders);
    // The mount table that tells which places are volume roots, read when a
    // path has the shape of one; "/proc/self/mountinfo" unless a test gives
    // a fixture.
    [[nodiscard]] const std::string& mountTablePath() const { return m_mountTablePath; }
    void setMountTablePath(std::string path) { m_mountTablePath = std::move(path); }

    // The reason for the path's own text, links not resolved.
    [[nodiscard]] std::optional<Reason> reason(std::string_view path) const;
    // The reason for the path as written or as resolved through links: what
    // every change must ask.
    [[nodiscard]] std::optional<Reason> reasonForResolvedPath(std::string_view path) const;
    [[nodiscard]] bool isProtected(std::string_view path) const { return reasonForResolvedPath(path).has_value(); }
    // As reasonForResolvedPath, but an application's own data folder in the
    // Library may go when the run is not sandboxed (uninstalling an app).
    // Like the next one, the exception holds only for a path that resolves
    // inside the home or a Library base folder moved out of it; else as itself.
    [[nodiscard]] std::optional<Reason> reasonAllowingAppData(std::string_view path) const;
    // As reasonForResolvedPath, but caches, developer caches, device backups
    // and archives in the Library may go when the run is not sandboxed.
    [[nodiscard]] std::optional<Reason> reasonAllowingDeveloperData(std::string_view path) const;

    // The path with the links of its existing folders resolved; its last
    // component is never resolved, and missing components are kept as written.
    // Falls back to the standardized path when the folder cannot be resolved.
    [[nodiscard]] static std::string canonicalPath(std::string_view path);
    // The folder itself resolved too.
    [[nodiscard]] static std::string canonicalFolderPath(std::string_view folder);

    // Library predicates, by text on the standardized (not resolved) path,
    // against the Library the caller holds.
    [[nodiscard]] static bool isAppDataItem(std::string_view path, const UserLibrary& library);
    // A file a desktop integrator wrote for an application into the data
    // home (an icon, a MIME package, a metainfo file), by its folder and name.
    [[nodiscard]] static bool isIntegrationFile(std::string_view parent, std::string_view name,
                                                const UserLibrary& library);
    [[nodiscard]] static bool isAppOrDeveloperCache(std::string_view path, const UserLibrary& library);
    [[nodiscard]] static bool isBackupOrArchive(std::string_view path, std::string_view homeDirectory);

    // Folders of the Library below home + "/Library" (UserLibrary adds the
    // XDG ones).
    [[nodiscard]] static std::string cachesFolder(std::string_view homeDirectory);
    [[nodiscard]] static std::string deviceBackupsFolder(std::string_view homeDirectory);
    [[nodiscard]] static std::string xcodeArchivesFolder(std::string_view homeDirectory);
    [[nodiscard]] static std::vector<std::string> developerCacheRoots(std::string_view homeDirectory);
    [[nodiscard]] static std::vector<std::string> appDataFolders(std::string_view homeDirectory);

    // Folders of the system, each covering everything below it.
    [[nodiscard]] static std::span<const std::string_view> systemPrefixes();
    // Extensions of folders that are packages; lower-case.
    [[nodiscard]] static const std::unordered_set<std::string>& packageExtensions();
    // Folders in the Library's data folders that belong to the system, never
    // to an application.
    [[nodiscard]] static std::span<const std::string_view> systemOwnedFolderNames();
    // Names that a desktop or a freedesktop.org standard owns in the XDG
    // folders (autostart, applications, keyrings, flatpak, mimeapps.list…):
    // never an application's data, whatever its identifier. The one list.
    [[nodiscard]] static std::span<const std::string_view> desktopOwnedNames();
    [[nodiscard]] static bool isDesktopOwnedName(std::string_view name);

    friend bool operator==(const ProtectedPathPolicy&, const ProtectedPathPolicy&) = default;

    // The policy's reasonForResolvedPath for many paths asked within one short
    // task (a plan): the Library, the temporary folder and the protected
    // folders are resolved when it is made, the mount table is read once, and
    // each folder is resolved the first time a path in it is asked for, so a
    // folder's items cost no resolution of their own. It gives the answers of
    // reasonForResolvedPath as the disk stood when each place was first read;
    // keep one only as long as that is fresh enough. One thread.
    class Judge;

private:
    // What a path is compared with besides its own text: the protected
    // folders as resolved, the temporary folder as written and resolved, and
    // the mount table once read. Made afresh by each question of the policy;
    // a Judge keeps one.
    struct Places {
        std::vector<std::string> resolvedUserFolders;
        std::string temporary;
        std::string resolvedTemporary;
        std::optional<std::vector<MountEntry>>* mounts = nullptr;  // read when first needed
    };
    [[nodiscard]] Places places(std::optional<std::vector<MountEntry>>& mounts) const;
    [[nodiscard]] std::optional<Reason> reason(std::string_view path, const UserLibrary& library,
                                               const Places& places) const;
    [[nodiscard]] std::optional<Reason> reason(std::string_view path, const UserLibrary& library) const;
    // The reason of the path's resolved form unless that is the Library: what
    // still stands once a Library exception applies to the path's text.
    [[nodiscard]] std::optional<Reason> reasonOutsideTheLibrary(std::string_view path) const;

    UserLibrary m_library;
    std::vector<std::string> m_userProtectedFolders;
    std::string m_mountTablePath = "/proc/self/mountinfo";
};

class ProtectedPathPolicy::Judge final {
public:
    explicit Judge(ProtectedPathPolicy policy);
    ~Judge();
    Judge(const Judge&) = delete;  // m_places points into it
    Judge& operator=(const Judge&) = delete;
    [[nodiscard]] std::optional<Reason> reasonForResolvedPath(std::string_view path);
    // canonicalFolderPath of the folder, resolved the first time it is asked.
    [[nodiscard]] const std::string& resolvedFolderPath(const std::string& folder);

private:

    ProtectedPathPolicy m_policy;
    UserLibrary m_resolvedLibrary;
    bool m_libraryResolvesToItself = false;
    std::optional<std::vector<MountEntry>> m_mounts;
    Places m_places;
    // Transparent: a folder is looked up by a view of its item's path.
    std::map<std::string, std::string, std::less<>> m_resolvedFolders;
    [[nodiscard]] const std::string& resolvedFolderPathOf(std::string_view folder);
};

[[nodiscard]] std::string_view rawValue(ProtectedPathPolicy::Reason reason);
// The five English texts only; any other text gives none.
[[nodiscard]] std::optional<ProtectedPathPolicy::Reason> protectedPathReason(std::string_view raw);
// The text shown to the user, through the core's string table.
[[nodiscard]] std::string description(ProtectedPathPolicy::Reason reason);

}  // namespace kestrune
