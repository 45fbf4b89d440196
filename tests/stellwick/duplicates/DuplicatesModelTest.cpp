/*
 * Drives the duplicate finder inside a whole application over real files in temporary folders, and
 * checks what lands on disk, in the preferences and in the model's alert and undo offer. The usual
 * path is to write copies with chosen modification times, scan a folder, wait for the search that
 * follows by itself, then read the groups and the automatic selection before removing or changing
 * copies. Scans, searches and accepted removals finish later, so a test waits on a state or a
 * callback before it reads the outcome. Some tests need no application and check the selection,
 * the path index and the provider names on data built in memory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Kestrune/duplicates/DuplicateSelection.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Stellwick/app/PreferencesStore.hpp"
#include "Stellwick/settings/SettingsView.hpp"
#include "tests/stellwick/duplicates/DuplicatesFixture.hpp"

namespace stellwick::testing {
namespace {

using kestrune::DuplicateSelectionStrategy;
using kestrune::testing::exists;
using kestrune::testing::readFile;

using DuplicatesModelTest = DuplicatesFixture;

// Drops the order of the copies, so that a list of files can be compared directly with
// selection(), which is a set of paths.
std::set<std::string> pathsOf(const std::vector<kestrune::DuplicateCandidate>& files) {
    std::set<std::string> paths;
    for (const auto& file : files) paths.insert(file.path);
    return paths;
}

// Gives 0 both when there is no result and when a result has no groups, so a test that means the
// second must first know that a search has finished.
std::size_t groupCount(const DuplicatesModel& model) { return model.result() ? model.result()->groups.size() : 0; }

// Follows the defaults through three stages: keys written for a new home, keys partly missing on
// reopening, and keys saved from changed options.
TEST(DuplicatesModelDefaults, FirstCreationWritesTheThreeKeysAndAStoredSizeIsApplied) {
    {
        // This application has a home of its own that ends with the block, so what it writes
        // cannot reach the second fixture below.
        AppFixture fixture;
        auto model = fixture.makeModel();
        auto& duplicates = dynamic_cast<DuplicatesModel&>(model->duplicates());
        EXPECT_EQ(duplicates.options(), kestrune::DuplicateScanOptions());
        const PreferencesStore& preferences = model->preferences();
        EXPECT_EQ(preferences.object("duplicates.includeHidden"), nlohmann::json(false));
        EXPECT_EQ(preferences.object("duplicates.skipManaged"), nlohmann::json(true));
        EXPECT_EQ(preferences.object("duplicates.minimumSize"), nlohmann::json(1));
    }
    AppFixture fixture;
    {
        // Only the minimum size is left stored when this model closes. The next one over the same
        // home has to combine that 100000 with the built-in values of the two removed keys.
        auto model = fixture.makeModel();
        model->preferences().remove("duplicates.includeHidden");
        model->preferences().remove("duplicates.skipManaged");
        model->preferences().set("duplicates.minimumSize", 100000);
    }
    auto model = fixture.makeModel();
    auto& duplicates = dynamic_cast<DuplicatesModel&>(model->duplicates());
    EXPECT_EQ(duplicates.options().minimumSize, 100000);
    EXPECT_FALSE(duplicates.options().includeHidden);
    EXPECT_TRUE(duplicates.options().skipManagedFiles);
    EXPECT_EQ(duplicates.defaultOptions().minimumSize, 100000);

    // Only the three saved fields count as differing from the defaults; the
    // file types are never saved, so "Save as Default Options" leaves them out.
    auto options = duplicates.options();
    // Moves two fields away from their defaults that must not count. The minimum size set further
    // down is one of the three that do: 1,000,000 against the stored 100,000.
    options.skipCloudPlaceholders = false;
    options.categories = std::set<kestrune::FileCategory>{kestrune::FileCategory::image};
    duplicates.setOptions(options);
    EXPECT_FALSE(duplicates.optionsDifferFromDefaults());
    options.minimumSize = 1'000'000;
    duplicates.setOptions(options);
    EXPECT_TRUE(duplicates.optionsDifferFromDefaults());
    duplicates.saveOptionsAsDefaults();
    EXPECT_FALSE(duplicates.optionsDifferFromDefaults());
    EXPECT_EQ(model->preferences().integerValue("duplicates.minimumSize"), 1'000'000);
    EXPECT_FALSE(model->preferences().contains("duplicates.categories"));
    EXPECT_EQ(duplicates.defaultOptions().categories, std::nullopt);
    // The session's filter stays until the application quits.
    EXPECT_EQ(duplicates.options().categories, std::set<kestrune::FileCategory>{kestrune::FileCategory::image});
    // The first model closes before another opens over the same home. `duplicates` refers into it
    // and must not be used past this point, hence the new name `again`.
    model.reset();

    auto reopened = fixture.makeModel();
    auto& again = dynamic_cast<DuplicatesModel&>(reopened->duplicates());
    EXPECT_EQ(again.options().categories, std::nullopt);
    EXPECT_EQ(again.options().minimumSize, 1'000'000);
    EXPECT_FALSE(again.optionsDifferFromDefaults());
}

// File types an earlier version saved narrow no search: they are ignored
// when the defaults are read and dropped when they are written.
TEST(DuplicatesModelDefaults, SavedFileTypesAreIgnoredAndDropped) {
    AppFixture fixture;
    {
        // Puts the old key in place by hand, next to a minimum size that has to survive. Reading
        // the size back as 100000 shows that the stored options were read and just the file types
        // passed over.
        auto model = fixture.makeModel();
        model->preferences().set("duplicates.categories", nlohmann::json::array({"image"}));
        model->preferences().set("duplicates.minimumSize", 100000);
    }
    auto model = fixture.makeModel();
    auto& duplicates = dynamic_cast<DuplicatesModel&>(model->duplicates());
    EXPECT_EQ(duplicates.options().categories, std::nullopt);
    EXPECT_EQ(duplicates.defaultOptions().categories, std::nullopt);
    EXPECT_EQ(duplicates.options().minimumSize, 100000);
    // Between setting the key and this check the model was only closed and opened again; no save
    // was asked for, so that alone must drop it.
    EXPECT_FALSE(model->preferences().contains("duplicates.categories"));
}

// Settings edits the running finder's defaults: a change there is the
// options of the next search, without a restart, and what the popover's
// "Save as Default Options" compares with.
// The first selection of a large result is chosen a part of the groups at a
// time: it must be the one choice made over all groups at once, in order,
// with protected copies, tools' folders, code libraries and a Trash among them.
TEST(DuplicatesAutoSelection, ALargeResultIsChosenAsOneChoiceOverAllItsGroups) {
    const std::string home = "/home/u";
    std::vector<kestrune::DuplicateGroup> groups;
    // The remainders of g mix the cases: g % 4 gives a group two to five copies, g % 37 picks its
    // folder, and each multiple of 11 has its first copy in the Trash. Group 3, for example, has
    // five copies in Documents/3, the last of them under the protected "keep" folder.
    for (int g = 0; g < 9'000; ++g) {
        kestrune::DuplicateGroup group;
        group.hash = std::to_string(g);
        group.size = 100;
        const std::string folder = home + "/Documents/" + std::to_string(g % 37);
        const std::string n = std::to_string(g);
        const std::vector<std::string> names = {"a" + n + ".txt", "b" + n + ".txt", "lib" + n + ".so",
                                                "node_modules/c" + n + ".txt", "keep/d" + n + ".txt"};
        for (std::size_t f = 0; f < 2 + static_cast<std::size_t>(g % 4); ++f) {
            kestrune::DuplicateCandidate copy;
            copy.path = (g % 11 == 0 && f == 0 ? home + "/.local/share/Trash/files" : folder) + "/" + names[f];
            copy.size = 100;
            // The times within one group all differ, and the oldest is not simply the first. Group
            // 1 has three copies with times 2, 0 and 3, so keepOldest has to look past the first
            // one.
            copy.modified = static_cast<double>((g * 7 + static_cast<int>(f) * 3) % 5);
            group.files.push_back(copy);
        }
        groups.push_back(group);
    }
    const kestrune::FileOwnershipClassifier classifier(home);
    // Protects copies only in groups where g % 37 is 3 and g % 4 is 3, since the "keep" name is
    // the fifth and needs a full group: 3, 151, 299 and so on.
    const std::vector<std::string> protectedFolders = {home + "/Documents/3/keep"};
    const std::vector<DuplicateFileRef> refs =
        autoSelectedCopies(groups, DuplicateSelectionStrategy::keepOldest, {}, protectedFolders, classifier);
    std::set<std::string> chosen;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        // Each reference must come strictly after the one before, by group and then by file. This
        // also rules out a copy chosen twice, which the set of paths below would hide.
        if (i > 0) {
            ASSERT_TRUE(std::pair(refs[i - 1].group, refs[i - 1].file) < std::pair(refs[i].group, refs[i].file));
        }
        chosen.insert(groups[static_cast<std::size_t>(refs[i].group)].files[static_cast<std::size_t>(refs[i].file)].path);
    }
    // Keeps the comparison that follows from passing on two empty or nearly empty selections.
    EXPECT_GT(chosen.size(), 1'000U);
    EXPECT_EQ(chosen, kestrune::DuplicateSelection::autoSelect(groups, DuplicateSelectionStrategy::keepOldest, {},
                                                               protectedFolders, classifier));
}

// A removal of copies is read again where they were and where they went: with
// the Trash inside the scanned home, once the watcher's reports of the
// removal are in, nothing of it is pending; a change made outside meanwhile is.
TEST(DuplicatesOwnRemoval, ARemovalLeavesNothingPendingWithTheTrashInsideTheScannedHome) {
    // Builds its own model from an environment that puts the Trash inside the home, which is why
    // it does not use the shared fixture class.
    AppFixture fixture;
    const std::string documents = kestrune::testing::makeFolders(fixture.path("home/Documents"));
    const std::string contents(20'000, 'r');
    kestrune::testing::writeFile(documents + "/a/report.pdf", contents);
    kestrune::testing::writeFile(documents + "/b/report copy.pdf", contents);
    // Made before the scan, so the folder already belongs to the scanned tree when the outside
    // change happens in it.
    const std::string elsewhere = kestrune::testing::makeFolders(documents + "/c");
    AppModel model(fixture.environmentWithTrashInHome());
    // Restoring an earlier scan must be over before a new one is asked for, or the two could
    // overlap.
    ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));
    auto& duplicates = dynamic_cast<DuplicatesModel&>(model.duplicates());
    // Scans the whole home and not just Documents, because the removal must touch two places in
    // the tree: the folder a copy leaves and the Trash it enters.
    ASSERT_TRUE(scanAndWait(model, fixture.home()));
    ASSERT_TRUE(waitUntil([&] { return !duplicates.isRunning() && duplicates.result().has_value(); }));
    ASSERT_EQ(duplicates.selection().size(), 1U);
    // The starting point has to be empty; otherwise a folder found pending at the end could not be
    // put down to the removal or to the outside change.
    ASSERT_TRUE(model.pendingChanges().isEmpty());

    bool removed = false;
    duplicates.trashSelection([&] { removed = true; });
    ASSERT_TRUE(waitUntil([&] { return removed; }));
    ASSERT_EQ(duplicates.lastOutcome()->trashed.size(), 1U);
    // The outside change comes after the removal, and waiting for its report gives the watcher
    // time to deliver those of the removal as well.
    ASSERT_TRUE(changeOutsideAndWaitForItsReport(model, elsewhere));
    // Compares the whole set, so a leftover entry for the copy's old folder or for the Trash fails
    // as surely as a missing one for the outside change.
    EXPECT_EQ(model.pendingChanges().changedDirectories, std::set<std::string>{elsewhere});
}

// The two pairs lie on either side of the new limit: 5,000 bytes falls below 100,000 and 200,000
// stays above it, so two groups must become one without a restart or a rescan.
TEST_F(DuplicatesModelTest, ASettingsChangeReachesTheNextSearch) {
    const std::string small(5'000, 's');
    const std::string large(200'000, 'l');
    write("a/small.txt", small);
    write("b/small.txt", small);
    write("a/large.bin", large);
    write("b/large.bin", large);
    ASSERT_TRUE(scanAndSearch());
    auto& duplicates = finder();
    EXPECT_EQ(groupCount(duplicates), 2u);

    SettingsView settings(*model);
    auto* minimum = settings.findChild<QComboBox*>("duplicateMinimumSize");
    ASSERT_NE(minimum, nullptr);
    // The items carry their size as qlonglong data. findData() returns -1 when nothing matches, so
    // 100,000 has to remain one of the choices offered.
    const int index = minimum->findData(QVariant::fromValue(qlonglong(100'000)));
    minimum->setCurrentIndex(index);
    // Qt sends activated() only when a user picks an item, not when code sets the index, so the
    // test sends it to act as the user's choice.
    emit minimum->activated(index);
    EXPECT_EQ(duplicates.defaultOptions().minimumSize, 100'000);
    EXPECT_EQ(model->preferences().integerValue("duplicates.minimumSize"), 100'000);
    EXPECT_FALSE(duplicates.optionsDifferFromDefaults());

    duplicates.start();
    // The earlier result is still there at this moment. The wait is meaningful because start()
    // already reports running when it returns, so the old result cannot satisfy it.
    ASSERT_TRUE(waitForSearch());
    ASSERT_EQ(groupCount(duplicates), 1u);
    EXPECT_EQ(duplicates.result()->groups[0].size, 200'000);

    // The form follows a change made through the finder.
    auto options = duplicates.options();
    options.includeHidden = true;
    duplicates.setOptions(options);
    EXPECT_TRUE(duplicates.optionsDifferFromDefaults());
    duplicates.saveOptionsAsDefaults();
    EXPECT_TRUE(settings.findChild<QCheckBox*>("duplicateIncludeHidden")->isChecked());
}

// Find Again first applies the changes the application already knows of,
// as the banner's refresh does: a changed copy is not "changed during the
// check" and a new copy is found.
TEST_F(DuplicatesModelTest, FindAgainAppliesThePendingChangesFirst) {
    const std::string text(8'000, 't');
    const std::string a = write("a/text.txt", text);
    const std::string b = write("b/text.txt", text);
    const std::string c = write("c/text.txt", text);
    ASSERT_TRUE(scanAndSearch());
    auto& duplicates = finder();
    ASSERT_EQ(groupCount(duplicates), 1u);
    EXPECT_EQ(duplicates.result()->groups[0].files.size(), 3u);

    // One known copy stops matching and one new copy appears, so a search over the old tree would
    // be wrong in both directions.
    write("c/text.txt", std::string(9'000, 'x'));
    const std::string added = write("a/again.txt", text);
    // Hands the changes to the model directly, so they are pending at once and the test does not
    // depend on when the watcher reports them.
    kestrune::FileSystemChangeSet changes;
    changes.changedDirectories = {documents + "/a", documents + "/c"};
    model->receiveChanges(changes);
    ASSERT_FALSE(model->pendingChanges().changedDirectories.empty());

    duplicates.findAgain();
    // Read straight after the call, with no waiting between: the scan must already have begun and
    // the search must not.
    EXPECT_TRUE(model->isScanning()) << "the changes are applied first";
    EXPECT_FALSE(duplicates.isRunning());
    ASSERT_TRUE(waitUntil([&] { return !model->isScanning() && !duplicates.isRunning(); }));
    ASSERT_EQ(groupCount(duplicates), 1u);
    std::set<std::string> paths;
    for (const auto& file : duplicates.result()->groups[0].files) paths.insert(file.path);
    // Still three copies, as before, but not the same three: c now holds 9,000 other bytes and is
    // out, and the new file has taken its place.
    EXPECT_EQ(paths, (std::set<std::string>{a, added, b}));
    EXPECT_TRUE(duplicates.result()->changedDuringScan.empty());
    EXPECT_FALSE(duplicates.resultIsStale());

    // Without pending changes it searches at once. The folders' watcher may
    // have reported the writes above meanwhile: then they are applied first.
    const bool pending =
        !model->pendingChanges().changedDirectories.empty() || model->pendingChanges().requiresFullRescan;
    duplicates.findAgain();
    // Exactly one of the two must have started: the search when nothing was pending, the scan when
    // something was.
    EXPECT_EQ(duplicates.isRunning(), !pending);
    EXPECT_EQ(model->isScanning(), pending);
    ASSERT_TRUE(waitUntil([&] { return !model->isScanning() && !duplicates.isRunning(); }));
}

// The Dashboard's figures are those of the search the user sees: not another
// folder's result while a new scan's search runs, nor once the scan shown
// no longer holds that folder.
TEST_F(DuplicatesModelTest, TheSummaryIsNeverAnotherFoldersResult) {
    // Uses two separate folders with different answers, no groups in the drive and one in
    // Documents, so a summary taken from the wrong result shows in its figure.
    const std::string text(8'000, 't');
    write("a/text.txt", text);
    write("b/text.txt", text);
    const std::string drive = kestrune::testing::makeFolders(fixture.path("drive"));
    kestrune::testing::writeFile(drive + "/one.txt", "only one");
    ASSERT_TRUE(scanAndSearch(drive));
    auto& duplicates = finder();
    // A search that found nothing still has a summary with 0 groups, which differs from having no
    // summary at all.
    ASSERT_TRUE(duplicates.duplicateSummary().has_value());
    EXPECT_EQ(duplicates.duplicateSummary()->groups, 0);

    // The home's scan: its search runs with the drive's result still kept.
    bool sawOtherResult = false;
    // Looks at the moment the running state changes, since the wrong figure would show only while
    // the second search runs and would be gone by the time a wait ends.
    QObject::connect(&duplicates, &DuplicatesModel::isRunningChanged, [&] {
        if (duplicates.isRunning() && duplicates.duplicateSummary()) sawOtherResult = true;
    });
    ASSERT_TRUE(scanAndWait(*model, documents));
    // Waits for the new scope by name. The drive's result is kept until the search ends, so asking
    // merely for some result could be met too early.
    ASSERT_TRUE(waitUntil([&] { return !duplicates.isRunning() && duplicates.resultScope() == documents; }));
    EXPECT_FALSE(sawOtherResult) << "the drive's result is not this scan's";
    ASSERT_TRUE(duplicates.duplicateSummary().has_value());
    EXPECT_EQ(duplicates.duplicateSummary()->groups, 1);
}

// The search after a rescan takes the digests of the files that did not
// change from the search before, and reads the one that did.
TEST_F(DuplicatesModelTest, ASearchAfterARescanReusesTheDigestsOfUnchangedFiles) {
    const std::string text(8'000, 't');
    write("a/text.txt", text);
    write("b/text.txt", text);
    const std::string c = write("c/text.txt", text);
    // File times move in clock ticks. Waiting here keeps the later rewrite of c from falling into
    // the same tick as this first writing, which would make the two hard to tell apart.
    kestrune::testing::waitPastTheClocksTick();
    ASSERT_TRUE(scanAndSearch());
    auto& duplicates = finder();
    // Nothing was searched before, so no digest can be taken over; this is the base for the count
    // of 2 below.
    EXPECT_EQ(duplicates.reusedDigests(), 0u);
    ASSERT_EQ(duplicates.result()->groups.size(), 1u);

    // write() sets the same modification time and the length is again 8,000, so neither gives the
    // change away. The file's status change time does move, as utimensat() cannot set it back.
    write("c/text.txt", std::string(8'000, 'x'));  // same size, same time as written above
    ASSERT_TRUE(scanAndWait(*model, documents));
    ASSERT_TRUE(waitUntil([&] { return !duplicates.isRunning(); }));
    // The two are a and b. A count of 3 would mean that the old digest of c was trusted, and c
    // would wrongly remain in the group.
    EXPECT_EQ(duplicates.reusedDigests(), 2u);
    ASSERT_EQ(duplicates.result()->groups.size(), 1u);
    EXPECT_EQ(duplicates.result()->groups[0].files.size(), 2u) << c << " was read again";
}

// Walks the full round: search, automatic selection, removal, undo and a second search that must
// arrive at the same groups and the same selection.
TEST_F(DuplicatesModelTest, SearchSelectTrashAndUndoPutEveryCopyBack) {
    const std::string photo(20'000, 'p');
    const std::string song(9'000, 's');
    // The ages decide what is kept: 10 is the oldest in both groups, so a and d stay while b, c
    // and e are chosen.
    const std::string a = write("a/photo.jpg", photo, 10);
    const std::string b = write("b/photo.jpg", photo, 20);
    const std::string c = write("c/photo.jpg", photo, 30);
    const std::string d = write("a/song.mp3", song, 10);
    const std::string e = write("b/song.mp3", song, 20);
    // A file without a twin, which must not add a third group.
    write("single.txt", "only one of these");
    ASSERT_TRUE(scanAndSearch());

    auto& duplicates = finder();
    ASSERT_EQ(groupCount(duplicates), 2u);
    EXPECT_EQ(duplicates.resultScope(), documents);
    // Keep the oldest copy of each group.
    EXPECT_EQ(duplicates.selection(), (std::set<std::string>{b, c, e}));
    // Two photos of 20,000 bytes and one song of 9,000 make 49,000; the kept copies do not count.
    EXPECT_EQ(duplicates.selectedBytes(), 2 * 20'000 + 9'000);
    EXPECT_FALSE(duplicates.hasViolations());
    EXPECT_EQ(pathsOf(duplicates.selectedFiles()), duplicates.selection());

    bool removed = false;
    duplicates.trashSelection([&] { removed = true; });
    ASSERT_TRUE(waitUntil([&] { return removed; }));
    EXPECT_TRUE(exists(a) && exists(d));
    EXPECT_FALSE(exists(b) || exists(c) || exists(e));
    EXPECT_EQ(duplicates.lastOutcome()->trashed.size(), 3u);
    // Both groups fell to one copy and are gone; nothing stays selected.
    EXPECT_EQ(groupCount(duplicates), 0u);
    EXPECT_TRUE(duplicates.selection().empty());
    EXPECT_FALSE(model->alert().has_value());
    ASSERT_TRUE(model->undoOffer().has_value());
    EXPECT_EQ(model->undoOffer()->records.size(), 3u);

    bool undone = false;
    model->acceptUndoOffer([&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    // Reads the contents and not just the presence, so an empty or mixed-up file at the right path
    // would fail.
    for (const auto& path : {b, c}) EXPECT_EQ(readFile(path), photo) << path;
    EXPECT_EQ(readFile(e), song);

    // A scan may still be taking in the restored files. The search must wait for it, or it could
    // run over a tree that lacks them.
    ASSERT_TRUE(waitUntil([&] { return !model->isScanning(); }));
    duplicates.start();
    ASSERT_TRUE(waitForSearch());
    EXPECT_EQ(groupCount(duplicates), 2u);
    EXPECT_EQ(duplicates.selection(), (std::set<std::string>{b, c, e}));
}

// The chosen group after a removal: kept when it keeps two copies; else the
// next group left, else the one before it; none when no group is left.
TEST_F(DuplicatesModelTest, AChosenGroupThatGoesGivesWayToTheNextGroupElseThePreviousOne) {
    // Rows in a case always mean the order before the removal, even in `after`. For "the last two
    // go" the choice is row 2 and rows 1 and 2 vanish; nothing follows and the row before is gone
    // too, so it falls back to row 0.
    struct Case {
        const char* name;
        int chosen;                // row chosen before the removal (largest group first)
        std::vector<int> emptied;  // groups whose newer copy goes
        std::optional<int> after;  // the original row chosen afterwards
    };
    const Case cases[] = {
        {"the chosen group keeps two copies", 1, {0}, 1},
        {"the middle group goes", 1, {1}, 2},
        {"it and the next go", 0, {0, 1}, 2},
        {"the last group goes", 2, {2}, 1},
        {"the last two go", 2, {1, 2}, 0},
        {"every group goes", 1, {0, 1, 2}, std::nullopt},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round has a folder of its own and scans only that, so copies left by earlier rounds
        // cannot add groups.
        const std::string folder = "round" + std::to_string(round++);
        std::vector<std::string> newer;
        for (int g = 0; g < 3; ++g) {
            // Sizes of 30,000, 20,000 and 10,000 bytes fix the order, largest first, so group g
            // stands in row g and `newer[g]` is the copy to remove for that row.
            const std::string contents(30'000 - 10'000 * g, static_cast<char>('a' + g));
            write(folder + "/a/" + std::to_string(g), contents, 0);
            newer.push_back(write(folder + "/b/" + std::to_string(g), contents, 10));
        }
        ASSERT_TRUE(scanAndSearch(documents + "/" + folder));
        auto& duplicates = finder();
        ASSERT_EQ(groupCount(duplicates), 3u);
        // Kept from before the removal, because rows shift when groups go while a hash still names
        // the same group.
        std::vector<std::string> hashes;
        for (const auto& group : duplicates.result()->groups) hashes.push_back(group.hash);
        duplicates.setSelectedGroupID(hashes[static_cast<std::size_t>(c.chosen)]);
        std::set<std::string> selection;
        for (const int g : c.emptied) selection.insert(newer[static_cast<std::size_t>(g)]);
        // Replaces the automatic selection, which would have taken the newer copy of all three
        // groups and emptied every one of them.
        duplicates.setSelection(selection);
        bool removed = false;
        duplicates.trashSelection([&] { removed = true; });
        ASSERT_TRUE(waitUntil([&] { return removed; }));
        const std::optional<std::string> expected =
            c.after ? std::optional(hashes[static_cast<std::size_t>(*c.after)]) : std::nullopt;
        EXPECT_EQ(duplicates.selectedGroupID(), expected);
        // The next round starts a scan of its own, so one still running after this removal must
        // end first.
        ASSERT_TRUE(waitUntil([&] { return !model->isScanning(); }));
    }
}

TEST_F(DuplicatesModelTest, OnlyTheNewestOfTwoQuickStartsWritesItsResult) {
    for (int i = 0; i < 40; ++i) {
        // The lengths run from 3,000 to 3,039, so the pairs never merge although letters repeat: 0
        // and 26 both use 'a', but with 3,000 and 3,026 bytes. That gives 40 groups.
        const std::string contents(3000 + i, static_cast<char>('a' + i % 26));
        write("one/" + std::to_string(i) + ".dat", contents);
        write("two/" + std::to_string(i) + ".dat", contents);
    }
    ASSERT_TRUE(scanAndSearch());
    auto& duplicates = finder();
    int results = 0;
    int runningChanges = 0;
    // Connected only after the first search has ended, so both counters see nothing but the two
    // starts below.
    QObject::connect(&duplicates, &DuplicatesModel::resultChanged, [&] { ++results; });
    QObject::connect(&duplicates, &DuplicatesModel::isRunningChanged, [&] { ++runningChanges; });
    duplicates.start();
    // Follows with no wait between, so the first search has had no chance to deliver its result
    // and must be replaced by this one.
    duplicates.start();
    EXPECT_TRUE(duplicates.isRunning());
    ASSERT_TRUE(waitForSearch());
    EXPECT_EQ(results, 1);
    // Running from the first start to the end of the second: one rise, one fall.
    EXPECT_EQ(runningChanges, 2);
    EXPECT_EQ(groupCount(duplicates), 40u);

    // A cancelled search writes nothing and leaves the old result on show.
    results = 0;
    duplicates.start();
    // Cancelling takes effect before the call returns: running and progress are checked at once,
    // without a wait.
    duplicates.cancel();
    EXPECT_FALSE(duplicates.isRunning());
    EXPECT_FALSE(duplicates.progress().has_value());
    // The condition never holds, so this simply lets 300 ms pass, time for a late result of the
    // cancelled search to show itself.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(results, 0);
    EXPECT_EQ(groupCount(duplicates), 40u);
}

TEST_F(DuplicatesModelTest, EditedCopiesAreSkippedAndTheAlertListsEightOfThem) {
    std::vector<std::string> selected;
    for (int i = 0; i < 10; ++i) {
        // Every pair has its own length, 4,000 to 4,009 bytes, which gives ten groups of two. The
        // copy is 100 seconds newer and is therefore the one selected.
        const std::string contents(4000 + i, 'x');
        write("keep/" + std::to_string(i) + ".bin", contents, 0);
        selected.push_back(write("copy/" + std::to_string(i) + ".bin", contents, 100));
    }
    // A group of three, two of which go.
    const std::string trio(7000, 't');
    const std::string kept = write("trio/1.txt", trio, 0);
    const std::string second = write("trio/2.txt", trio, 5);
    const std::string third = write("trio/3.txt", trio, 6);
    ASSERT_TRUE(scanAndSearch());
    auto& duplicates = finder();
    ASSERT_EQ(groupCount(duplicates), 11u);
    // One copy from each of the ten pairs and two from the trio.
    ASSERT_EQ(duplicates.selection().size(), 12u);

    // Same size, other bytes: each edited copy must stay.
    for (const auto& path : selected) kestrune::testing::writeFile(path, std::string(readFile(path).size(), 'y'));
    bool removed = false;
    duplicates.trashSelection([&] { removed = true; });
    ASSERT_TRUE(waitUntil([&] { return removed; }));
    for (const auto& path : selected) EXPECT_EQ(readFile(path), std::string(readFile(path).size(), 'y')) << path;
    EXPECT_TRUE(exists(kept));
    EXPECT_FALSE(exists(second) || exists(third));

    ASSERT_TRUE(model->alert().has_value());
    EXPECT_EQ(model->alert()->title, "Some Duplicates Were Skipped");
    const QStringList lines = model->alert()->message.split(QLatin1Char('\n'));
    // Ten copies were skipped but the message stops at eight. The loop shows that all eight lines
    // name a copy, so none is spent on saying how many are left out.
    ASSERT_EQ(lines.size(), 8);
    for (const QString& line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("• "))) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral(": Changed or missing since the duplicate scan"))) << line.toStdString();
    }
    // The trio fell to one copy; the ten skipped groups stay and stay selected.
    EXPECT_EQ(groupCount(duplicates), 10u);
    EXPECT_EQ(duplicates.selection(), std::set<std::string>(selected.begin(), selected.end()));
    EXPECT_EQ(duplicates.lastOutcome()->skipped.size(), 10u);
    ASSERT_TRUE(model->undoOffer().has_value());
    // Undo covers just what moved, the second and third of the trio; skipped copies leave no
    // record.
    EXPECT_EQ(model->undoOffer()->records.size(), 2u);
}

// Two groups go into one removal and only one has lost its kept copy. The refusal must stay with
// that group while the other proceeds.
TEST_F(DuplicatesModelTest, AGroupWhoseKeptCopyVanishedMovesNothing) {
    const std::string contents(6000, 'k');
    const std::string keeper = write("k/file.txt", contents, 0);
    const std::string copy = write("c/file.txt", contents, 50);
    const std::string other(5000, 'o');
    write("k/other.txt", other, 0);
    const std::string otherCopy = write("c/other.txt", other, 50);
    ASSERT_TRUE(scanAndSearch());
    auto& duplicates = finder();
    ASSERT_EQ(duplicates.selection(), (std::set<std::string>{copy, otherCopy}));

    // Deleted behind the finder's back, after the search. Its result still lists the keeper, so
    // only a check on disk at removal time can save the last copy.
    ASSERT_EQ(unlink(keeper.c_str()), 0);
    bool removed = false;
    duplicates.trashSelection([&] { removed = true; });
    ASSERT_TRUE(waitUntil([&] { return removed; }));
    EXPECT_TRUE(exists(copy));
    EXPECT_FALSE(exists(otherCopy));
    ASSERT_TRUE(model->alert().has_value());
    // The whole message is this one line, so the group that went through adds nothing to it.
    EXPECT_EQ(model->alert()->message, "• file.txt: No remaining copy could be verified");
}

TEST_F(DuplicatesModelTest, SelectionTotalsFollowEveryToggleAndProtectedCopiesAreNeverChosen) {
    const std::string contents(12'000, 'h');
    const std::string first = write("x/one.dat", contents, 0);
    const std::string linked = write("y/two.dat", contents, 10);
    // Gives this copy a second name outside Documents, where the scan does not look. Trashing the
    // copy leaves the data in use under that other name, so no space comes back.
    ASSERT_EQ(link(linked.c_str(), (fixture.path("home") + "/two-link.dat").c_str()), 0);
    const std::string third = write("z/three.dat", contents, 20);
    const std::string guarded = write("guarded/four.dat", contents, 30);
    model->settings().setProtectedFolders({documents + "/guarded"});
    ASSERT_TRUE(scanAndSearch());
    auto& duplicates = finder();
    ASSERT_EQ(groupCount(duplicates), 1u);
    // The oldest copy is kept. The guarded one is the newest and would be chosen by age alone, but
    // its folder is protected.
    EXPECT_EQ(duplicates.selection(), (std::set<std::string>{linked, third}));

    // Takes the space on disk and not the length, since a 12,000-byte file occupies whole blocks.
    // The path must exist, as the result of lstat() is used directly.
    const auto allocated = [](const std::string& path) { return kestrune::FileStat::lstat(path)->allocatedSize; };
    // The hard-linked copy counts in the logical total but frees nothing.
    EXPECT_EQ(duplicates.selectedBytes(), 24'000);
    EXPECT_EQ(duplicates.reclaimableSelectedBytes(), allocated(third));

    // Counts the selection anew from the result and compares it with the totals the model holds,
    // so a toggle that updates them wrongly shows at the step where it happens.
    const auto expectConsistent = [&](const char* step) {
        SCOPED_TRACE(step);
        const auto full = countSelection(*duplicates.result(), indexResult(*duplicates.result()), duplicates.selection(),
                                         model->settings().protectedFolders());
        EXPECT_EQ(duplicates.totals().selectedPerGroup, full.selectedPerGroup);
        EXPECT_EQ(duplicates.selectedBytes(), full.selectedBytes);
        EXPECT_EQ(duplicates.reclaimableSelectedBytes(), full.reclaimableBytes);
        EXPECT_EQ(duplicates.hasViolations(), !duplicates.violations().empty());
    };
    expectConsistent("as the search chose");
    // A violation although another copy remains: ticking a protected copy is enough.
    duplicates.toggle(guarded);
    expectConsistent("a protected copy ticked");
    EXPECT_TRUE(duplicates.hasViolations());
    duplicates.toggle(guarded);
    // With the guarded copy unticked, the three others may all go, because the protected one is
    // what the group keeps.
    duplicates.toggle(first);
    expectConsistent("every unprotected copy ticked");
    EXPECT_FALSE(duplicates.hasViolations());
    duplicates.toggle(guarded);
    expectConsistent("every copy ticked");
    EXPECT_TRUE(duplicates.hasViolations());
    // No group holds this path, so it must change neither the counts per group nor the bytes.
    duplicates.toggle("/not/in/the/result");
    expectConsistent("a path of no group");

    // A selection with problems is refused before anything moves.
    bool finished = false;
    duplicates.trashSelection([&] { finished = true; });
    // The callback has run by the time the call returns, with no wait, even though the removal was
    // refused. A caller that waits for it is not left hanging.
    EXPECT_TRUE(finished);
    EXPECT_TRUE(exists(first) && exists(linked) && exists(third) && exists(guarded));

    duplicates.setSelection({});
    duplicates.toggle(third);
    // Ticking and unticking must cancel out exactly, in the selection and in the totals.
    duplicates.toggle(third);
    EXPECT_TRUE(duplicates.selection().empty());
    expectConsistent("toggled twice");
}

TEST_F(DuplicatesModelTest, FolderSearchesScopeOrScanFirstAndStalenessFollowsTheTree) {
    const std::string contents(3000, 'f');
    // Three equal copies, two of them in "inner", so the size of the group tells which scope was
    // searched: 3 for Documents, 2 for the folder.
    write("inner/a.txt", contents, 0);
    write("inner/b.txt", contents, 5);
    write("outer.txt", contents, 10);
    ASSERT_TRUE(scanAndSearch());
    auto& duplicates = finder();
    EXPECT_EQ(duplicates.result()->groups.front().files.size(), 3u);

    // A folder of the tree, written with a trailing "/".
    model->setSelection(SidebarSection::dashboard);
    duplicates.findDuplicates(documents + "/inner/");
    EXPECT_EQ(model->selection(), SidebarSection::duplicates);
    ASSERT_TRUE(waitForSearch());
    // The scope is kept without the slash it was given with, the form in which the other paths
    // here are written.
    EXPECT_EQ(duplicates.resultScope(), documents + "/inner");
    EXPECT_EQ(duplicates.result()->groups.front().files.size(), 2u);

    // Applied changes only mark the result stale.
    duplicates.scanTreeDidChange(false);
    EXPECT_TRUE(duplicates.resultIsStale());
    EXPECT_FALSE(duplicates.isRunning());

    // A folder outside the tree is scanned first, then searched.
    const std::string elsewhere = kestrune::testing::makeFolders(fixture.path("home/Elsewhere"));
    kestrune::testing::writeFile(elsewhere + "/1.txt", contents);
    kestrune::testing::writeFile(elsewhere + "/2.txt", contents);
    duplicates.findDuplicates(elsewhere);
    // The old result goes at once, before the scan has finished, and the wanted folder is held in
    // pendingScope() until its search can begin.
    EXPECT_FALSE(duplicates.result().has_value());
    EXPECT_EQ(duplicates.pendingScope(), elsewhere);
    ASSERT_TRUE(waitUntil([&] { return duplicates.result().has_value() && !duplicates.isRunning(); }));
    EXPECT_EQ(duplicates.resultScope(), elsewhere);
    EXPECT_FALSE(duplicates.resultIsStale());
    EXPECT_FALSE(duplicates.pendingScope().has_value());

    // A folder that cannot be scanned: the alert names it and no search starts.
    duplicates.findDuplicates(fixture.path("home/Missing"));
    ASSERT_TRUE(waitUntil([&] { return model->alert().has_value(); }));
    EXPECT_EQ(model->alert()->title, "Couldn’t Scan “Missing”");
    EXPECT_FALSE(duplicates.pendingScope().has_value());
    EXPECT_FALSE(duplicates.result().has_value());
    EXPECT_FALSE(duplicates.isRunning());

    // No message for a scan of another folder.
    model->setAlert(std::nullopt);
    // The path matches no folder the finder is waiting for, so a failure reported for it must stay
    // silent here.
    duplicates.scanFailed("/somewhere/else", QStringLiteral("gone"));
    EXPECT_FALSE(model->alert().has_value());
}

TEST_F(DuplicatesModelTest, ARenameElsewhereMarksTheResultStale) {
    const std::string contents(3000, 'r');
    write("a.txt", contents, 0);
    const std::string b = write("b.txt", contents, 5);
    ASSERT_TRUE(scanAndSearch());
    auto& duplicates = finder();
    ASSERT_FALSE(duplicates.resultIsStale());
    bool renamed = false;
    // The rename goes through the application's own file operations. The bytes stay the same, but
    // the result now lists a path that no longer exists.
    model->performBatch({{kestrune::FileOperationRequest::Rename{b, "c.txt"}}}, {}, false,
                        [&](const kestrune::BatchOperationResult&) { renamed = true; });
    // Waits for both, as the stale mark need not be set yet when the batch reports its end.
    ASSERT_TRUE(waitUntil([&] { return renamed && duplicates.resultIsStale(); }));
}

TEST_F(DuplicatesModelTest, ACategorySearchKeepsItsFilterForLaterSearches) {
    const std::string image(2000, 'i');
    const std::string text(2500, 't');
    write("1.jpg", image);
    write("2.jpg", image);
    write("1.txt", text);
    write("2.txt", text);
    ASSERT_TRUE(scanAndSearch());
    auto& duplicates = finder();
    ASSERT_EQ(groupCount(duplicates), 2u);
    duplicates.findDuplicatesOfCategory(kestrune::FileCategory::image);
    // The category is already part of the options when the search starts, so the form must not
    // claim a difference from the run it has just begun.
    EXPECT_FALSE(duplicates.optionsChangedSinceLastRun());
    ASSERT_TRUE(waitForSearch());
    // The pair of text files drops out and the pair of images stays, where the search before had
    // both.
    EXPECT_EQ(groupCount(duplicates), 1u);
    EXPECT_EQ(duplicates.resultCategories(), std::set<kestrune::FileCategory>{kestrune::FileCategory::image});
    auto options = duplicates.options();
    options.includeHidden = true;
    duplicates.setOptions(options);
    // One option changed after the run is enough, even with the category filter left as it was.
    EXPECT_TRUE(duplicates.optionsChangedSinceLastRun());
}

TEST(DuplicateResultIndex, FindsEachCopyAtItsPlaceAndNothingElse) {
    // An index built from no result must answer as well, without finding anything.
    EXPECT_FALSE(DuplicateResultIndex().find("/a"));
    kestrune::DuplicateScanResult result;
    // Enough copies to wrap around the table and collide; one path listed twice.
    for (int g = 0; g < 300; ++g) {
        kestrune::DuplicateGroup group;
        for (int f = 0; f < 3; ++f) group.files.push_back({.path = "/d/" + std::to_string(g) + "/" + std::to_string(f)});
        result.groups.push_back(std::move(group));
    }
    // The path already stands in group 2 as file 1. Listed here again as a fourth file of group 7,
    // it tests which place wins.
    result.groups[7].files.push_back({.path = "/d/2/1"});
    const DuplicateResultIndex index(result);
    // There are 901 entries but 900 different paths, 300 groups times 3; the repeated one is not
    // counted twice.
    EXPECT_EQ(index.size(), 900u);
    for (std::size_t g = 0; g < 300; ++g) {
        // Stops at the three regular files, because the extra one in group 7 is expected to lead
        // back to group 2.
        for (std::size_t f = 0; f < 3; ++f) {
            const auto found = index.find(result.groups[g].files[f].path);
            ASSERT_TRUE(found) << g << "/" << f;
            EXPECT_EQ(found->group, static_cast<std::int32_t>(g));
            EXPECT_EQ(found->file, static_cast<std::int32_t>(f));
        }
    }
    const auto repeated = index.find("/d/2/1");
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->group, 2);  // the first place stands
    // Near misses of stored paths: a leading part, the group just past the last, one character
    // more, nothing at all and a trailing slash. Only an exact match may be found.
    for (const char* absent : {"/d/2", "/d/300/0", "/d/2/10", "", "/d/0/0/"}) EXPECT_FALSE(index.find(absent)) << absent;
}

TEST(CloudProviderNames, NamesEachProvider) {
    using kestrune::CloudProvider;
    EXPECT_TRUE(cloudProviderNames({}).empty());
    EXPECT_EQ(cloudProviderNames({CloudProvider::iCloudDrive()}), std::vector<std::string>{"iCloud Drive"});
    auto names = cloudProviderNames({CloudProvider::oneDrive(), CloudProvider::otherFileProvider("Dropbox")});
    // The order of the names is not part of what is promised, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Dropbox", "OneDrive"}));
}

}  // namespace
}  // namespace stellwick::testing
