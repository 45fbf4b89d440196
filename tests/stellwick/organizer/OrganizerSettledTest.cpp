#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Kestrune/organizer/RuleCondition.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/organizer/OrganizerModel.hpp"
#include "Stellwick/organizer/OrganizerView.hpp"
#include "tests/stellwick/organizer/OrganizerFixture.hpp"
#include "tests/support/qt/Screenshot.hpp"

namespace stellwick::testing {
namespace {

using kestrune::OrganizationRule;
using kestrune::RuleAction;
using kestrune::RuleCondition;
using kestrune::Uuid;
using kestrune::testing::exists;
using kestrune::testing::makeFolders;
using kestrune::testing::writeFile;

// Automation on; a watched folder C whose automatic rules are, in order,
// "Group" (everything into C/Sorted) and "PDFs" (PDFs to ~/PDFs), both with
// subfolders. Files in C/Sorted are in place for Group, which comes first,
// so PDFs never takes them while the list stays as agreed.
class SettledFilesTest : public OrganizerFixture {
protected:
    void SetUp() override {
        OrganizerFixture::SetUp();
        c = makeFolders(fixture.home() + "/C");
        pdfs = makeFolders(fixture.home() + "/PDFs");
        app->settings().setAutomationEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return !organizer().isAutomationHeld(); }));
    }

    OrganizationRule automaticRule(const std::string& name, RuleAction action,
                                   std::vector<RuleCondition> conditions = {}) {
        OrganizationRule rule;
        rule.name = name;
        rule.sourceFolders = {c};
        rule.includeSubfolders = true;
        rule.conditions = std::move(conditions);
        rule.action = std::move(action);
        rule.runsAutomatically = true;
        organizer().addRule(rule);
        rule.isEnabled = true;
        organizer().updateRule(rule);
        becomeAutomatic(rule.id);
        return stored(rule.id);
    }

    void addGroupAndPdfs() {
        group = automaticRule("Group", RuleAction::groupIntoSubfolder("Sorted"));
        pdfRule = automaticRule("PDFs", RuleAction::moveTo(pdfs), {RuleCondition::fileExtension({"pdf"})});
    }

    // Group and PDFs, and files put into C/Sorted by hand, never organized:
    // in place for Group, which comes first.
    std::vector<std::string> groupAndPdfsWithFilesPlacedByHand(const std::vector<std::string>& names) {
        addGroupAndPdfs();
        makeFolders(c + "/Sorted");
        std::vector<std::string> files;
        for (const std::string& name : names) files.push_back(makeOld(writeFile(c + "/Sorted/" + name, name)));
        touchC();
        return files;
    }

    // Group sorts the three files into C/Sorted itself.
    void groupSortsThreeFiles(const std::string& prefix = {}) {
        for (const char* name : {"report.pdf", "invoice.pdf", "notes.txt"}) {
            makeOld(writeFile(c + "/" + prefix + name, name));
        }
        ASSERT_TRUE(waitUntil([&] { return sorted().size() == 3; }, std::chrono::seconds(10)));
        ASSERT_TRUE(waitUntil([&] { return !organizer().isAutomationPending(); }, std::chrono::seconds(10)));
    }

    [[nodiscard]] std::map<std::string, std::uintmax_t> sorted() const { return filesBelow(c + "/Sorted"); }

    [[nodiscard]] OrganizationRule stored(const Uuid& id) {
        const auto& rules = organizer().rules();
        return *std::find_if(rules.begin(), rules.end(), [&](const OrganizationRule& r) { return r.id == id; });
    }

    // A new model over the same database and files.
    void restart() {
        app.reset();
        makeApp();
        ASSERT_TRUE(waitUntil([&] { return organizer().isAutomationAgreed() || organizer().automationReview(); }));
    }

    // A new file arrives in C; waits until Group has sorted it and automation is idle again.
    void dropAFile(const std::string& name) {
        makeOld(writeFile(c + "/" + name, name));
        ASSERT_TRUE(waitUntil([&] { return exists(c + "/Sorted/" + name) || !exists(c + "/" + name); },
                              std::chrono::seconds(10)));
        waitUntil([] { return false; }, std::chrono::milliseconds(600));
        ASSERT_TRUE(waitUntil([&] { return !organizer().isAutomationPending(); }, std::chrono::seconds(10)));
    }

    // A change in C that no rule takes, for runs to look at C again.
    void touchC() {
        writeFile(c + "/.hidden", "x");
        waitUntil([] { return false; }, std::chrono::milliseconds(800));
        ASSERT_TRUE(waitUntil([&] { return !organizer().isAutomationPending(); }, std::chrono::seconds(10)));
    }

    std::string c;
    std::string pdfs;
    OrganizationRule group;
    OrganizationRule pdfRule;
};

