#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/organizer/OrganizerModel.hpp"
#include "tests/stellwick/organizer/OrganizerFixture.hpp"
#include "tests/support/MountedFileSystem.hpp"

namespace stellwick::testing {
namespace {

using kestrune::OrganizationRule;
using kestrune::Uuid;
using kestrune::testing::exists;
using kestrune::testing::makeFolders;
using kestrune::testing::writeFile;

std::vector<std::string> names(const std::vector<OrganizationRule>& rules) {
    std::vector<std::string> result;
    for (const auto& rule : rules) result.push_back(rule.name);
    return result;
}

// The sample that sorts files into a folder per type, as a rule of its own.
std::optional<OrganizationRule> byTypeRule(const std::vector<OrganizationRule>& samples) {
    const auto found = std::find_if(samples.begin(), samples.end(), [](const OrganizationRule& rule) {
        return rule.action.kind() == kestrune::RuleAction::Case::moveToTypeFolders;
    });
    if (found == samples.end()) return std::nullopt;
    OrganizationRule rule = *found;
    rule.id = Uuid::random();
    return rule;
}

using OrganizerModelTest = OrganizerFixture;

TEST_F(OrganizerModelTest, SampleByTypePreviewedRunAndUndoneLeavesEveryFileWhereItWas) {
    writeFile(downloads() + "/report.pdf", std::string(3000, 'p'));
    writeFile(downloads() + "/photo.jpg", std::string(5000, 'j'));
    writeFile(downloads() + "/bundle.zip", std::string(700, 'z'));
    writeFile(downloads() + "/notes.txt", "notes");
    writeFile(downloads() + "/clip.mp4", std::string(12000, 'm'));
    const auto before = filesBelow(downloads());

    const auto samples = organizer().availableSamples();
    const std::optional<OrganizationRule> byType = byTypeRule(samples);
    ASSERT_TRUE(byType.has_value());
    OrganizationRule rule = *byType;
    organizer().addRule(rule);
    EXPECT_FALSE(organizer().rules().back().isEnabled);
    rule.isEnabled = true;
    organizer().updateRule(rule);
    EXPECT_EQ(organizer().availableSamples().size(), samples.size() - 1);

    ASSERT_TRUE(previewSelected());
    EXPECT_EQ(organizer().planLabel(), QString::fromStdString(rule.name));
    EXPECT_EQ(organizer().plan()->readyOperations().size(), 5U);
    EXPECT_EQ(organizer().runBlockedReason(), std::nullopt);
    EXPECT_EQ(filesBelow(downloads()), before);  // a preview changes nothing

    ASSERT_TRUE(runAndWait());
    const auto& result = *organizer().lastResult();
    ASSERT_EQ(result.completed.size(), 5U);
    EXPECT_FALSE(result.createdFolders.empty());
    EXPECT_FALSE(organizer().plan().has_value());
    EXPECT_EQ(organizer().resultLabel(), QString::fromStdString(rule.name));
    EXPECT_FALSE(exists(downloads() + "/report.pdf"));
    EXPECT_TRUE(exists(downloads() + "/Sorted/Documents/report.pdf"));
    // One batch: one undo reverses the whole run.
    for (const auto& record : result.completed) EXPECT_EQ(record.batchID, result.completed.front().batchID);
    for (const auto& record : result.createdFolders) EXPECT_EQ(record.batchID, result.completed.front().batchID);

    std::vector<kestrune::FileOperationRecord> records = result.completed;
    records.insert(records.end(), result.createdFolders.begin(), result.createdFolders.end());
    bool undone = false;
    app->undo(records, [&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    EXPECT_EQ(filesBelow(downloads()), before);
    EXPECT_FALSE(exists(downloads() + "/Sorted"));
}

// A run is read again where each file was and where it went, new folders
// included: once the watcher's reports of the run are in, nothing of it is
// pending in the scanned home; a change made outside meanwhile is.
TEST_F(OrganizerModelTest, ARunLeavesNothingOfItsOwnPending) {
    writeFile(downloads() + "/report.pdf", std::string(3000, 'p'));
    writeFile(downloads() + "/photo.jpg", std::string(5000, 'j'));
    const std::string elsewhere = makeFolders(fixture.home() + "/Elsewhere");
    const auto samples = organizer().availableSamples();
    const std::optional<OrganizationRule> byType = byTypeRule(samples);
    ASSERT_TRUE(byType.has_value());
    OrganizationRule rule = *byType;
    rule.isEnabled = true;
    organizer().addRule(rule);
    organizer().updateRule(rule);
    ASSERT_TRUE(scanAndWait(*app, fixture.home()));
    ASSERT_TRUE(app->pendingChanges().isEmpty());

    ASSERT_TRUE(previewSelected());
    ASSERT_TRUE(runAndWait());
    ASSERT_EQ(organizer().lastResult()->completed.size(), 2U);
    ASSERT_TRUE(exists(downloads() + "/Sorted/Documents/report.pdf"));
    ASSERT_TRUE(changeOutsideAndWaitForItsReport(*app, elsewhere));
    EXPECT_EQ(app->pendingChanges().changedDirectories, std::set<std::string>{elsewhere});
}

TEST_F(OrganizerModelTest, RuleListEditsSelectionAndPendingEdits) {
    const auto a = addMoveRule("A", downloads(), "/tmp/a");
    const auto b = addMoveRule("B", downloads(), "/tmp/b");
    const auto c = addMoveRule("C", downloads(), "/tmp/c");
    EXPECT_EQ(organizer().selectedRuleID(), c.id);  // the newest rule is selected

    // An incomplete edit holds the selection and asks.
    OrganizationRule edited = c;
    edited.name = "";
    organizer().setPendingEdit(PendingRuleEdit{edited, false});
    organizer().selectRule(c.id);  // the selected rule itself: nothing
    EXPECT_FALSE(organizer().unsavedSwitchTarget().has_value());
    organizer().selectRule(a.id);
    EXPECT_EQ(organizer().selectedRuleID(), c.id);
    ASSERT_TRUE(organizer().unsavedSwitchTarget().has_value());
    EXPECT_EQ(*organizer().unsavedSwitchTarget(), a.id);
    EXPECT_EQ(organizer().previewBlockedReason(),
              "Finish the rule you’re editing (name, folder and destination) or revert it, then preview.");
    organizer().discardEditAndSwitch();
    EXPECT_EQ(organizer().selectedRuleID(), a.id);
    EXPECT_FALSE(organizer().pendingEdit().has_value());

    // A complete edit is saved by moving on.
    edited = a;
    edited.name = "A renamed";
    organizer().setPendingEdit(PendingRuleEdit{edited, true});
    organizer().selectRule(b.id);
    EXPECT_EQ(organizer().selectedRuleID(), b.id);
    EXPECT_EQ(organizer().rules().front().name, "A renamed");

    // Adding drops an incomplete edit without a question.
    edited = b;
    edited.name = " ";
    organizer().setPendingEdit(PendingRuleEdit{edited, false});
    const auto d = addMoveRule("D", downloads(), "/tmp/d");
    EXPECT_EQ(names(organizer().rules()), (std::vector<std::string>{"A renamed", "B", "C", "D"}));
    EXPECT_FALSE(organizer().unsavedSwitchTarget().has_value());

    organizer().moveRules({3}, 0);
    EXPECT_EQ(names(organizer().rules()), (std::vector<std::string>{"D", "A renamed", "B", "C"}));
    organizer().moveRules({0, 1}, 4);
    EXPECT_EQ(names(organizer().rules()), (std::vector<std::string>{"B", "C", "D", "A renamed"}));

    // Deleting moves the selection to the rule that followed, or the new last one.
    organizer().selectRule(c.id);
    organizer().deleteRule(c.id);
    EXPECT_EQ(organizer().selectedRuleID(), d.id);
    organizer().selectRule(a.id);
    organizer().deleteRule(a.id);
    EXPECT_EQ(organizer().selectedRuleID(), d.id);
    organizer().deleteRule(b.id);  // not selected: the selection stays
    EXPECT_EQ(organizer().selectedRuleID(), d.id);
    organizer().requestDelete(std::nullopt);
    EXPECT_FALSE(organizer().ruleToDelete().has_value());
    organizer().requestDelete(d.id);
    ASSERT_TRUE(organizer().ruleToDelete().has_value());
    organizer().deleteRule(d.id);
    EXPECT_FALSE(organizer().selectedRuleID().has_value());
    EXPECT_TRUE(organizer().rules().empty());

    // Every change was written, in order, each with the whole list.
    ASSERT_TRUE(waitUntil([&] {
        auto stored = app->store().loadRules();
        return stored && stored->empty();
    }));
}

TEST_F(OrganizerModelTest, BlockedReasonsFollowScopeRulesAndSamples) {
    organizer().setScope(OrganizerScope::allOn);
    EXPECT_EQ(organizer().previewBlockedReason(), "No rules are on. Turn on a rule with its switch.");
    organizer().setScope(OrganizerScope::selectedRule);
    EXPECT_EQ(organizer().previewBlockedReason(), "Select a rule in the list.");

    writeFile(downloads() + "/a.pdf", "a");
    const auto samples = organizer().availableSamples();
    organizer().previewSample(samples.front());
    ASSERT_TRUE(waitUntil([&] { return organizer().plan().has_value(); }));
    EXPECT_EQ(organizer().planLabel(), QString("Sample: %1").arg(QString::fromStdString(samples.front().name)));
    EXPECT_EQ(organizer().runBlockedReason(), "Add this sample to My Rules and turn it on to run it.");
    organizer().run();
    EXPECT_FALSE(organizer().isExecuting());

    OrganizationRule off;
    off.name = "Paused";
    off.sourceFolders = {downloads()};
    off.action = kestrune::RuleAction::groupIntoSubfolder("Sorted");
    organizer().addRule(off);  // added off
    ASSERT_TRUE(previewSelected());
    EXPECT_EQ(organizer().runBlockedReason(), "“Paused” is off. Turn it on to run it.");

    // A rule deleted while its preview plans: the plan shows and cannot run.
    OrganizationRule on = off;
    on.isEnabled = true;
    organizer().updateRule(on);
    organizer().preview();
    organizer().deleteRule(on.id);
    ASSERT_TRUE(waitUntil([&] { return !organizer().isPlanning(); }));
    ASSERT_TRUE(organizer().plan().has_value());
    EXPECT_EQ(organizer().runBlockedReason(), "A rule in this preview was deleted. Preview again.");
}

TEST_F(OrganizerModelTest, OnlyTheNewestOfOverlappingPreviewsPublishesAndRuns) {
    // The first preview has far more to list, so it finishes last.
    const std::string big = fixture.home() + "/Big";
    const std::string small = fixture.home() + "/Small";
    for (int i = 0; i < 4000; ++i) writeFile(big + "/f" + std::to_string(i) + ".txt", "x");
    writeFile(small + "/one.txt", "1");
    writeFile(small + "/two.txt", "2");
    const auto first = addMoveRule("First", big, fixture.home() + "/OutFirst");
    const auto second = addMoveRule("Second", small, fixture.home() + "/OutSecond");

    organizer().previewRules({first.id});
    organizer().previewRules({second.id});
    EXPECT_TRUE(organizer().isPlanning());
    ASSERT_TRUE(waitUntil([&] { return !organizer().isPlanning(); }));
    // Give the older planning time to finish and be ignored.
    waitUntil([] { return false; }, std::chrono::milliseconds(1500));
    ASSERT_TRUE(organizer().plan().has_value());
    EXPECT_EQ(organizer().planLabel(), "Second");
    EXPECT_EQ(organizer().planRuleIDs(), std::set<Uuid>{second.id});
    ASSERT_EQ(organizer().plan()->operations.size(), 2U);
    for (const auto& operation : organizer().plan()->operations) EXPECT_EQ(operation.ruleID, second.id);

    ASSERT_TRUE(runAndWait());
    EXPECT_EQ(organizer().lastResult()->completed.size(), 2U);
    EXPECT_EQ(filesBelow(big).size(), 4000U);
    EXPECT_FALSE(exists(fixture.home() + "/OutFirst"));
}

TEST_F(OrganizerModelTest, FailedFilesAreReportedInOneAlertOfAtMostEightLines) {
    const std::string from = fixture.home() + "/In";
    for (int i = 0; i < 10; ++i) writeFile(from + "/f" + std::to_string(i) + ".txt", "x");
    addMoveRule("Move", from, fixture.home() + "/Out");
    ASSERT_TRUE(previewSelected());
    // Changed after the preview: each file fails its check at the moment of the move.
    for (int i = 0; i < 10; ++i) writeFile(from + "/f" + std::to_string(i) + ".txt", "changed");
    ASSERT_TRUE(runAndWait());
    EXPECT_EQ(organizer().lastResult()->failed.size(), 10U);
    ASSERT_TRUE(waitUntil([&] { return app->alert().has_value(); }));
    EXPECT_EQ(app->alert()->title, "Some Files Weren’t Organized");
    const QStringList lines = app->alert()->message.split('\n');
    ASSERT_EQ(lines.size(), 8);
    for (const QString& line : lines) EXPECT_TRUE(line.startsWith("\u2022 ")) << line.toStdString();
    EXPECT_EQ(filesBelow(from).size(), 10U);
}

TEST_F(OrganizerModelTest, StoredRulesSurviveAFailedLoadFollowedByAnEdit) {
    addMoveRule("Kept one", downloads(), "/tmp/one");
    addMoveRule("Kept two", downloads(), "/tmp/two");
    ASSERT_TRUE(waitUntil([&] {
        auto stored = app->store().loadRules();
        return stored && stored->size() == 2 && stored->back().isEnabled;
    }));
    // A row written by some later version that this one cannot read.
    runSql(databasePath(), "INSERT INTO rules VALUES ('FUTURE-ROW', 9, CAST('{\"future\":true}' AS BLOB))");
    app.reset();

    runSql(databasePath(), "ALTER TABLE rules RENAME TO rules_away");
    app = fixture.makeModel();
    organizer().setTimings(fastTimings());
    waitUntil([] { return false; }, std::chrono::milliseconds(300));  // a few tries fail
    EXPECT_FALSE(organizer().rulesLoaded());
    EXPECT_TRUE(organizer().rules().empty());
    runSql(databasePath(), "ALTER TABLE rules_away RENAME TO rules");

    OrganizationRule added;
    added.name = "Added meanwhile";
    added.sourceFolders = {downloads()};
    added.action = kestrune::RuleAction::groupIntoSubfolder("Sorted");
    organizer().addRule(added);

    // The load is tried again; the stored rules come back, the new one follows them.
    ASSERT_TRUE(waitUntil([&] { return organizer().rulesLoaded(); }));
    EXPECT_EQ(names(organizer().rules()), (std::vector<std::string>{"Kept one", "Kept two", "Added meanwhile"}));
    ASSERT_TRUE(waitUntil([&] {
        auto stored = app->store().loadStoredRules();
        return stored && stored->rules.size() == 3;
    }));
    const auto stored = app->store().loadStoredRules();
    EXPECT_EQ(names(stored->rules), names(organizer().rules()));
    ASSERT_EQ(stored->unreadable.size(), 1U);
    EXPECT_EQ(stored->unreadable.front().id, "FUTURE-ROW");
}

// --- Automation ------------------------------------------------------------------------------

class OrganizerAutomationTest : public OrganizerFixture {
protected:
    void SetUp() override {
        OrganizerFixture::SetUp();
        inbox = makeFolders(fixture.home() + "/Inbox");
        outbox = makeFolders(fixture.home() + "/Outbox");
        app->settings().setAutomationEnabled(true);
    }

    std::string inbox;
    std::string outbox;
};

TEST_F(OrganizerAutomationTest, WatchedFoldersFollowRulesAndTheSetting) {
    EXPECT_TRUE(organizer().watchedFolders().empty());
    addMoveRule("Auto", inbox + "/", outbox, true);
    addMoveRule("Auto twice", inbox, outbox, true);
    addMoveRule("Manual", downloads(), outbox, false);
    EXPECT_EQ(organizer().watchedFolders(), std::vector<std::string>{inbox});
    app->settings().setAutomationEnabled(false);
    EXPECT_TRUE(organizer().watchedFolders().empty());
    // Turned on again, the folders are watched once it is known that they
    // hold nothing to take.
    app->settings().setAutomationEnabled(true);
    EXPECT_TRUE(waitUntil([&] { return organizer().watchedFolders() == std::vector<std::string>{inbox}; }));
    EXPECT_FALSE(app->settings().automationQuestion().has_value());
}

TEST_F(OrganizerAutomationTest, NewFilesAreOrganizedOnceAndLoggedOnceAndYoungFilesGetASecondLook) {
    addMoveRule("Auto", inbox, outbox, true);
    ASSERT_EQ(organizer().watchedFolders(), std::vector<std::string>{inbox});

    for (const char* name : {"a.txt", "b.txt", "c.txt"}) makeOld(writeFile(inbox + "/" + name, name));
    ASSERT_TRUE(waitUntil([&] { return filesBelow(outbox).size() == 3; }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitUntil([&] { return organizer().automationLog().size() == 1; }));
    // The moves out of the folder are changes too; the run they cause has nothing to do.
    waitUntil([] { return false; }, std::chrono::milliseconds(800));
    ASSERT_EQ(organizer().automationLog().size(), 1U);
    EXPECT_TRUE(organizer().automationLog().front().endsWith(": organized 3 files, skipped 0"))
        << organizer().automationLog().front().toStdString();

    // Written just now: skipped as still being written, organized on the second look.
    writeFile(inbox + "/young.txt", "young");
    ASSERT_TRUE(waitUntil([&] { return exists(outbox + "/young.txt"); }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitUntil([&] { return organizer().automationLog().size() == 2; }));
    EXPECT_TRUE(organizer().automationLog().front().endsWith(": organized 1 file, skipped 0"));
}

TEST_F(OrganizerAutomationTest, AFolderDeletedAndMadeAgainIsWatchedAgain) {
    addMoveRule("Auto", inbox, outbox, true);
    kestrune::testing::removeTree(inbox);
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    makeFolders(inbox);
    makeOld(writeFile(inbox + "/late.txt", "late"));
    ASSERT_TRUE(waitUntil([&] { return exists(outbox + "/late.txt"); }, std::chrono::seconds(10)));
    // Further files reach the new folder's watch.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    makeOld(writeFile(inbox + "/later.txt", "later"));
    EXPECT_TRUE(waitUntil([&] { return exists(outbox + "/later.txt"); }, std::chrono::seconds(10)));
}

TEST_F(OrganizerAutomationTest, AManualRunWaitsForAPendingAutomaticRun) {
    auto timings = fastTimings();
    timings.quietPeriod = std::chrono::milliseconds(600);
    organizer().setTimings(timings);
    const std::string manualFrom = makeFolders(fixture.home() + "/Manual");
    writeFile(manualFrom + "/m.txt", "m");
    addMoveRule("Auto", inbox, outbox, true);
    addMoveRule("By hand", manualFrom, fixture.home() + "/ManualOut");
    ASSERT_TRUE(previewSelected());

    makeOld(writeFile(inbox + "/auto.txt", "auto"));
    ASSERT_TRUE(waitUntil([&] { return organizer().isAutomationPending(); }));
    std::size_t logAtResult = 99;
    QObject::connect(&organizer(), &OrganizerModel::resultChanged, &organizer(),
                     [&] { logAtResult = organizer().automationLog().size(); });
    organizer().run();
    EXPECT_TRUE(organizer().isExecuting());
    EXPECT_TRUE(exists(manualFrom + "/m.txt"));  // held back

    ASSERT_TRUE(waitUntil([&] { return !organizer().isExecuting() && organizer().lastResult().has_value(); }));
    EXPECT_EQ(logAtResult, 1U);  // the automatic run went first
    EXPECT_TRUE(exists(outbox + "/auto.txt"));
    EXPECT_TRUE(exists(fixture.home() + "/ManualOut/m.txt"));
}

// An undo of an organizer move, from any place, stays undone: automatic runs
// leave the restored file alone until it changes.
TEST_F(OrganizerAutomationTest, ARestoredFileIsLeftAloneUntilItChanges) {
    addMoveRule("Auto", inbox, outbox, true);
    const std::string file = makeOld(writeFile(inbox + "/a.txt", "a"));
    ASSERT_TRUE(waitUntil([&] { return exists(outbox + "/a.txt"); }, std::chrono::seconds(10)));
    undoTheMoveOf(file);
    ASSERT_TRUE(exists(file));

    // A later run, for another file, passes the restored one over.
    makeOld(writeFile(inbox + "/b.txt", "b"));
    ASSERT_TRUE(waitUntil([&] { return exists(outbox + "/b.txt"); }, std::chrono::seconds(10)));
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_TRUE(exists(file));
    EXPECT_FALSE(exists(outbox + "/a.txt"));

    // Changed, it is a file to organize again.
    writeFile(file, "a, edited");
    EXPECT_TRUE(waitUntil([&] { return exists(outbox + "/a.txt"); }, std::chrono::seconds(10)));
}

// What an automatic run produced is not taken again by the changes it caused.
TEST_F(OrganizerAutomationTest, AnAutomaticRenameRenamesOnce) {
    OrganizationRule rule;
    rule.name = "Mark";
    rule.sourceFolders = {inbox};
    rule.action = kestrune::RuleAction::rename("{name} done");
    rule.runsAutomatically = true;
    organizer().addRule(rule);
    rule.isEnabled = true;
    organizer().updateRule(rule);
    becomeAutomatic(rule.id);
    makeOld(writeFile(inbox + "/a.txt", "a"));
    ASSERT_TRUE(waitUntil([&] { return exists(inbox + "/a done.txt"); }, std::chrono::seconds(10)));
    makeOld(writeFile(inbox + "/b.txt", "b"));
    ASSERT_TRUE(waitUntil([&] { return exists(inbox + "/b done.txt"); }, std::chrono::seconds(10)));
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(filesBelow(inbox), (std::map<std::string, std::uintmax_t>{{"a done.txt", 1}, {"b done.txt", 1}}));
}

TEST_F(OrganizerAutomationTest, ARunWaitingWhenAutomationIsTurnedOffDoesNotHappen) {
    auto timings = fastTimings();
    timings.quietPeriod = std::chrono::milliseconds(500);
    organizer().setTimings(timings);
    addMoveRule("Auto", inbox, outbox, true);
    ASSERT_TRUE(waitUntil([&] { return !organizer().isAutomationPending(); }, std::chrono::seconds(5)));
    const std::string file = makeOld(writeFile(inbox + "/a.txt", "a"));
    ASSERT_TRUE(waitUntil([&] { return organizer().isAutomationPending(); }));
    app->settings().setAutomationEnabled(false);
    EXPECT_TRUE(waitUntil([&] { return !organizer().isAutomationPending(); }, std::chrono::seconds(5)));
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(exists(file));
    EXPECT_TRUE(filesBelow(outbox).empty());
}

// Turned automatic, a rule that would take files already in its folders
// waits for the user: it is stored without running by itself and nothing
// moves, new files included, until the user agrees; then it takes them at once.
TEST_F(OrganizerAutomationTest, ARuleTurnedAutomaticAsksBeforeTakingWhatIsAlreadyThere) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) makeOld(writeFile(inbox + "/" + name, name));
    OrganizationRule rule = addMoveRule("Soon automatic", inbox, outbox, false);
    std::optional<std::int64_t> counted;
    organizer().countAutomaticWork(rule, [&](std::int64_t count) { counted = count; });
    ASSERT_TRUE(waitUntil([&] { return counted.has_value(); }));
    EXPECT_EQ(*counted, 3);

    rule.runsAutomatically = true;
    organizer().updateRule(rule);
    ASSERT_TRUE(waitUntil([&] { return organizer().automaticStart().has_value(); }));
    EXPECT_EQ(organizer().automaticStart()->count, 3);
    EXPECT_EQ(organizer().automaticStart()->rule, rule);
    EXPECT_FALSE(organizer().rules().back().runsAutomatically);
    EXPECT_TRUE(organizer().watchedFolders().empty());
    makeOld(writeFile(inbox + "/d.txt", "d"));
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_TRUE(filesBelow(outbox).empty());

    // Declined: it stays as it was.
    organizer().declineAutomaticStart();
    EXPECT_FALSE(organizer().automaticStart().has_value());
    EXPECT_FALSE(organizer().rules().back().runsAutomatically);

    // Asked again and agreed: it runs by itself and takes all four at once.
    organizer().updateRule(rule);
    ASSERT_TRUE(waitUntil([&] { return organizer().automaticStart().has_value(); }));
    EXPECT_EQ(organizer().automaticStart()->count, 4);
    organizer().confirmAutomaticStart();
    EXPECT_TRUE(organizer().rules().back().runsAutomatically);
    EXPECT_EQ(organizer().watchedFolders(), std::vector<std::string>{inbox});
    EXPECT_TRUE(waitUntil([&] { return filesBelow(outbox).size() == 4; }, std::chrono::seconds(10)));
}

// With nothing in its folders to take, a rule turned automatic runs by itself
// without a question.
TEST_F(OrganizerAutomationTest, ARuleTurnedAutomaticOverAnEmptyFolderAsksNothing) {
    OrganizationRule rule = addMoveRule("Automatic", inbox, outbox, false);
    rule.runsAutomatically = true;
    organizer().updateRule(rule);
    ASSERT_TRUE(waitUntil([&] { return organizer().rules().back().runsAutomatically; }));
    EXPECT_FALSE(organizer().automaticStart().has_value());
    makeOld(writeFile(inbox + "/new.txt", "new"));
    EXPECT_TRUE(waitUntil([&] { return exists(outbox + "/new.txt"); }, std::chrono::seconds(10)));
}

// --- Folder access and the journal -------------------------------------------------------------

TEST(OrganizerFolderAccess, ARunAsksForEveryFolderItTouchesAndARefusalMovesNothing) {
    AppFixture fixture;
    AppEnvironment environment = fixture.environment();
    environment.sandboxed = true;
    const std::string inbox = makeFolders(fixture.home() + "/Inbox");
    const std::string file = writeFile(inbox + "/a.txt", "a");
    AppModel app(environment);
    ASSERT_TRUE(waitUntil([&] { return !app.isRestoringScan(); }));
    auto& organizer = static_cast<OrganizerModel&>(app.organizer());
    ASSERT_TRUE(waitUntil([&] { return organizer.rulesLoaded(); }));
    OrganizationRule rule;
    rule.name = "Out";
    rule.sourceFolders = {inbox};
    rule.action = kestrune::RuleAction::moveTo(fixture.home() + "/Out/Deeper");  // not there yet
    organizer.addRule(rule);
    rule.isEnabled = true;
    organizer.updateRule(rule);
    organizer.preview();
    ASSERT_TRUE(waitUntil([&] { return organizer.plan().has_value() && !organizer.isPlanning(); }));

    // The source folder is granted; the nearest existing folder of the new
    // destination is refused.
    fixture.chosenFolders = {inbox, std::nullopt};
    organizer.run();
    ASSERT_TRUE(waitUntil([&] { return !organizer.isExecuting(); }));
    ASSERT_EQ(fixture.panelRequests.size(), 2U);
    EXPECT_EQ(fixture.panelRequests[0].startFolder, inbox);
    EXPECT_EQ(fixture.panelRequests[1].startFolder, fixture.home());
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(exists(file));
    EXPECT_FALSE(exists(fixture.home() + "/Out"));
    EXPECT_TRUE(organizer.plan().has_value());
    EXPECT_FALSE(organizer.lastResult().has_value());
}

// A run put back elsewhere (Recovery) no longer offers its Undo here; one put
// back in part offers only the rest.
TEST_F(OrganizerModelTest, TheResultsUndoFollowsTheJournal) {
    writeFile(downloads() + "/a.txt", "a");
    writeFile(downloads() + "/b.txt", "b");
    const std::string out = makeFolders(fixture.home() + "/Out");
    addMoveRule("Out", downloads(), out);
    ASSERT_TRUE(previewSelected());
    ASSERT_TRUE(runAndWait());
    const auto completed = organizer().lastResult()->completed;
    ASSERT_EQ(completed.size(), 2U);

    bool undone = false;
    app->undo({completed[0]}, [&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    ASSERT_TRUE(organizer().lastResult().has_value());
    const auto rest = organizer().undoableRecords();
    ASSERT_EQ(rest.size(), 1U);
    EXPECT_EQ(rest[0].id, completed[1].id);

    undone = false;
    app->undo({completed[1]}, [&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    EXPECT_TRUE(waitUntil([&] { return !organizer().lastResult().has_value(); }));
}

// What the user put back stays put after a restart: the journal, read from
// its file by a new model, holds the files of an undone run and an undone
// automatic move, until one of them changes.
TEST_F(OrganizerAutomationTest, WhatTheUserPutBackStaysPutAcrossARestart) {
    std::vector<std::string> putBack;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) putBack.push_back(makeOld(writeFile(inbox + "/" + name, name)));
    OrganizationRule rule = addMoveRule("Out", inbox, outbox, false);
    ASSERT_TRUE(previewSelected());
    ASSERT_TRUE(runAndWait());
    ASSERT_EQ(organizer().lastResult()->completed.size(), 3U);
    bool undone = false;
    app->undo(organizer().undoableRecords(), [&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    for (const std::string& file : putBack) ASSERT_TRUE(exists(file));

    // Put back, they are nothing for automation to take: no question.
    rule.runsAutomatically = true;
    organizer().updateRule(rule);
    ASSERT_TRUE(waitUntil([&] { return organizer().rules().back().runsAutomatically; }));
    EXPECT_FALSE(organizer().automaticStart().has_value());
    const std::string todo = makeOld(writeFile(inbox + "/todo.txt", "todo"));
    ASSERT_TRUE(waitUntil([&] { return exists(outbox + "/todo.txt"); }, std::chrono::seconds(10)));
    std::optional<kestrune::FileOperationRecord> moved;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& record : app->recentOperations()) {
            if (record.sourcePath == todo && record.status == kestrune::FileOperationStatus::succeeded) moved = record;
        }
        return moved.has_value();
    }));
    undone = false;
    app->undo({*moved}, [&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    putBack.push_back(todo);

    // Quit and start again on the same database.
    app.reset();
    makeApp();
    app->settings().setAutomationEnabled(true);
    ASSERT_EQ(organizer().watchedFolders(), std::vector<std::string>{inbox});
    makeOld(writeFile(inbox + "/after-restart.txt", "new"));
    ASSERT_TRUE(waitUntil([&] { return exists(outbox + "/after-restart.txt"); }, std::chrono::seconds(10)));
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    for (const std::string& file : putBack) EXPECT_TRUE(exists(file)) << file;
    EXPECT_EQ(filesBelow(outbox).size(), 1U);

    // One of them edited is a file to organize again; the others stay.
    writeFile(putBack[1], "b, edited");
    EXPECT_TRUE(waitUntil([&] { return exists(outbox + "/b.txt"); }, std::chrono::seconds(10)));
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_TRUE(exists(putBack[0]));
    EXPECT_TRUE(exists(putBack[3]));

    // A run the user starts takes them.
    organizer().selectRule(rule.id);
    ASSERT_TRUE(previewSelected());
    EXPECT_EQ(organizer().plan()->readyOperations().size(), 3U);
}

// Undone from another drive, a file comes back as a copy with an identity of
// its own: it is held all the same, in this session and after a restart,
// until it changes; a run the user starts takes it.
TEST_F(OrganizerAutomationTest, WhatAnUndoBroughtBackFromAnotherDriveStaysPut) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root; CI runs the tests as root";
    kestrune::testing::MountedFileSystem drive(fixture.home() + "/Drive", "tmpfs", "size=16m");
    ASSERT_TRUE(drive.isMounted());
    const std::string out = drive / "Out";
    std::vector<std::string> putBack;
    for (const char* name : {"a.txt", "b.txt"}) putBack.push_back(makeOld(writeFile(inbox + "/" + name, name)));
    const auto before = kestrune::FileStat::lstat(putBack[0]);
    OrganizationRule rule = addMoveRule("Out", inbox, out, false);
    ASSERT_TRUE(previewSelected());
    ASSERT_TRUE(runAndWait());
    ASSERT_EQ(organizer().lastResult()->completed.size(), 2U);
    ASSERT_EQ(filesBelow(out).size(), 2U);
    bool undone = false;
    app->undo(organizer().undoableRecords(), [&] { undone = true; });
    ASSERT_TRUE(waitUntil([&] { return undone; }));
    for (const std::string& file : putBack) ASSERT_TRUE(exists(file));
    const auto after = kestrune::FileStat::lstat(putBack[0]);
    ASSERT_NE(after->inode, before->inode);  // copied back, not renamed

    // Nothing for automation to take: it turns automatic without a question,
    // and a run for a new file passes them over.
    rule.runsAutomatically = true;
    organizer().updateRule(rule);
    ASSERT_TRUE(waitUntil([&] { return organizer().rules().back().runsAutomatically; }));
    EXPECT_FALSE(organizer().automaticStart().has_value());
    makeOld(writeFile(inbox + "/new.txt", "new"));
    ASSERT_TRUE(waitUntil([&] { return exists(out + "/new.txt"); }, std::chrono::seconds(10)));
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    for (const std::string& file : putBack) EXPECT_TRUE(exists(file)) << file;

    // The same after a restart, on the same database.
    app.reset();
    makeApp();
    app->settings().setAutomationEnabled(true);
    ASSERT_EQ(organizer().watchedFolders(), std::vector<std::string>{inbox});
    makeOld(writeFile(inbox + "/later.txt", "later"));
    ASSERT_TRUE(waitUntil([&] { return exists(out + "/later.txt"); }, std::chrono::seconds(10)));
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    for (const std::string& file : putBack) EXPECT_TRUE(exists(file)) << file;

    // Edited, one is a file to organize again; a run the user starts takes the other.
    writeFile(putBack[1], "b, edited");
    EXPECT_TRUE(waitUntil([&] { return exists(out + "/b.txt"); }, std::chrono::seconds(10)));
    EXPECT_TRUE(exists(putBack[0]));
    organizer().selectRule(rule.id);
    ASSERT_TRUE(previewSelected());
    ASSERT_EQ(organizer().plan()->readyOperations().size(), 1U);
    EXPECT_EQ(organizer().plan()->readyOperations().front().source, putBack[0]);
}

// Whichever way automation comes to take files already in a folder, it asks
// first with their number, and nothing moves before the user agrees.
class OrganizerAutomationStartTest : public OrganizerAutomationTest {
protected:
    // Waits a while and says whether every file is still where it was.
    bool nothingMoved(const std::vector<std::string>& files) {
        waitUntil([] { return false; }, std::chrono::milliseconds(600));
        return std::all_of(files.begin(), files.end(), [](const std::string& file) { return exists(file); });
    }

    [[nodiscard]] const OrganizationRule& stored(const Uuid& id) {
        const auto& rules = organizer().rules();
        return *std::find_if(rules.begin(), rules.end(), [&](const OrganizationRule& r) { return r.id == id; });
    }

    static std::vector<std::string> oldFiles(const std::string& folder, const std::vector<std::string>& names) {
        std::vector<std::string> files;
        for (const std::string& name : names) files.push_back(makeOld(writeFile(folder + "/" + name, name)));
        return files;
    }
};

// An automatic rule edited so that it may take other files (another folder,
// its subfolders, a condition dropped) asks about those already there; an
// edit that takes nothing new does not.
TEST_F(OrganizerAutomationStartTest, AnEditThatWidensAnAutomaticRuleAsksFirst) {
    struct Case {
        const char* name;
        std::function<void(OrganizationRule&, const std::string& place)> edit;
        std::int64_t asked;  // 0: no question
    };
    const std::vector<Case> cases{
        {"another folder", [](OrganizationRule& rule, const std::string& place) { rule.sourceFolders = {place + "/Other"}; }, 2},
        {"with subfolders", [](OrganizationRule& rule, const std::string&) { rule.includeSubfolders = true; }, 2},
        {"a condition dropped", [](OrganizationRule& rule, const std::string&) { rule.conditions.clear(); }, 2},
        {"renamed only", [](OrganizationRule& rule, const std::string&) { rule.name = "Renamed"; }, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string place = makeFolders(fixture.home() + "/" + test.name);
        const std::string from = makeFolders(place + "/In");
        const std::string to = place + "/Out";
        // Only PDFs are taken: none directly in the folder, two beside it and two below it.
        std::vector<std::string> there = oldFiles(place + "/Other", {"o1.pdf", "o2.pdf"});
        for (const auto& file : oldFiles(from + "/Sub", {"s1.pdf", "s2.pdf"})) there.push_back(file);
        for (const auto& file : oldFiles(from, {"a.txt", "b.txt"})) there.push_back(file);
        OrganizationRule rule;
        rule.name = test.name;
        rule.sourceFolders = {from};
        rule.conditions = {kestrune::RuleCondition::fileExtension({"pdf"})};
        rule.action = kestrune::RuleAction::moveTo(to);
        organizer().addRule(rule);
        rule.isEnabled = true;
        rule.runsAutomatically = true;
        organizer().updateRule(rule);
        ASSERT_TRUE(waitUntil([&] { return stored(rule.id).runsAutomatically; }));  // nothing there is a PDF
        ASSERT_FALSE(organizer().automaticStart().has_value());

        test.edit(rule, place);
        organizer().updateRule(rule);
        if (test.asked == 0) {
            EXPECT_TRUE(stored(rule.id).runsAutomatically);
            EXPECT_TRUE(nothingMoved(there));
            EXPECT_FALSE(organizer().automaticStart().has_value());
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return organizer().automaticStart().has_value(); }));
        EXPECT_EQ(organizer().automaticStart()->count, test.asked);
        EXPECT_EQ(organizer().automaticStart()->rule, rule);
        EXPECT_FALSE(stored(rule.id).runsAutomatically);
        EXPECT_TRUE(nothingMoved(there));
        organizer().confirmAutomaticStart();
        EXPECT_TRUE(waitUntil([&] { return filesBelow(to).size() == 2; }, std::chrono::seconds(10)));
        EXPECT_TRUE(stored(rule.id).runsAutomatically);
    }
}

// Preview saves the edit it previews; that save asks like any other, and
// the preview itself moves nothing.
TEST_F(OrganizerAutomationStartTest, APreviewOfAnEditToAnAutomaticRuleNeverMoves) {
    OrganizationRule rule = addMoveRule("Auto", inbox, outbox, true);
    const std::string other = makeFolders(fixture.home() + "/Inbox4");
    const std::vector<std::string> there = oldFiles(other, {"a.txt", "b.txt", "c.txt"});
    rule.sourceFolders = {other};
    organizer().selectRule(rule.id);
    organizer().setPendingEdit(PendingRuleEdit{rule, true});
    ASSERT_TRUE(previewSelected());
    EXPECT_EQ(organizer().plan()->readyOperations().size(), 3U);
    ASSERT_TRUE(waitUntil([&] { return organizer().automaticStart().has_value(); }));
    EXPECT_EQ(organizer().automaticStart()->count, 3);
    EXPECT_TRUE(nothingMoved(there));
    organizer().declineAutomaticStart();
    EXPECT_FALSE(stored(rule.id).runsAutomatically);
    EXPECT_EQ(stored(rule.id).sourceFolders, std::vector<std::string>{other});
    EXPECT_TRUE(nothingMoved(there));
}

// The question answered for the folder counted while the edit to another
// folder waited unsaved: saving that edit asks again, naming the new folder.
TEST_F(OrganizerAutomationStartTest, AFolderEditedWhileCountedIsAskedAboutAgain) {
    const std::string first = makeFolders(fixture.home() + "/First");
    const std::string second = makeFolders(fixture.home() + "/Second");
    oldFiles(first, {"a.txt", "b.txt"});
    const std::vector<std::string> later = oldFiles(second, {"c.txt", "d.txt", "e.txt"});
    OrganizationRule rule = addMoveRule("Soon automatic", first, outbox, false);
    organizer().selectRule(rule.id);
    rule.runsAutomatically = true;
    organizer().updateRule(rule);  // counting the first folder
    OrganizationRule edited = rule;
    edited.sourceFolders = {second};
    organizer().setPendingEdit(PendingRuleEdit{edited, true});
    ASSERT_TRUE(waitUntil([&] { return organizer().automaticStart().has_value(); }));
    EXPECT_EQ(organizer().automaticStart()->rule.sourceFolders, std::vector<std::string>{first});
    organizer().confirmAutomaticStart();
    ASSERT_TRUE(waitUntil([&] { return filesBelow(outbox).size() == 2; }, std::chrono::seconds(10)));

    ASSERT_TRUE(organizer().commitPendingEdit());
    ASSERT_TRUE(waitUntil([&] { return organizer().automaticStart().has_value(); }));
    EXPECT_EQ(organizer().automaticStart()->rule.sourceFolders, std::vector<std::string>{second});
    EXPECT_EQ(organizer().automaticStart()->count, 3);
    EXPECT_TRUE(nothingMoved(later));
    organizer().confirmAutomaticStart();
    EXPECT_TRUE(waitUntil([&] { return filesBelow(outbox).size() == 5; }, std::chrono::seconds(10)));
}

// Switched off, files arrive; switched on again, automation holds until the
// user agrees to the files already there. Declined, it is off again.
TEST_F(OrganizerAutomationStartTest, AutomationTurnedOnAgainAsksFirst) {
    addMoveRule("Auto", inbox, outbox, true);
    const std::string other = makeFolders(fixture.home() + "/Elsewhere");
    addMoveRule("Also auto", other, outbox, true);
    app->settings().setAutomationEnabled(false);
    std::vector<std::string> there = oldFiles(inbox, {"a.txt", "b.txt"});
    there.push_back(makeOld(writeFile(other + "/c.txt", "c")));

    app->settings().setAutomationEnabled(true);
    EXPECT_TRUE(organizer().isAutomationHeld());
    ASSERT_TRUE(waitUntil([&] { return app->settings().automationQuestion().has_value(); }));
    EXPECT_EQ(app->settings().automationQuestion()->count, 3);
    EXPECT_EQ(app->settings().automationQuestion()->folders, (std::vector<std::string>{other, inbox}));
    EXPECT_TRUE(organizer().watchedFolders().empty());
    EXPECT_TRUE(nothingMoved(there));

    app->settings().answerAutomationQuestion(false);
    EXPECT_FALSE(app->settings().automationEnabled());
    EXPECT_FALSE(organizer().isAutomationHeld());
    EXPECT_TRUE(nothingMoved(there));

    app->settings().setAutomationEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return app->settings().automationQuestion().has_value(); }));
    app->settings().answerAutomationQuestion(true);
    EXPECT_TRUE(app->settings().automationEnabled());
    EXPECT_EQ(organizer().watchedFolders(), (std::vector<std::string>{other, inbox}));
    EXPECT_TRUE(waitUntil([&] { return filesBelow(outbox).size() == 3; }, std::chrono::seconds(10)));

    // Quit while asked: the next start finds automation off, the file where it was.
    app->settings().setAutomationEnabled(false);
    const std::string waiting = makeOld(writeFile(inbox + "/d.txt", "d"));
    app->settings().setAutomationEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return app->settings().automationQuestion().has_value(); }));
    app.reset();
    makeApp();
    EXPECT_FALSE(app->settings().automationEnabled());
    EXPECT_TRUE(organizer().watchedFolders().empty());
    EXPECT_TRUE(nothingMoved({waiting}));
}

