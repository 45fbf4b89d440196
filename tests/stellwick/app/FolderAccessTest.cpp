/*
 * Checks when AppModel has to ask for a folder through a panel and when it already has access. The
 * fixture stands in for the panel: chosenFolders holds the answers and panelRequests records what
 * was asked. Sandboxing and the probe folders are set in an AppEnvironment before it is moved into
 * a model, because the model takes them over when it is built.
 */
#include <gtest/gtest.h>

#include "Stellwick/app/AppModel.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick {
namespace {

using testing::AppFixture;
using testing::waitUntil;

TEST(FolderAccess, OutsideTheSandboxEveryPathIsAccessibleWithoutAPanel) {
    AppFixture fixture;
    auto model = fixture.makeModel();
    // The path is never created: outside the sandbox the answer does not depend on it.
    EXPECT_TRUE(model->requestFolderAccess("/srv/anything"));
    EXPECT_TRUE(fixture.panelRequests.empty());
    // Choosing the same folder twice remembers it once.
    const std::string folder = kestrune::testing::makeFolders(fixture.path("home/Docs"));
    // One answer for each of the two chooseFolder calls below.
    fixture.chosenFolders = {folder, folder};
    EXPECT_EQ(model->chooseFolder("Choose", "Pick one.", std::nullopt), folder);
    EXPECT_EQ(model->chooseFolder("Choose", "Pick one.", std::nullopt), folder);
    EXPECT_EQ(model->authorizedFolders().size(), 1U);
}

TEST(FolderAccess, InASandboxOnlyRememberedFoldersNeedNoPanel) {
    AppFixture fixture;
    const std::string backup = kestrune::testing::makeFolders(fixture.path("home/Backup"));
    const std::string photos = kestrune::testing::makeFolders(fixture.path("home/Backup/Photos"));
    kestrune::testing::writeFile(photos + "/a.jpg", "a");
    AppEnvironment environment = fixture.environment();
    environment.sandboxed = true;
    AppModel model(std::move(environment));
    // Lets the restoring of an earlier scan end first, so that it cannot mix with the scan started
    // below.
    ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan(); }));

    // A volume without remembered access: the panel opens at it; a picked
    // sub-folder is what gets scanned.
    kestrune::VolumeInfo volume;
    volume.path = backup;
    volume.name = "Backup";
    fixture.chosenFolders = {photos};
    model.scanVolume(volume);
    // Stops the test here if no panel was asked for, since the next lines index into the list.
    ASSERT_EQ(fixture.panelRequests.size(), 1U);
    EXPECT_EQ(fixture.panelRequests[0].prompt, "Scan");
    EXPECT_EQ(fixture.panelRequests[0].message, "Grant access to “Backup” to scan it.");
    EXPECT_EQ(fixture.panelRequests[0].startFolder, backup);
    // The scan root is the picked Photos folder, not the volume's own path.
    EXPECT_EQ(model.scanState().root, photos);
    ASSERT_TRUE(waitUntil([&] { return model.tree() != nullptr && !model.isScanning(); }));

    // Below a remembered folder no panel; elsewhere one that opens in that path.
    EXPECT_TRUE(model.requestFolderAccess(photos + "/a.jpg"));
    // Still the one request from scanVolume: picking Photos there also remembered it, which covers
    // a.jpg inside it.
    EXPECT_EQ(fixture.panelRequests.size(), 1U);
    // The only prepared answer is used up, so this panel yields no folder and access is refused.
    EXPECT_FALSE(model.requestFolderAccess(fixture.path("home/Other")));
    ASSERT_EQ(fixture.panelRequests.size(), 2U);
    EXPECT_EQ(fixture.panelRequests[1].prompt, "Allow Access");
    EXPECT_EQ(fixture.panelRequests[1].message, "Grant access to “Other” to continue.");
    EXPECT_EQ(fixture.panelRequests[1].startFolder, fixture.path("home/Other"));
}

TEST(FolderAccess, TheProbeFindsAccessThroughAnyListableFolder) {
    AppFixture fixture;
    const std::string readable = kestrune::testing::makeFolders(fixture.path("home/Library/Application Support/com.apple.TCC"));
    AppEnvironment environment = fixture.environment();
    // The first three folders are never created, so listing them fails; the probe must go on to
    // the last instead of stopping at the first failure.
    environment.fullDiskAccessProbes = {fixture.path("home/Library/Safari"), fixture.path("home/Library/Mail"),
                                        fixture.path("home/Library/Messages"), readable};
    AppModel model(std::move(environment));
    EXPECT_TRUE(model.fullDiskAccessGranted());  // only the last folder can be listed

    AppEnvironment denied = fixture.environment();
    denied.fullDiskAccessProbes = {fixture.path("home/Library/Safari")};
    AppModel without(std::move(denied));
    EXPECT_FALSE(without.fullDiskAccessGranted());
    int changes = 0;
    // Connected only after the first answer is known, so the counter sees nothing but the repeated
    // check.
    QObject::connect(&without, &AppModel::fullDiskAccessGrantedChanged, [&] { ++changes; });
    without.checkFullDiskAccess();
    EXPECT_EQ(changes, 0);  // the same answer notifies nobody
    // Both models live in this scope; their background restoring is awaited before they are
    // destroyed.
    ASSERT_TRUE(waitUntil([&] { return !model.isRestoringScan() && !without.isRestoringScan(); }));
}

}  // namespace
}  // namespace stellwick
