/*
 * Decides from a path who a file belongs to: a tool, the user, or neither. The constructor gathers
 * the personal folders and the parents of the places known by path, and the const methods then
 * only read these. classify asks managedOwner first, then looks at the extension, then at the
 * personal folders, and the first match wins. managedOwnerOfContents and ownershipOfContents
 * settle a whole folder with one question and decline where an item could itself be one of those
 * places. Paths are compared in standard form, because the containment tests compare bytes.
 */
#include "Kestrune/foundation/FileOwnershipClassifier.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/SystemLocations.hpp"
#include "Kestrune/foundation/UserDirectories.hpp"

namespace kestrune {
namespace {

// Written in lower case without the dot, since marksCodeLibrary lower-cases the extension before
// comparing.
constexpr std::array<std::string_view, 4> codeLibraryExtensions = {"so", "dylib", "pyd", "node"};

struct ManagedLocation {
    std::string_view location;
    std::string_view tool;
    // True where the tool is a phrase to translate; a proper name is returned as it stands.
    bool localizable;
};

// Tested in this order: the first that holds the path names its tool.
constexpr std::array<ManagedLocation, 5> managedPrefixes = {{
    {"/opt/homebrew", "Homebrew", false},
    {"/usr/local", "a package manager", true},
    {"/Applications", "an installed app", true},
    {"/Library", "the system or an installed app", true},
    {"/System", "the system", true},
}};

// Everything inside a folder of one of these exact names is the tool's.
const std::unordered_map<std::string_view, std::string_view>& managedFolderNames() {
    // The keys and values are views of string literals, which live as long as the program.
    // Matching is exact, letter case included: "Pods" is found, "pods" is not.
    static const std::unordered_map<std::string_view, std::string_view> table = {
        {"Pods", "CocoaPods"}, {".cocoapods", "CocoaPods"},
        {"Carthage", "Carthage"},
        {"DerivedData", "Xcode"},
        {".build", "Swift Package Manager"}, {".swiftpm", "Swift Package Manager"},
        {"node_modules", "npm"}, {".npm", "npm"},
        {"bower_components", "Bower"},
        {".pnpm-store", "pnpm"},
        {".yarn", "Yarn"},
        {".nvm", "nvm"},
        {".next", "Next.js"},
        {".nuxt", "Nuxt"},
        {".expo", "Expo"},
        {"venv", "Python"}, {".venv", "Python"}, {"site-packages", "Python"}, {"__pycache__", "Python"},
        {".tox", "Python"},
        {".pyenv", "pyenv"},
        {"anaconda3", "Conda"}, {"miniconda3", "Conda"}, {".conda", "Conda"},
        {".gradle", "Gradle"},
        {".m2", "Maven"},
        {".cargo", "Cargo"},
        {".rustup", "rustup"},
        {".bundle", "Bundler"},
        {".gem", "RubyGems"},
        {".dart_tool", "Dart"}, {".pub-cache", "Dart"},
        {".terraform", "Terraform"},
        {".android", "Android Studio"},
        {".lima", "Lima"},
        {".colima", "Colima"},
        {".vagrant.d", "Vagrant"},
        {".minikube", "minikube"},
        {".git", "Git"},
        {".svn", "Subversion"},
        {".hg", "Mercurial"},
    };
    return table;
}

// Gradle outputs: folders directly below "build", and below "build/<P>".
constexpr std::array<std::string_view, 3> gradleBuildFolders = {"intermediates", "kspCache", "kotlinToolingMetadata"};

// Judges only the last two names; the caller has already checked that "build" stands directly
// above the parent. So "outputs" with "apk" holds, while "outputs" with "logs" does not.
bool isGradleNestedFolder(std::string_view parent, std::string_view name) {
    static constexpr std::array<std::string_view, 4> afterOutputs = {"apk", "bundle", "aar", "mapping"};
    static constexpr std::array<std::string_view, 4> afterGenerated = {"res", "source", "ksp", "ap_generated_sources"};
    auto holds = [name](const auto& list) { return std::find(list.begin(), list.end(), name) != list.end(); };
    if (parent == "outputs") return holds(afterOutputs);
    if (parent == "generated") return holds(afterGenerated);
    return false;
}

constexpr std::array<std::string_view, 7> personalFolderNames = {"Desktop", "Documents", "Downloads", "Pictures",
                                                                 "Movies",  "Music",     "Public"};

// Both paths are in standard form, so containment compares bytes.
bool liesWithin(std::string_view path, std::string_view location) {
    return PathUtilities::isWithinStandardPath(path, location, true);
}

// Leaves out the location itself, which liesWithin counts as inside.
bool liesStrictlyWithin(std::string_view path, std::string_view location) {
    return PathUtilities::isWithinStandardPath(path, location, false);
}

// Absolute, no empty or all-dot component, no trailing "/" but the root's.
bool isInNormalForm(std::string_view path) {
    // An empty or relative path fails here, so managedOwner hands it to standardize.
    if (path.empty() || path.front() != '/') return false;
    if (path == "/") return true;
    if (path.back() == '/') return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        // For the last component find gives npos, and min turns that into the path's length. In
        // "/a" the component is "a", start becomes 3, past the length of 2, and the loop ends.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        // Names made only of dots, even "...", are refused as well as "." and "..". A refusal
        // costs a call to standardize but does not decide the answer.
        if (component.empty() || component.find_first_not_of('.') == std::string_view::npos) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::optional<std::string> FileOwnership::description() const {
    switch (kind) {
        case Kind::managed: return localizedFormat("Managed by %@", {tool});
        case Kind::personal: return std::nullopt;
        case Kind::codeLibrary: return localized("Code library, an app may need it");
        case Kind::outsidePersonalFolders: return localized("Outside your personal folders");
    }
    // Reached only by a kind outside the enumeration. With no default label, a compiler can warn
    // when a new kind is not handled above.
    return std::nullopt;
}

FileOwnershipClassifier::FileOwnershipClassifier(std::string_view homeDirectory,
                                                 const std::vector<std::string>& additionalFolders)
    : FileOwnershipClassifier(UserLibrary(homeDirectory).resolved(), additionalFolders) {}

// The home directory is read from the library before the library is moved from, because members
// are initialized in the order of their declaration: m_homeDirectory first, then m_library. The
// three paths below build on m_homeDirectory, so it must stay declared ahead of them too.
FileOwnershipClassifier::FileOwnershipClassifier(UserLibrary library, const std::vector<std::string>& additionalFolders)
    : m_homeDirectory(library.homeDirectory()),
      m_library(std::move(library)),
      m_homeApplications(m_homeDirectory + "/Applications"),
      m_libraryMobileDocuments(m_homeDirectory + "/Library/Mobile Documents"),
      m_libraryCloudStorage(m_homeDirectory + "/Library/CloudStorage") {
    for (std::string_view name : personalFolderNames) {
        m_personalFolders.push_back(PathUtilities::joined(m_homeDirectory, name));
    }
    // The desktop's user folders under their own, often localised, names. One
    // set to the home folder itself (or above it) is switched off, not a
    // claim that the whole home is personal.
    for (auto& [key, folder] : UserDirectories::read(m_homeDirectory, m_library.baseFolders().configHome)) {
        if (PathUtilities::isWithinStandardPath(m_homeDirectory, folder, true)) continue;
        // A user folder still under its English name is in the list already.
        if (std::find(m_personalFolders.begin(), m_personalFolders.end(), folder) != m_personalFolders.end()) continue;
        m_personalFolders.push_back(std::move(folder));
    }
    m_personalFolders.push_back(m_homeDirectory + "/Library/Mobile Documents/com~apple~CloudDocs");
    m_personalFolders.push_back(m_homeDirectory + "/Library/CloudStorage");
    for (std::string_view parent : SystemLocations::volumeParents()) m_personalFolders.emplace_back(parent);
    for (const std::string& folder : additionalFolders) m_personalFolders.push_back(PathUtilities::standardize(folder));

    // Every place that managedOwner compares a whole path with must be represented here. If one is
    // left out, managedOwnerOfContents would give its siblings' answer for it.
    std::vector<std::string_view> namedPlaces{m_homeApplications, m_libraryMobileDocuments, m_libraryCloudStorage,
                                              m_library.trashFolder()};
    for (const ManagedLocation& managed : managedPrefixes) namedPlaces.push_back(managed.location);
    for (const std::string& folder : m_library.folders()) namedPlaces.push_back(folder);
    for (const std::string_view place : namedPlaces) {
        // "/opt/homebrew" adds "/opt", while "/Applications", "/Library" and "/System" all add
        // "/", which is kept once.
        std::string parent = PathUtilities::parentPath(PathUtilities::standardize(place));
        if (std::find(m_namedPlaceParents.begin(), m_namedPlaceParents.end(), parent) == m_namedPlaceParents.end()) {
            m_namedPlaceParents.push_back(std::move(parent));
        }
    }
}

FileOwnershipClassifier::FolderContents FileOwnershipClassifier::managedOwnerOfContents(std::string_view folder) const {
    if (std::find(m_namedPlaceParents.begin(), m_namedPlaceParents.end(), folder) != m_namedPlaceParents.end()) {
        return {std::nullopt, true};
    }
    // No place the rule names lies directly in the folder, so no item's own
    // path is one: every item is judged as any name in it would be.
    return {managedOwner(PathUtilities::joined(folder, "item")), false};
}

std::optional<std::string> FileOwnershipClassifier::managedOwner(std::string_view rawPath) const {
    // Declared outside the block because path may view its bytes until the method returns.
    std::string standardized;
    std::string_view path = rawPath;
    if (!isInNormalForm(rawPath)) {
        standardized = PathUtilities::standardize(rawPath);
        path = standardized;
    }

    // Locations come before folder names, so "/usr/local/lib/node_modules/x" belongs to a package
    // manager, not to npm.
    for (const ManagedLocation& managed : managedPrefixes) {
        if (liesWithin(path, managed.location)) {
            return managed.localizable ? localized(managed.tool) : std::string(managed.tool);
        }
    }
    if (liesWithin(path, m_homeApplications)) return localized("an installed app");
    // The cloud drives' folders in the Library hold documents, not settings.
    if (m_library.contains(path) && !liesWithin(path, m_libraryMobileDocuments) &&
        !liesWithin(path, m_libraryCloudStorage)) {
        return localized("the system or an app");
    }

    // Ancestor folders only, from the root down; the item's own name is never
    // looked up, so node_modules itself is not npm's.
    const auto& folderNames = managedFolderNames();
    // The two names above the current one, nearest first, for the rules that need more than a
    // single folder name.
    std::string_view previous;
    std::string_view beforePrevious;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        // The last component has no slash after it, so the walk ends before looking it up.
        if (slash == std::string::npos) break;
        const std::string_view name = path.substr(start, slash - start);
        start = slash + 1;
        // The text before the leading slash is empty and must not move the two remembered names
        // along.
        if (name.empty()) continue;
        // The outermost known folder wins: in "/home/u/web/node_modules/x/.git/config" the walk
        // stops at node_modules and answers npm, not Git.
        if (auto found = folderNames.find(name); found != folderNames.end()) return std::string(found->second);
        if (previous == "vendor" && name == "bundle") return "Bundler";
        if (previous == "build" &&
            std::find(gradleBuildFolders.begin(), gradleBuildFolders.end(), name) != gradleBuildFolders.end()) {
            return "Gradle";
        }
        // In "build/outputs/apk/a.apk" this holds at "apk", with "outputs" just above and "build"
        // above that.
        if (previous != "build" && beforePrevious == "build" && isGradleNestedFolder(previous, name)) return "Gradle";
        beforePrevious = previous;
        previous = name;
    }
    return std::nullopt;
}

// Keeps the order of classify, without its code library step, which depends on each item's name. A
// change to either method's rules must be made in both, or a folder's answer will differ from
// those of its items.
std::optional<FileOwnership> FileOwnershipClassifier::ownershipOfContents(std::string_view folder) const {
    FolderContents contents = managedOwnerOfContents(folder);
    if (contents.askEachItem) return std::nullopt;
    if (contents.owner) return FileOwnership::managed(std::move(*contents.owner));
    // Past the tools' rules, only the folder decides, as for any name in it:
    // whether it is, or lies in, a personal folder, or is the home.
    for (const std::string& personal : m_personalFolders) {
        // The folder itself counts here, where classify tests strictly: an item directly in
        // Documents lies within Documents, so asking about the folder must include it.
        if (PathUtilities::isWithinStandardPath(folder, personal, true)) return FileOwnership::personal();
    }
    if (folder == m_homeDirectory) return FileOwnership::personal();
    return FileOwnership::outsidePersonalFolders();
}

bool FileOwnershipClassifier::marksCodeLibrary(std::string_view path) {
    const std::string extension = PathUtilities::lowercasedExtension(path);
    return std::find(codeLibraryExtensions.begin(), codeLibraryExtensions.end(), extension) !=
           codeLibraryExtensions.end();
}

// A tool outranks the extension, and the extension outranks the place: "x.so" under node_modules
// is npm's, and the same name in Downloads is a code library, not personal.
FileOwnership FileOwnershipClassifier::classify(std::string_view rawPath) const {
    if (auto tool = managedOwner(rawPath)) return FileOwnership::managed(std::move(*tool));
    if (marksCodeLibrary(rawPath)) return FileOwnership::codeLibrary();
    std::string standardized;
    // When rawPath needs rewriting, the assignment stores the text in the local string and path
    // views that, not a temporary that would be gone after this statement.
    const std::string_view path =
        PathUtilities::isStandard(rawPath) ? rawPath : std::string_view(standardized = PathUtilities::standardize(rawPath));
    for (const std::string& folder : m_personalFolders) {
        if (liesStrictlyWithin(path, folder)) return FileOwnership::personal();
    }
    // Covers what lies directly in the home, such as "/home/u/notes.txt", and also Documents
    // itself, which the strict test does not count as inside itself. Deeper paths under other home
    // folders, unless listed as personal, end up outside.
    if (PathUtilities::parentPath(path) == m_homeDirectory) return FileOwnership::personal();
    return FileOwnership::outsidePersonalFolders();
}

}  // namespace kestrune
