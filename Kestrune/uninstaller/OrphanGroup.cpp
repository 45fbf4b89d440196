/*
 * Finds what applications that are no longer installed have left behind, and gathers it into one
 * group per application. Entry names are turned into identifiers, and those that belong to an
 * installed application drop out. User folders are read first, with stale menu launchers set aside
 * until all of them are known; then the launchers are placed, and the system's job folders add
 * jobs whose program is missing. All these steps fill one map of groups keyed by identifier, which
 * is finally flagged, sorted and returned. Nothing is changed on disk.
 */
#include "Kestrune/uninstaller/OrphanGroup.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/uninstaller/AutostartEntry.hpp"
#include "Kestrune/uninstaller/DesktopIntegration.hpp"

namespace kestrune {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale; other bytes stay as
// they are.
std::string lowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// The minimum length keeps short words made of hex letters from passing: "facade" has only 6
// characters and remains part of the identifier.
bool isHostIdentifier(std::string_view piece) {
    return piece.size() >= 12 && std::all_of(piece.begin(), piece.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
           });
}

// One Library folder searched for leftovers, and whether its entries are
// login jobs whose program tells whether they still work.
struct SearchedFolder {
    std::string path;
    // findAll fills these fields by position, so their order must match its braces.
    bool isByHost = false;
    bool holdsJobs = false;
    bool isAutostart = false;
    bool holdsLaunchers = false;  // the menu entries of the data home
};

}  // namespace

