#include <gtest/gtest.h>


#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/organizer/OrganizerModel.hpp"
#include "tests/stellwick/organizer/OrganizerFixture.hpp"

namespace stellwick::testing {
namespace {

using kestrune::OrganizationRule;
using kestrune::RuleAction;
using kestrune::Uuid;
using kestrune::testing::exists;
using kestrune::testing::makeFolders;
using kestrune::testing::writeFile;

// Automation on, an Inbox and an Outbox in the home.
class AutomationQuestionTest : public OrganizerFixture {
protected:
    void SetUp() override {
        OrganizerFixture::SetUp();
        inbox = makeFolders(fixture.home() + "/Inbox");
        outbox = makeFolders(fixture.home() + "/Outbox");
        app->settings().setAutomationEnabled(true);
    }

    static std::vector<std::string> oldFiles(const std::string& folder, const std::vector<std::string>& names) {
        std::vector<std::string> files;
        for (const std::string& name : names) files.push_back(makeOld(writeFile(folder + "/" + name, name)));
        return files;
    }

    // Waits a while and says whether every file is still where it was.
    static bool nothingMoved(const std::vector<std::string>& files) {
        waitUntil([] { return false; }, std::chrono::milliseconds(600));
        return std::all_of(files.begin(), files.end(), [](const std::string& file) { return exists(file); });
    }

    [[nodiscard]] const OrganizationRule& stored(const Uuid& id) {
        const auto& rules = organizer().rules();
        return *std::find_if(rules.begin(), rules.end(), [&](const OrganizationRule& r) { return r.id == id; });
    }

    // What the preferences file holds for the switch, as the next start reads it.
    [[nodiscard]] bool automationStoredOn() {
        app->preferences().flush();
        PreferencesStore preferences(fixture.preferencesPath());
        return AppSettings(preferences).automationEnabled();
    }

    // An automatic rule on `inbox` into `outbox`, and files that arrived in
    // `inbox` while automation was off.
    std::vector<std::string> filesWaitingForAnAutomaticRule(const std::vector<std::string>& names) {
        addMoveRule("Auto", inbox, outbox, true);
        app->settings().setAutomationEnabled(false);
        return oldFiles(inbox, names);
    }

