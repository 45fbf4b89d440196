/*
 * Works out which folders below a home hold applications' data and answers questions about paths
 * against that list. The constructor fills the list from fixed names and from base folders
 * strictly inside the home, and places the Trash in the data home; contains(), cachesFolders() and
 * appDataFolders() work from those stored values. resolved() makes a copy whose paths follow
 * links, asking the file system and refusing link targets in system places. Throughout, a folder
 * covers itself and everything below it.
 */
#include "Kestrune/foundation/UserLibrary.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "Kestrune/foundation/LibraryFolders.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/SystemLocations.hpp"

namespace kestrune {
namespace {

// h + "/" + relative, without doubling the root's separator.
std::string belowHome(std::string_view home, std::string_view relative) {
    std::string result = home == "/" ? std::string() : std::string(home);
    result += '/';
    result += relative;
    return result;
}

void addOnce(std::vector<std::string>& folders, std::string folder) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
}

bool isCovered(const std::vector<std::string>& folders, std::string_view path) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
        return PathUtilities::isWithinStandardPath(path, folder, true);
    });
}

// Whether a resolved place belongs to the system: a Library folder linked
// there lends it nothing. The temporary folder's content is nobody's system.
class SystemPlaces {
public:
    SystemPlaces()
        : m_temporary(SystemLocations::temporaryDirectory()),
          m_resolvedTemporary(LibraryFolders::canonicalFolderPath(m_temporary)) {}

    [[nodiscard]] bool contain(const std::string& path) const {
        // Tested before the prefixes, so a temporary folder that lies under a system prefix still
        // counts as no system place. Both spellings are tried because the path may be resolved
        // while the temporary folder's own name goes through a link.
        if (PathUtilities::isWithinStandardPath(path, m_temporary, false) ||
            PathUtilities::isWithinStandardPath(path, m_resolvedTemporary, false)) {
            return false;
        }
        const auto prefixes = SystemLocations::systemPrefixes();
        return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view prefix) {
            return PathUtilities::isWithinStandardPath(path, prefix, true);
        });
    }

private:
    // Declared before m_resolvedTemporary because members are initialised in this order, and that
    // one is computed from this.
    std::string m_temporary;
    std::string m_resolvedTemporary;
};

StandardFolders::BaseFolders standardized(const StandardFolders::BaseFolders& folders) {
    return {PathUtilities::standardize(folders.dataHome), PathUtilities::standardize(folders.configHome),
            PathUtilities::standardize(folders.cacheHome), PathUtilities::standardize(folders.stateHome)};
}

}  // namespace

UserLibrary::UserLibrary(std::string_view homeDirectory)
    : UserLibrary(homeDirectory, StandardFolders::baseFolders(PathUtilities::standardize(homeDirectory))) {}

UserLibrary::UserLibrary(std::string_view homeDirectory, const StandardFolders::BaseFolders& baseFolders)
    : m_homeDirectory(PathUtilities::standardize(homeDirectory)), m_baseFolders(standardized(baseFolders)) {
    const std::string& home = m_homeDirectory;
    // The defaults count whatever the variables say: applications that do not
    // read them still keep their settings there.
    for (std::string_view relative : {"Library", ".config", ".cache", ".local", ".var/app", "snap"}) {
        addOnce(m_folders, belowHome(home, relative));
    }
    for (const std::string* base : {&m_baseFolders.configHome, &m_baseFolders.cacheHome, &m_baseFolders.dataHome,
                                    &m_baseFolders.stateHome}) {
        // A base folder already covered adds nothing: ~/.local takes in ~/.local/share, while a
        // data home at ~/data gets its own entry. One equal to the home is refused, or the whole
        // home would count as Library.
        if (PathUtilities::isWithinStandardPath(*base, home, false) && !isCovered(m_folders, *base)) {
            m_folders.push_back(*base);
        }
    }
    m_trashFolder = PathUtilities::joined(m_baseFolders.dataHome, "Trash");
}

bool UserLibrary::contains(std::string_view path) const {
    // This has to come first: with the data home at ~/.local/share the Trash lies below ~/.local,
    // which would otherwise answer yes.
    if (PathUtilities::isWithinStandardPath(path, m_trashFolder, true)) return false;
    return std::any_of(m_folders.begin(), m_folders.end(), [&](const std::string& folder) {
        return PathUtilities::isWithinStandardPath(path, folder, true);
    });
}

std::vector<std::string> UserLibrary::cachesFolders() const {
    std::vector<std::string> folders{LibraryFolders::cachesFolder(m_homeDirectory)};
    // A cache home outside the Library is left out, so its children are not taken for
    // applications' caches.
    if (isCovered(m_folders, m_baseFolders.cacheHome)) addOnce(folders, m_baseFolders.cacheHome);
    return folders;
}

