/*
 * Runs the manager against a real database and real folders in a temporary directory. Authorizing
 * a folder opens access when the security scope is on, then saves a bookmark row; a later manager
 * on the same store calls restore to resolve those rows and renew the ones whose folder moved or
 * was replaced. The tests compare three views that can differ: the folders listed, the paths held
 * open and the rows stored.
 */
#include "Kestrune/storage/FolderAuthorizationManager.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "Kestrune/storage/StorageStore.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;

// Each initializer uses the member before it, so the order matters. Destruction runs in reverse:
// the store goes before the folder that holds its database.
struct Fixture {
    TemporaryDirectory folder;
    std::string databasePath = folder / "Storage.sqlite";
    std::unique_ptr<StorageStore> store = std::move(*StorageStore::open(databasePath));

    // Keeps the store's own row order, which shows which row was saved last. A failed read gives
    // an empty list, just as an empty table does.
    std::vector<std::string> storedPaths() const {
        std::vector<std::string> paths;
        for (const BookmarkEntry& entry : store->bookmarks().value_or(std::vector<BookmarkEntry>{})) {
            paths.push_back(entry.path);
        }
        return paths;
    }
};

TEST(FolderAuthorizationManager, AuthorizingTwiceOpensAccessOnceAndRenewsTheRow) {
    Fixture f;
    const std::string projects = testing::makeFolders(f.folder / "Projects");
    const std::string music = testing::makeFolders(f.folder / "Music");
    FolderAuthorizationManager manager(*f.store, true);

    // The trailing slash is dropped before the path is recorded, so this call and the later one
    // without it mean the same folder.
    auto first = manager.authorize(projects + "/");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, (AuthorizedFolder{projects, false, true}));
    EXPECT_EQ(first->name(), "Projects");
    ASSERT_TRUE(manager.authorize(music).has_value());
    ASSERT_TRUE(manager.authorize(projects).has_value());

    EXPECT_EQ(manager.accessingPaths(), (std::vector<std::string>{music, projects}));
    EXPECT_EQ(manager.authorizedFolders(),
              (std::vector<AuthorizedFolder>{{music, false, true}, {projects, false, true}}));
    // Projects was saved first, but authorizing it again moved its row behind Music.
    EXPECT_EQ(f.storedPaths(), (std::vector<std::string>{music, projects}));
}

TEST(FolderAuthorizationManager, WithoutSecurityScopeEveryPathIsAccessible) {
    Fixture f;
    const std::string projects = testing::makeFolders(f.folder / "Projects");
    FolderAuthorizationManager manager(*f.store, false);
    EXPECT_TRUE(manager.canAccess("/etc/anything"));
    ASSERT_TRUE(manager.authorize(projects).has_value());
    // Without the scope there is nothing to open: authorizing saves and lists the folder but holds
    // no access.
    EXPECT_TRUE(manager.accessingPaths().empty());
    EXPECT_EQ(manager.authorizedFolders().size(), 1u);

    FolderAuthorizationManager scoped(*f.store, true);
    // A new manager knows nothing of the stored rows until restore, so the one saved above gives
    // no access yet.
    EXPECT_FALSE(scoped.canAccess(projects));
    scoped.restore();
    EXPECT_TRUE(scoped.canAccess(projects + "/deep/file.txt"));
    EXPECT_FALSE(scoped.canAccess("/etc/anything"));
}

TEST(FolderAuthorizationManager, RestoreFollowsARenamedFolder) {
    Fixture f;
    const std::string before = testing::makeFolders(f.folder / "Projects");
    ASSERT_TRUE(FolderAuthorizationManager(*f.store, false).authorize(before).has_value());
    const std::string after = f.folder / "Work";
    // Renaming keeps the folder's inode, so the saved bookmark can still lead to it under the new
    // name.
    ASSERT_EQ(std::rename(before.c_str(), after.c_str()), 0);

    FolderAuthorizationManager manager(*f.store, false);
    EXPECT_EQ(manager.restore(), (std::vector<AuthorizedFolder>{{after, false, true}}));
    EXPECT_EQ(f.storedPaths(), (std::vector<std::string>{after}));

    // The renewed bookmark resolves without further change at the next start.
    FolderAuthorizationManager next(*f.store, false);
    EXPECT_EQ(next.restore(), (std::vector<AuthorizedFolder>{{after, false, true}}));
}