    std::string inbox;
    std::string outbox;
};

// An edit of an automatic rule's action makes work of files the old action
// left alone: files already in the old destination, under the old name,
// in the old base. Whatever field of the action changes, the files there are
// counted and asked about; nothing moves before the user agrees, and Not Now
// leaves the rule stored as edited, not automatic. A date format or the date
// it reads decides only where a file goes: asked about all the same, with the
// files that arrived while automation was off.
TEST_F(AutomationQuestionTest, AnEditOfAnAutomaticRulesActionAsksWithTheCount) {
    struct Case {
        const char* name;
        std::function<RuleAction(const std::string& in, const std::string& place)> before;
        std::vector<std::string> there;  // relative to the rule's folder
        std::function<RuleAction(const std::string& in, const std::string& place)> after;
        bool arrivedWhileOff = false;
    };
    const std::vector<Case> cases{
        {"destination", [](auto& in, auto&) { return RuleAction::moveTo(in + "/Sorted"); },
         {"Sorted/s1.txt", "Sorted/s2.txt"}, [](auto&, auto& place) { return RuleAction::moveTo(place + "/Outbox"); }},
        {"kind", [](auto& in, auto&) { return RuleAction::moveTo(in + "/Sorted"); }, {"Sorted/s1.txt", "Sorted/s2.txt"},
         [](auto&, auto& place) { return RuleAction::moveToTypeFolders(place + "/Typed"); }},
        {"copy destination", [](auto& in, auto&) { return RuleAction::copyTo(in + "/Copies"); },
         {"Copies/c1.txt", "Copies/c2.txt"}, [](auto&, auto& place) { return RuleAction::copyTo(place + "/Backup"); }},
        {"template", [](auto&, auto&) { return RuleAction::rename("{name}"); }, {"r1.txt", "r2.txt"},
         [](auto&, auto&) { return RuleAction::rename("old {name}"); }},
        {"type folders' base", [](auto& in, auto&) { return RuleAction::moveToTypeFolders(in + "/Typed"); },
         {"Typed/Documents/t1.txt", "Typed/Documents/t2.txt"},
         [](auto&, auto& place) { return RuleAction::moveToTypeFolders(place + "/Typed"); }},
        {"date folders' base", [](auto& in, auto&) { return RuleAction::moveToDateFolders(in + "/Dated", "yyyy", false); },
         {"Dated/2020/d1.txt", "Dated/2020/d2.txt"},
         [](auto&, auto& place) { return RuleAction::moveToDateFolders(place + "/Dated", "yyyy", false); }},
        {"subfolder name", [](auto&, auto&) { return RuleAction::groupIntoSubfolder("Group"); },
         {"Group/g1.txt", "Group/g2.txt"}, [](auto&, auto&) { return RuleAction::groupIntoSubfolder("Batch"); }},
        {"date format", [](auto&, auto& place) { return RuleAction::moveToDateFolders(place + "/Dated", "yyyy", false); },
         {"f1.txt", "f2.txt"},
         [](auto&, auto& place) { return RuleAction::moveToDateFolders(place + "/Dated", "yyyy-MM", false); }, true},
        {"creation date", [](auto&, auto& place) { return RuleAction::moveToDateFolders(place + "/Dated", "yyyy", false); },
         {"f1.txt", "f2.txt"},
         [](auto&, auto& place) { return RuleAction::moveToDateFolders(place + "/Dated", "yyyy", true); }, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string place = makeFolders(fixture.home() + "/" + test.name);
        const std::string in = makeFolders(place + "/Inbox");
        OrganizationRule rule;
        rule.name = test.name;
        rule.sourceFolders = {in};
        rule.includeSubfolders = true;
        rule.action = test.before(in, place);
        std::vector<std::string> there;
        if (!test.arrivedWhileOff) {
            for (const std::string& file : test.there) there.push_back(makeOld(writeFile(in + "/" + file, file)));
        }
        organizer().addRule(rule);
        rule.isEnabled = true;
        rule.runsAutomatically = true;
        organizer().updateRule(rule);
        // In place for the old action: nothing to ask about.
        ASSERT_TRUE(waitUntil([&] { return stored(rule.id).runsAutomatically; }));
        ASSERT_FALSE(organizer().automaticStart().has_value());
        if (test.arrivedWhileOff) {
            app->settings().setAutomationEnabled(false);
            for (const std::string& file : test.there) there.push_back(makeOld(writeFile(in + "/" + file, file)));
        }

        rule.action = test.after(in, place);
        organizer().updateRule(rule);
        ASSERT_TRUE(waitUntil([&] { return organizer().automaticStart().has_value(); }));
        EXPECT_EQ(organizer().automaticStart()->count, 2);
        EXPECT_EQ(organizer().automaticStart()->rule, rule);
        EXPECT_FALSE(stored(rule.id).runsAutomatically);
        EXPECT_EQ(stored(rule.id).action, rule.action);
        EXPECT_TRUE(nothingMoved(there));
        organizer().declineAutomaticStart();
        EXPECT_FALSE(stored(rule.id).runsAutomatically);
        EXPECT_TRUE(nothingMoved(there));
        if (test.arrivedWhileOff) {
            app->settings().setAutomationEnabled(true);
            ASSERT_TRUE(waitUntil([&] { return !organizer().isAutomationHeld(); }));
        }
    }
}

// The case as a user meets it: agreed, the files the old action left in
// place go where the new one says, at once.
TEST_F(AutomationQuestionTest, ANewDestinationAgreedToTakesTheFilesLeftInTheOldOne) {
    const std::string sorted = makeFolders(inbox + "/Sorted");
    const std::vector<std::string> there = oldFiles(sorted, {"s1.txt", "s2.txt"});
    OrganizationRule rule = addMoveRule("Sort", inbox, sorted, false);
    rule.includeSubfolders = true;
    rule.runsAutomatically = true;
    organizer().updateRule(rule);
    ASSERT_TRUE(waitUntil([&] { return stored(rule.id).runsAutomatically; }));
    ASSERT_FALSE(organizer().automaticStart().has_value());

    rule.action = RuleAction::moveTo(outbox);
    organizer().selectRule(rule.id);
    organizer().setPendingEdit(PendingRuleEdit{rule, true});
    ASSERT_TRUE(organizer().commitPendingEdit());
    ASSERT_TRUE(waitUntil([&] { return organizer().automaticStart().has_value(); }));
    EXPECT_EQ(organizer().automaticStart()->count, 2);
    EXPECT_TRUE(nothingMoved(there));
    organizer().confirmAutomaticStart();
    EXPECT_TRUE(waitUntil([&] { return filesBelow(outbox).size() == 2; }, std::chrono::seconds(10)));
    EXPECT_TRUE(stored(rule.id).runsAutomatically);
}

// Switched on, automation is stored as off until the user agrees (or there
// is nothing to ask about): a quit while the files are counted, or while the
// question is open, leaves it off at the next start, the files where they
// were. Agreed, it is stored as on, and the next start runs it without asking.
TEST_F(AutomationQuestionTest, AutomationIsStoredAsOnOnlyOnceTheQuestionIsAnswered) {
    const std::vector<std::string> there = filesWaitingForAnAutomaticRule({"a.txt", "b.txt", "c.txt"});
    EXPECT_FALSE(automationStoredOn());

    // Quit while counting: the question was not shown yet.
    app->settings().setAutomationEnabled(true);
    ASSERT_TRUE(organizer().isAutomationHeld());
    ASSERT_FALSE(app->settings().automationQuestion().has_value());
    EXPECT_FALSE(automationStoredOn());
    app.reset();
    makeApp();
    EXPECT_FALSE(app->settings().automationEnabled());
    EXPECT_FALSE(organizer().isAutomationHeld());
    EXPECT_TRUE(organizer().watchedFolders().empty());
    EXPECT_TRUE(nothingMoved(there));

    // Quit while asked.
    app->settings().setAutomationEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return app->settings().automationQuestion().has_value(); }));
    EXPECT_EQ(app->settings().automationQuestion()->count, 3);
    EXPECT_FALSE(automationStoredOn());
    app.reset();
    makeApp();
    EXPECT_FALSE(app->settings().automationEnabled());
    EXPECT_TRUE(nothingMoved(there));

