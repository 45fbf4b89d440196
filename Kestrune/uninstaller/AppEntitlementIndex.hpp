#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Kestrune/foundation/Cancellation.hpp"
#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/uninstaller/CodeSignatureInspecting.hpp"
#include "Kestrune/uninstaller/EntitlementSnapshot.hpp"
#include "Kestrune/uninstaller/InstalledApp.hpp"

namespace kestrune {

// What the installed applications and the bundles inside them are (bundle
// identifier, signing identity) and, on request, whether their signatures
// hold. Keeps what it learnt per bundle path for as long as the bundle's
// Info.plist, main executable and resource seal are unchanged on disk (an
// AppImage is keyed on its own file). One instance per owner, shared by
// several background tasks: one mutex guards the cache, and no file or
// inspector call runs under it but the re-check before a validation is stored.
class AppEntitlementIndex final {
public:
    // A file's stamp: empty when its status cannot be read, else its device,
    // inode, size and modification time in whole microseconds since 1970.
    using FileStamp = std::vector<std::int64_t>;

    struct CacheKey {
        FileStamp infoPlist;
        FileStamp executable;
        FileStamp codeResources;
        friend bool operator==(const CacheKey&, const CacheKey&) = default;
    };

    struct Entry {
        CacheKey key;
        std::optional<SigningIdentity> identity;
        bool identityRead = false;  // an entry a validation started has no identity read yet
        std::optional<std::string> bundleID;
        std::optional<SignatureStatus> validation;
    };

    explicit AppEntitlementIndex(std::unique_ptr<CodeSignatureInspecting> inspector);

    // The applications (their `path` and `bundleID`) and their embedded
    // bundles; brings the cache up to date and keeps only these bundles in
    // it. A stop between applications gives Cancelled: the cache keeps what
    // was stored so far and is not pruned.
    [[nodiscard]] Expected<EntitlementSnapshot, Cancelled> snapshot(const std::vector<InstalledApp>& apps,
                                                                    const std::stop_token& stop = {});
    // The stored status of a bundle whose files are unchanged since; never
    // validates and never changes the cache.
    [[nodiscard]] std::optional<SignatureStatus> cachedValidation(const std::string& bundlePath) const;
    // The status of the application and of each of its embedded bundles in
    // `snapshot`, from the cache or validated now. A stop before a bundle
    // gives Cancelled; statuses already stored stay.
    [[nodiscard]] Expected<std::map<std::string, SignatureStatus>, Cancelled> validateAll(
        const std::string& appPath, const EntitlementSnapshot& snapshot, const std::stop_token& stop = {});
    // One bundle's status, from the cache or the inspector, stored when the
    // bundle did not change while it was validated.
    [[nodiscard]] SignatureStatus validateBundle(const std::string& bundlePath);

    [[nodiscard]] static std::optional<CacheKey> cacheKey(const std::string& bundlePath);
    [[nodiscard]] static FileStamp fileStamp(const std::string& path);
    [[nodiscard]] static std::optional<std::string> readBundleIdentifier(const std::string& bundlePath);
    // Bundles one level inside the application's PlugIns (".appex"),
    // Library/LoginItems (".app") and Library/LaunchServices (any folder);
    // folders only, never through links; ascending.
    [[nodiscard]] static std::vector<std::string> nestedBundles(const std::string& appPath);

private:
    using Cache = std::unordered_map<std::string, Entry>;

    // The identity and identifier for `path` under `key`, from the cache or read now and stored.
    Entry currentEntry(const std::string& path, const CacheKey& key);
    [[nodiscard]] static Cache pruneCache(Cache cache, const std::unordered_set<std::string>& keep);

    std::unique_ptr<CodeSignatureInspecting> m_inspector;
    mutable std::mutex m_lock;
    Cache m_cache;  // guarded by m_lock
};

}  // namespace kestrune
