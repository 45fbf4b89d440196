/*
 * Collects the bundle identifiers and signature identities of applications and the bundles nested
 * in them, and validates their signatures on request. Both results share one cache, looked up by
 * path. An entry is used only while its key, made of file stamps, equals one taken afresh, so a
 * change to a stamped file causes a new reading. snapshot fills the cache and prunes it at the
 * end; validateAll takes the nested bundles from such a snapshot. m_lock guards the cache, and the
 * inspector is called without holding it.
 */
#include "Kestrune/uninstaller/AppEntitlementIndex.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/DirectoryReader.hpp"
#include "Kestrune/uninstaller/AppImage.hpp"
#include "Kestrune/uninstaller/PropertyList.hpp"

namespace kestrune {
namespace {

// An AppImage is one file that carries its own facts.
bool isAppImageFile(const std::string& path) {
    // lstat does not follow links, so a symbolic link to an AppImage is not taken for one. The
    // name is tested first, which spares other paths the system call.
    struct stat status{};
    return AppImage::hasAppImageName(PathUtilities::lastPathComponent(path)) && ::lstat(path.c_str(), &status) == 0 &&
           S_ISREG(status.st_mode);
}

// Changes only ASCII letters, independent of the locale; the bytes of other UTF-8 characters pass
// through unchanged.
std::string lowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Where a bundle's Info.plist may lie, with what goes before its executable's name.
struct ListPlace {
    const char* folder;  // inside the bundle; empty: the bundle itself
    const char* executableFolder;
};
// Tried in this order, and cacheKey settles on the first place that has an Info.plist. For the
// first one, an executable named Foo is looked up as Contents/MacOS/Foo.
constexpr ListPlace listPlaces[] = {{"Contents", "MacOS/"}, {"WrappedBundle", ""}, {"", ""}};

}  // namespace

// The index owns the inspector, which must not be null: it is dereferenced without a check.
AppEntitlementIndex::AppEntitlementIndex(std::unique_ptr<CodeSignatureInspecting> inspector)
    : m_inspector(std::move(inspector)) {}

// Gives a default stamp when the path cannot be examined, which callers detect with empty(). The
// time is in whole microseconds: 2 s and 3,500 ns become 2,000,003. A link is stamped itself, not
// its target.
AppEntitlementIndex::FileStamp AppEntitlementIndex::fileStamp(const std::string& path) {
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) return {};
    const std::int64_t microseconds =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000 + status.st_mtim.tv_nsec / 1000;
    return {static_cast<std::int64_t>(status.st_dev), static_cast<std::int64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size), microseconds};
}

// Gives none when there is nothing to stamp: no Info.plist in any of the places, or a file that
// vanished meanwhile. Callers treat such a bundle as one that cannot be inspected.
std::optional<AppEntitlementIndex::CacheKey> AppEntitlementIndex::cacheKey(const std::string& bundlePath) {
    if (isAppImageFile(bundlePath)) {
        FileStamp stamp = fileStamp(bundlePath);
        if (stamp.empty()) return std::nullopt;
        // The single file stands for the whole application, so the other two stamps stay empty.
        return CacheKey{std::move(stamp), {}, {}};
    }
    for (const ListPlace& place : listPlaces) {
        const std::string folder = *place.folder ? PathUtilities::joined(bundlePath, place.folder) : bundlePath;
        const std::string listPath = PathUtilities::joined(folder, "Info.plist");
        struct stat status{};
        if (::lstat(listPath.c_str(), &status) != 0) continue;
        CacheKey key;
        key.infoPlist = fileStamp(listPath);
        if (key.infoPlist.empty()) return std::nullopt;  // gone between the two looks
        // An unreadable list or a missing executable name leaves the executable's stamp empty, but
        // the key is still returned.
        if (const auto list = PropertyList::readDictionary(listPath)) {
            if (const auto executable = list->text("CFBundleExecutable"); executable && !executable->empty()) {
                key.executable = fileStamp(PathUtilities::joined(folder, place.executableFolder + *executable));
            }
        }
        // Without this file the stamp is empty, so a signature added later changes the key.
        key.codeResources = fileStamp(PathUtilities::joined(folder, "_CodeSignature/CodeResources"));
        return key;
    }
    return std::nullopt;
}