TEST(FolderAuthorizationManager, StaleBookmarkAtTheSamePathIsRenewedAndMovesLast) {
    Fixture f;
    const std::string replaced = testing::makeFolders(f.folder / "Replaced");
    const std::string kept = testing::makeFolders(f.folder / "Kept");
    {
        FolderAuthorizationManager manager(*f.store, false);
        ASSERT_TRUE(manager.authorize(replaced).has_value());
        ASSERT_TRUE(manager.authorize(kept).has_value());
    }
    // Replaced was authorized first, so its row is at the front. Its data is copied now because
    // restore rewrites the row.
    const auto oldData = f.store->bookmarks()->front().data;
    // Another folder takes the path: made while the old one still exists, so
    // it cannot reuse the old inode.
    const std::string successor = testing::makeFolders(f.folder / "successor");
    testing::removeTree(replaced);
    ASSERT_EQ(std::rename(successor.c_str(), replaced.c_str()), 0);

    FolderAuthorizationManager manager(*f.store, false);
    EXPECT_EQ(manager.restore(),
              (std::vector<AuthorizedFolder>{{kept, false, true}, {replaced, false, true}}));
    EXPECT_EQ(f.storedPaths(), (std::vector<std::string>{kept, replaced}));
    // The renewed row is now at the back. Different data shows that a new bookmark was made for
    // the successor, not that the old one was saved again.
    EXPECT_NE(f.store->bookmarks()->back().data, oldData);
}

TEST(FolderAuthorizationManager, UnresolvableBookmarkIsStaleAndKeepsItsRow) {
    Fixture f;
    const std::string gone = testing::makeFolders(f.folder / "Gone");
    ASSERT_TRUE(FolderAuthorizationManager(*f.store, true).authorize(gone).has_value());
    testing::removeTree(gone);

    FolderAuthorizationManager manager(*f.store, true);
    EXPECT_EQ(manager.restore(), (std::vector<AuthorizedFolder>{{gone, true, false}}));
    EXPECT_TRUE(manager.accessingPaths().empty());
    EXPECT_EQ(f.storedPaths(), (std::vector<std::string>{gone}));
    // A stale record still answers for paths inside it.
    EXPECT_TRUE(manager.canAccess(gone + "/x"));
}

TEST(FolderAuthorizationManager, DataThatIsNoBookmarkNeverResolves) {
    Fixture f;
    const std::string projects = testing::makeFolders(f.folder / "Projects");
    // Foreign or damaged rows, even for a folder that exists.
    ASSERT_TRUE(f.store->saveBookmark(projects, {'S', 'W', 'B', 'M', 9, 0}).has_value());
    ASSERT_TRUE(f.store->saveBookmark("/elsewhere", {}).has_value());
    FolderAuthorizationManager manager(*f.store, false);
    // Projects exists on disk, yet its path alone does not resolve the row. Both rows are listed
    // as stale and keep their places, unlike the row of a replaced folder, which restore renews.
    // The list is in display order, the rows in saved order.
    EXPECT_EQ(manager.restore(),
              (std::vector<AuthorizedFolder>{{"/elsewhere", true, false}, {projects, true, false}}));
    EXPECT_EQ(f.storedPaths(), (std::vector<std::string>{projects, "/elsewhere"}));
}

