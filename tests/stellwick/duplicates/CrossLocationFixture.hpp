#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/duplicates/CrossLocationModel.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick::testing {

// Sets a file's modification time to `seconds` since 1970.
void setModified(const std::string& path, long seconds);

// An ext4 image mounted through a loop device, so a location lies on a drive
// of its own with its own Trash. Skips where mounting is not permitted.
class LoopDrive final {
public:
    // Makes the image in `folder` and mounts it on `mountPoint` (made here).
    LoopDrive(const std::string& folder, const std::string& mountPoint);
    ~LoopDrive();
    LoopDrive(const LoopDrive&) = delete;
    LoopDrive& operator=(const LoopDrive&) = delete;

    [[nodiscard]] bool isMounted() const { return m_mounted; }
    [[nodiscard]] const std::string& whyNot() const { return m_whyNot; }

private:
    std::string m_mountPoint;
    bool m_mounted = false;
    std::string m_whyNot;
};

// An application in a temporary home with its comparison model, and three
// folders of photos and documents: Photos (the oldest copies), Backup (a
// copy of each, newer) and Photos/Trip, which lies inside Photos.
class CrossLocationFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override {
        crossLocation = nullptr;  // the application model's own
        app.reset();
    }

    [[nodiscard]] CrossLocationModel& model() { return *crossLocation; }
    [[nodiscard]] std::string at(const std::string& relative) const { return fixture.home() + "/" + relative; }
    // Answers the next folder panel with `path` and waits for the lists.
    void add(const std::string& path);
    // Compares and waits until the comparison ended.
    void compareAndWait();
    // Moves the selection to the Trash and waits until the removal ended.
    void trashAndWait();

    AppFixture fixture;
    std::unique_ptr<AppModel> app;
    CrossLocationModel* crossLocation = nullptr;  // the application's one, made on first use
    std::string photos, backup, trip;
    // photos/beach.jpg with backup/beach copy.jpg; photos/Trip/notes.txt with
    // backup/Notes/notes.txt; backup/lone.txt and backup/lone2.txt share a size only.
    std::vector<std::string> originals;
};

}  // namespace stellwick::testing
