/*
 * Searches a system Library and the application's own bundle for the application's parts, and
 * looks for an uninstaller from its vendor. The search for the application's own parts runs before
 * the one by vendor prefix, and both feed one Collector that keeps the first entry for a path, so
 * the order decides what ends up marked as shared. Matching rests on file names and on what
 * property lists say, and a folder that cannot be listed simply yields nothing.
 */
#include "Kestrune/uninstaller/SystemFootprint.hpp"

#include <algorithm>
#include <unordered_set>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/uninstaller/AutostartEntry.hpp"
#include "Kestrune/uninstaller/PropertyList.hpp"

namespace kestrune {
namespace {

// Indexed by the value of Kind, so the order must follow the enum. systemFootprintKind compares
// these texts exactly, so one reworded here no longer matches its former raw value.
constexpr std::string_view kindNames[] = {"Background service", "Privileged helper", "Shared support files",
                                          "System extension", "Driver"};

std::string lowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

bool exists(const std::string& path) { return FileStat::lstat(path).has_value(); }

// The names in a folder; none when it cannot be listed.
std::vector<std::string> listedNames(const std::string& folder) {
    std::vector<std::string> result;
    if (const auto listing = readDirectory(folder)) {
        for (const RawDirectoryEntry& entry : *listing) result.emplace_back(entry.nameOnDisk());
    }
    return result;
}

// Sorted, so that what is found comes in the same order on every file system.
std::vector<std::string> sortedNames(const std::string& folder) {
    std::vector<std::string> result = listedNames(folder);
    std::sort(result.begin(), result.end());
    return result;
}

// The first name that reads as an uninstaller, and holds `mustContain` too
// when given.
std::optional<std::string> uninstallerIn(const std::string& folder, const std::string& mustContain = {}) {
    for (const std::string& name : sortedNames(folder)) {
        const std::string lower = lowercased(name);
        const bool hasExtension = std::any_of(SystemFootprint::uninstallerExtensions.begin(),
                                              SystemFootprint::uninstallerExtensions.end(),
                                              [&](std::string_view extension) { return lower.ends_with(extension); });
        if (!hasExtension || lower.find("uninstall") == std::string::npos) continue;
        // The comparison is with the lowered name, so `mustContain` has to be passed in lower
        // case.
        if (!mustContain.empty() && lower.find(mustContain) == std::string::npos) continue;
        return PathUtilities::joined(folder, name);
    }
    return std::nullopt;
}

class Collector {
public:
    void add(std::string path, SystemFootprint::Kind kind, bool isShared) {
        // The set gets a copy before the path is moved into the list. A path already taken is
        // ignored, so the kind and the shared mark of its first add stand.
        if (!m_taken.insert(path).second) return;
        m_components.push_back({std::move(path), kind, isShared});
    }
    std::vector<SystemFootprint::Component> take() { return std::move(m_components); }

private:
    std::unordered_set<std::string> m_taken;
    std::vector<SystemFootprint::Component> m_components;
};

}  // namespace

std::string_view rawValue(SystemFootprint::Kind kind) { return kindNames[static_cast<std::size_t>(kind)]; }

std::optional<SystemFootprint::Kind> systemFootprintKind(std::string_view raw) {
    for (std::size_t index = 0; index < std::size(kindNames); ++index) {
        if (kindNames[index] == raw) return static_cast<SystemFootprint::Kind>(index);
    }
    return std::nullopt;
}

std::string displayName(SystemFootprint::Kind kind) { return localized(rawValue(kind)); }

std::vector<SystemFootprint::Component> SystemFootprint::removableComponents() const {
    std::vector<Component> result;
    std::copy_if(components.begin(), components.end(), std::back_inserter(result),
                 [](const Component& component) { return !component.isShared; });
    return result;
}

std::vector<SystemFootprint::Component> SystemFootprint::sharedComponents() const {
    std::vector<Component> result;
    std::copy_if(components.begin(), components.end(), std::back_inserter(result),
                 [](const Component& component) { return component.isShared; });
    return result;
}

// Empty pieces do not count, so "com.acme." has two and gives none. The prefix keeps the
// identifier's own letter case because it is compared with file names exactly; only the display
// name gets a capital.
std::optional<std::pair<std::string, std::string>> SystemFootprint::vendorPrefix(std::string_view bundleID) {
    std::vector<std::string_view> pieces;
    while (!bundleID.empty()) {
        const std::size_t dot = bundleID.find('.');
        const std::string_view piece = bundleID.substr(0, dot);
        if (!piece.empty()) pieces.push_back(piece);
        // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop
        // would not end.
        if (dot == std::string_view::npos) break;
        bundleID.remove_prefix(dot + 1);
    }
    if (pieces.size() < 3 || pieces[1].size() < 2) return std::nullopt;
    const std::string vendorWord = lowercased(pieces[1]);
    if (std::find(genericVendorWords.begin(), genericVendorWords.end(), vendorWord) != genericVendorWords.end()) {
        return std::nullopt;
    }
    std::string display(pieces[1]);
    if (display[0] >= 'a' && display[0] <= 'z') display[0] = static_cast<char>(display[0] - 'a' + 'A');
    return std::pair{std::string(pieces[0]) + "." + std::string(pieces[1]) + ".", display};
}

std::optional<std::string> SystemFootprint::vendorName(std::string_view bundleID) {
    auto prefix = vendorPrefix(bundleID);
    if (!prefix) return std::nullopt;
    return std::move(prefix->second);
}

std::optional<std::string> SystemFootprint::launchdProgram(const std::string& plistPath) {
    if (plistPath.ends_with(".desktop")) return AutostartEntry::program(plistPath);
    const auto list = PropertyList::readDictionary(plistPath);
    if (!list) return std::nullopt;
    if (auto program = list->text("Program")) return program;
    if (auto arguments = list->texts("ProgramArguments"); arguments && !arguments->empty()) return arguments->front();
    return std::nullopt;
}

// The first match ends the search, so an uninstaller inside the bundle wins over one beside it,
// and that one over one in an application folder.
std::optional<std::string> SystemFootprint::findVendorUninstaller(const InstalledApp& app,
                                                              const std::vector<std::string>& applicationFolders) {
    for (std::string_view folder : vendorBundleFolders) {
        if (auto found = uninstallerIn(PathUtilities::joined(app.path, folder))) return found;
    }
    const std::string beside = PathUtilities::standardize(PathUtilities::parentPath(app.path));
    const bool besideIsAppFolder = std::any_of(applicationFolders.begin(), applicationFolders.end(),
                                               [&](const std::string& folder) {
                                                   return PathUtilities::standardize(folder) == beside;
                                               });
    // An application folder can hold uninstallers of unrelated applications, so there the name
    // must match as well, which the last loop checks. For /Applications/Acme/Acme.app any
    // uninstaller in /Applications/Acme counts; for /Applications/Acme.app, with /Applications
    // among the folders, it takes a name such as "Uninstall Acme.app".
    if (!besideIsAppFolder) {
        if (auto found = uninstallerIn(beside)) return found;
    }
    const std::string name = lowercased(app.name);
    for (const std::string& folder : applicationFolders) {
        if (auto found = uninstallerIn(folder, name)) return found;
    }
    return std::nullopt;
}

SystemFootprint SystemFootprint::find(const InstalledApp& app, const std::string& systemLibrary,
                                      const std::vector<std::string>& applicationFolders) {
    SystemFootprint footprint;
    const std::string& identifier = app.bundleID;
    // These return before any folder is read, so they get no vendor and no uninstaller either.
    if (identifier.starts_with("com.apple.")) return footprint;
    const auto inLibrary = [&](std::string_view relative) { return PathUtilities::joined(systemLibrary, relative); };
    const std::string helpers = inLibrary("PrivilegedHelperTools");
    // The closing slash keeps "/Applications/Acme.app" from matching a program in
    // "/Applications/Acme.app2".
    const std::string appPrefix = app.path + "/";
    Collector found;

    std::vector<std::string> referencedHelpers;
    for (const std::string& folder : {inLibrary("LaunchDaemons"), inLibrary("LaunchAgents")}) {
        for (const std::string& name : sortedNames(folder)) {
            if (!name.ends_with(".plist")) continue;
            const std::string job = PathUtilities::joined(folder, name);
            // A job whose program cannot be read gets an empty string, which matches no path
            // prefix below, so only its name can tie it to the application.
            const std::string program = launchdProgram(job).value_or("");
            // The dot after the identifier matters: com.acme.tool claims
            // "com.acme.tool.helper.plist" but not "com.acme.toolbox.plist". A job with another
            // name still belongs when its program lies inside the bundle.
            const bool belongs = (!identifier.empty() && name.starts_with(identifier + ".")) ||
                                 name == identifier + ".plist" || program.starts_with(appPrefix);
            if (!belongs) continue;
            found.add(job, Kind::backgroundService, false);
            // Remembered because a helper's file name need not start with the identifier, so the
            // search by name below could miss it.
            if (program.starts_with(helpers + "/")) referencedHelpers.push_back(program);
        }
    }
    // An empty identifier is a prefix of every name and would claim every helper.
    if (!identifier.empty()) {
        for (const std::string& name : sortedNames(helpers)) {
            if (name.starts_with(identifier)) found.add(PathUtilities::joined(helpers, name), Kind::helperTool, false);
        }
    }
    for (const std::string& helper : referencedHelpers) {
        // A job can name a helper that is no longer there. One already found by name, or named by
        // two jobs, is dropped by the Collector.
        if (exists(helper)) found.add(helper, Kind::helperTool, false);
    }
    for (const std::string& candidate : {identifier, app.name}) {
        if (candidate.empty()) continue;
        const std::string support = PathUtilities::joined(inLibrary("Application Support"), candidate);
        if (exists(support)) found.add(support, Kind::sharedSupport, false);
    }
    // These lie inside the bundle, not in the system Library, so this search needs no identifier.
    const std::string extensions = PathUtilities::joined(app.path, "Contents/Library/SystemExtensions");
    for (const std::string& name : sortedNames(extensions)) {
        if (name.ends_with(".systemextension")) {
            found.add(PathUtilities::joined(extensions, name), Kind::systemExtension, false);
        }
    }
    if (!identifier.empty()) {
        const std::string kernelExtensions = inLibrary("Extensions");
        for (const std::string& name : sortedNames(kernelExtensions)) {
            if (!name.ends_with(".kext")) continue;
            const std::string path = PathUtilities::joined(kernelExtensions, name);
            // A driver's file name need not contain the application's identifier, so the match
            // uses the identifier in the driver's own Info.plist; without a readable one the
            // driver is left out.
            const auto list = PropertyList::readDictionary(PathUtilities::joined(path, "Contents/Info.plist"));
            if (!list) continue;
            const auto kextIdentifier = list->text("CFBundleIdentifier");
            if (kextIdentifier && kextIdentifier->starts_with(identifier)) found.add(path, Kind::driver, false);
        }
    }
    // This pass has to come after the ones above. For com.acme.tool, "com.acme.tool.plist" matches
    // the prefix "com.acme." too, but is already taken as the application's own, while
    // "com.acme.updater.plist" goes in as shared unless it was taken above. In the other order
    // both would be shared and drop out of removableComponents.
    if (const auto vendor = vendorPrefix(identifier)) {
        const auto& [prefix, display] = *vendor;
        for (const std::string& folder : {inLibrary("LaunchDaemons"), inLibrary("LaunchAgents"), helpers}) {
            const bool isHelpers = folder == helpers;
            for (const std::string& name : sortedNames(folder)) {
                if (!name.starts_with(prefix)) continue;
                const std::string path = PathUtilities::joined(folder, name);
                if (!isHelpers) {
                    // A job whose program lies in a bundle outside the system
                    // Library belongs to that application, not to the vendor.
                    const auto program = launchdProgram(path);
                    // Jobs without a readable program are kept, and so are those whose bundle lies
                    // under the system Library. One that runs
                    // "/Applications/Other.app/Contents/MacOS/agent" is left out.
                    if (program && program->find(".app/") != std::string::npos &&
                        !program->starts_with(systemLibrary + "/")) {
                        continue;
                    }
                }
                found.add(path, isHelpers ? Kind::helperTool : Kind::backgroundService, true);
            }
        }
        // With equal names this folder was already looked for above, as the application's own.
        if (display != app.name) {
            const std::string support = PathUtilities::joined(inLibrary("Application Support"), display);
            if (exists(support)) found.add(support, Kind::sharedSupport, true);
        }
        footprint.vendor = display;
    }
    footprint.components = found.take();
    footprint.vendorUninstaller = findVendorUninstaller(app, applicationFolders);
    return footprint;
}

}  // namespace kestrune