// Unlike cacheKey, this moves on to the next place when a list exists but is unreadable or names
// no identifier.
std::optional<std::string> AppEntitlementIndex::readBundleIdentifier(const std::string& bundlePath) {
    if (isAppImageFile(bundlePath)) {
        const auto facts = AppImage::readFacts(bundlePath);
        return facts ? facts->identifier : std::nullopt;
    }
    for (const char* relative : {"Contents/Info.plist", "WrappedBundle/Info.plist", "Info.plist"}) {
        const auto list = PropertyList::readDictionary(PathUtilities::joined(bundlePath, relative));
        if (!list) continue;
        if (auto identifier = list->text("CFBundleIdentifier"); identifier && !identifier->empty()) return identifier;
    }
    return std::nullopt;
}

// Looks only at the direct children of three fixed folders, not deeper. A folder that cannot be
// listed adds nothing.
std::vector<std::string> AppEntitlementIndex::nestedBundles(const std::string& appPath) {
    struct Place {
        const char* folder;
        const char* extension;  // lower-cased; null: any folder
    };
    constexpr Place places[] = {{"Contents/PlugIns", "appex"},
                                {"Contents/Library/LoginItems", "app"},
                                {"Contents/Library/LaunchServices", nullptr}};
    std::vector<std::string> paths;
    for (const Place& place : places) {
        const std::string folder = PathUtilities::joined(appPath, place.folder);
        const auto listing = readDirectory(folder);
        if (!listing) continue;
        for (const RawDirectoryEntry& entry : *listing) {
            if (!entry.stat.isDirectory()) continue;
            const std::size_t dot = entry.name.rfind('.');
            // A name without a dot has an empty extension, and "Share.APPEX" yields "appex".
            const std::string extension = dot == std::string::npos ? "" : lowercased(entry.name.substr(dot + 1));
            if (place.extension && extension != place.extension) continue;
            paths.push_back(PathUtilities::joined(folder, std::string(entry.nameOnDisk())));
        }
    }
    // Makes the result independent of the order in which the directory lists its entries.
    std::sort(paths.begin(), paths.end());
    return paths;
}

AppEntitlementIndex::Cache AppEntitlementIndex::pruneCache(Cache cache, const std::unordered_set<std::string>& keep) {
    std::erase_if(cache, [&](const auto& item) { return !keep.contains(item.first); });
    return cache;
}

AppEntitlementIndex::Entry AppEntitlementIndex::currentEntry(const std::string& path, const CacheKey& key) {
    std::optional<Entry> existing;
    {
        const std::lock_guard lock(m_lock);
        // An entry stored under another key is ignored here and overwritten below. The match is
        // copied, so it can be used after the lock is released.
        if (auto found = m_cache.find(path); found != m_cache.end() && found->second.key == key) existing = found->second;
    }
    // validateBundle creates entries that have an identifier but no identity yet. The flag tells
    // these from bundles whose identity was already asked for.
    if (existing && existing->identityRead) return *existing;
    // Read outside the lock. A new entry drops a validation stored for an
    // older key; one a validation started for this key keeps it and gains
    // the identity it lacked.
    Entry entry = existing ? *existing : Entry{key, std::nullopt, false, readBundleIdentifier(path), std::nullopt};
    entry.identity = m_inspector->identity(path);
    entry.identityRead = true;
    const std::lock_guard lock(m_lock);
    m_cache[path] = entry;
    return entry;
}

