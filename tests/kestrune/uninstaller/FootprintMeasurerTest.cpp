/*
 * Checks how folder sizes are measured, cached and added up, using real temporary folders for the
 * measurer and hand-built reports for the totals. A FootprintMeasurer turns a path into a
 * SizeMeasurement and remembers it for a set time, and measure() fills in a whole report,
 * component by component. FootprintTotals then sums such a report, given the paths chosen for
 * removal. Hard links run through both halves: a Footprint records how many names of a linked file
 * it has seen, so that the totals can tell whether removing the chosen items frees its blocks.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/uninstaller/FootprintMeasurer.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using testing::TemporaryDirectory;
using testing::makeFolders;
using testing::writeFile;
using Clock = std::chrono::system_clock;

// A clock the test moves by hand.
struct ManualClock {
    // The time is held through a shared pointer because the measurer keeps a function, not this
    // struct. The lambda copies the pointer, so a later change to *now reaches a measurer that
    // already exists.
    std::shared_ptr<Clock::time_point> now = std::make_shared<Clock::time_point>(Clock::now());
    FootprintMeasurer::Clock function() const {
        return [now = now] { return *now; };
    }
};

// Builds a component for a file as well as for a folder. The identity comes from lstat, so a
// symbolic link is described itself and not its target. If nothing exists at the path, the
// identity keeps its default value and the component is still returned.
AppComponent folderComponent(const std::string& path, ComponentCategory category = ComponentCategory::caches) {
    AppComponent component;
    component.path = path;
    component.category = category;
    if (const auto status = FileStat::lstat(path)) {
        component.identity = ItemIdentity{status->device, status->inode, status->isSymbolicLink(), status->isDirectory(),
                                          status->modified};
    }
    return component;
}

TEST(FootprintMeasurer, CountsHardLinkedBlocksOnceAndEveryName) {
    TemporaryDirectory temp;
    const std::string folder = makeFolders(temp / "A");
    // The size of 10000 is counted once although the file gets two names: 10000 for the linked
    // pair plus 3 for "abc" gives the logical 10003, while the file count takes in both names and
    // gives 3.
    const std::string file = writeFile(folder + "/one", std::string(10000, 'x'));
    ASSERT_EQ(::link(file.c_str(), (folder + "/two").c_str()), 0);
    writeFile(folder + "/sub/three", "abc");
    ManualClock clock;
    FootprintMeasurer measurer(clock.function(), 600s);
    const auto measured = measurer.measurement(folder);
    ASSERT_TRUE(measured);
    ASSERT_EQ(measured->kind, SizeMeasurement::Kind::known);
    const Footprint& footprint = measured->measured;
    EXPECT_EQ(footprint.files, 3);
    EXPECT_EQ(footprint.logical, 10003);
    // The expected allocation includes the blocks of the two folders themselves. st_blocks counts
    // units of 512 bytes, hence the factor, and "one" is looked up alone because "two" shares its
    // blocks.
    struct stat fileStatus{}, folderStatus{}, subStatus{}, threeStatus{};
    ::lstat(file.c_str(), &fileStatus);
    ::lstat(folder.c_str(), &folderStatus);
    ::lstat((folder + "/sub").c_str(), &subStatus);
    ::lstat((folder + "/sub/three").c_str(), &threeStatus);
    EXPECT_EQ(footprint.allocated,
              (fileStatus.st_blocks + folderStatus.st_blocks + subStatus.st_blocks + threeStatus.st_blocks) * 512);
    // Only the linked pair is recorded; "three" has a single name and the folders are left out.
    // Here seen equals linkCount, so both names lie inside the measured folder.
    ASSERT_EQ(footprint.hardLinks.size(), 1u);
    const HardLink& link = footprint.hardLinks.begin()->second;
    EXPECT_EQ(link.linkCount, 2);
    EXPECT_EQ(link.seen, 2);

    // Missing: hidden in a readable folder, or gone with its folder.
    EXPECT_EQ(*measurer.measurement(folder + "/missing"), SizeMeasurement::unavailable(AccessStatus::permissionDenied()));
    EXPECT_EQ(*measurer.measurement(temp / "gone/missing"),
              SizeMeasurement::unavailable(AccessStatus::error("missing")));
}

TEST(FootprintMeasurer, AnUnreadableSubfolderGivesAPartialSizeThatIsCachedUntilItExpires) {
    // The temporary folder is opened to other users so that the unprivileged code below can pass
    // through it to A, while mode 0700 on "locked" keeps the contents of that folder from it.
    TemporaryDirectory temp;
    ::chmod(temp.path().c_str(), 0755);
    const std::string folder = makeFolders(temp / "A");
    writeFile(folder + "/file", "12345");
    const std::string locked = makeFolders(folder + "/locked");
    writeFile(locked + "/hidden", "x");
    ::chmod(locked.c_str(), 0700);
    // The checks inside report through the lambda's return value: a failed one returns false, and
    // 0 is the result expected when the last one holds.
    EXPECT_EQ(testing::runAsUnprivileged([&] {
                  ManualClock clock;
                  FootprintMeasurer measurer(clock.function(), 600s);
                  const auto first = measurer.measurement(folder);
                  // The count of 1 stands for the locked folder itself; the file within it can't
                  // be seen, so it can't be counted.
                  if (!first || first->kind != SizeMeasurement::Kind::partial || first->unreadable != 1) return false;
                  const auto measuredAt = measurer.measuredAt(folder);
                  if (!measuredAt || *measuredAt != *clock.now) return false;
                  // The folder's own entries change only deep down: the cache still answers.
                  *clock.now += 599s;
                  if (*measurer.measurement(folder) != *first) return false;
                  *clock.now += 1s;
                  // At exactly 600 seconds the entry has expired. This also shows that the call at
                  // 599 seconds was answered from the cache: a new measurement then would have
                  // been only one second old now.
                  return !measurer.measuredAt(folder).has_value();
              }),
              0);
}

// Invalidating y drops y, its parent x, whose size includes it, and z beneath it. The sibling yz
// stays, because paths are compared by whole names and not by their leading characters.
TEST(FootprintMeasurer, ForgetsChangedFoldersAndWhatInvalidationTouches) {
    TemporaryDirectory temp;
    const std::string x = makeFolders(temp / "x");
    const std::string y = makeFolders(x + "/y");
    const std::string z = makeFolders(y + "/z");
    const std::string yz = makeFolders(x + "/yz");
    ManualClock clock;
    FootprintMeasurer measurer(clock.function(), 600s);
    for (const std::string& path : {x, y, z, yz}) ASSERT_TRUE(measurer.measurement(path));
    measurer.invalidate({y});
    EXPECT_FALSE(measurer.measuredAt(x));
    EXPECT_FALSE(measurer.measuredAt(y));
    EXPECT_FALSE(measurer.measuredAt(z));
    EXPECT_TRUE(measurer.measuredAt(yz));

    // y needs a fresh entry first, since the invalidation above removed it and the next check
    // would otherwise pass without the new file.
    ASSERT_TRUE(measurer.measurement(y));
    writeFile(y + "/new", "x");  // the folder's own entry list changed
    EXPECT_FALSE(measurer.measuredAt(y));
    measurer.clear();
    EXPECT_FALSE(measurer.measuredAt(yz));
}

TEST(FootprintMeasurer, MeasuresEnclosingFoldersOnceAndKeepsWhatIsNotToBeMeasured) {
    TemporaryDirectory temp;
    const std::string b = makeFolders(temp / "A/B");
    const std::string c = writeFile(b + "/C", "inner");
    const std::string bc = writeFile(temp / "A/BC", "beside");
    const std::string box = makeFolders(temp / "box");
    const std::string reports = makeFolders(temp / "reports");
    AppFootprintReport report;
    // The file C is listed before its folder B, so finding the enclosing component can't depend on
    // list order. "A/BC" begins with the text "A/B" but lies beside it and must get its own size.
    report.components = {folderComponent(c), folderComponent(bc), folderComponent(b),
                         folderComponent(box, ComponentCategory::container),
                         folderComponent(temp / "group", ComponentCategory::groupContainer),
                         folderComponent(reports, ComponentCategory::crashReports),
                         folderComponent(temp / "locked")};
    report.components[4].measurement = SizeMeasurement::notInspected(NotInspectedReason::privacy);
    // With members given, the size comes from those paths. The one that doesn't exist is skipped
    // without making the result partial: one file is counted and the kind stays known.
    report.components[5].members = {writeFile(reports + "/r1", "12"), reports + "/gone"};
    report.components[6].access = AccessStatus::permissionDenied();

    ManualClock clock;
    FootprintMeasurer measurer(clock.function(), 600s);
    int progressCalls = 0;
    // With false as the second argument the container is left unopened and marked
    // needsFullDiskAccess. The group container keeps the reason it came with, and a denied access
    // becomes an unavailable size.
    const auto measured = measurer.measure(report, false, {}, [&](const AppFootprintReport&) { ++progressCalls; });
    ASSERT_TRUE(measured);
    const auto& components = measured->components;
    EXPECT_EQ(components[0].measurement, SizeMeasurement::included(b));
    EXPECT_EQ(components[1].measurement.kind, SizeMeasurement::Kind::known);
    EXPECT_EQ(components[1].measurement.measured.logical, 6);
    EXPECT_EQ(components[2].measurement.measured.logical, 5);
    EXPECT_EQ(components[3].measurement, SizeMeasurement::notInspected(NotInspectedReason::needsFullDiskAccess));
    EXPECT_EQ(components[4].measurement, SizeMeasurement::notInspected(NotInspectedReason::privacy));
    EXPECT_EQ(components[5].measurement.kind, SizeMeasurement::Kind::known);
    EXPECT_EQ(components[5].measurement.measured.files, 1);
    EXPECT_EQ(components[6].measurement, SizeMeasurement::unavailable(AccessStatus::permissionDenied()));
    EXPECT_EQ(progressCalls, 5);

    // An included component asked to be refreshed is measured again, unless
    // a folder measured in the same pass holds it.
    AppFootprintReport again = *measured;
    // Index 2 is B. Without it no folder in this pass holds C, so the old "included" result has to
    // give way to a size of its own.
    again.components.erase(again.components.begin() + 2);
    const auto refreshed = measurer.measure(again, true, {c});
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->components[0].measurement.kind, SizeMeasurement::Kind::known);
    const auto stillIncluded = measurer.measure(*measured, true, {c});
    EXPECT_EQ(stillIncluded->components[0].measurement, SizeMeasurement::included(b));

    // A stop requested before the call gives an empty result, not a half-filled report. The empty
    // progress function is accepted too.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(measurer.measure(report, true, {}, {}, stop.get_token()));
}

// Sums one report for three selections. Allocated sizes count a linked file once across
// components, while logical sizes are simply added: 1000 + 10 + 10 = 1020.
TEST(FootprintTotals, CountHardLinksOnceAndOnlyWhatRemovalFrees) {
    const auto component = [](std::string path, Ownership ownership, SizeMeasurement measurement,
                              RemovalDecision removal, ComponentCategory category = ComponentCategory::caches) {
        AppComponent c;
        c.path = std::move(path);
        c.category = category;
        c.ownership = std::move(ownership);
        c.measurement = std::move(measurement);
        c.removal = removal;
        return c;
    };
    Footprint app{1000, 4096, 10, {}};
    // Each of the two footprints has seen one of the file's two names. The equal FileKey is what
    // lets the totals recognise the same 8192 bytes in both.
    Footprint linkedHere{10, 8192, 2, {{FileKey{1, 7}, HardLink{8192, 2, 1}}}};
    Footprint linkedThere = linkedHere;
    Footprint shared{5, 512, 1, {}};
    AppFootprintReport report;
    report.components = {
        component("/A.app", Ownership::verifiedExclusive(), SizeMeasurement::known(app), RemovalDecision::removable(),
                  ComponentCategory::application),
        component("/A.app/inner", Ownership::verifiedExclusive(), SizeMeasurement::included("/A.app"),
                  RemovalDecision::removable()),
        component("/c1", Ownership::verifiedExclusive(), SizeMeasurement::known(linkedHere), RemovalDecision::removable()),
        component("/c2", Ownership::verifiedExclusive(), SizeMeasurement::partial(linkedThere, 1),
                  RemovalDecision::removable()),
        component("/shared", Ownership::shared({"B"}), SizeMeasurement::known(shared),
                  RemovalDecision::notRemovable(NotRemovableReason::shared)),
        component("/vendor", Ownership::vendorWide("V"), SizeMeasurement::known(shared),
                  RemovalDecision::notRemovable(NotRemovableReason::vendorWide)),
        component("/pending", Ownership::uncertain(UncertainReason::nameOnly), SizeMeasurement::pending(),
                  RemovalDecision::notRemovable(NotRemovableReason::uncertain)),
    };
    const FootprintTotals none(report, {});
    EXPECT_EQ(none.components, 6);
    // The vendor-wide component is the one set apart: its file and its 512 bytes appear in neither
    // the file count nor the shared sum.
    EXPECT_EQ(none.unlinked, 1);
    EXPECT_EQ(none.files, 10 + 2 + 2 + 1);
    EXPECT_TRUE(none.filesAreMinimum);
    EXPECT_EQ(none.unmeasured, 1);
    EXPECT_EQ(none.appLogical, 1020);
    EXPECT_EQ(none.appAllocated, 4096 + 8192);  // the linked file once
    // The partial size of /c2 makes the app's sum a lower bound, whereas the shared sum rests on a
    // known size alone.
    EXPECT_TRUE(none.appIsMinimum);
    EXPECT_EQ(none.shared, 512);
    EXPECT_FALSE(none.sharedIsMinimum);
    EXPECT_EQ(none.reclaimable, 0);

    // The file's other name lies outside the chosen items: nothing is freed.
    const FootprintTotals one(report, {"/c1", "/shared"});
    EXPECT_EQ(one.reclaimable, 0);
    EXPECT_FALSE(one.reclaimableIsMinimum);
    // Together /c1 and /c2 hold 1 + 1 = 2 names, matching the link count, so the 8192 bytes are
    // freed once and join the app's 4096.
    const FootprintTotals both(report, {"/c1", "/c2", "/A.app"});
    EXPECT_EQ(both.reclaimable, 4096 + 8192);
    EXPECT_TRUE(both.reclaimableIsMinimum);
}

}  // namespace
}  // namespace kestrune
