#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/duplicates/DuplicatesModel.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick::testing {

// A whole application over a temporary home whose Documents folder holds
// real copies, with the Duplicate Finder's model at hand.
class DuplicatesFixture : public ::testing::Test {
protected:
    void SetUp() override { model = fixture.makeModel(); }

    DuplicatesModel& finder() { return dynamic_cast<DuplicatesModel&>(model->duplicates()); }

    // Writes `contents` at Documents/`relative` with a modification time of
    // `age` seconds after 2020-01-01, so that keepOldest chooses by it.
    std::string write(const std::string& relative, const std::string& contents, int age = 0) {
        const std::string path = kestrune::testing::writeFile(documents + "/" + relative, contents);
        const timespec times[2] = {{1'577'836'800 + age, 0}, {1'577'836'800 + age, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return path;
    }

    // Scans `root` (Documents unless given) and waits for the search that follows.
    bool scanAndSearch(const std::string& root = {}) {
        if (!scanAndWait(*model, root.empty() ? documents : root)) return false;
        return waitForSearch();
    }
    bool waitForSearch() {
        return waitUntil([&] { return !finder().isRunning() && finder().result().has_value(); });
    }

    AppFixture fixture;
    std::string documents = kestrune::testing::makeFolders(fixture.path("home/Documents"));
    std::unique_ptr<AppModel> model;
};

}  // namespace stellwick::testing
