/*
 * Checks that the entitlement index reuses what it stored about a bundle while the files behind
 * its key stay unchanged, and reads again once they change. A fake inspector answers from tables
 * and counts calls, so a count that stays put shows that the answer came from the store. The
 * fixture lays out a host app with embedded bundles, an app without a property list, and a second
 * app claiming the same group. Tests take a snapshot first and pass it to the validation calls,
 * which learn from it which embedded bundles to check. The last test runs the real inspector on an
 * AppImage.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "Kestrune/uninstaller/AppEntitlementIndex.hpp"
#include "tests/kestrune/uninstaller/AppFixtures.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::writeBundle;
using testing::writeFile;
using Key = AppEntitlementIndex::CacheKey;

// Answers from tables and counts the calls per path.
class FakeInspector final : public CodeSignatureInspecting {
public:
    // A path that is not in the table gives nullopt, yet its call is still counted. The hook runs
    // with m_lock held, so it must not call back into this inspector: std::mutex is not recursive.
    std::optional<SigningIdentity> identity(const std::string& path) const override {
        const std::lock_guard lock(m_lock);
        ++identityCalls[path];
        if (onIdentity) onIdentity(path);
        const auto found = identities.find(path);
        return found == identities.end() ? std::nullopt : std::optional<SigningIdentity>(found->second);
    }
    SignatureStatus validate(const std::string& path) const override {
        {
            // This inner scope gives the lock up before the hook runs, so a slow onValidate, or
            // one that touches files, does not hold up other callers.
            const std::lock_guard lock(m_lock);
            ++validateCalls[path];
        }
        if (onValidate) onValidate(path);
        // The answer is the same for every path. Its group appears in no entry of `identities`, so
        // a result carrying it can only stem from validation.
        return SignatureStatus::validated("TEAM", {"group.validated"});
    }

    std::map<std::string, SigningIdentity> identities;
    std::function<void(const std::string&)> onIdentity;
    std::function<void(const std::string&)> onValidate;
    mutable std::map<std::string, int> identityCalls;
    mutable std::map<std::string, int> validateCalls;

private:
    mutable std::mutex m_lock;
};

// Sets access and modification time to a whole second and leaves size and bytes alone, which is
// enough to change a file's stamp. A link would be touched itself, not its target. A failed ASSERT
// leaves only this helper; the calling test goes on.
void touch(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(AppEntitlementIndex, KeysABundleOnItsListExecutableAndSealWhereverTheListLies) {
    TemporaryDirectory temp;
    writeBundle(temp / "A.app", {{"CFBundleIdentifier", "org.example.A"}, {"CFBundleExecutable", "A"}});
    writeFile(temp / "A.app/Contents/MacOS/A", "exe");
    writeFile(temp / "A.app/Contents/_CodeSignature/CodeResources", "seal");
    // Here the property list is binary and lies in WrappedBundle, with the executable beside it
    // instead of in a MacOS folder. No seal is written, so the third part of the key is expected
    // to be empty.
    writeBundle(temp / "W.app", {{"CFBundleIdentifier", "org.example.W"}, {"CFBundleExecutable", "W"}},
                testing::ListFormat::binary, "WrappedBundle");
    writeFile(temp / "W.app/WrappedBundle/W", "exe");
    // A list that cannot be parsed still has a stamp, but names no executable. The key therefore
    // keeps its first part only, and the bundle has no identifier.
    writeFile(temp / "Flat.bundle/Info.plist", "not a property list");
    testing::makeFolders(temp / "Empty.app");
    const auto stamp = AppEntitlementIndex::fileStamp;

    EXPECT_EQ(AppEntitlementIndex::cacheKey(temp / "A.app"),
              (Key{stamp(temp / "A.app/Contents/Info.plist"), stamp(temp / "A.app/Contents/MacOS/A"),
                   stamp(temp / "A.app/Contents/_CodeSignature/CodeResources")}));
    EXPECT_EQ(AppEntitlementIndex::cacheKey(temp / "W.app"),
              (Key{stamp(temp / "W.app/WrappedBundle/Info.plist"), stamp(temp / "W.app/WrappedBundle/W"), {}}));
    EXPECT_EQ(AppEntitlementIndex::cacheKey(temp / "Flat.bundle"), (Key{stamp(temp / "Flat.bundle/Info.plist"), {}, {}}));
    // Without any property list there is no key at all, which is different from a key with empty
    // parts.
    EXPECT_EQ(AppEntitlementIndex::cacheKey(temp / "Empty.app"), std::nullopt);
    EXPECT_EQ(AppEntitlementIndex::readBundleIdentifier(temp / "W.app"), "org.example.W");
    EXPECT_EQ(AppEntitlementIndex::readBundleIdentifier(temp / "Flat.bundle"), std::nullopt);

    const auto info = stamp(temp / "A.app/Contents/Info.plist");
    ASSERT_EQ(info.size(), 4u);
    struct stat status{};
    ASSERT_EQ(::lstat((temp / "A.app/Contents/Info.plist").c_str(), &status), 0);
    // The last of the four numbers is the modification time in whole microseconds: 1'700'000'000 s
    // and 5'000 ns give 1'700'000'000'000'005. Two writes within the same microsecond would share
    // this number.
    EXPECT_EQ(info[3], status.st_mtim.tv_sec * 1'000'000 + status.st_mtim.tv_nsec / 1000);
    // A missing file gives an empty stamp instead of an error, which is how an absent executable
    // or seal shows up in a key.
    EXPECT_TRUE(stamp(temp / "missing").empty());
}

// Members are initialised in the order of their declaration, before the constructor body runs:
// `temp` has to stay first because the paths are built from it, and `apps` has to follow the three
// paths it copies.
class EntitlementIndex : public ::testing::Test {
protected:
    // The host holds three embedded bundles that count, one with an upper-case extension and one
    // with none. Around them lie entries that must be left out: a bundle without an identifier, a
    // link, a plain file and a bundle one folder too deep.
    EntitlementIndex() {
        writeBundle(app, {{"CFBundleIdentifier", "org.example.Host"}, {"CFBundleExecutable", "Host"}});
        writeFile(app + "/Contents/MacOS/Host", "exe");
        writeBundle(app + "/Contents/PlugIns/Share.appex", {{"CFBundleIdentifier", "org.example.Host.Share"}});
        writeBundle(app + "/Contents/Library/LoginItems/Helper.APP", {{"CFBundleIdentifier", "org.example.Host.Helper"}});
        writeBundle(app + "/Contents/Library/LaunchServices/org.example.tool", {{"CFBundleIdentifier", "org.example.tool"}});
        writeBundle(app + "/Contents/PlugIns/NoId.appex", {{"CFBundleName", "NoId"}});
        writeBundle(temp / "elsewhere/Linked.appex", {{"CFBundleIdentifier", "org.example.Linked"}});
        // EXPECT and not ASSERT, since GoogleTest's fatal assertions return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(::symlink((temp / "elsewhere/Linked.appex").c_str(), (app + "/Contents/PlugIns/Linked.appex").c_str()), 0);
        writeFile(app + "/Contents/Library/LaunchServices/plain-file", "x");
        writeBundle(app + "/Contents/PlugIns/Deeper/Inner.appex", {{"CFBundleIdentifier", "org.example.Inner"}});
        writeBundle(other, {{"CFBundleName", "Other"}});
        testing::makeFolders(broken);
        auto fake = std::make_unique<FakeInspector>();
        // The raw pointer is taken before the unique_ptr is moved into the index. It stays valid
        // as long as `index` lives and is not replaced.
        inspector = fake.get();
        inspector->identities[app] = {"org.example.Host", "TEAM", {"group.shared", "group.host"}, false, true};
        // The signing name "s" differs from the identifier in the property list, so the snapshot's
        // bundleID shows which of the two was used: the list's.
        inspector->identities[app + "/Contents/PlugIns/Share.appex"] = {"s", "TEAM", {"group.shared"}, false, true};
        inspector->identities[other] = {"o", "OTHER", {"group.shared"}, false, true};
        index = std::make_unique<AppEntitlementIndex>(std::move(fake));
    }

    TemporaryDirectory temp;
    std::string app = temp / "Host.app";
    std::string other = temp / "Other.app";
    std::string broken = temp / "Broken.app";
    std::vector<InstalledApp> apps = {{app, "Host", "org.example.Host", std::nullopt},
                                      {broken, "Broken", "org.example.Broken", std::nullopt},
                                      {other, "Other", "org.example.Other", std::nullopt}};
    FakeInspector* inspector = nullptr;  // owned by the index
    std::unique_ptr<AppEntitlementIndex> index;
};

// Embedded bundles follow their host in path order, LaunchServices before LoginItems before
// PlugIns. An app without a list goes to `uninspectable`, and one such entry is enough to make the
// snapshot incomplete.
TEST_F(EntitlementIndex, SnapshotListsEachAppThenItsEmbeddedBundlesAndTheUninspectable) {
    const auto snapshot = index->snapshot(apps);
    ASSERT_TRUE(snapshot);
    std::vector<std::tuple<std::string, std::string, std::string, bool>> rows;
    for (const IndexedBundle& bundle : snapshot->bundles) {
        rows.emplace_back(bundle.path, bundle.hostAppPath, bundle.bundleID, bundle.isEmbedded);
    }
    EXPECT_EQ(rows, (std::vector<std::tuple<std::string, std::string, std::string, bool>>{
                        {app, app, "org.example.Host", false},
                        {app + "/Contents/Library/LaunchServices/org.example.tool", app, "org.example.tool", true},
                        {app + "/Contents/Library/LoginItems/Helper.APP", app, "org.example.Host.Helper", true},
                        {app + "/Contents/PlugIns/Share.appex", app, "org.example.Host.Share", true},
                        {other, other, "org.example.Other", false},  // from the InstalledApp
                    }));
    EXPECT_EQ(snapshot->uninspectable, std::vector<std::string>{broken});
    EXPECT_FALSE(snapshot->isComplete());
    // The groups of the host and of its embedded bundles are merged, sorted and freed of
    // duplicates: {shared, host} and {shared} become {host, shared}.
    EXPECT_EQ(snapshot->appGroupsOfApp(app), (std::vector<std::string>{"group.host", "group.shared"}));
    // The second argument is the app left out of the answer, so asking on behalf of either app
    // yields the other.
    EXPECT_EQ(snapshot->appsClaimingGroup("group.shared", app), std::vector<std::string>{other});
    EXPECT_EQ(snapshot->appsClaimingGroup("group.shared", other), std::vector<std::string>{app});
    EXPECT_EQ(snapshot->embeddedBundlesOfApp(app).size(), 3u);
}

TEST_F(EntitlementIndex, ReadsAgainOnlyWhatChangedAndForgetsAppsNoLongerListed) {
    ASSERT_TRUE(index->snapshot(apps));
    EXPECT_EQ(inspector->identityCalls[app], 1);
    ASSERT_TRUE(index->snapshot(apps));
    EXPECT_EQ(inspector->identityCalls[app], 1);
    EXPECT_EQ(inspector->identityCalls[app + "/Contents/PlugIns/Share.appex"], 1);
    // A nested bundle without an identifier is read at every snapshot.
    EXPECT_EQ(inspector->identityCalls[app + "/Contents/PlugIns/NoId.appex"], 2);

    // The executable's stamp is the second part of the key, so a new time on it alone forces
    // another read.
    touch(app + "/Contents/MacOS/Host", 1'700'000'000);
    ASSERT_TRUE(index->snapshot(apps));
    EXPECT_EQ(inspector->identityCalls[app], 2);

    // A snapshot drops stored entries of apps that are not in its list. The host is therefore read
    // a third time afterwards, while the other app, listed in all five snapshots, stays at one
    // read.
    ASSERT_TRUE(index->snapshot({apps[2]}));
    ASSERT_TRUE(index->snapshot(apps));
    EXPECT_EQ(inspector->identityCalls[app], 3);
    EXPECT_EQ(inspector->identityCalls[other], 1);
}

TEST_F(EntitlementIndex, ACancelledSnapshotReturnsNothingButKeepsWhatItStored) {
    std::stop_source stop;
    // The stop is requested in the middle of reading the host, the first app. The snapshot as a
    // whole is given up, but the host's identity is already stored, so the second run does not ask
    // for it again.
    inspector->onIdentity = [&](const std::string& path) {
        if (path == app) stop.request_stop();
    };
    EXPECT_EQ(index->snapshot(apps, stop.get_token()), Unexpected(Cancelled{}));
    inspector->onIdentity = nullptr;
    ASSERT_TRUE(index->snapshot(apps));
    EXPECT_EQ(inspector->identityCalls[app], 1);
    EXPECT_EQ(inspector->identityCalls[other], 1);
}

TEST_F(EntitlementIndex, ValidationsAreStoredPerKeyAndNotWhenTheBundleChangedMeanwhile) {
    const auto snapshot = index->snapshot(apps);
    ASSERT_TRUE(snapshot);
    // Taking a snapshot reads identities but validates nothing, so the store of validations is
    // still empty here.
    EXPECT_EQ(index->cachedValidation(app), std::nullopt);
    const auto statuses = index->validateAll(app, *snapshot);
    ASSERT_TRUE(statuses);
    // The host itself plus its three embedded bundles from the snapshot.
    EXPECT_EQ(statuses->size(), 4u);
    EXPECT_EQ(statuses->at(app), SignatureStatus::validated("TEAM", {"group.validated"}));
    EXPECT_EQ(index->cachedValidation(app + "/Contents/PlugIns/Share.appex"), statuses->at(app));
    ASSERT_TRUE(index->validateAll(app, *snapshot));
    EXPECT_EQ(inspector->validateCalls[app], 1);

    // The list's stamp is part of the key too. A stored answer whose key no longer matches counts
    // as absent.
    touch(app + "/Contents/Info.plist", 1'700'000'000);
    EXPECT_EQ(index->cachedValidation(app), std::nullopt);

    // Changed while it was checked: the answer stands but is not kept.
    inspector->onValidate = [&](const std::string&) { touch(app + "/Contents/MacOS/Host", 1'600'000'000); };
    EXPECT_EQ(index->validateBundle(app), SignatureStatus::validated("TEAM", {"group.validated"}));
    // The hook altered the executable between the start and the end of the check. Nullopt rules
    // out that the answer was filed under the key the bundle has now, which it would wrongly vouch
    // for.
    EXPECT_EQ(index->cachedValidation(app), std::nullopt);
    inspector->onValidate = nullptr;

    // A bundle without a key still gets an entry in the result, but as unreadable and without a
    // call to the inspector.
    EXPECT_EQ(index->validateAll(broken, *snapshot)->at(broken), SignatureStatus::unreadable(-67068));
    EXPECT_EQ(inspector->validateCalls[broken], 0);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(index->validateAll(app, *snapshot, stop.get_token()), Unexpected(Cancelled{}));
}

// The path serves as the bundle and as its own host. It counts as inspected although it has no
// signing identity, so the snapshot is complete. "Unsigned" is an answer like any other and is
// stored under the file's key.
TEST(AppEntitlementIndexAppImage, AnAppImageIsKeyedOnItsOwnFileAndHasNoEmbeddedBundles) {
    TemporaryDirectory temp;
    testing::writeAppImage(temp / "Foo.AppImage", "org.example.Foo.desktop", testing::desktopEntry("Foo"));
    AppEntitlementIndex index(std::make_unique<SecurityFrameworkInspector>());
    const auto snapshot = index.snapshot({{temp / "Foo.AppImage", "Foo", "org.example.Foo", std::nullopt}});
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->isComplete());
    ASSERT_EQ(snapshot->bundles.size(), 1u);
    EXPECT_EQ(snapshot->bundles[0], (IndexedBundle{temp / "Foo.AppImage", temp / "Foo.AppImage", "org.example.Foo",
                                                   std::nullopt, false}));
    EXPECT_TRUE(snapshot->appGroupsOfApp(temp / "Foo.AppImage").empty());
    EXPECT_EQ(index.validateAll(temp / "Foo.AppImage", *snapshot)->at(temp / "Foo.AppImage"),
              SignatureStatus::unsignedCode());
    EXPECT_EQ(index.cachedValidation(temp / "Foo.AppImage"), SignatureStatus::unsignedCode());
}

}  // namespace
}  // namespace kestrune
