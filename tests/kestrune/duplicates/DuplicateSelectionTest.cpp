/*
 * Checks which copies of a duplicate group are kept, which are picked for removal, and which
 * selections are refused. Keepers are worked out from one group's files; the automatic selection
 * then runs over whole groups and leaves out protected, non-personal, trashed and read-only
 * copies. Validation takes a finished set of paths and reports what is wrong with it, so the trash
 * test also passes the automatic result back through it. Groups are built by hand with small
 * numbers as times, and no file is created on disk.
 */
#include "Kestrune/duplicates/DuplicateSelection.hpp"

#include <gtest/gtest.h>

#include "Kestrune/foundation/UserLibrary.hpp"

namespace kestrune {
namespace {

using Strategy = DuplicateSelectionStrategy;
using Kind = DuplicateSelectionViolation::Kind;
using Paths = std::set<std::string>;

// A creation time of 0 counts as unknown: in the second keeper case /b has 0 and is still judged
// by its modification time 95, or it would beat /a's 90.
DuplicateCandidate copy(std::string path, double modified, double created = 0) {
    DuplicateCandidate file;
    file.path = std::move(path);
    file.size = 10;
    file.modified = modified;
    file.created = created;
    return file;
}

DuplicateGroup group(std::string hash, std::vector<DuplicateCandidate> files) {
    return {std::move(hash), 10, std::move(files), {}};
}

struct KeeperCase {
    const char* name;
    std::vector<DuplicateCandidate> files;
    Strategy strategy;
    std::vector<std::string> preferred;
    Paths expected;
};

TEST(DuplicateSelection, KeepersFollowTheStrategyWithPathsBreakingTies) {
    // The oldest strategy takes the earlier of modification and creation: with 100/200 against
    // 150/120, /a counts as 100 and /b as 120, so /a stays. The newest must not do so, as /a with
    // 300/10 would then count as 10 and lose to /b's 200. Preferred folders match on whole path
    // components, with or without a closing slash.
    const KeeperCase cases[] = {
        {"oldest, equal times: smaller path", {copy("/b", 100), copy("/a", 100)}, Strategy::keepOldest, {}, {"/a"}},
        {"oldest by creation time before modification",
         {copy("/a", 100, 90), copy("/b", 95, 0)}, Strategy::keepOldest, {}, {"/a"}},
        {"created after modified counts the modification",
         {copy("/a", 100, 200), copy("/b", 150, 120)}, Strategy::keepOldest, {}, {"/a"}},
        {"newest by modification alone", {copy("/a", 300, 10), copy("/b", 200, 250)}, Strategy::keepNewest, {}, {"/a"}},
        {"newest, equal times: smaller path", {copy("/b", 300), copy("/a", 300)}, Strategy::keepNewest, {}, {"/a"}},
        {"every copy in any preferred folder",
         {copy("/p/a", 1), copy("/q/b", 2), copy("/o/c", 0)}, Strategy::keepInPreferredFolders, {"/p", "/q/"},
         {"/p/a", "/q/b"}},
        {"no copy in a preferred folder: the oldest",
         {copy("/x/a", 5), copy("/y/b", 3)}, Strategy::keepInPreferredFolders, {"/p"}, {"/y/b"}},
        {"a folder that merely shares a prefix is not preferred",
         {copy("/Photos2/a", 5), copy("/y/b", 3)}, Strategy::keepInPreferredFolders, {"/Photos"}, {"/y/b"}},
        {"the root holds everything", {copy("/x/a", 5), copy("/y/b", 3)}, Strategy::keepInPreferredFolders, {"/"},
         {"/x/a", "/y/b"}},
    };
    for (const KeeperCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DuplicateSelection::keepers(c.files, c.strategy, c.preferred), c.expected);
    }
}

TEST(DuplicateSelection, AutoSelectLeavesKeepersProtectedAndNonPersonalCopiesAlone) {
    const std::string home = "/home/u";
    const std::vector<DuplicateGroup> groups = {
        group("g1", {copy(home + "/Documents/a", 1), copy(home + "/Documents/b", 2), copy(home + "/Documents/keep/c", 3)}),
        // One personal copy only: nothing from this group.
        group("g2", {copy(home + "/Documents/d", 1), copy("/opt/e", 2), copy("/srv/f", 3)}),
        // Two personal copies, one in a tool's folder and a code library
        // beside them, each older than the personal ones.
        group("g3", {copy(home + "/Documents/g", 1), copy(home + "/Documents/h", 2),
                     copy(home + "/Documents/node_modules/i", 0), copy(home + "/Documents/lib.so", 0)}),
        group("single", {copy(home + "/Documents/j", 1)}),
    };
    const FileOwnershipClassifier classifier(home);
    // In g1 a is the oldest and c is protected, so b goes. In g3 the two copies with time 0 are
    // neither kept nor chosen, which leaves g as the keeper and h to go. A group of one copy has
    // no surplus.
    EXPECT_EQ(DuplicateSelection::autoSelect(groups, Strategy::keepOldest, {}, {home + "/Documents/keep"}, classifier),
              (Paths{home + "/Documents/b", home + "/Documents/h"}));
    // Without a classifier every copy takes part.
    EXPECT_EQ(DuplicateSelection::autoSelect(groups, Strategy::keepNewest, {}, {}, std::nullopt),
              (Paths{home + "/Documents/a", home + "/Documents/b", home + "/Documents/d", "/opt/e",
                     home + "/Documents/g", home + "/Documents/lib.so", home + "/Documents/node_modules/i"}));
    // Every copy preferred: nothing goes.
    EXPECT_TRUE(DuplicateSelection::autoSelect({groups[0]}, Strategy::keepInPreferredFolders, {home + "/Documents/"}, {},
                                               std::nullopt)
                    .empty());
}

TEST(DuplicateSelection, ValidateReportsPerGroupThenUnknownPaths) {
    const std::vector<DuplicateGroup> groups = {
        group("g1", {copy("/d/a", 1), copy("/protected/b", 1)}),
        group("g2", {copy("/d/c", 1), copy("/d/e", 1)}),
    };
    const std::vector<std::string> protectedFolders = {"/protected/"};
    EXPECT_TRUE(DuplicateSelection::validate({}, groups, protectedFolders, "").empty());
    EXPECT_TRUE(DuplicateSelection::validate({"/d/a", "/d/e"}, groups, protectedFolders, "").empty());
    // Taking both files of g1 breaks two rules, and the one about the whole group has no path and
    // comes first. g2 still has /d/e and is not reported. The unknown path belongs to no group,
    // hence the empty hash.
    EXPECT_EQ(DuplicateSelection::validate({"/d/a", "/protected/b", "/elsewhere", "/d/c"}, groups, protectedFolders, ""),
              (std::vector<DuplicateSelectionViolation>{
                  {"g1", std::nullopt, Kind::noCopyKept},
                  {"g1", "/protected/b", Kind::protectedFile},
                  {"", "/elsewhere", Kind::unknownFile},
              }));
}

// A copy in a Trash, the home's or a volume's, is on its way out: it is never
// the kept copy nor chosen, even when it is the oldest.
TEST(DuplicateSelection, ACopyInATrashIsNeitherKeptNorChosen) {
    const std::string home = "/home/ana";
    const std::string trash = "/data/ana/Trash";
    const FileOwnershipClassifier classifier(UserLibrary(
        home, StandardFolders::BaseFolders{"/data/ana", home + "/.config", home + "/.cache", home + "/.local/state"}));
    // The paths below rely on this folder, which follows from the data folder given above and not
    // from the home.
    ASSERT_EQ(classifier.library().trashFolder(), trash);
    const std::vector<DuplicateGroup> groups = {
        group("home", {copy(trash + "/files/a", 1), copy(home + "/Documents/a", 2), copy(home + "/Documents/b", 3)}),
        group("volume", {copy("/media/ana/Stick/.Trash-1000/files/c", 1), copy(home + "/Documents/c", 2),
                         copy("/media/ana/Stick/c", 3)}),
        group("shared", {copy("/media/ana/Stick/.Trash/1000/files/d", 1), copy("/media/ana/Stick/d", 2)}),
    };
    // Time 1 is the oldest in each group but lies in a Trash, so the copy with time 2 is kept. In
    // the shared group that is the only copy left outside, so nothing goes.
    EXPECT_EQ(DuplicateSelection::autoSelect(groups, Strategy::keepOldest, {}, {}, classifier),
              (Paths{home + "/Documents/b", "/media/ana/Stick/c"}));

    // Ticking every copy outside the Trash would leave only the one in it.
    EXPECT_EQ(DuplicateSelection::validate({home + "/Documents/a", home + "/Documents/b", "/media/ana/Stick/d"}, groups,
                                           {}, trash),
              (std::vector<DuplicateSelectionViolation>{{"home", std::nullopt, Kind::noCopyKept},
                                                        {"shared", std::nullopt, Kind::noCopyKept}}));
    EXPECT_TRUE(DuplicateSelection::validate({home + "/Documents/b", "/media/ana/Stick/c"}, groups, {}, trash).empty());
}

// A copy on a read-only volume can only stay: never chosen, never counted
// as freed, though it may be the copy that is kept.
TEST(DuplicateSelection, ACopyOnAReadOnlyVolumeIsNeitherChosenNorCounted) {
    DuplicateCandidate pressed = copy("/media/ana/Disc/a", 1);
    pressed.isReadOnly = true;
    DuplicateCandidate secondPressed = copy("/media/ana/Disc/b", 2);
    secondPressed.isReadOnly = true;
    const DuplicateGroup mixed = group("mixed", {pressed, secondPressed, copy("/home/ana/a", 3)});
    // The first disc copy is kept as the oldest, and the second is surplus but cannot be removed.
    // With the newest kept instead, the copy at home stays and nothing is left to choose.
    EXPECT_EQ(DuplicateSelection::autoSelect({mixed}, Strategy::keepOldest, {}, {}, std::nullopt),
              Paths{"/home/ana/a"});
    EXPECT_EQ(DuplicateSelection::autoSelect({mixed}, Strategy::keepNewest, {}, {}, std::nullopt), Paths{});
    EXPECT_EQ(mixed.reclaimableBytes(), 10) << "only the one writable copy can go";
    EXPECT_EQ(group("writable", {copy("/a", 1), copy("/b", 2), pressed}).reclaimableBytes(), 20)
        << "both writable copies can go while the read-only one stays";
}

}  // namespace
}  // namespace kestrune