TEST(FolderAuthorizationManager, FailuresOfAuthorizeAreReported) {
    Fixture f;
    FolderAuthorizationManager manager(*f.store, true);
    auto missing = manager.authorize(f.folder / "missing");
    ASSERT_FALSE(missing.has_value());
    ASSERT_TRUE(std::holds_alternative<PlatformError>(missing.error()));
    EXPECT_TRUE(std::get<PlatformError>(missing.error()).isPosix(ENOENT));

    {
        // A second connection adds a trigger to the same database file. The schema lives there, so
        // the trigger also stops the insert made through the manager's store, and its ABORT text
        // comes back as the error message.
        auto database = SQLiteDatabase::open(f.databasePath);
        ASSERT_TRUE(database.has_value());
        ASSERT_TRUE(database
                        ->execute("CREATE TRIGGER refuse BEFORE INSERT ON bookmarks "
                                  "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                        .has_value());
    }
    const std::string projects = testing::makeFolders(f.folder / "Projects");
    auto refused = manager.authorize(projects);
    ASSERT_FALSE(refused.has_value());
    ASSERT_TRUE(std::holds_alternative<SQLiteError>(refused.error()));
    EXPECT_EQ(std::get<SQLiteError>(refused.error()).message, "refused");
    // A folder is remembered only once its bookmark is stored, so the refused one is not listed.
    EXPECT_TRUE(manager.authorizedFolders().empty());
    // Access is opened before the bookmark is made and stays open after either failure.
    EXPECT_EQ(manager.accessingPaths(), (std::vector<std::string>{projects, f.folder / "missing"}));
}

TEST(FolderAuthorizationManager, RemoveForgetsTheFolderAndItsAccess) {
    Fixture f;
    const std::string projects = testing::makeFolders(f.folder / "Projects");
    FolderAuthorizationManager manager(*f.store, true);
    ASSERT_TRUE(manager.authorize(projects).has_value());
    manager.remove(f.folder / "never-remembered");
    EXPECT_EQ(manager.authorizedFolders().size(), 1u);
    // The slash is dropped here as in authorize, so the path still matches the record.
    manager.remove(projects + "/");
    EXPECT_TRUE(manager.authorizedFolders().empty());
    EXPECT_TRUE(manager.accessingPaths().empty());
    EXPECT_TRUE(f.storedPaths().empty());
}

TEST(FolderAuthorizationManager, FolderContainingPicksTheDeepestWholeComponentMatch) {
    Fixture f;
    const std::string a = testing::makeFolders(f.folder / "a");
    const std::string ab = testing::makeFolders(f.folder / "a/b");
    FolderAuthorizationManager manager(*f.store, true);
    ASSERT_TRUE(manager.authorize(a).has_value());
    ASSERT_TRUE(manager.authorize(ab).has_value());

    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> expected;
    };
    // Matching goes by whole path components: a/bc starts with the text a/b but is not inside it,
    // so the answer falls back to a, and ax has no match at all.
    const Case cases[] = {
        {"inside the deeper folder", ab + "/c", ab},
        {"shared prefix is not inside", a + "/bc", a},
        {"the folder itself", a, a},
        {"outside both", f.folder / "other", std::nullopt},
        {"sibling with the same prefix", a + "x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = manager.folderContaining(c.path);
        EXPECT_EQ(found ? std::optional<std::string>(found->path) : std::nullopt, c.expected);
    }

    // Added only after the table: the root contains every absolute path, so the two cases that
    // expect no match would then find it.
    ASSERT_TRUE(manager.authorize("/").has_value());
    EXPECT_EQ(manager.folderContaining("/usr/lib")->path, "/");
    EXPECT_EQ(manager.folderContaining(ab + "/c")->path, ab);
}

TEST(FolderAuthorizationManager, ListIsInTheFileManagersOrder) {
    Fixture f;
    FolderAuthorizationManager manager(*f.store, false);
    // Authorized out of order, so insertion order cannot pass. Byte order would put Folder 2
    // first, since 'F' sorts before 'f'; the expected list ignores case and compares 2 with 10 as
    // numbers.
    for (const char* name : {"folder 10", "Folder 2", "folder 1"}) {
        ASSERT_TRUE(manager.authorize(testing::makeFolders(f.folder / name)).has_value());
    }
    std::vector<std::string> names;
    for (const AuthorizedFolder& folder : manager.authorizedFolders()) names.push_back(folder.name());
    EXPECT_EQ(names, (std::vector<std::string>{"folder 1", "Folder 2", "folder 10"}));
}

}  // namespace
}  // namespace kestrune