    // Agreed.
    app->settings().setAutomationEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return app->settings().automationQuestion().has_value(); }));
    app->settings().answerAutomationQuestion(true);
    EXPECT_TRUE(automationStoredOn());
    EXPECT_TRUE(waitUntil([&] { return filesBelow(outbox).size() == 3; }, std::chrono::seconds(10)));
    app.reset();
    makeApp();
    EXPECT_TRUE(app->settings().automationEnabled());
    EXPECT_FALSE(organizer().isAutomationHeld());
    EXPECT_EQ(organizer().watchedFolders(), std::vector<std::string>{inbox});
}

// Automation switched on before the rules are known, whether before the
// organizer is made at start or while a failed load of its rules is tried
// again: the automatic rules are counted once they load and the user is
// asked; nothing is taken before, and it is not held for ever.
TEST_F(AutomationQuestionTest, AutomationSwitchedOnBeforeTheRulesLoadIsAskedAboutOnceTheyDo) {
    const std::vector<std::string> there = filesWaitingForAnAutomaticRule({"a.txt", "b.txt", "c.txt"});
    for (const bool failedLoad : {false, true}) {
        SCOPED_TRACE(failedLoad ? "while a failed load is tried again" : "before the organizer is made");
        app.reset();
        if (failedLoad) {
            runSql(databasePath(), "ALTER TABLE rules RENAME TO rules_away");
            app = fixture.makeModel();
            organizer().setTimings(fastTimings());
            waitUntil([] { return false; }, std::chrono::milliseconds(300));  // a few tries fail
            ASSERT_FALSE(organizer().rulesLoaded());
        } else {
            app = std::make_unique<AppModel>(fixture.environment());
            ASSERT_FALSE(app->hasSectionModel(SectionModelKind::organizer));
        }
        app->settings().setAutomationEnabled(true);
        if (failedLoad) {
            EXPECT_TRUE(organizer().isAutomationHeld());
            EXPECT_TRUE(nothingMoved(there));
            EXPECT_FALSE(app->settings().automationQuestion().has_value());
            runSql(databasePath(), "ALTER TABLE rules_away RENAME TO rules");
        }
        ASSERT_TRUE(waitUntil([&] { return app->settings().automationQuestion().has_value(); }));
        EXPECT_TRUE(organizer().rulesLoaded());
        EXPECT_EQ(app->settings().automationQuestion()->count, 3);
        EXPECT_TRUE(organizer().watchedFolders().empty());
        EXPECT_TRUE(nothingMoved(there));
        app->settings().answerAutomationQuestion(false);
        EXPECT_FALSE(app->settings().automationEnabled());
    }
    app->settings().setAutomationEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return app->settings().automationQuestion().has_value(); }));
    app->settings().answerAutomationQuestion(true);
    EXPECT_TRUE(waitUntil([&] { return filesBelow(outbox).size() == 3; }, std::chrono::seconds(10)));
}