// Works on the name alone, without the disk. For example, "com.acme.tool.ShipIt.plist" loses
// ".plist", then ".ShipIt", and gives "com.acme.tool". A suffix tested earlier is not tried again,
// so "com.acme.tool.plist.ShipIt" gives "com.acme.tool.plist".
std::optional<std::string> OrphanGroup::candidateIdentifier(std::string_view name, bool isByHost) {
    for (std::string_view suffix : strippedSuffixes) {
        if (name.ends_with(suffix)) name.remove_suffix(suffix.size());
    }
    std::vector<std::string_view> pieces;
    // Empty pieces are kept here so that a name such as "com..acme.tool" is refused below. At
    // least one piece is always added, which makes the call of back() valid.
    for (std::size_t start = 0;;) {
        const std::size_t dot = name.find('.', start);
        pieces.push_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // Dropped before the count, so a ByHost name made of "com.acme" and a host part has two pieces
    // left and is refused.
    if (isByHost && isHostIdentifier(pieces.back())) pieces.pop_back();
    if (pieces.size() < 3) return std::nullopt;
    for (std::string_view piece : pieces) {
        if (piece.empty() || piece.find(' ') != std::string_view::npos || piece.find('/') != std::string_view::npos) {
            return std::nullopt;
        }
    }
    // Only the comparison ignores case; the identifier returned keeps the spelling found on disk.
    const std::string root = lowercased(pieces.front());
    if (std::find(identifierRoots.begin(), identifierRoots.end(), root) == identifierRoots.end()) return std::nullopt;
    std::string identifier(pieces.front());
    for (std::size_t index = 1; index < pieces.size(); ++index) {
        identifier += '.';
        identifier += pieces[index];
    }
    if (identifier.starts_with("com.apple.")) return std::nullopt;
    // These are compared as text, not by pieces: "io.sentry" also drops "io.sentryx.tool", while
    // "org.gnu." needs its closing dot.
    for (std::string_view prefix : ignoredPrefixes) {
        if (identifier.starts_with(prefix)) return std::nullopt;
    }
    return identifier;
}

std::optional<std::string> OrphanGroup::identifierFromName(std::string_view name, bool isByHost) {
    auto identifier = candidateIdentifier(name, isByHost);
    if (!identifier) return std::nullopt;
    const auto systemNames = ProtectedPathPolicy::systemOwnedFolderNames();
    // Only an exact match is refused; a longer name that begins with a system name still passes.
    if (std::find(systemNames.begin(), systemNames.end(), *identifier) != systemNames.end()) return std::nullopt;
    return identifier;
}

// Empty pieces are skipped, so "com..acme.tool" gives "com.acme.tool". With fewer than three
// pieces the text comes back unchanged, dots included.
std::vector<std::string> OrphanGroup::identifierVariants(std::string_view identifier) {
    std::vector<std::string_view> pieces;
    for (std::string_view rest = identifier; !rest.empty();) {
        const std::size_t dot = rest.find('.');
        if (const std::string_view piece = rest.substr(0, dot); !piece.empty()) pieces.push_back(piece);
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (pieces.size() < 3) return {std::string(identifier)};
    std::vector<std::string> variants;
    // Runs from the longest to three pieces and no further, since two pieces would name a whole
    // vendor: five pieces give three variants.
    for (std::size_t count = pieces.size(); count >= 3; --count) {
        std::string variant(pieces[0]);
        for (std::size_t index = 1; index < count; ++index) {
            variant += '.';
            variant += pieces[index];
        }
        variants.push_back(std::move(variant));
    }
    return variants;
}

// Counts the user's items only; a group that holds nothing but system jobs has a total of 0.
std::int64_t OrphanGroup::totalSize() const {
    std::int64_t total = 0;
    for (const AppLeftover& item : items) total += item.size;
    return total;
}

// Larger groups come first. Identifiers are unique among the groups of findAll, so the second
// comparison settles every tie and the order is the same for equal input.
bool OrphanGroup::isOrderedBefore(const OrphanGroup& a, const OrphanGroup& b) {
    const std::int64_t sizeA = a.totalSize();
    const std::int64_t sizeB = b.totalSize();
    if (sizeA != sizeB) return sizeA > sizeB;
    return a.bundleID < b.bundleID;
}

std::vector<OrphanGroup> OrphanGroup::findAll(const AppInventory& inventory, const std::string& systemLibrary,
                                              const std::function<bool(const std::string&)>& isInstalled,
                                              const std::vector<std::string>& systemAutostartFolders) {
    std::vector<std::string> installed;
    for (const InstalledApp& app : inventory.scanApplicationFolders()) {
        if (!app.bundleID.empty()) installed.push_back(app.bundleID);
    }
    const std::string& home = inventory.homeDirectory();
    const std::string library = home == "/" ? "/Library" : PathUtilities::joined(home, "Library");

    // Each Library folder, followed by the XDG folder that stands in for it
    // where the user's Library counts that one as applications' data.
    const std::vector<std::string> appDataFolders = inventory.library().appDataFolders();
    const auto isAppDataFolder = [&](const std::string& folder) {
        return std::find(appDataFolders.begin(), appDataFolders.end(), folder) != appDataFolders.end();
    };
    const StandardFolders::BaseFolders& xdg = inventory.library().baseFolders();
    // The keys must be spelled as in userLibraryFolders. A folder without a key, such as
    // "Cookies", is searched in the Library only.
    const std::map<std::string_view, std::string> counterparts = {
        {"Application Support", xdg.dataHome},
        {"Caches", xdg.cacheHome},
        {"Preferences", xdg.configHome},
        {"Containers", PathUtilities::joined(home, ".var/app")},
        {"Logs", xdg.stateHome},
        {"LaunchAgents", PathUtilities::joined(xdg.configHome, "autostart")},
    };
    std::vector<SearchedFolder> folders;
    for (std::string_view relative : userLibraryFolders) {
        const bool holdsJobs = relative == "LaunchAgents";
        folders.push_back({PathUtilities::joined(library, relative), relative == "Preferences/ByHost", holdsJobs, false});
        if (const auto counterpart = counterparts.find(relative);
            counterpart != counterparts.end() && isAppDataFolder(counterpart->second)) {
            // The counterpart of "LaunchAgents" is the autostart folder, so its entries must pass
            // both the program test and the test against the system's autostart entries.
            folders.push_back({counterpart->second, false, holdsJobs, holdsJobs});
        }
    }
    // A launcher left in the menu by an AppImage that is gone.
    if (const std::string launchers = PathUtilities::joined(xdg.dataHome, "applications"); isAppDataFolder(launchers)) {
        folders.push_back({launchers, false, false, false, true});
    }

    // One identifier often turns up in several folders. Remembering the answer avoids another
    // round of comparisons and calls of isInstalled, and treats the identifier alike throughout
    // the search.
    std::unordered_map<std::string, bool> decided;
    const auto isInstalledIdentifier = [&](const std::string& candidate) {
        if (const auto known = decided.find(candidate); known != decided.end()) return known->second;
        bool answer = false;
        for (const std::string& identifier : installed) {
            // Related identifiers count in both directions. With "com.acme.tool" installed,
            // "com.acme.tool.helper" is covered; with "com.acme.tool.beta" installed, so is
            // "com.acme.tool". The added dot keeps "com.acme.toolbox" apart.
            if (identifier == candidate || candidate.starts_with(identifier + ".") ||
                identifier.starts_with(candidate + ".")) {
                answer = true;
                break;
            }
        }
        // Asked only when the inventory has no match; an empty function leaves the decision to the
        // inventory. The shorter variants let a helper's data be recognised through its main
        // application.
        if (!answer && isInstalled) {
            for (const std::string& variant : identifierVariants(candidate)) {
                if (isInstalled(variant)) {
                    answer = true;
                    break;
                }
            }
        }
        decided.emplace(candidate, answer);
        return answer;
    };

    std::map<std::string, OrphanGroup> groups;
    const auto groupOf = [&](const std::string& identifier) -> OrphanGroup& {
        // Creates the group on first use. References into a std::map stay valid while other groups
        // are added, which callers rely on when they hold one.
        return groups.try_emplace(identifier, identifier).first->second;
    };
    const std::string trash = inventory.library().trashFolder();
    const auto addItem = [&](OrphanGroup& group, const std::string& path, double modified) {
        // Launchers in one group can lead to the same file, and listing it twice would count its
        // size twice. Only this group is checked.
        for (const AppLeftover& item : group.items) {
            if (item.path == path) return;
        }
        group.items.push_back({path, AppInventory::sizeOnDisk(path), true});
        if (!group.lastModified || modified > *group.lastModified) group.lastModified = modified;
    };
    struct StaleLauncher {
        std::string path;
        std::string program;
        std::optional<std::string> identifier;
        double modified = 0;
    };
    // Held back until all folders are read, because a launcher without an identifier may belong
    // with one that is read later.
    std::vector<StaleLauncher> staleLaunchers;
    for (const SearchedFolder& folder : folders) {
        const auto listing = readDirectory(folder.path);
        if (!listing) continue;
        for (const RawDirectoryEntry& entry : *listing) {
            if (folder.holdsLaunchers) {
                // Only an entry whose program is an absolute path to nothing
                // is stale: a bare name may still run from another PATH. An
                // integrator may name it without any identifier; its program
                // still says whose it was.
                if (!entry.stat.isRegularFile() || !entry.name.ends_with(".desktop")) continue;
                const auto identifier = candidateIdentifier(entry.name, false);
                // Unlike the other folders, a name without an identifier does not end the matter
                // here; only an identifier known as installed does.
                if (identifier && isInstalledIdentifier(*identifier)) continue;
                std::string path = PathUtilities::joined(folder.path, entry.nameOnDisk());
                const auto program = AutostartEntry::program(path, std::string_view());
                if (!program || FileStat::lstat(*program)) continue;
                staleLaunchers.push_back({std::move(path), *program, identifier, entry.stat.modified});
                continue;
            }
            const auto identifier = candidateIdentifier(entry.name, folder.isByHost);
            if (!identifier || isInstalledIdentifier(*identifier)) continue;
            const std::string path = PathUtilities::joined(folder.path, entry.nameOnDisk());
            // The trash folder itself is never a leftover, even if its name reads as an
            // identifier.
            if (path == trash) continue;
            // Read again after the listing: an entry that has vanished since, or is a symbolic
            // link, is passed over, and the modification time comes from this read.
            const auto status = FileStat::read(path);
            if (!status || status->isSymbolicLink()) continue;
            if (folder.holdsJobs) {
                // A job whose program cannot be determined is still reported, as its identifier
                // already belongs to nothing installed.
                const auto program = SystemFootprint::launchdProgram(path);
                if (program && FileStat::lstat(*program)) continue;  // the job still works
            }
            if (folder.isAutostart && AutostartEntry::staysWithTheSystem(path, systemAutostartFolders)) continue;
            addItem(groupOf(*identifier), path, status->modified);
        }
    }
    // A stale launcher joins the group its identifier names, else the group
    // of another stale launcher of the same program, else one named after
    // the program's file; the icons, MIME types and metainfo written with it
    // go with it.
    std::map<std::string, std::string> groupOfProgram;
    // This pass must finish before any launcher is placed. If "com.acme.tool.desktop" and
    // "tool.desktop" start the same missing program, both then land in "com.acme.tool", whichever
    // was read first. The first identifier found for a program wins.
    for (const StaleLauncher& launcher : staleLaunchers) {
        if (launcher.identifier) groupOfProgram.try_emplace(launcher.program, *launcher.identifier);
    }
    for (const StaleLauncher& launcher : staleLaunchers) {
        std::string key;
        if (launcher.identifier) {
            key = *launcher.identifier;
        } else if (const auto known = groupOfProgram.find(launcher.program); known != groupOfProgram.end()) {
            key = known->second;
        } else {
            // Such a key is a file name, not an identifier: "/opt/Tool.AppImage" gives the group
            // "Tool.AppImage". Programs with the same file name in different folders share it.
            key = PathUtilities::lastPathComponent(launcher.program);
        }
        OrphanGroup& group = groupOf(key);
        addItem(group, launcher.path, launcher.modified);
        // The application's own name: a group named after a program's file
        // ("Tool-x86_64.AppImage") says nothing a user knows it by.
        if (!group.name) {
            if (auto name = AutostartEntry::value(launcher.path, "Name"); name && !name->empty()) group.name = std::move(name);
        }
        for (const std::string& file : DesktopIntegration::filesOf(launcher.path, xdg.dataHome)) {
            // Only files that exist now as regular files are added, and their times count towards
            // the newest change of the group.
            if (const auto status = FileStat::lstat(file); status && status->isRegularFile()) {
                addItem(group, file, status->modified);
            }
        }
    }

    for (std::string_view relative : systemLaunchdFolders) {
        const std::string folder = PathUtilities::joined(systemLibrary, relative);
        const auto listing = readDirectory(folder);
        if (!listing) continue;
        for (const RawDirectoryEntry& entry : *listing) {
            if (!entry.name.ends_with(".plist")) continue;
            const std::string path = PathUtilities::joined(folder, entry.nameOnDisk());
            const auto program = SystemFootprint::launchdProgram(path);
            // The missing program is the only evidence here, since installed identifiers are not
            // consulted. A job with an unknown or relative program is therefore left out, unlike a
            // user's job above.
            if (!program || !program->starts_with("/") || FileStat::lstat(*program)) continue;
            // A job whose program is gone is stale, whoever installed it.
            const auto identifier = candidateIdentifier(entry.name, false);
            if (!identifier) continue;
            // Joins the user's items of the same identifier, if there are some, but adds neither
            // size nor modification time to the group.
            groupOf(*identifier).systemItems.push_back({path, SystemFootprint::Kind::backgroundService, false});
        }
    }

    // Built from the inventory's applications only; those known just through isInstalled do not
    // set the vendor flag.
    std::unordered_set<std::string> installedPrefixes;
    for (const std::string& identifier : installed) {
        if (const auto vendor = SystemFootprint::vendorPrefix(identifier)) installedPrefixes.insert(vendor->first);
    }
    std::vector<OrphanGroup> result;
    for (auto& [identifier, group] : groups) {
        // A stable sort keeps items of equal size in the order in which they were found.
        std::stable_sort(group.items.begin(), group.items.end(),
                         [](const AppLeftover& a, const AppLeftover& b) { return a.size > b.size; });
        const auto vendor = SystemFootprint::vendorPrefix(identifier);
        group.vendorHasInstalledApps = vendor && installedPrefixes.contains(vendor->first);
        // Moving the group out leaves its map key intact, and the map is not read again
        // afterwards.
        result.push_back(std::move(group));
    }
    std::sort(result.begin(), result.end(), isOrderedBefore);
    return result;
}

}  // namespace kestrune
