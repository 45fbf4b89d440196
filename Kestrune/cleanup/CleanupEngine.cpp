#include "Kestrune/cleanup/CleanupEngine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "Kestrune/foundation/UserDirectories.hpp"
#include "Kestrune/foundation/PackageExtensions.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/SandboxEnvironment.hpp"
#include "Kestrune/foundation/SystemLocations.hpp"
#include "Kestrune/foundation/TrashFolders.hpp"
#include "Kestrune/foundation/MountTable.hpp"
#include "Kestrune/scanning/ScanTree.hpp"

namespace kestrune {
namespace {

constexpr double secondsPerDay = 86400;
constexpr std::int64_t mebibyte = 1'048'576;
constexpr std::int64_t dependencyMinimumSize = 50 * mebibyte;
constexpr double dependencyMinimumAgeDays = 90;
constexpr std::int64_t developerFilesMinimumSize = mebibyte;
constexpr std::int64_t appCachesMinimumSize = 50 * mebibyte;
constexpr double archiveMinimumAgeDays = 180;
constexpr std::int64_t growthMinimumBytes = 100 * mebibyte;
constexpr double growthMinimumFraction = 0.1;
constexpr double recentlyModifiedSeconds = 604'800;
constexpr std::size_t activitySearchLimit = 199'999;

constexpr std::array<std::string_view, 21> developerFolderNames{
    ".git",   "node_modules", "DerivedData", ".build", "Pods", ".venv",  "venv",      ".gradle", ".cargo", ".rustup",
    "target", ".tox",         ".m2",         "vendor", ".svn", ".hg",    ".android", ".lima",   ".colima",
    ".vagrant.d", ".minikube"};
constexpr std::array<std::string_view, 2> dependencyFolderNames{"node_modules", "Pods"};
constexpr std::array<std::string_view, 8> temporaryExtensions{"tmp",     "temp",     "crdownload", "part",
                                                              "partial", "download", "!ut",        "opdownload"};
// Debian and RPM packages are this system's installers; another system's
// (.pkg, .mpkg) are not what the category says it holds.
constexpr std::array<std::string_view, 2> installerExtensions{"deb", "rpm"};
constexpr std::array<std::string_view, 5> screenshotPrefixes{"screenshot", "screen shot", "screen recording",
                                                             "cleanshot", "screencast"};
// Disks of virtual machines live in plain folders here and are in use.
constexpr std::array<std::string_view, 4> virtualMachineDiskExtensions{"vmdk", "qcow2", "vhd", "vhdx"};
constexpr std::array<std::string_view, 4> backupNames{"Backups.backupdb", ".timemachine", "MobileSync", "Backup"};
constexpr std::array<std::string_view, 2> backupSuffixes{".backup", ".backupbundle"};
// The categories whose every place belongs to another platform's tools
// (Xcode's build output and archives, device backups): they could never hold
// an item here, so they are neither analysed nor listed.
constexpr std::array<CleanupCategory, 3> foreignPlatformCategories{
    CleanupCategory::developerFiles, CleanupCategory::xcodeArchives, CleanupCategory::deviceBackups};
constexpr std::array<std::string_view, 5> systemNames{".Trash", ".Trashes", ".Spotlight-V100", ".fseventsd",
                                                      ".DocumentRevisions-V100"};

template <std::size_t N>
bool isOneOf(std::string_view value, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// Below the path "a/b" in folder "/x": "/x/a/b"; "/a" below the root.
std::string childPath(std::string_view folder, std::string_view name) { return PathUtilities::joined(folder, name); }

using TrashFolders::isVolumeTrashName;

bool isExcludedName(std::string_view name) {
    if (isOneOf(name, backupNames) || isOneOf(name, systemNames) || isVolumeTrashName(name)) return true;
    return std::any_of(backupSuffixes.begin(), backupSuffixes.end(),
                       [&](std::string_view suffix) { return name.ends_with(suffix); });
}

// The state of one analysis, local to one call.
class Analysis {
public:
    Analysis(const CleanupEngine& engine, const ScanTree& tree, const CleanupConfiguration& configuration,
             const std::optional<std::string>& scopeRoot, bool folderScope, double now,
             const std::set<std::string>& userFolders)
        : m_engine(engine),
          m_tree(tree),
          m_configuration(configuration),
          m_folderScope(folderScope),
          m_scopeRoot(scopeRoot),
          m_now(now),
          m_userFolders(userFolders) {
        m_enabled = configuration.enabledCategories;
        if (SandboxEnvironment::isSandboxed()) {
            for (const CleanupCategory category : sandboxExcludedCleanupCategories) m_enabled.erase(category);
        }
        m_enabled.erase(CleanupCategory::duplicates);
        for (const CleanupCategory category : foreignPlatformCategories) m_enabled.erase(category);
        m_downloads = engine.downloadFolders();
        if (scopeRoot) m_downloads.push_back(PathUtilities::joined(PathUtilities::standardize(*scopeRoot), "Downloads"));
        const std::string& home = engine.homeDirectory();
        m_passedOver = {PathUtilities::joined(home, "Library"), PathUtilities::joined(home, "Library/Mobile Documents"),
                        PathUtilities::joined(home, "Library/CloudStorage")};
        m_homeApplications = PathUtilities::joined(home, "Applications");
        for (const std::string& folder : engine.policy().userProtectedFolders()) {
            m_protectedFolders.push_back(folder);
            m_protectedFolders.push_back(ProtectedPathPolicy::canonicalFolderPath(folder));
        }
    }

    void walk();
    void libraryPhases();
    void fastGrowingFolders(const std::vector<FolderChange>& changes);
    void judgeContents();
    [[nodiscard]] std::vector<CleanupCategoryResult> assemble();

private:
    [[nodiscard]] bool isEnabled(CleanupCategory category) const { return m_enabled.contains(category); }
    [[nodiscard]] double ageInDays(double modified) const { return (m_now - modified) / secondsPerDay; }
    [[nodiscard]] bool isExcludedFolder(const std::string& path, const std::string& canonical,
                                        bool belowPackageName) const;
    // Within a folder directly in the home whose name begins with a dot.
    [[nodiscard]] bool isInHiddenHomeFolder(const std::string& path) const {
        const std::string& home = m_engine.homeDirectory();
        if (!PathUtilities::isWithinStandardPath(path, home, false)) return false;
        const std::string relative = PathUtilities::relativePath(path, home);
        return relative.starts_with('.');
    }
    // Within one of the user's protected folders, as written or resolved.
    [[nodiscard]] bool isUserProtected(const std::string& path) const {
        return std::any_of(m_protectedFolders.begin(), m_protectedFolders.end(), [&](const std::string& folder) {
            return PathUtilities::isWithinStandardPath(path, folder, true);
        });
    }
    [[nodiscard]] double lastActivity(std::int32_t projectFolder);
    // A drive's root folder lies directly in the home folder, in one of the
    // folders passed over (the Library and its two cloud folders) or in
    // another drive root, or is the scan's root's child when the scan began
    // there; no other folder is asked, which keeps the test off most folders.
    [[nodiscard]] bool isDriveRoot(const std::string& path, std::size_t parent) const {
        const bool mayHold = parent == 0 || (m_homeIndex && static_cast<std::size_t>(*m_homeIndex) == parent) ||
                             m_passedOverFlag[parent];
        return mayHold && m_engine.cloud().isProviderRoot(path);
    }
    void add(CleanupCategory category, std::int32_t index, std::string path, bool recoverable = true);
    void addInFolder(CleanupCategory category, std::int32_t index, std::int32_t parentSlot);
    void walkFile(std::int32_t index, const ScanEntry& entry, std::int32_t parentSlot);

    const CleanupEngine& m_engine;
    const ScanTree& m_tree;
    const CleanupConfiguration& m_configuration;
    bool m_folderScope;
    std::optional<std::string> m_scopeRoot;
    double m_now;
    const std::set<std::string>& m_userFolders;
    std::set<CleanupCategory> m_enabled;
    std::vector<std::string> m_downloads;
    std::array<std::string, 3> m_passedOver;
    std::string m_homeApplications;
    std::vector<std::string> m_protectedFolders;  // each as written, then resolved

    // Per entry: skipped, inside a developer folder, and for folders that are
    // not packages the slot of their path (and canonical path) in m_paths.
    std::vector<std::uint8_t> m_skipped;
    std::vector<std::uint8_t> m_insideDeveloperFolder;
    std::vector<std::int32_t> m_pathSlot;
    std::vector<std::string> m_paths;
    std::vector<std::string> m_canonicalPaths;
    bool m_rootIsCanonical = true;
    // Per folder: it or a folder above it is named like a package, so the
    // policy may call what lies below it inside a package.
    std::vector<std::uint8_t> m_packageNamed;
    std::vector<std::uint8_t> m_passedOverFlag;
    std::optional<std::int32_t> m_homeIndex;

    // Items are kept as entries until the cut, so a rule that holds for a
    // large share of the tree costs a few bytes per entry, not an item.
    struct Candidate {
        std::int32_t index = 0;
        std::int32_t parentSlot = -1;  // the path is the parent's plus the name; -1: `path` holds it
        bool recoverable = true;
        std::string path;
    };
    [[nodiscard]] std::string pathOf(const Candidate& candidate) const;
    [[nodiscard]] CleanupItem makeItem(const Candidate& candidate, CleanupCategory category) const;

    std::map<CleanupCategory, std::vector<Candidate>> m_candidates;
    std::unordered_map<std::int32_t, double> m_lastActivity;

    // Per entry, by judgeContents: it is a mount point (in the mount table,
    // or on another device than its folder: a mounted drive or a bind mount),
    // it holds one at any depth, and it holds anything the analysis cannot
    // vouch for as empty (a mount, an unreadable or excluded folder, an
    // entry the walk skipped).
    std::vector<std::uint8_t> m_mountPoint;
    std::vector<std::uint8_t> m_holdsMount;
    std::vector<std::uint8_t> m_holdsUnseen;
};

// Whether the policy could name a reason for the path at all: it lies in the
// Library, a protected or system folder or below a folder named like a
// package, or is a root. Most folders of a scan are none of these, and asking
// the policy costs system calls (it resolves the temporary folder on every
// question), so only these are asked.
bool mayBeProtected(const ProtectedPathPolicy& policy, const std::string& path, bool belowPackageName) {
    if (belowPackageName) return true;
    if (path == "/" || path == policy.homeDirectory() || SystemLocations::isVolumeMountPoint(path)) return true;
    if (policy.library().contains(path)) return true;
    auto within = [&](std::string_view folder) { return PathUtilities::isWithinStandardPath(path, folder, true); };
    const auto& protectedFolders = policy.userProtectedFolders();
    const auto system = ProtectedPathPolicy::systemPrefixes();
    return std::any_of(protectedFolders.begin(), protectedFolders.end(), within) ||
           std::any_of(system.begin(), system.end(), within);
}

bool Analysis::isExcludedFolder(const std::string& path, const std::string& canonical,
                                bool belowPackageName) const {
    const ProtectedPathPolicy& policy = m_engine.policy();
    std::optional<ProtectedPathPolicy::Reason> reason;
    if (mayBeProtected(policy, path, belowPackageName)) reason = policy.reason(path);
    // Reached through a link: judged again where it really is.
    if (!reason && canonical != path) reason = policy.reasonForResolvedPath(canonical);
    return reason && *reason != ProtectedPathPolicy::Reason::volumeRoot;
}

double Analysis::lastActivity(std::int32_t projectFolder) {
    if (const auto found = m_lastActivity.find(projectFolder); found != m_lastActivity.end()) return found->second;
    double latest = 0;
    std::size_t counted = 0;
    std::vector<std::int32_t> stack{projectFolder};
    while (!stack.empty()) {
        const std::int32_t folder = stack.back();
        stack.pop_back();
        if (counted > activitySearchLimit) break;
        const auto children = m_tree.children(folder);
        counted += children.size();
        for (const std::int32_t child : children) {
            const ScanEntry& entry = m_tree.entry(child);
            if (entry.flags.contains(ScanEntryFlags::symlink) || entry.flags.contains(ScanEntryFlags::insidePackage)) {
                continue;
            }
            if (!entry.isDirectory()) {
                latest = std::max(latest, entry.modified);
                continue;
            }
            const std::string_view name = entry.name();
            if (isOneOf(name, developerFolderNames) || isOneOf(name, dependencyFolderNames) || name == "build") {
                continue;
            }
            latest = std::max(latest, entry.modified);
            if (!entry.isPackage()) stack.push_back(child);
        }
    }
    m_lastActivity.emplace(projectFolder, latest);
    return latest;
}

void Analysis::add(CleanupCategory category, std::int32_t index, std::string path, bool recoverable) {
    if (isEnabled(category)) m_candidates[category].push_back({index, -1, recoverable, std::move(path)});
}

void Analysis::addInFolder(CleanupCategory category, std::int32_t index, std::int32_t parentSlot) {
    if (isEnabled(category)) m_candidates[category].push_back({index, parentSlot, true, {}});
}

std::string Analysis::pathOf(const Candidate& candidate) const {
    if (candidate.parentSlot < 0) return candidate.path;
    return childPath(m_paths[static_cast<std::size_t>(candidate.parentSlot)], m_tree.entry(candidate.index).name());
}

CleanupItem Analysis::makeItem(const Candidate& candidate, CleanupCategory category) const {
    const ScanEntry& entry = m_tree.entry(candidate.index);
    CleanupItem item;
    item.path = pathOf(candidate);
    item.name = std::string(entry.name());
    item.category = category;
    item.logicalSize = entry.logicalSize;
    item.allocatedSize = entry.allocatedSize;
    item.modified = entry.modified;
    item.isDirectory = entry.isBrowsableFolder();
    if (entry.inode != 0) item.identity = ItemKey{entry.device, entry.inode};
    const bool placeholder = entry.flags.contains(ScanEntryFlags::dataless);
    const bool hardLinked = entry.flags.contains(ScanEntryFlags::hardLink);
    if (m_engine.cloud().provider(item.path)) item.warnings.push_back(CleanupWarning::cloudSynced);
    if (placeholder) item.warnings.push_back(CleanupWarning::cloudPlaceholder);
    if (hardLinked) item.warnings.push_back(CleanupWarning::hardLinked);
    if (m_now - entry.modified < recentlyModifiedSeconds) item.warnings.push_back(CleanupWarning::recentlyModified);
    item.estimatedRecoverable = candidate.recoverable && !placeholder && !hardLinked ? entry.allocatedSize : 0;
    return item;
}

void Analysis::walk() {
    const std::int32_t count = m_tree.entryCount();
    if (count < 2) return;
    m_skipped.assign(static_cast<std::size_t>(count), 0);
    m_insideDeveloperFolder.assign(static_cast<std::size_t>(count), 0);
    m_packageNamed.assign(static_cast<std::size_t>(count), 0);
    m_passedOverFlag.assign(static_cast<std::size_t>(count), 0);
    m_homeIndex = m_tree.index(m_engine.homeDirectory());
    m_pathSlot.assign(static_cast<std::size_t>(count), -1);
    // A scan that begins inside a hidden folder of the home, or inside the
    // Trash, has nothing to offer from its walk.
    const std::string& root = m_tree.rootPath();
    if (isInHiddenHomeFolder(root) || PathUtilities::isWithin(root, m_engine.policy().library().trashFolder(), true)) {
        return;
    }
    for (std::size_t start = 0; start < root.size();) {
        const std::size_t end = std::min(root.find('/', start), root.size());
        if (isVolumeTrashName(std::string_view(root).substr(start, end - start))) return;
        start = end + 1;
    }
    m_paths.push_back(m_tree.rootPath());
    const std::string canonicalRoot = ProtectedPathPolicy::canonicalFolderPath(m_tree.rootPath());
    m_rootIsCanonical = canonicalRoot == m_tree.rootPath();
    m_canonicalPaths.push_back(canonicalRoot);
    m_pathSlot[0] = 0;

    for (std::int32_t index = 1; index < count; ++index) {
        const ScanEntry& entry = m_tree.entry(index);
        const auto parent = static_cast<std::size_t>(entry.parent);
        const auto self = static_cast<std::size_t>(index);
        if (m_skipped[parent] || entry.flags.contains(ScanEntryFlags::insidePackage)) {
            m_skipped[self] = 1;
            continue;
        }
        const std::int32_t parentSlot = m_pathSlot[parent];
        if (parentSlot < 0) {
            m_skipped[self] = 1;
            continue;
        }
        const std::string& parentPath = m_paths[static_cast<std::size_t>(parentSlot)];
        const std::string_view name = entry.name();
        // Hidden entries directly in the home are applications' data and
        // settings (~/.mozilla, ~/.ssh, ~/.xsession-errors), as the Library is.
        if (m_homeIndex && entry.parent == *m_homeIndex && name.starts_with('.')) {
            m_skipped[self] = 1;
            continue;
        }

        if (entry.isDirectory()) {
            std::string path = childPath(parentPath, name);
            // A folder's real place is its parent's real place plus its name:
            // the scan never follows a link into a folder.
            std::string canonical = m_rootIsCanonical
                                        ? std::string()
                                        : childPath(m_canonicalPaths[static_cast<std::size_t>(parentSlot)], name);
            const bool passedOver = std::find(m_passedOver.begin(), m_passedOver.end(), path) != m_passedOver.end() ||
                                    isDriveRoot(path, parent);
            m_passedOverFlag[self] = passedOver;
            m_packageNamed[self] = m_packageNamed[parent] ||
                                   PackageExtensions::contains(PathUtilities::lowercasedExtension(name));
            const bool excluded =
                !passedOver && (isExcludedFolder(path, m_rootIsCanonical ? path : canonical, m_packageNamed[parent]) ||
                                isExcludedName(name) || path == m_engine.policy().library().trashFolder());
            if (excluded) {
                m_skipped[self] = 1;
                continue;
            }
            if (!entry.isPackage()) {
                m_pathSlot[self] = static_cast<std::int32_t>(m_paths.size());
                m_paths.push_back(path);
                m_canonicalPaths.push_back(std::move(canonical));
            }
            if (passedOver) continue;

            if (!m_insideDeveloperFolder[parent] && isEnabled(CleanupCategory::oldDependencies) &&
                isOneOf(name, dependencyFolderNames) && entry.allocatedSize >= dependencyMinimumSize &&
                ageInDays(entry.modified) >= dependencyMinimumAgeDays) {
                // An iOS project keeps its Pods in "ios" beside the rest of the app.
                std::int32_t project = entry.parent;
                if (name == "Pods" && project != 0 && m_tree.entry(project).name() == "ios") {
                    project = m_tree.entry(project).parent;
                }
                if (ageInDays(lastActivity(project)) >= dependencyMinimumAgeDays) {
                    add(CleanupCategory::oldDependencies, index, path);
                }
            }
            if (m_insideDeveloperFolder[parent] || isOneOf(name, developerFolderNames)) {
                m_insideDeveloperFolder[self] = 1;
                continue;
            }
            if (entry.isPackage()) {
                walkFile(index, entry, parentSlot);
                continue;
            }
            const ScanEntry& parentEntry = m_tree.entry(entry.parent);
            if (entry.fileCount == 0 &&
                entry.flags.isDisjoint({ScanEntryFlags::unreadable, ScanEntryFlags::otherDevice,
                                        ScanEntryFlags::excluded, ScanEntryFlags::hidden}) &&
                (entry.parent == 0 || parentEntry.fileCount > 0) && !m_userFolders.contains(path)) {
                add(CleanupCategory::emptyFolders, index, std::move(path));
            }
            continue;
        }

        if (isExcludedName(name)) {
            m_skipped[self] = 1;
            continue;
        }
        if (m_insideDeveloperFolder[parent]) {
            m_insideDeveloperFolder[self] = 1;
            continue;
        }
        if (entry.flags.contains(ScanEntryFlags::symlink) || entry.flags.contains(ScanEntryFlags::special)) continue;
        // A file whose status could not be read has no size or date to judge.
        if (entry.flags.contains(ScanEntryFlags::unreadable)) continue;
        walkFile(index, entry, parentSlot);
    }
}

void Analysis::walkFile(std::int32_t index, const ScanEntry& entry, std::int32_t parentSlot) {
    const std::string& parentPath = m_paths[static_cast<std::size_t>(parentSlot)];
    const double age = ageInDays(entry.modified);
    const std::int64_t size = m_scopeRoot && m_folderScope ? std::max(entry.logicalSize, entry.allocatedSize)
                                                           : entry.allocatedSize;
    const std::string_view name = entry.name();

    const bool inApplications = PathUtilities::isWithinStandardPath(parentPath, "/Applications", true) ||
                                PathUtilities::isWithinStandardPath(parentPath, m_homeApplications, true);
    if (!inApplications) {
        if (size >= m_configuration.largeFileThreshold) addInFolder(CleanupCategory::largeFiles, index, parentSlot);
        if (age >= static_cast<double>(m_configuration.oldFileAgeDays) && size >= m_configuration.oldFileMinimumSize) {
            addInFolder(CleanupCategory::oldFiles, index, parentSlot);
        }
    }
    if (age >= static_cast<double>(m_configuration.downloadsAgeDays) &&
        std::find(m_downloads.begin(), m_downloads.end(), parentPath) != m_downloads.end()) {
        addInFolder(CleanupCategory::downloadsClutter, index, parentSlot);
    }

    const std::string extension = entry.fileExtension();
    const FileCategory category = FileCategory::forExtension(extension);
    switch (category) {
    case FileCategory::video:
        if (size >= m_configuration.largeVideoThreshold) addInFolder(CleanupCategory::largeVideos, index, parentSlot);
        break;
    case FileCategory::archive:
        if (size >= m_configuration.largeArchiveThreshold) addInFolder(CleanupCategory::largeArchives, index, parentSlot);
        break;
    case FileCategory::diskImage:
        if (!isOneOf(extension, virtualMachineDiskExtensions)) addInFolder(CleanupCategory::diskImages, index, parentSlot);
        break;
    case FileCategory::installer:
        if (isOneOf(extension, installerExtensions) && age >= static_cast<double>(m_configuration.installerAgeDays)) {
            addInFolder(CleanupCategory::installers, index, parentSlot);
        }
        break;
    default:
        break;
    }
    if ((category == FileCategory::image || category == FileCategory::video) &&
        age >= static_cast<double>(m_configuration.screenshotAgeDays)) {
        const std::string lowerName = asciiLowercased(name);
        if (std::any_of(screenshotPrefixes.begin(), screenshotPrefixes.end(),
                        [&](std::string_view prefix) { return lowerName.starts_with(prefix); })) {
            addInFolder(CleanupCategory::oldScreenshots, index, parentSlot);
        }
    }
    if (!entry.isDirectory() && age >= static_cast<double>(m_configuration.temporaryFileAgeDays) &&
        (isOneOf(extension, temporaryExtensions) || name.starts_with("~$"))) {
        addInFolder(CleanupCategory::temporaryFiles, index, parentSlot);
    }
}

void Analysis::libraryPhases() {
    const std::string& home = m_engine.homeDirectory();
    const UserLibrary& library = m_engine.policy().library();
    auto eachChild = [&](const std::string& folder, const auto& visit) {
        const auto found = m_tree.index(folder);
        if (!found) return;
        const std::string folderPath = m_tree.path(*found);
        for (const std::int32_t child : m_tree.children(*found)) {
            visit(child, m_tree.entry(child), childPath(folderPath, m_tree.entry(child).name()));
        }
    };
    auto listedFolder = [](const ScanEntry& entry) {
        return entry.isDirectory() && !entry.flags.contains(ScanEntryFlags::unreadable);
    };

    if (isEnabled(CleanupCategory::developerFiles)) {
        for (const std::string& root : ProtectedPathPolicy::developerCacheRoots(home)) {
            eachChild(root, [&](std::int32_t child, const ScanEntry& entry, std::string path) {
                if (listedFolder(entry) && entry.allocatedSize >= developerFilesMinimumSize &&
                    ProtectedPathPolicy::isAppOrDeveloperCache(path, library)) {
                    add(CleanupCategory::developerFiles, child, std::move(path));
                }
            });
        }
    }
    if (isEnabled(CleanupCategory::appCaches)) {
        for (const std::string& caches : library.cachesFolders()) {
            eachChild(caches, [&](std::int32_t child, const ScanEntry& entry, std::string path) {
                if (listedFolder(entry) && entry.allocatedSize >= appCachesMinimumSize &&
                    ProtectedPathPolicy::isAppOrDeveloperCache(path, library)) {
                    add(CleanupCategory::appCaches, child, std::move(path));
                }
            });
        }
    }
    if (isEnabled(CleanupCategory::deviceBackups)) {
        eachChild(ProtectedPathPolicy::deviceBackupsFolder(home),
                  [&](std::int32_t child, const ScanEntry& entry, std::string path) {
                      if (listedFolder(entry) && ProtectedPathPolicy::isBackupOrArchive(path, home)) {
                          add(CleanupCategory::deviceBackups, child, std::move(path));
                      }
                  });
    }
    if (isEnabled(CleanupCategory::xcodeArchives)) {
        eachChild(ProtectedPathPolicy::xcodeArchivesFolder(home),
                  [&](std::int32_t, const ScanEntry& dated, const std::string& datedPath) {
                      if (!dated.isDirectory()) return;
                      eachChild(datedPath, [&](std::int32_t child, const ScanEntry& entry, std::string path) {
                          if (entry.isDirectory() && ageInDays(entry.modified) >= archiveMinimumAgeDays &&
                              ProtectedPathPolicy::isBackupOrArchive(path, home)) {
                              add(CleanupCategory::xcodeArchives, child, std::move(path));
                          }
                      });
                  });
    }
}

void Analysis::fastGrowingFolders(const std::vector<FolderChange>& changes) {
    if (!isEnabled(CleanupCategory::fastGrowingFolders)) return;
    for (const FolderChange& change : changes) {
        const std::int64_t growth = change.delta();
        const std::int64_t magnitude = growth < 0 ? -growth : growth;
        if (growth < m_configuration.growthThreshold || magnitude < growthMinimumBytes) continue;
        if (change.oldSize && change.newSize && *change.oldSize > 0 &&
            static_cast<double>(magnitude) / static_cast<double>(*change.oldSize) < growthMinimumFraction) {
            continue;
        }
        // The Trash grows with every removal; it is never an item itself.
        if (TrashFolders::isInTrash(PathUtilities::standardize(change.path), m_engine.policy().library().trashFolder())) {
            continue;
        }
        if (const auto index = m_tree.index(change.path)) {
            add(CleanupCategory::fastGrowingFolders, *index, PathUtilities::standardize(change.path), false);
        }
    }
}

void Analysis::judgeContents() {
    const std::int32_t count = m_tree.entryCount();
    const auto size = static_cast<std::size_t>(std::max<std::int32_t>(count, 0));
    m_mountPoint.assign(size, 0);
    m_holdsMount.assign(size, 0);
    m_holdsUnseen.assign(size, 0);
    if (count < 2) return;
    // The table names real paths; the tree's paths begin at its root as given.
    const std::string& root = m_tree.rootPath();
    const std::string realRoot = ProtectedPathPolicy::canonicalFolderPath(root);
    for (const MountEntry& mount : readMountInfo(m_engine.policy().mountTablePath())) {
        if (!PathUtilities::isWithinStandardPath(mount.mountPoint, realRoot, false)) continue;
        const std::string inTree = PathUtilities::joined(root, PathUtilities::relativePath(mount.mountPoint, realRoot));
        if (const auto index = m_tree.index(inTree)) m_mountPoint[static_cast<std::size_t>(*index)] = 1;
    }
    const bool walked = m_skipped.size() == size;
    // Children come after their folder, so one backward pass carries every
    // finding up to all the folders above it.
    for (std::int32_t index = count - 1; index >= 1; --index) {
        const ScanEntry& entry = m_tree.entry(index);
        const auto self = static_cast<std::size_t>(index);
        const auto parent = static_cast<std::size_t>(entry.parent);
        const bool mount = m_mountPoint[self] || entry.flags.contains(ScanEntryFlags::otherDevice) ||
                           entry.device != m_tree.entry(entry.parent).device;
        m_mountPoint[self] = mount;
        if (mount || m_holdsMount[self]) m_holdsMount[parent] = 1;
        const bool unseen = mount || m_holdsUnseen[self] ||
                            !entry.flags.isDisjoint({ScanEntryFlags::unreadable, ScanEntryFlags::excluded}) ||
                            (walked && m_skipped[self]);
        if (unseen) m_holdsUnseen[parent] = 1;
    }
}

std::vector<CleanupCategoryResult> Analysis::assemble() {
    std::vector<CleanupCategoryResult> results;
    const std::optional<std::string> scope =
        m_scopeRoot ? std::optional(PathUtilities::standardize(*m_scopeRoot)) : std::nullopt;
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, m_configuration.maxItemsPerCategory));
    for (const CleanupCategory category : allCleanupCategories) {
        if (!isEnabled(category)) continue;
        std::vector<Candidate> kept;
        const bool anyProtected = !m_protectedFolders.empty();
        for (Candidate& candidate : m_candidates[category]) {
            const bool placeholder = m_tree.entry(candidate.index).flags.contains(ScanEntryFlags::dataless);
            if (placeholder && !m_folderScope) continue;
            if (scope && !PathUtilities::isWithin(pathOf(candidate), *scope, true)) continue;
            if (anyProtected && isUserProtected(pathOf(candidate))) continue;
            // Whatever a mount point is, moving it (or a folder above one)
            // would carry a drive into the Trash.
            const auto index = static_cast<std::size_t>(candidate.index);
            if (m_mountPoint[index] || m_holdsMount[index]) continue;
            // Empty means nothing lies below that the scan did not see into.
            if (category == CleanupCategory::emptyFolders && m_holdsUnseen[index]) continue;
            kept.push_back(std::move(candidate));
        }
        // Largest logical size first; equal sizes keep the order found. Only
        // the first `limit` need their order.
        std::vector<std::size_t> order(kept.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        const std::size_t count = std::min(limit, order.size());
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), order.end(),
                          [&](std::size_t a, std::size_t b) {
                              const std::int64_t sizeA = m_tree.entry(kept[a].index).logicalSize;
                              const std::int64_t sizeB = m_tree.entry(kept[b].index).logicalSize;
                              return sizeA != sizeB ? sizeA > sizeB : a < b;
                          });
        CleanupCategoryResult result{category, {}};
        result.items.reserve(count);
        for (std::size_t i = 0; i < count; ++i) result.items.push_back(makeItem(kept[order[i]], category));
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace

CleanupEngine::CleanupEngine(std::string_view homeDirectory, const std::vector<std::string>& userProtectedFolders)
    : CleanupEngine(UserLibrary(homeDirectory), userProtectedFolders) {}

CleanupEngine::CleanupEngine(UserLibrary library, const std::vector<std::string>& userProtectedFolders)
    : m_homeDirectory(ProtectedPathPolicy::canonicalFolderPath(library.homeDirectory())),
      m_policy(library.resolved(), userProtectedFolders),
      m_cloud(m_homeDirectory) {
    // Resolved, as the scan's paths are: a ~/Downloads linked to another
    // drive is that drive's folder.
    const auto userFolders = UserDirectories::read(m_homeDirectory, m_policy.library().baseFolders().configHome);
    const auto addDownloads = [this](std::string folder) {
        if (std::find(m_downloadFolders.begin(), m_downloadFolders.end(), folder) == m_downloadFolders.end()) {
            m_downloadFolders.push_back(std::move(folder));
        }
    };
    addDownloads(ProtectedPathPolicy::canonicalFolderPath(PathUtilities::joined(m_homeDirectory, "Downloads")));
    if (const auto download = userFolders.find("DOWNLOAD"); download != userFolders.end()) {
        addDownloads(download->second);
    }
    for (const auto& [key, folder] : userFolders) m_userFolders.insert(folder);
}

std::vector<CleanupCategoryResult> CleanupEngine::analyze(const ScanTree& tree,
                                                          const CleanupConfiguration& configuration,
                                                          const std::vector<FolderChange>& folderChanges,
                                                          const std::optional<std::string>& scopeRoot,
                                                          bool folderScope, double now) const {
    Analysis analysis(*this, tree, configuration, scopeRoot, folderScope, now, m_userFolders);
    analysis.walk();
    analysis.libraryPhases();
    if (!folderChanges.empty()) analysis.fastGrowingFolders(folderChanges);
    analysis.judgeContents();
    return analysis.assemble();
}

}  // namespace kestrune