// What Group sorted stays sorted when the list changes around it, also after
// a restart: no change of the list hands Group's own work to PDFs.
TEST_F(SettledFilesTest, AChangeOfTheListAroundARuleLeavesItsWorkWhereItIs) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases{
        {"another condition for Group",
         [this] {
             OrganizationRule edited = stored(group.id);
             edited.conditions = {RuleCondition::fileExtension({"txt"})};
             organizer().updateRule(edited);
         }},
        {"Group switched off",
         [this] {
             OrganizationRule off = stored(group.id);
             off.isEnabled = false;
             organizer().updateRule(off);
         }},
        {"Group deleted", [this] { organizer().deleteRule(group.id); }},
        {"PDFs moved above Group", [this] { organizer().moveRules({1}, 0); }},
    };
    int round = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        for (const OrganizationRule& rule : std::vector<OrganizationRule>(organizer().rules())) {
            organizer().deleteRule(rule.id);
        }
        std::filesystem::remove_all(c + "/Sorted");
        for (const auto& [name, size] : filesBelow(pdfs)) std::filesystem::remove(pdfs + "/" + name);
        addGroupAndPdfs();
        // New names each round: the journal of the rounds before holds the old ones.
        groupSortsThreeFiles(std::to_string(++round));
        restart();

        test.change();
        ASSERT_TRUE(waitUntil([&] { return organizer().isAutomationAgreed(); }, std::chrono::seconds(5)));
        EXPECT_FALSE(organizer().automationReview().has_value());
        touchC();
        restart();
        touchC();
        EXPECT_EQ(sorted().size(), 3U);
        EXPECT_TRUE(filesBelow(pdfs).empty());
    }
}

// Files put into C/Sorted by hand were never organized: Group deleted, PDFs
// would take the two PDFs. The question names them before anything moves;
// after Not Now they stay, while C keeps changing and across a restart, and
// a change of a file makes it new. Agreed, they move at once.
TEST_F(SettledFilesTest, AChangeThatHandsFilesToAnotherRuleAsksWithTheNumberThatWouldMove) {
    const std::vector<std::string> placed =
        groupAndPdfsWithFilesPlacedByHand({"report.pdf", "invoice.pdf", "notes.txt"});
    const std::string& report = placed[0];
    const std::string& invoice = placed[1];
    ASSERT_EQ(sorted().size(), 3U);

    organizer().deleteRule(group.id);
    ASSERT_TRUE(waitUntil([&] { return organizer().automationReview().has_value(); }));
    EXPECT_EQ(organizer().automationReview()->count, 2);
    EXPECT_EQ(organizer().automationReview()->folders, std::vector<std::string>{c});
    EXPECT_FALSE(organizer().isAutomationAgreed());
    touchC();
    EXPECT_EQ(sorted().size(), 3U);

    // Asked again after a restart before the answer: nothing moved meanwhile.
    restart();
    ASSERT_TRUE(waitUntil([&] { return organizer().automationReview().has_value(); }));
    EXPECT_EQ(organizer().automationReview()->count, 2);
    organizer().declineAutomationReview();
    ASSERT_TRUE(waitUntil([&] { return organizer().isAutomationAgreed(); }));
    touchC();
    restart();
    touchC();
    EXPECT_TRUE(exists(report));
    EXPECT_TRUE(exists(invoice));

    // Changed, a declined file is a new arrival.
    writeFile(report, "r, edited");
    EXPECT_TRUE(waitUntil([&] { return exists(pdfs + "/report.pdf"); }, std::chrono::seconds(10)));
    touchC();
    EXPECT_TRUE(exists(invoice));
}

// A watched folder replaced whole brings new arrivals, even under the names
// of files the user declined to have organized.
TEST_F(SettledFilesTest, AFolderReplacedWholeBringsNewArrivals) {
    groupAndPdfsWithFilesPlacedByHand({"report.pdf", "invoice.pdf"});
    organizer().deleteRule(group.id);
    ASSERT_TRUE(waitUntil([&] { return organizer().automationReview().has_value(); }));
    organizer().declineAutomationReview();
    ASSERT_TRUE(waitUntil([&] { return organizer().isAutomationAgreed(); }));

    const std::string stuff = makeFolders(fixture.home() + "/Stuff/Sorted");
    makeOld(writeFile(stuff + "/report.pdf", "another report"));
    makeOld(writeFile(stuff + "/invoice.pdf", "another invoice"));
    std::filesystem::rename(c, fixture.home() + "/C.old");
    std::filesystem::rename(fixture.home() + "/Stuff", c);
    EXPECT_TRUE(waitUntil([&] { return filesBelow(pdfs).size() == 2; }, std::chrono::seconds(15)));
    EXPECT_EQ(filesBelow(fixture.home() + "/C.old/Sorted").size(), 2U);
}

TEST_F(SettledFilesTest, AgreedTheCountedFilesMoveAtOnce) {
    groupAndPdfsWithFilesPlacedByHand({"report.pdf", "invoice.pdf"});

    organizer().moveRules({1}, 0);
    ASSERT_TRUE(waitUntil([&] { return organizer().automationReview().has_value(); }));
    EXPECT_EQ(organizer().automationReview()->count, 2);
    organizer().confirmAutomationReview();
    EXPECT_TRUE(waitUntil([&] { return filesBelow(pdfs).size() == 2; }, std::chrono::seconds(10)));
}