// After an automatic run moved files of the shown plan, the plan says it is
// out of date and cannot run; a plan of other files stays as it was.
TEST_F(OrganizerAutomationStartTest, APlanWhoseFilesAutomationMovedIsOutOfDate) {
    const std::string other = makeFolders(fixture.home() + "/Other");
    const std::string manual = fixture.home() + "/Manual";
    addMoveRule("Auto", inbox, outbox, true);
    const OrganizationRule byHand = addMoveRule("By hand", inbox, manual);
    const OrganizationRule elsewhere = addMoveRule("Elsewhere", other, manual);
    oldFiles(other, {"u.txt"});

    // Automation held while the plans are made: it moves their files only
    // once it is let go.
    const auto planThenLetGo = [&](const OrganizationRule& rule, const std::vector<std::string>& arriving) {
        app->settings().setAutomationEnabled(false);
        oldFiles(inbox, arriving);
        organizer().selectRule(rule.id);
        ASSERT_TRUE(previewSelected());
        app->settings().setAutomationEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return app->settings().automationQuestion().has_value(); }));
        const std::size_t before = filesBelow(outbox).size();
        app->settings().answerAutomationQuestion(true);
        ASSERT_TRUE(waitUntil([&] { return filesBelow(outbox).size() == before + arriving.size(); },
                              std::chrono::seconds(10)));
        ASSERT_TRUE(waitUntil([&] { return !organizer().isAutomationPending(); }));
    };

    planThenLetGo(elsewhere, {"a.txt"});
    EXPECT_FALSE(organizer().isPlanOutdated());
    EXPECT_FALSE(organizer().runBlockedReason().has_value());

    planThenLetGo(byHand, {"b.txt", "c.txt"});
    ASSERT_EQ(organizer().plan()->readyOperations().size(), 2U);
    EXPECT_TRUE(organizer().isPlanOutdated());
    ASSERT_TRUE(organizer().runBlockedReason().has_value());
    EXPECT_TRUE(organizer().runBlockedReason()->contains(QStringLiteral("Preview again")));
    organizer().run();
    EXPECT_FALSE(organizer().isExecuting());
    EXPECT_FALSE(exists(manual));

    // Planned again, it is current.
    ASSERT_TRUE(previewSelected());
    EXPECT_FALSE(organizer().isPlanOutdated());
    EXPECT_TRUE(organizer().plan()->readyOperations().empty());

    // A run that waited for the automatic run which took its files does not
    // go on with the plan the user agreed to.
    auto timings = fastTimings();
    timings.quietPeriod = std::chrono::milliseconds(500);
    organizer().setTimings(timings);
    app->settings().setAutomationEnabled(false);
    oldFiles(inbox, {"d.txt"});
    ASSERT_TRUE(previewSelected());
    ASSERT_EQ(organizer().plan()->readyOperations().size(), 1U);
    app->settings().setAutomationEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return app->settings().automationQuestion().has_value(); }));
    app->settings().answerAutomationQuestion(true);
    ASSERT_TRUE(organizer().isAutomationPending());
    organizer().run();
    ASSERT_TRUE(waitUntil([&] { return !organizer().isExecuting(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(exists(outbox + "/d.txt"));
    EXPECT_TRUE(organizer().isPlanOutdated());
    EXPECT_FALSE(organizer().lastResult().has_value());
    EXPECT_FALSE(exists(manual));
}

// A run that waited for its quiet period when automation was switched off
// and on again waits for the answer; so does a change reported meanwhile.
// The question counts the rules as they are when it is asked and answered.
TEST_F(OrganizerAutomationStartTest, WhatWaitsWhileAutomationIsHeldWaitsForTheAnswer) {
    auto timings = fastTimings();
    timings.quietPeriod = std::chrono::milliseconds(500);
    organizer().setTimings(timings);
    addMoveRule("Auto", inbox, outbox, true);
    const std::string other = makeFolders(fixture.home() + "/Elsewhere");
    const OrganizationRule second = addMoveRule("Also auto", other, outbox, true);
    ASSERT_TRUE(waitUntil([&] { return !organizer().isAutomationPending(); }, std::chrono::seconds(5)));
    const std::vector<std::string> there = oldFiles(inbox, {"a.txt", "b.txt"});
    oldFiles(other, {"c.txt"});
    ASSERT_TRUE(waitUntil([&] { return organizer().isAutomationPending(); }));
    app->settings().setAutomationEnabled(false);
    app->settings().setAutomationEnabled(true);
    // Counted for both rules; the second deleted before the count is in.
    organizer().deleteRule(second.id);
    ASSERT_TRUE(waitUntil([&] { return app->settings().automationQuestion().has_value(); }));
    EXPECT_EQ(app->settings().automationQuestion()->count, 2);
    organizer().handleAutomationChanges({inbox});
    EXPECT_TRUE(nothingMoved(there));
    EXPECT_FALSE(organizer().isAutomationPending());

    // Rules changed before the answer: asked again, with what they take now.
    addMoveRule("Third", other, outbox, true);
    app->settings().answerAutomationQuestion(true);
    ASSERT_TRUE(waitUntil([&] { return app->settings().automationQuestion().has_value(); }));
    EXPECT_EQ(app->settings().automationQuestion()->count, 3);
    EXPECT_TRUE(nothingMoved(there));
    app->settings().answerAutomationQuestion(true);
    EXPECT_TRUE(waitUntil([&] { return filesBelow(outbox).size() == 3; }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace stellwick::testing