std::vector<std::string> UserLibrary::appDataFolders() const {
    std::vector<std::string> folders = LibraryFolders::appDataFolders(m_homeDirectory);
    for (const std::string* base : {&m_baseFolders.dataHome, &m_baseFolders.configHome, &m_baseFolders.cacheHome,
                                    &m_baseFolders.stateHome}) {
        if (isCovered(m_folders, *base)) addOnce(folders, *base);
    }
    if (isCovered(m_folders, m_baseFolders.configHome)) {
        addOnce(folders, PathUtilities::joined(m_baseFolders.configHome, "autostart"));
    }
    // The desktop entries an application (an integrated AppImage) put in the menu.
    if (isCovered(m_folders, m_baseFolders.dataHome)) {
        // Listed besides the data home because it is a listed folder's children that count, and
        // the menu entries lie one level deeper.
        addOnce(folders, PathUtilities::joined(m_baseFolders.dataHome, "applications"));
    }
    addOnce(folders, belowHome(m_homeDirectory, ".var/app"));
    return folders;
}

UserLibrary UserLibrary::resolved() const {
    // Asked at every decision, so the home folder is resolved once and the
    // folders below it are walked component by component: only a link among
    // them costs a full resolution.
    const std::string resolvedHome = LibraryFolders::canonicalFolderPath(m_homeDirectory);
    std::map<std::string, std::string> known{{m_homeDirectory, resolvedHome}};
    const auto resolve = [&](const std::string& folder) -> const std::string& {
        if (auto found = known.find(folder); found != known.end()) return found->second;
        std::string result;
        if (PathUtilities::isWithinStandardPath(folder, m_homeDirectory, false)) {
            result = resolvedHome;
            std::string written = m_homeDirectory;
            bool linked = false;
            bool missing = false;
            const std::string relative = PathUtilities::relativePath(folder, m_homeDirectory);
            std::size_t start = 0;
            // Walks ".var/app" as ".var" and then "app": end is 4 and then 8, and start at 9
            // passes the size and stops the loop. `written` is the path to ask about, `result` the
            // same components below the resolved home.
            while (start <= relative.size() && !linked) {
                const std::size_t end = std::min(relative.find('/', start), relative.size());
                const std::string_view name = std::string_view(relative).substr(start, end - start);
                start = end + 1;
                written = PathUtilities::joined(written, name);
                result = PathUtilities::joined(result, name);
                struct stat status {};
                // After the first failed lstat the remaining components are joined as text without
                // further calls. lstat reports a link itself, where stat would report its target.
                if (!missing && ::lstat(written.c_str(), &status) != 0) missing = true;
                linked = !missing && S_ISLNK(status.st_mode);
            }
            // A link may lead anywhere, so the joined text is dropped and the whole folder is
            // resolved instead.
            if (linked) result = LibraryFolders::canonicalFolderPath(folder);
        } else {
            result = LibraryFolders::canonicalFolderPath(folder);
        }
        // Elements of a std::map stay where they are when others are added, so the returned
        // reference remains valid through later calls of resolve.
        return known.emplace(folder, std::move(result)).first->second;
    };
    const SystemPlaces system;
    const auto isLibraryPlace = [&](const std::string& real) {
        // The home is tested first, so a folder inside it stays Library even if the home itself
        // lies under a system prefix.
        return PathUtilities::isWithinStandardPath(real, resolvedHome, false) || !system.contain(real);
    };
    UserLibrary result = *this;
    result.m_homeDirectory = resolvedHome;
    // Each folder as written, for paths that name it through its link, then
    // where it leads; then the base folders that were the Library's as
    // written, or lie in the resolved home, wherever they lead.
    result.m_folders.clear();
    for (const std::string& folder : m_folders) {
        addOnce(result.m_folders, folder);
        const std::string& real = resolve(folder);
        if (real != folder && isLibraryPlace(real)) addOnce(result.m_folders, real);
    }
    for (std::string* base : {&result.m_baseFolders.configHome, &result.m_baseFolders.cacheHome,
                              &result.m_baseFolders.dataHome, &result.m_baseFolders.stateHome}) {
        // Asked before the next line overwrites the path, and of this object's folders as written:
        // a ~/.cache that leads to another disk was the Library's and may stay so.
        const bool wasLibrary = isCovered(m_folders, *base);
        *base = resolve(*base);
        const bool isLibrary = PathUtilities::isWithinStandardPath(*base, resolvedHome, false) ||
                               (wasLibrary && isLibraryPlace(*base));
        if (isLibrary && !isCovered(result.m_folders, *base)) result.m_folders.push_back(*base);
    }
    // The whole Trash path is resolved, not joined to the resolved data home, because the Trash
    // folder may itself be a link.
    result.m_trashFolder = resolve(m_trashFolder);
    return result;
}

}  // namespace kestrune
