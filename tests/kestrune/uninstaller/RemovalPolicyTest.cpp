/*
 * Checks the policy that decides whether a component of an app may be removed, using real files,
 * folders and links under a temporary home. PolicyFixture supplies the home, its base folders, a
 * policy and component records whose identity is read from disk. The tests go from single
 * decisions, through a whole report and the user's selection, to a last check just before removal.
 * That last check depends on order: components are recorded first, the disk is changed next, and
 * partition then has to notice the difference.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/uninstaller/RemovalPolicy.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::makeFolders;
using testing::writeFile;
using Reason = NotRemovableReason;

// The members build on each other: home needs temp, xdg needs home, and policy needs both. C++
// initialises them in declaration order, so moving one above what it uses would read an
// unconstructed member.
struct PolicyFixture {
    TemporaryDirectory temp;
    std::string home = makeFolders(temp / "home");
    StandardFolders::BaseFolders xdg{home + "/.local/share", home + "/.config", home + "/.cache",
                                     home + "/.local/state"};
    // This policy has full disk access and is not sandboxed. Tests that need other flags change a
    // copy.
    RemovalPolicy policy{ProtectedPathPolicy(UserLibrary(home, xdg)), true, false};

    // A verified component of the item at `path`, as the analysis records it.
    AppComponent component(const std::string& path, ComponentCategory category) const {
        // Ownership is left at its default, which the policy accepts as removable in the "own
        // cache" case, so a test has to set any other ownership itself.
        AppComponent result;
        result.path = path;
        result.category = category;
        result.access = AccessStatus::ok();
        // lstat does not follow links, so a symbolic link is recorded as itself and not as its
        // target. If the path does not exist, identity stays unset, and the policy answers that
        // with unidentified.
        if (const auto status = FileStat::lstat(path)) {
            result.identity = ItemIdentity{status->device, status->inode, status->isSymbolicLink(),
                                           status->isDirectory(), status->modified};
        }
        return result;
    }
};

TEST(RemovalPolicy, DecidesByTheFirstRuleThatApplies) {
    PolicyFixture f;
    const std::string cache = makeFolders(f.xdg.cacheHome + "/org.example.Foo");
    const std::string container = makeFolders(f.home + "/.var/app/org.example.Foo");
    const std::string app = makeFolders(f.home + "/Applications/Foo.app");
    const std::string link = f.xdg.dataHome + "/org.example.Foo";
    makeFolders(f.xdg.dataHome);
    // symlink does not create parent folders, so the data folder has to exist by now. The test
    // stops if the link fails, because the "a link" case would then have no identity and report
    // another reason.
    ASSERT_EQ(::symlink(cache.c_str(), link.c_str()), 0);
    const std::string systemFile = "/usr/bin/env";

    // The component is taken by value, so a change made for one row stays in that row.
    const auto with = [&](AppComponent c, auto change) {
        change(c);
        return c;
    };
    // Most rows break a single rule, and the flags are set so that no other rule gets in the way.
    // For "allowed daemon" just the path is replaced, while the identity is still that of the
    // cache folder. The decision therefore needs an identity to be present but does not compare it
    // with the disk; partition is where a mismatch counts.
    const struct {
        const char* name;
        AppComponent component;
        bool sandboxed;
        bool fullDiskAccess;
        RemovalDecision expected;
    } cases[] = {
        {"own cache", f.component(cache, ComponentCategory::caches), false, true, RemovalDecision::removable()},
        {"sandboxed app", f.component(app, ComponentCategory::application), true, true,
         RemovalDecision::notRemovable(Reason::sandboxed)},
        {"group container", f.component(cache, ComponentCategory::groupContainer), false, true,
         RemovalDecision::notRemovable(Reason::groupContainer)},
        {"uncertain and unreadable",
         with(f.component(cache, ComponentCategory::caches),
              [](AppComponent& c) {
                  // This row breaks two rules at once to fix their order: ownership is judged
                  // before access, so the answer is uncertain and not inaccessible.
                  c.ownership = Ownership::uncertain(UncertainReason::nameOnly);
                  c.access = AccessStatus::permissionDenied();
              }),
         false, true, RemovalDecision::notRemovable(Reason::uncertain)},
        {"shared", with(f.component(cache, ComponentCategory::caches), [](AppComponent& c) { c.ownership = Ownership::shared({"B"}); }),
         false, true, RemovalDecision::notRemovable(Reason::shared)},
        {"family", with(f.component(cache, ComponentCategory::caches), [](AppComponent& c) { c.ownership = Ownership::productFamily("F"); }),
         false, true, RemovalDecision::notRemovable(Reason::productFamily)},
        {"vendor", with(f.component(cache, ComponentCategory::caches), [](AppComponent& c) { c.ownership = Ownership::vendorWide("V"); }),
         false, true, RemovalDecision::notRemovable(Reason::vendorWide)},
        {"associated", with(f.component(cache, ComponentCategory::caches), [](AppComponent& c) { c.ownership = Ownership::associated(); }),
         false, true, RemovalDecision::notRemovable(Reason::associatedOnly)},
        {"unreadable", with(f.component(cache, ComponentCategory::caches), [](AppComponent& c) { c.access = AccessStatus::error("x"); }),
         false, true, RemovalDecision::notRemovable(Reason::inaccessible)},
        {"no identity", with(f.component(cache, ComponentCategory::caches), [](AppComponent& c) { c.identity.reset(); }),
         false, true, RemovalDecision::notRemovable(Reason::unidentified)},
        {"a link", f.component(link, ComponentCategory::applicationSupport), false, true,
         RemovalDecision::notRemovable(Reason::symlink)},
        {"crash reports", f.component(cache, ComponentCategory::crashReports), false, true,
         RemovalDecision::notRemovable(Reason::displayOnly)},
        {"allowed daemon", with(f.component(cache, ComponentCategory::launchService),
                                [](AppComponent& c) { c.path = "/Library/LaunchDaemons/org.example.Foo.plist"; }),
         false, true, RemovalDecision::adminRemovable()},
        {"daemon elsewhere", f.component(cache, ComponentCategory::launchService), false, true,
         RemovalDecision::notRemovable(Reason::protectedLocation)},
        {"the application", f.component(app, ComponentCategory::application), false, false,
         RemovalDecision::removable()},
        {"container without full disk access", f.component(container, ComponentCategory::container), false, false,
         RemovalDecision::notRemovable(Reason::needsFullDiskAccess)},
        {"container with it", f.component(container, ComponentCategory::container), false, true,
         RemovalDecision::removable()},
        {"a system file", f.component(systemFile, ComponentCategory::applicationSupport), false, true,
         RemovalDecision::notRemovable(Reason::protectedLocation)},
        {"the cache home itself", f.component(makeFolders(f.xdg.cacheHome), ComponentCategory::caches), false, true,
         RemovalDecision::notRemovable(Reason::protectedLocation)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row keeps the flags of one case out of the next.
        RemovalPolicy policy = f.policy;
        policy.isSandboxed = c.sandboxed;
        policy.hasFullDiskAccess = c.fullDiskAccess;
        EXPECT_EQ(policy.decision(c.component), c.expected);
    }
}

TEST(RemovalPolicy, NarrowsSelectionsAndAppliesDecisionsInOrder) {
    PolicyFixture f;
    AppFootprintReport report;
    report.inventoryComplete = true;
    const std::string app = makeFolders(f.home + "/Applications/Foo.app");
    const std::string cache = makeFolders(f.xdg.cacheHome + "/org.example.Foo");
    const std::string agent = writeFile(f.xdg.configHome + "/autostart/org.example.Foo.desktop", "");
    const std::string config = writeFile(f.xdg.configHome + "/org.example.Foo", "");
    // Crash reports are for display, so this folder is refused although it lies in the user's own
    // home and is readable.
    const std::string crashes = makeFolders(f.home + "/Library/Logs/DiagnosticReports");
    const std::string shared = makeFolders(f.xdg.cacheHome + "/org.example.Shared");
    report.components = {f.component(app, ComponentCategory::application),
                         f.component(cache, ComponentCategory::caches),
                         f.component(agent, ComponentCategory::launchAgent),
                         f.component(config, ComponentCategory::preferences),
                         f.component(crashes, ComponentCategory::crashReports),
                         f.component(shared, ComponentCategory::caches)};
    // This relies on the shared cache being the last component in the list above; a component
    // added after it would receive the ownership instead.
    report.components.back().ownership = Ownership::shared({"Bar"});
    report.inaccessible = {{"/x", AccessStatus::permissionDenied(), InaccessibleLocation::Relevance::optional, false}};

    const AppFootprintReport applied = f.policy.apply(report);
    std::vector<RemovalDecision> decisions;
    // The decisions are collected in report order, so the comparison also shows that apply keeps
    // the order of the components.
    for (const AppComponent& component : applied.components) decisions.push_back(component.removal);
    EXPECT_EQ(decisions, (std::vector<RemovalDecision>{
                             RemovalDecision::removable(), RemovalDecision::removable(), RemovalDecision::removable(),
                             RemovalDecision::removable(), RemovalDecision::notRemovable(Reason::displayOnly),
                             RemovalDecision::notRemovable(Reason::shared)}));
    // Locations that could not be read pass through apply unchanged.
    EXPECT_EQ(applied.inaccessible, report.inaccessible);

    using Paths = std::unordered_set<std::string>;
    // The selection is empty, yet the cache and the launch agent come back: with true as the last
    // argument, filterSelection adds them itself. The application and the preferences are
    // removable too but are not added, and the shared cache is left out because its decision is
    // not removable.
    EXPECT_EQ(f.policy.filterSelection({}, report, true), (Paths{cache, agent}));
    // With false nothing is added and the selection is just narrowed. Of five paths one survives:
    // the shared cache and the crash reports are not removable, "/elsewhere" is not in the report,
    // and the application is dropped although its own decision is removable.
    EXPECT_EQ(f.policy.filterSelection({app, config, shared, crashes, "/elsewhere"}, report, false), (Paths{config}));
}

TEST(RemovalPolicy, PartitionRefusesWhatChangedIdentityOrDecision) {
    PolicyFixture f;
    const std::string kept = writeFile(f.xdg.cacheHome + "/org.a.Kept", "one");
    const std::string deleted = writeFile(f.xdg.cacheHome + "/org.a.Deleted", "x");
    const std::string replaced = writeFile(f.xdg.cacheHome + "/org.a.Replaced", "x");
    const std::string linked = makeFolders(f.xdg.cacheHome + "/org.a.Linked");
    const std::string container = makeFolders(f.home + "/.var/app/org.a.Box");
    // The identities are taken here, before the changes below. Recording them later would describe
    // the changed items, and partition would find nothing to refuse.
    const std::vector<AppComponent> components{
        f.component(kept, ComponentCategory::caches), f.component(deleted, ComponentCategory::caches),
        f.component(replaced, ComponentCategory::caches), f.component(linked, ComponentCategory::caches),
        f.component(container, ComponentCategory::container)};
    // New content in the same file must not lead to a refusal, so a newer modification time alone
    // does not make it another item.
    writeFile(kept, "changed in place");
    ::unlink(deleted.c_str());
    // The second file is created while the first still exists, so the two must have different
    // inodes. Deleting and recreating the file could reuse the inode number and hide the
    // replacement. The rename then puts the new inode under the old path.
    const std::string other = writeFile(f.temp / "other", "y");
    ::rename(other.c_str(), replaced.c_str());
    ::rmdir(linked.c_str());
    // The folder had to be removed first to free its name. The link leads to a real directory, so
    // a check that followed links would still see a directory at this path.
    ASSERT_EQ(::symlink(f.home.c_str(), linked.c_str()), 0);

    // The container is untouched on disk. It is refused because its decision is now
    // needsFullDiskAccess, which differs from the removable decision passed to partition.
    RemovalPolicy withoutAccess = f.policy;
    withoutAccess.hasFullDiskAccess = false;
    const auto [allowed, refused] = withoutAccess.partition(components, RemovalDecision::removable());
    ASSERT_EQ(allowed.size(), 1u);
    EXPECT_EQ(allowed[0].path, kept);
    std::vector<std::string> refusedPaths;
    for (const AppComponent& component : refused) refusedPaths.push_back(component.path);
    // Refused components keep the order in which they were passed in.
    EXPECT_EQ(refusedPaths, (std::vector<std::string>{deleted, replaced, linked, container}));

    // Empty input gives two empty lists.
    const auto [none, nothing] = f.policy.partition({}, RemovalDecision::removable());
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace kestrune