// A rule turned automatic is counted; saved meanwhile with another folder,
// it never starts there on the answer to the question that named the
// counted folder: whether the edit keeps the automatic switch as stored (off
// while asked) or on, the folder nobody counted is counted and asked about.
TEST_F(AutomationQuestionTest, ARuleSavedWithAnotherFolderWhileCountedIsAskedAboutAgain) {
    for (const bool switchOn : {false, true}) {
        SCOPED_TRACE(switchOn ? "saved automatic" : "saved as stored");
        const std::string place = makeFolders(fixture.home() + (switchOn ? "/On" : "/AsStored"));
        const std::string first = makeFolders(place + "/First");
        const std::string second = makeFolders(place + "/Second");
        const std::string out = place + "/Out";
        const std::vector<std::string> counted = oldFiles(first, {"a.txt", "b.txt"});
        const std::vector<std::string> later = oldFiles(second, {"c.txt", "d.txt", "e.txt"});
        OrganizationRule rule = addMoveRule("Soon automatic", first, out, false);
        // Every question asked names the count of the rule it shows, never
        // the count of an earlier form of it.
        std::vector<OrganizerModel::AutomaticStart> asked;
        const QMetaObject::Connection spy = QObject::connect(&organizer(), &OrganizerModel::questionsChanged, [&] {
            if (organizer().automaticStart()) asked.push_back(*organizer().automaticStart());
        });
        rule.runsAutomatically = true;
        organizer().updateRule(rule);  // counting the first folder
        OrganizationRule edited = stored(rule.id);
        ASSERT_FALSE(edited.runsAutomatically);
        edited.sourceFolders = {second};
        edited.runsAutomatically = switchOn;
        organizer().updateRule(edited);

        ASSERT_TRUE(waitUntil([&] { return organizer().automaticStart().has_value(); }));
        if (organizer().automaticStart()->rule.sourceFolders == std::vector<std::string>{first}) {
            EXPECT_EQ(organizer().automaticStart()->count, 2);
            organizer().confirmAutomaticStart();
            ASSERT_TRUE(waitUntil([&] { return organizer().automaticStart().has_value(); }));
        }
        EXPECT_EQ(organizer().automaticStart()->rule.sourceFolders, std::vector<std::string>{second});
        EXPECT_EQ(organizer().automaticStart()->count, 3);
        EXPECT_FALSE(stored(rule.id).runsAutomatically);
        EXPECT_TRUE(nothingMoved(later));
        EXPECT_TRUE(nothingMoved(counted));
        organizer().confirmAutomaticStart();
        EXPECT_TRUE(waitUntil([&] { return filesBelow(out).size() == 3; }, std::chrono::seconds(10)));
        EXPECT_TRUE(nothingMoved(counted));
        QObject::disconnect(spy);
        ASSERT_FALSE(asked.empty());
        for (const auto& start : asked) {
            EXPECT_EQ(start.count, start.rule.sourceFolders == std::vector<std::string>{first} ? 2 : 3);
        }
    }
}

}  // namespace
}  // namespace stellwick::testing
