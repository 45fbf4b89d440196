#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kestrune/duplicates/DuplicateSelection.hpp"
#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/cleanup/CleanupModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerSectionModel.hpp"
#include "Stellwick/diskexplorer/EntryContextMenu.hpp"
#include "Stellwick/duplicates/CrossLocationModel.hpp"
#include "Stellwick/duplicates/DuplicatesModel.hpp"
#include "Stellwick/organizer/OrganizerModel.hpp"
#include "Stellwick/uninstaller/UninstallerModel.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

// A data home reached through a link: the application learns where it
// leads once, at start, and every section that judges a place knows its
// Trash there. A copy in that Trash is never offered, never the kept copy,
// and a removal that would leave only such a copy is refused.
namespace stellwick {
namespace {

using kestrune::PathUtilities::isWithin;
using kestrune::testing::exists;
using kestrune::testing::makeFolders;
using kestrune::testing::writeFile;
using testing::AppFixture;
using testing::scanAndWait;
using testing::waitUntil;

// Sets or clears an environment variable for one scope and puts it back.
class ScopedVariable final {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        set(value);
    }
    ~ScopedVariable() { set(m_old); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(m_name, value->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

enum class Layout {
    outsideTheHome,             // XDG_DATA_HOME=<w>/link/share, link -> <w>/real
    inTheHomesLinkForm,         // home given as <w>/homelink, XDG_DATA_HOME=<w>/homelink/.local/share
    elsewhereInTheHomesLinkForm,  // the same with XDG_DATA_HOME=<w>/homelink/Data
};

struct Case {
    const char* name;
    Layout layout;
    // Whether XDG_DATA_HOME still names the link after start; else it names
    // another data home with a Trash of its own, which no section may read.
    bool environmentKept;
};

void PrintTo(const Case& c, std::ostream* stream) { *stream << c.name; }

void setModified(const std::string& path, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void setAgeInDays(const std::string& path, double days) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    setModified(path, static_cast<long>(std::chrono::duration<double>(now).count() - days * 86400));
}

// Bytes that no other file of the fixture holds.
std::string contents(char seed, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + (i * 7919 % 251));
    return bytes;
}

class LinkedDataHome : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        root = kestrune::PathUtilities::parentPath(fixture.home());
        home = fixture.home();
        std::string givenHome = home;
        std::string writtenDataHome;
        switch (GetParam().layout) {
        case Layout::outsideTheHome:
            dataHome = makeFolders(root + "/real/share");
            ASSERT_EQ(::symlink((root + "/real").c_str(), (root + "/link").c_str()), 0);
            writtenDataHome = root + "/link/share";
            break;
        case Layout::inTheHomesLinkForm:
        case Layout::elsewhereInTheHomesLinkForm: {
            const bool usual = GetParam().layout == Layout::inTheHomesLinkForm;
            ASSERT_EQ(::symlink(home.c_str(), (root + "/homelink").c_str()), 0);
            givenHome = root + "/homelink";
            dataHome = makeFolders(home + (usual ? "/.local/share" : "/Data"));
            writtenDataHome = givenHome + (usual ? "/.local/share" : "/Data");
            break;
        }
        }
        trash = dataHome + "/Trash";
        makeFolders(trash + "/files");
        makeFolders(trash + "/info");
        documents = makeFolders(home + "/Documents");
        downloads = makeFolders(home + "/Downloads");

        // One copy in Documents whose only other copy is in the Trash, and
        // one in Documents and Downloads with a third in the Trash; the
        // Trash's copies are the oldest, which a keep-oldest choice would keep.
        lone = writeFile(documents + "/a.bin", contents('a', 300'000));
        setModified(writeFile(trash + "/files/a.bin", contents('a', 300'000)), 1'500'000'000);
        setModified(lone, 1'600'000'000);
        pair = {writeFile(documents + "/b.bin", contents('b', 200'000)),
                writeFile(downloads + "/b.bin", contents('b', 200'000))};
        setModified(writeFile(trash + "/files/b.bin", contents('b', 200'000)), 1'500'000'000);
        setModified(pair[0], 1'600'000'000);
        setModified(pair[1], 1'700'000'000);

        // What Smart Cleanup offers anywhere else: an old package and a disc image.
        setAgeInDays(writeFile(trash + "/files/old-tool.deb", std::string(40'000, 'd')), 100);
        writeFile(trash + "/files/disc.iso", std::string(30'000, 'i'));
        writeFile(dataHome + "/org.example.Tool/tool-disc.iso", std::string(30'000, 'j'));
        controls = {writeFile(downloads + "/old-setup.deb", std::string(40'000, 'e')),
                    writeFile(documents + "/control.iso", std::string(30'000, 'k'))};
        setAgeInDays(controls[0], 100);

        // The environment as the session sets it, while the application learns its places.
        data.emplace("XDG_DATA_HOME", writtenDataHome);
        config.emplace("XDG_CONFIG_HOME", root + "/config");
        cache.emplace("XDG_CACHE_HOME", root + "/cache");
        state.emplace("XDG_STATE_HOME", root + "/state");
        const AppEnvironment standard = AppEnvironment::standard(givenHome);
        AppEnvironment environment = fixture.environment();
        environment.home = standard.home;
        environment.library = standard.library;
        environment.trashLocations.dataHome = standard.trashLocations.dataHome;
        if (!GetParam().environmentKept) {
            const std::string elsewhere = makeFolders(root + "/elsewhere/share");
            makeFolders(elsewhere + "/Trash/files");
            data->set(elsewhere);
        }
        app = std::make_unique<AppModel>(std::move(environment));
        ASSERT_TRUE(waitUntil([&] { return !app->isRestoringScan(); }));
    }

    void TearDown() override { app.reset(); }

    [[nodiscard]] bool inTrash(const std::string& path) const { return isWithin(path, trash, true); }

    // Scans the whole temporary folder: the home, the data home and the link.
    bool scan() { return scanAndWait(*app, root); }

    AppFixture fixture;
    std::string root, home, dataHome, trash, documents, downloads, lone;
    std::vector<std::string> pair, controls;
    std::optional<ScopedVariable> data, config, cache, state;
    std::unique_ptr<AppModel> app;
};

TEST_P(LinkedDataHome, TheApplicationLearnsTheRealTrashOnce) {
    EXPECT_EQ(app->home(), home);
    EXPECT_EQ(app->trashFolder(), trash);
    EXPECT_EQ(app->library().trashFolder(), trash);
    EXPECT_EQ(app->fileOperations().policy().library().trashFolder(), trash);
    // The uninstaller looks for leftovers in the same data home, and moves
    // with administrator rights into the same Trash.
    const auto& uninstaller = dynamic_cast<UninstallerModel&>(app->uninstaller());
    ASSERT_TRUE(uninstaller.places().baseFolders.has_value());
    EXPECT_EQ(uninstaller.places().baseFolders->dataHome, dataHome);
    EXPECT_EQ(uninstaller.places().inventory().library().trashFolder(), trash);
    EXPECT_EQ(uninstaller.places().privileged.trashFolder, trash);
}

TEST_P(LinkedDataHome, TheOrganizerPlansNothingFromTheTrash) {
    auto& organizer = dynamic_cast<OrganizerModel&>(app->organizer());
    kestrune::OrganizationRule rule;
    rule.name = "Everything in the data home";
    rule.sourceFolders = {dataHome};
    rule.includeSubfolders = true;
    rule.action = kestrune::RuleAction::moveTo(documents + "/Sorted");
    organizer.previewSample(rule);
    ASSERT_TRUE(waitUntil([&] { return !organizer.isPlanning() && organizer.plan().has_value(); }));
    std::set<std::string> planned;
    for (const auto& operation : organizer.plan()->operations) {
        EXPECT_FALSE(inTrash(operation.source)) << operation.source;
        planned.insert(operation.source);
    }
    for (const auto& skipped : organizer.plan()->skipped) EXPECT_FALSE(inTrash(skipped.path)) << skipped.path;
    // A data home outside the home is nobody's Library: its own files are the rule's.
    if (GetParam().layout == Layout::outsideTheHome) {
        EXPECT_TRUE(planned.contains(dataHome + "/org.example.Tool/tool-disc.iso"));
    }
}

TEST_P(LinkedDataHome, TheDuplicateFinderNeverOffersNorKeepsTheTrashsCopy) {
    auto& duplicates = dynamic_cast<DuplicatesModel&>(app->duplicates());
    // The widest search: hidden folders and the tools' files too.
    auto options = duplicates.options();
    options.includeHidden = true;
    options.skipManagedFiles = false;
    duplicates.setOptions(options);
    ASSERT_TRUE(scan());
    ASSERT_TRUE(waitUntil([&] { return !duplicates.isRunning() && duplicates.result().has_value(); }));

    EXPECT_EQ(duplicates.ownershipClassifier().library().trashFolder(), trash);
    std::optional<std::set<std::string>> pairGroup;
    for (const auto& group : duplicates.result()->groups) {
        std::set<std::string> paths;
        for (const auto& file : group.files) {
            EXPECT_FALSE(inTrash(file.path)) << file.path;
            EXPECT_NE(file.path, lone) << "its only other copy is in the Trash";
            paths.insert(file.path);
        }
        if (paths.contains(pair[0])) pairGroup = paths;
    }
    ASSERT_TRUE(pairGroup.has_value());
    EXPECT_EQ(*pairGroup, std::set<std::string>(pair.begin(), pair.end()));
    for (const std::string& path : duplicates.selection()) EXPECT_FALSE(inTrash(path)) << path;

    // Documents' copy alone, and both copies outside the Trash: each would
    // leave only the Trash's copy, and each is refused.
    const std::vector<std::set<std::string>> choices = {{lone}, {pair.begin(), pair.end()}};
    for (const std::set<std::string>& chosen : choices) {
        duplicates.setSelection(chosen);
        EXPECT_FALSE(duplicates.violations().empty());
        EXPECT_TRUE(duplicates.hasViolations());
        bool done = false;
        duplicates.trashSelection([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        for (const std::string& path : chosen) EXPECT_TRUE(exists(path)) << path;
    }
    const auto noCopyKept = duplicates.violations();
    EXPECT_TRUE(std::any_of(noCopyKept.begin(), noCopyKept.end(), [](const auto& violation) {
        return violation.kind == kestrune::DuplicateSelectionViolation::Kind::noCopyKept;
    }));
}

TEST_P(LinkedDataHome, CompareLocationsNeverOffersNorKeepsTheTrashsCopy) {
    auto* compare = dynamic_cast<CrossLocationModel*>(&app->sectionModel(SectionModelKind::crossLocation));
    ASSERT_NE(compare, nullptr);
    ASSERT_TRUE(scan());
    for (const std::string& location : {documents, dataHome}) {
        fixture.chosenFolders.push_back(location);
        bool added = false;
        compare->add([&] { added = true; });
        ASSERT_TRUE(waitUntil([&] { return added; }));
    }
    ASSERT_EQ(compare->locations().size(), 2U);
    compare->compare();
    ASSERT_TRUE(waitUntil([&] { return !compare->isRunning() && compare->result().has_value(); }));

    EXPECT_EQ(compare->ownershipClassifier().library().trashFolder(), trash);
    for (const auto& group : compare->result()->scan.groups) {
        for (const auto& file : group.files) EXPECT_FALSE(inTrash(file.path)) << file.path;
    }
    EXPECT_TRUE(compare->selection().empty());
    // Documents' copy ticked by hand would leave only the Trash's.
    if (!compare->selection().contains(lone)) compare->toggle(lone);
    bool done = false;
    compare->trash([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(exists(lone));
    EXPECT_TRUE(exists(pair[0]));
    EXPECT_TRUE(!compare->lastOutcome() || compare->lastOutcome()->trashed.empty());
}

TEST_P(LinkedDataHome, SmartCleanupOffersNothingInTheTrashNorInAHomesDataHome) {
    CleanupModel& cleanup = cleanupModel(*app);
    ASSERT_TRUE(scan());
    ASSERT_TRUE(waitUntil([&] {
        return !cleanup.isAnalyzing() && app->tree() && cleanup.analyzedTreeDate() == app->tree()->scanDate();
    }));
    std::set<std::string> offered;
    for (const auto& result : cleanup.results()) {
        for (const auto& item : result.items) offered.insert(item.path);
    }
    // The same kinds of items elsewhere are offered: the analysis looked.
    for (const std::string& control : controls) EXPECT_TRUE(offered.contains(control)) << control;
    const bool dataHomeIsTheHomes = GetParam().layout != Layout::outsideTheHome;
    for (const std::string& path : offered) {
        EXPECT_FALSE(inTrash(path)) << path;
        if (dataHomeIsTheHomes) {
            EXPECT_FALSE(isWithin(path, dataHome, true)) << path;
        }
    }
}

// The folder-scoped analysis a cloud drive gets, here over the whole
// temporary folder: it judges places with the learned library too, so the
// environment changed since start never makes the real Trash offerable; the
// cloud route deletes outright what its Trash refuses.
TEST_P(LinkedDataHome, SmartCleanupOfAFolderOffersNothingInTheTrash) {
    CleanupModel& cleanup = cleanupModel(*app);
    cleanup.setCloudRoot(root);
    ASSERT_TRUE(waitUntil([&] { return !cleanup.isAnalyzing() && cleanup.analyzedTreeDate().has_value(); }));
    std::set<std::string> offered;
    for (const auto& result : cleanup.results()) {
        for (const auto& item : result.items) offered.insert(item.path);
    }
    for (const std::string& control : controls) EXPECT_TRUE(offered.contains(control)) << control;
    for (const std::string& path : offered) EXPECT_FALSE(inTrash(path)) << path;
}

// What the Disk Explorer found in the real Trash is never offered to the
// Trash again, nor to the basket that goes there: moved again, it would get
// a record whose origin is the Trash itself, and its own place would be lost.
TEST_P(LinkedDataHome, TheDiskExplorerOffersNothingInTheTrashToItAgain) {
    auto& section = dynamic_cast<AnalyzerSectionModel&>(app->analyzer());
    ASSERT_TRUE(scan());
    ASSERT_TRUE(waitUntil([&] { return section.analyzer().tree() == app->tree(); }));
    const auto scanned = app->tree();
    const kestrune::ScanTree& tree = *scanned;
    const auto offers = [&](const std::string& path) {
        const auto index = tree.index(path);
        EXPECT_TRUE(index.has_value()) << path;
        if (!index) return std::set<std::string>{};
        QMenu menu;
        fillEntryContextMenu(menu, section.host(), section.analyzer(), tree, {*index},
                             [](const std::vector<std::string>&) {});
        std::set<std::string> removals;
        for (const QAction* action : menu.actions()) {
            const std::string text = action->text().toStdString();
            if (text == "Move to Trash…" || text == "Add to Basket") removals.insert(text);
        }
        return removals;
    };
    for (const std::string& path : {trash + "/files", trash + "/files/old-tool.deb", trash + "/files/a.bin"}) {
        EXPECT_TRUE(offers(path).empty()) << path;
    }
    const std::set<std::string> both{"Move to Trash…", "Add to Basket"};
    for (const std::string& control : controls) EXPECT_EQ(offers(control), both) << control;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LinkedDataHome,
    ::testing::Values(Case{"OutsideTheHome", Layout::outsideTheHome, true},
                      Case{"OutsideTheHomeEnvironmentChangedAfterStart", Layout::outsideTheHome, false},
                      Case{"InTheHomesLinkForm", Layout::inTheHomesLinkForm, true},
                      Case{"InTheHomesLinkFormEnvironmentChangedAfterStart", Layout::inTheHomesLinkForm, false},
                      Case{"ElsewhereInTheHomesLinkForm", Layout::elsewhereInTheHomesLinkForm, true},
                      Case{"ElsewhereInTheHomesLinkFormEnvironmentChangedAfterStart",
                           Layout::elsewhereInTheHomesLinkForm, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stellwick
