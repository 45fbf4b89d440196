/*
 * Checks AppSettings, which reads and writes typed settings through a PreferencesStore, and the
 * store itself, against the JSON file on disk. Where stored values matter, the file is written
 * before the store on it is made. A change reaches memory at once and the file later, so the tests
 * call flush() before reading the file, or make a second store on the same path, which waits for
 * writes under way. Values that cannot be read turn into defaults, and change signals are counted
 * with plain integers.
 */
#include <QFile>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Stellwick/app/AppSettings.hpp"
#include "tests/support/TestSupport.hpp"

namespace stellwick {
namespace {

using kestrune::CleanupCategory;
using kestrune::testing::TemporaryDirectory;

// An empty text becomes a null value, because parse() throws on it. Looking up a key in the null
// value gives null again, so a comparison fails instead of the test ending in an exception.
nlohmann::json readStored(const std::string& path) {
    const std::string text = kestrune::testing::readFile(path);
    return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
}

void writeStored(const std::string& path, const nlohmann::json& values) {
    kestrune::testing::writeFile(path, values.dump());
}

TEST(AppSettings, EmptyPreferencesGiveTheDefaultsAndWriteNothing) {
    TemporaryDirectory folder;
    // The prefs folder is not made either, so the last check shows that reading these settings
    // left the disk alone.
    const std::string file = folder / "prefs/preferences.json";
    PreferencesStore preferences(QString::fromStdString(file));
    AppSettings settings(preferences);
    EXPECT_TRUE(settings.useAllocatedSize());
    EXPECT_TRUE(settings.watchForChanges());
    EXPECT_TRUE(settings.liveScanUpdates());
    EXPECT_TRUE(settings.offerCleanupAfterRemoval());
    EXPECT_FALSE(settings.showHiddenFiles());
    EXPECT_FALSE(settings.automationEnabled());
    EXPECT_FALSE(settings.hasSeenWelcome());
    EXPECT_FALSE(settings.showMenuBar());
    EXPECT_FALSE(settings.lowSpaceAlerts());
    EXPECT_FALSE(settings.lowSpaceAllVolumes());
    EXPECT_FALSE(settings.dismissedFullDiskAccess());
    EXPECT_TRUE(settings.protectedFolders().empty());
    EXPECT_EQ(settings.lowSpaceThresholdGB(), 0);
    EXPECT_EQ(settings.chartPalette(), ChartPalette::balanced);
    EXPECT_EQ(settings.analyzerChart(), AnalyzerChartStyle::sunburst);
    EXPECT_EQ(settings.cleanup(), kestrune::CleanupConfiguration());
    EXPECT_TRUE(settings.lowSpaceMonitor().states.empty());
    EXPECT_EQ(settings.lowSpaceMonitor().cooldown, 21600);
    EXPECT_FALSE(kestrune::testing::exists(file));
}

TEST(AppSettings, OddStoredValuesReadAsTheStoreConvertsThem) {
    TemporaryDirectory folder;
    const std::string file = folder / "preferences.json";
    // Both configurations start from the JSON of the defaults, so only the named changes make a
    // difference. The first has an empty category list and a threshold of 5; the second lacks
    // maxItemsPerCategory and has a threshold of 7.
    nlohmann::json lowFive = kestrune::toJson(kestrune::CleanupConfiguration());
    lowFive["enabledCategories"] = nlohmann::json::array();
    lowFive["largeFileThreshold"] = 5;
    nlohmann::json incomplete = kestrune::toJson(kestrune::CleanupConfiguration());
    incomplete.erase("maxItemsPerCategory");
    incomplete["largeFileThreshold"] = 7;
    writeStored(file, {
                          {"useAllocatedSize", "no"},   // not a Boolean: the default true
                          {"watchForChanges", false},
                          {"showHiddenFiles", "YES"},   // the Boolean reading of a text
                          {"showMenuBar", 1},
                          {"lowSpaceAlerts", "false"},
                          {"lowSpaceThresholdGB", "12"},
                          {"protectedFolders", nlohmann::json::array({"/a", 3})},
                          {"analyzerChart", "Treemap"},
                          {"chartPalette", "Vivid"},
                          {"lowSpaceState", "{not json"},
                          {"cleanupConfiguration", lowFive.dump()},
                      });
    PreferencesStore preferences(QString::fromStdString(file));
    AppSettings settings(preferences);
    EXPECT_TRUE(settings.useAllocatedSize());
    EXPECT_FALSE(settings.watchForChanges());
    EXPECT_TRUE(settings.showHiddenFiles());
    EXPECT_TRUE(settings.showMenuBar());
    EXPECT_FALSE(settings.lowSpaceAlerts());
    EXPECT_EQ(settings.lowSpaceThresholdGB(), 12);
    // One entry that is not a text spoils the whole list: /a is not kept alone.
    EXPECT_TRUE(settings.protectedFolders().empty());
    // Names of choices are compared with their case: Treemap gives the default sunburst here,
    // while treemap is accepted further down.
    EXPECT_EQ(settings.analyzerChart(), AnalyzerChartStyle::sunburst);
    EXPECT_EQ(settings.chartPalette(), ChartPalette::balanced);
    EXPECT_EQ(settings.lowSpaceMonitor(), kestrune::LowSpaceMonitor(21600));
    // An empty stored list does not stay empty: it reads as the categories excluded in a sandbox.
    // The threshold of 5 next to it is kept, so the rest of the stored configuration still counts.
    const std::set<CleanupCategory> five(kestrune::sandboxExcludedCleanupCategories.begin(),
                                         kestrune::sandboxExcludedCleanupCategories.end());
    EXPECT_EQ(settings.cleanup().enabledCategories, five);
    EXPECT_EQ(settings.cleanup().largeFileThreshold, 5);

    writeStored(file, {{"cleanupConfiguration", incomplete.dump()}, {"analyzerChart", "treemap"},
                       {"chartPalette", "colorblindFriendly"}});
    PreferencesStore second(QString::fromStdString(file));
    AppSettings reread(second);
    // One missing field rejects the whole configuration. The threshold of 7 is dropped with it and
    // the defaults apply.
    EXPECT_EQ(reread.cleanup(), kestrune::CleanupConfiguration());
    EXPECT_EQ(reread.analyzerChart(), AnalyzerChartStyle::treemap);
    EXPECT_EQ(reread.chartPalette(), ChartPalette::colorblindFriendly);
}

TEST(AppSettings, AssignmentIsWrittenAndNotifiesOnlyOnAChange) {
    TemporaryDirectory folder;
    const std::string file = folder / "preferences.json";
    writeStored(file, {{"lowSpaceState", "garbage"}});
    PreferencesStore preferences(QString::fromStdString(file));
    AppSettings settings(preferences);
    int menuBar = 0;
    int palette = 0;
    QObject::connect(&settings, &AppSettings::showMenuBarChanged, [&] { ++menuBar; });
    QObject::connect(&settings, &AppSettings::chartPaletteChanged, [&] { ++palette; });

    settings.setShowMenuBar(false);  // equal: written, not notified
    EXPECT_EQ(menuBar, 0);
    preferences.flush();
    // The key is present although the value equals the default; an absent key would read as null,
    // which is not equal to false.
    EXPECT_EQ(readStored(file)["showMenuBar"], false);
    settings.setShowMenuBar(true);
    EXPECT_EQ(menuBar, 1);
    EXPECT_EQ(palette, 0);
    settings.setChartPalette(ChartPalette::muted);
    EXPECT_EQ(palette, 1);

    kestrune::LowSpaceMonitor monitor;
    // The second member is left empty, and the stored text then has isLow alone, with no key for
    // the other.
    monitor.states["/"] = {true, std::nullopt};
    settings.setLowSpaceMonitor(monitor);
    settings.setProtectedFolders({"/srv/keep", "/a:b"});
    auto configuration = kestrune::CleanupConfiguration();
    configuration.maxItemsPerCategory = 10;
    settings.setCleanup(configuration);

    preferences.flush();
    const nlohmann::json stored = readStored(file);
    EXPECT_EQ(stored["showMenuBar"], true);
    EXPECT_EQ(stored["chartPalette"], "muted");
    // The state is stored as text inside the document, so it is parsed a second time. Comparing
    // parsed values leaves key order and spacing out of it, and 21600 and 21600.0 compare equal.
    EXPECT_EQ(nlohmann::json::parse(stored["lowSpaceState"].get<std::string>()),
              nlohmann::json::parse(R"({"states":{"/":{"isLow":true}},"cooldown":21600.0})"));

    PreferencesStore again(QString::fromStdString(file));
    AppSettings reread(again);
    EXPECT_TRUE(reread.showMenuBar());
    EXPECT_EQ(reread.chartPalette(), ChartPalette::muted);
    EXPECT_EQ(reread.lowSpaceMonitor(), monitor);
    EXPECT_EQ(reread.protectedFolders(), (std::vector<std::string>{"/srv/keep", "/a:b"}));
    EXPECT_EQ(reread.cleanup(), configuration);
}

// Automation switched on is stored as off until it is confirmed (the
// organizer found nothing to ask about, or the user agreed); switched off and
// on again it waits for a new confirmation. Stored on, it reads as confirmed.
TEST(AppSettings, AutomationIsStoredAsOnOnlyOnceConfirmed) {
    TemporaryDirectory folder;
    const std::string file = folder / "preferences.json";
    PreferencesStore preferences(QString::fromStdString(file));
    AppSettings settings(preferences);
    int changes = 0;
    QObject::connect(&settings, &AppSettings::automationEnabledChanged, [&] { ++changes; });
    // Flushes first, since the file lags behind the setting. The value is returned as a copy,
    // because the parsed document ends with the call.
    const auto stored = [&] {
        preferences.flush();
        return readStored(file)["automationEnabled"];
    };

    settings.confirmAutomationEnabled();  // off: nothing to confirm
    EXPECT_FALSE(settings.automationConfirmed());
    settings.setAutomationEnabled(true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(settings.automationEnabled());
    EXPECT_FALSE(settings.automationConfirmed());
    // The setting and the file differ on purpose at this point: a run that ended now would start
    // again with automation off.
    EXPECT_EQ(stored(), false);
    settings.setAutomationEnabled(true);  // equal: still waiting
    EXPECT_EQ(stored(), false);
    settings.confirmAutomationEnabled();
    EXPECT_TRUE(settings.automationConfirmed());
    EXPECT_EQ(stored(), true);
    settings.setAutomationEnabled(true);  // equal: stays confirmed
    EXPECT_EQ(stored(), true);
    {
        PreferencesStore again(QString::fromStdString(file));
        AppSettings reread(again);
        EXPECT_TRUE(reread.automationEnabled());
        EXPECT_TRUE(reread.automationConfirmed());
    }

    settings.setAutomationEnabled(false);
    EXPECT_EQ(stored(), false);
    settings.setAutomationEnabled(true);
    EXPECT_FALSE(settings.automationConfirmed());
    EXPECT_EQ(stored(), false);
    // One for on, one for off and one for on again. The equal assignments and both calls to
    // confirm add nothing.
    EXPECT_EQ(changes, 3);
}

TEST(PreferencesStore, KeysAreKeptExactlyAndADamagedFileReadsAsEmpty) {
    TemporaryDirectory folder;
    const std::string file = folder / "preferences.json";
    {
        PreferencesStore preferences(QString::fromStdString(file));
        // Slashes, colons and dots are part of the key and split nothing. The shorter key ending
        // in b, asked for below, is a different one and reads as false.
        preferences.set("scannedWithoutFullDiskAccess:/Volumes/A/b:c", true);
        preferences.set("panelWidth.analyzer", 512.5);
    }
    PreferencesStore reread(QString::fromStdString(file));
    EXPECT_TRUE(reread.boolValue("scannedWithoutFullDiskAccess:/Volumes/A/b:c"));
    EXPECT_FALSE(reread.boolValue("scannedWithoutFullDiskAccess:/Volumes/A/b"));
    EXPECT_EQ(reread.doubleValue("panelWidth.analyzer"), 512.5);

    kestrune::testing::writeFile(file, "{ truncated");
    PreferencesStore damaged(QString::fromStdString(file));
    EXPECT_FALSE(damaged.contains("panelWidth.analyzer"));
    EXPECT_EQ(kestrune::testing::readFile(file), "{ truncated");  // kept until the next change
}

TEST(PreferencesStore, AReaderSeesTheLastOfABurstOfChangesAndAFailedWriteIsReported) {
    TemporaryDirectory folder;
    const std::string file = folder / "preferences.json";
    PreferencesStore preferences(QString::fromStdString(file));
    // No flush in between: the writes may lag behind, but a reader made afterwards has to see 200
    // and not an earlier value.
    for (int value = 1; value <= 200; ++value) preferences.set("counter", value);
    preferences.set("last", "written");
    {
        // Made while the first store lives: it waits for the writes under way.
        PreferencesStore reader(QString::fromStdString(file));
        EXPECT_EQ(reader.integerValue("counter"), 200);
        EXPECT_EQ(reader.string("last"), "written");
    }
    EXPECT_TRUE(preferences.lastWriteSucceeded());
    EXPECT_EQ(readStored(file)["counter"], 200);

    // The folder cannot be made: a file stands where it would go.
    kestrune::testing::writeFile(folder / "taken", "");
    PreferencesStore blocked(QString::fromStdString(folder / "taken/preferences.json"));
    blocked.set("counter", 1);
    // Asked straight after the change with no flush, so the answer has to cover that write
    // already.
    EXPECT_FALSE(blocked.lastWriteSucceeded());
    EXPECT_EQ(blocked.integerValue("counter"), 1);  // kept in memory
}

}  // namespace
}  // namespace stellwick