// The Organizer screen asks the question with the count and the folder;
// Not Now leaves the files.
TEST_F(SettledFilesTest, TheScreenAsksAndNotNowLeavesTheFiles) {
    groupAndPdfsWithFilesPlacedByHand({"report.pdf", "invoice.pdf"});
    OrganizerView screen(*app);
    screen.resize(1180, 820);
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));

    organizer().deleteRule(group.id);
    ASSERT_TRUE(waitUntil([&] { return question("automationReview") != nullptr; }));
    QMessageBox* box = question("automationReview");
    EXPECT_EQ(box->text(), "Organize 2 Files Already There?");
    EXPECT_TRUE(box->informativeText().startsWith("2 files already in “C” would be organized by the rules"))
        << box->informativeText().toStdString();
    QCoreApplication::processEvents();
    EXPECT_FALSE(saveScreenshot(*box, "organizer-automation-review").isEmpty());
    buttonNamed(*box, "Not Now")->click();
    ASSERT_TRUE(waitUntil([&] { return organizer().isAutomationAgreed(); }));
    EXPECT_EQ(question("automationReview"), nullptr);
    touchC();
    EXPECT_EQ(sorted().size(), 2U);
    EXPECT_TRUE(filesBelow(pdfs).empty());
}

// An automatic rename names its own work once, across restarts too.
TEST_F(SettledFilesTest, AnAutomaticRenameRenamesItsOwnWorkOnceAcrossRestarts) {
    const OrganizationRule rule = automaticRule("Dated", RuleAction::rename("{date} {name}"));
    for (int i = 1; i <= 3; ++i) makeOld(writeFile(c + "/r" + std::to_string(i) + ".txt", "r"));
    const auto renamed = [&] {
        std::map<std::string, std::uintmax_t> files = filesBelow(c);
        return std::count_if(files.begin(), files.end(), [](const auto& file) { return file.first.size() > 10; });
    };
    ASSERT_TRUE(waitUntil([&] { return renamed() == 3; }, std::chrono::seconds(10)));
    const std::map<std::string, std::uintmax_t> before = filesBelow(c);
    ASSERT_TRUE(waitUntil([&] { return !organizer().isAutomationPending(); }, std::chrono::seconds(10)));

    for (int start = 0; start < 2; ++start) {
        restart();
        makeOld(writeFile(c + "/new" + std::to_string(start) + ".txt", "n"));
        ASSERT_TRUE(waitUntil([&] { return !exists(c + "/new" + std::to_string(start) + ".txt"); },
                              std::chrono::seconds(10)));
        waitUntil([] { return false; }, std::chrono::milliseconds(600));
        ASSERT_TRUE(waitUntil([&] { return !organizer().isAutomationPending(); }, std::chrono::seconds(10)));
    }
    const std::map<std::string, std::uintmax_t> after = filesBelow(c);
    for (const auto& [name, size] : before) EXPECT_TRUE(after.contains(name)) << name;
    EXPECT_EQ(after.size(), before.size() + 2);
}

// Clearing the history leaves a file the user put back where it is.
TEST_F(SettledFilesTest, AFilePutBackStaysAfterTheHistoryIsCleared) {
    const std::string outbox = makeFolders(fixture.home() + "/Outbox");
    automaticRule("Out", RuleAction::moveTo(outbox));

    const std::string file = makeOld(writeFile(c + "/a.txt", "a"));
    ASSERT_TRUE(waitUntil([&] { return exists(outbox + "/a.txt"); }, std::chrono::seconds(10)));
    undoTheMoveOf(file);
    ASSERT_TRUE(exists(file));

    ASSERT_TRUE(app->store().clearOperations());
    restart();
    makeOld(writeFile(c + "/b.txt", "b"));
    ASSERT_TRUE(waitUntil([&] { return exists(outbox + "/b.txt"); }, std::chrono::seconds(10)));
    waitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_TRUE(exists(file));
    EXPECT_FALSE(exists(outbox + "/a.txt"));
}

// The count is what would move: a copy of Group sending its files elsewhere,
// turned on after Group, takes nothing Group holds in place, so it is not
// asked about; when asked, exactly the counted files move.
TEST_F(SettledFilesTest, TheCountOfARuleTurnedOnIsWhatMoves) {
    groupAndPdfsWithFilesPlacedByHand({"a.txt", "b.txt"});

    const std::string elsewhere = makeFolders(fixture.home() + "/Elsewhere");
    OrganizationRule copy = stored(group.id);
    copy.id = Uuid::random();
    copy.name = "Group copy";
    copy.action = RuleAction::moveTo(elsewhere);
    organizer().addRule(copy);
    copy.isEnabled = true;
    organizer().updateRule(copy);
    const auto isAutomatic = [&] { return stored(copy.id).runsAutomatically; };
    ASSERT_TRUE(waitUntil([&] { return isAutomatic() || organizer().automaticStart().has_value(); }));
    std::int64_t asked = 0;
    if (organizer().automaticStart()) {
        asked = organizer().automaticStart()->count;
        organizer().confirmAutomaticStart();
    }
    touchC();
    EXPECT_TRUE(isAutomatic());
    EXPECT_EQ(asked, static_cast<std::int64_t>(filesBelow(elsewhere).size()));
    EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace stellwick::testing