// Cancellation is checked between applications. A cancelled run returns no partial snapshot and
// skips the pruning, but the entries it has read stay cached for the next run.
Expected<EntitlementSnapshot, Cancelled> AppEntitlementIndex::snapshot(const std::vector<InstalledApp>& apps,
                                                                       const std::stop_token& stop) {
    EntitlementSnapshot snapshot;
    for (const InstalledApp& app : apps) {
        if (stop.stop_requested()) return Unexpected(Cancelled{});
        const auto key = cacheKey(app.path);
        if (!key) {
            snapshot.uninspectable.push_back(app.path);
            continue;
        }
        const Entry entry = currentEntry(app.path, *key);
        // An application without a readable identifier falls back to the one from the installed
        // list. Nested bundles have no such fallback and are left out below.
        snapshot.bundles.push_back({app.path, app.path, entry.bundleID.value_or(app.bundleID), entry.identity, false});
        for (const std::string& nested : nestedBundles(app.path)) {
            const auto nestedKey = cacheKey(nested);
            if (!nestedKey) continue;
            const Entry nestedEntry = currentEntry(nested, *nestedKey);
            if (!nestedEntry.bundleID) continue;  // its entry stays until the pruning
            snapshot.bundles.push_back({nested, app.path, *nestedEntry.bundleID, nestedEntry.identity, true});
        }
    }
    std::unordered_set<std::string> indexed;
    for (const IndexedBundle& bundle : snapshot.bundles) indexed.insert(bundle.path);
    const std::lock_guard lock(m_lock);
    // Keeps only the bundles of this snapshot, so a call with fewer applications also forgets the
    // validations stored for the others.
    m_cache = pruneCache(std::move(m_cache), indexed);
    return snapshot;
}

// None can mean no entry, a changed bundle, or an entry not validated yet. The key is made before
// locking, which keeps the file reads outside the lock.
std::optional<SignatureStatus> AppEntitlementIndex::cachedValidation(const std::string& bundlePath) const {
    const auto key = cacheKey(bundlePath);
    if (!key) return std::nullopt;
    const std::lock_guard lock(m_lock);
    const auto found = m_cache.find(bundlePath);
    if (found == m_cache.end() || found->second.key != *key) return std::nullopt;
    return found->second.validation;
}

SignatureStatus AppEntitlementIndex::validateBundle(const std::string& bundlePath) {
    if (auto cached = cachedValidation(bundlePath)) return *cached;
    // Taken before the validation and compared again after it. If a stamped file changed
    // meanwhile, the status is returned but not stored, as it may describe the earlier content.
    const auto key = cacheKey(bundlePath);
    if (!key) return SignatureStatus::unreadable(SignatureStatus::codeObjectNotFound);
    const SignatureStatus status = m_inspector->validate(bundlePath);
    // Under the lock, so the comparison of the keys and the store cannot be
    // interleaved with another writer.
    const std::lock_guard lock(m_lock);
    auto found = m_cache.find(bundlePath);
    Entry entry = found != m_cache.end() ? found->second
                                         : Entry{*key, std::nullopt, false, readBundleIdentifier(bundlePath), std::nullopt};
    if (cacheKey(bundlePath) == key) {
        entry.key = *key;
        entry.validation = status;
        m_cache[bundlePath] = std::move(entry);
    }
    return status;
}

// Validates the application first and then its nested bundles from the snapshot. A stop takes
// effect between bundles, not during one, and discards the map; statuses already cached shorten a
// later call.
Expected<std::map<std::string, SignatureStatus>, Cancelled> AppEntitlementIndex::validateAll(
    const std::string& appPath, const EntitlementSnapshot& snapshot, const std::stop_token& stop) {
    if (stop.stop_requested()) return Unexpected(Cancelled{});
    std::map<std::string, SignatureStatus> statuses;
    statuses[appPath] = validateBundle(appPath);
    for (const IndexedBundle& bundle : snapshot.embeddedBundlesOfApp(appPath)) {
        if (stop.stop_requested()) return Unexpected(Cancelled{});
        statuses[bundle.path] = validateBundle(bundle.path);
    }
    return statuses;
}

}  // namespace kestrune
