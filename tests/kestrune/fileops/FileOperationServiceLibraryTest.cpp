/*
 * Runs real moves, Trash moves and undos in a temporary home folder and then looks at the disk.
 * The Trash lies inside the data home that the policy protects, so the tests cover both sides of
 * that overlap: settings and data may not leave, while items in the Trash may come back. Each test
 * gets a fresh fixture with its own folders and service, and no journal.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/SystemTrash.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::exists;
using testing::makeFolders;
using testing::readFile;
using testing::writeFile;

// A home folder whose Trash is the XDG one, ~/.local/share/Trash, on the one
// root mount; the policy is given the same folders the Trash uses.
class FileOperationServiceLibrary : public ::testing::Test {
protected:
    FileOperationServiceLibrary() {
        SystemTrash::Configuration config;
        config.locations.dataHome = home + "/.local/share";
        // A mount table of its own, with / as its single entry, keeps the result independent of
        // how the test machine is mounted.
        config.locations.mountTable = writeFile(temp / "mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
        config.homeDirectory = home;
        const UserLibrary library(home, {home + "/.local/share", home + "/.config", home + "/.cache",
                                         home + "/.local/state"});
        // With a null journal, an undo has only the record returned by trash() to work from.
        service = std::make_unique<FileOperationService>(
            ProtectedPathPolicy(library), std::make_shared<SystemTrash>(config), nullptr, CloudLocationDetector(home));
    }

    // The order of these members matters: home is made inside temp, trashFolder is built from
    // home, and the constructor body relies on the first two.
    TemporaryDirectory temp;
    std::string home = makeFolders(temp / "home");
    std::string trashFolder = home + "/.local/share/Trash";
    std::unique_ptr<FileOperationService> service;
};

TEST_F(FileOperationServiceLibrary, SettingsAndDataAreRefusedButAnApplicationsCacheMayGo) {
    struct Case {
        const char* name;
        std::string path;
        bool moved;
    };
    // Building the table creates the items, top to bottom. The bare .cache folder comes into being
    // only with the row after it, which is still before the loop looks for it.
    const Case cases[] = {
        {"an application's settings folder", makeFolders(home + "/.config/app"), false},
        {"a file in it", writeFile(home + "/.config/app/settings.ini", "x"), false},
        {"a program in .local/bin", writeFile(home + "/.local/bin/tool", "x"), false},
        {"an application's data folder", makeFolders(home + "/.local/share/app"), false},
        {"the cache folder", home + "/.cache", false},
        {"an application's cache folder", makeFolders(home + "/.cache/someapp"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto record = service->trash(c.path, std::nullopt, std::nullopt);
        EXPECT_EQ(record.has_value(), c.moved);
        if (!c.moved) {
            EXPECT_EQ(record.error(),
                      FileOperationError::protectedPath(c.path, description(ProtectedPathPolicy::Reason::userLibrary)));
        }
        // A refusal must also leave the item in place; an error returned after a finished move
        // would fail here.
        EXPECT_EQ(exists(c.path), !c.moved);
    }
    EXPECT_EQ(readFile(home + "/.config/app/settings.ini"), "x");
    EXPECT_TRUE(exists(trashFolder + "/files/someapp"));
    // The settings folder and the data folder are both called app, so this name in the Trash would
    // betray either one.
    EXPECT_FALSE(exists(trashFolder + "/files/app"));

    // Moving elsewhere is refused the same way.
    const auto moved = service->move(home + "/.config/app", makeFolders(home + "/Documents"), CollisionPolicy::fail,
                                     std::nullopt, std::nullopt);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), FileOperationError::protectedPath(
                                 home + "/.config/app", description(ProtectedPathPolicy::Reason::userLibrary)));
    EXPECT_TRUE(exists(home + "/.config/app/settings.ini"));
}

TEST_F(FileOperationServiceLibrary, AnItemTrashedIntoTheDataHomeComesBackByUndoOrByAMove) {
    const std::string file = writeFile(home + "/Documents/report.pdf", "pdf");
    const auto trashed = service->trash(file);
    ASSERT_TRUE(trashed.has_value()) << trashed.error().errorDescription();
    ASSERT_EQ(trashed->destinationPath, trashFolder + "/files/report.pdf");
    ASSERT_TRUE(exists(trashFolder + "/info/report.pdf.trashinfo"));

    const auto undone = service->undo(*trashed, false);
    ASSERT_TRUE(undone.has_value());
    EXPECT_EQ(readFile(file), "pdf");
    EXPECT_FALSE(exists(trashFolder + "/files/report.pdf"));
    EXPECT_FALSE(exists(trashFolder + "/info/report.pdf.trashinfo"));

    // Dragged out of the Trash: a move with every check.
    const std::string notes = writeFile(home + "/Documents/notes.txt", "n");
    ASSERT_TRUE(service->trash(notes).has_value());
    // The source lies under the protected .local/share and still passes. The fail policy meets no
    // collision, because trash() has just freed the name in Documents.
    const auto moved = service->move(trashFolder + "/files/notes.txt", home + "/Documents", CollisionPolicy::fail,
                                     std::nullopt, std::nullopt);
    ASSERT_TRUE(moved.has_value()) << moved.error().errorDescription();
    EXPECT_EQ(readFile(notes), "n");
}

}  // namespace
}  // namespace kestrune
