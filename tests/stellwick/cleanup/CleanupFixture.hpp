#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/cleanup/CleanupModel.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick::testing {

// A home with something in four cleanup categories and a protected folder:
// an app cache (a folder of 60 MiB allocated), an old Debian package in
// Downloads (both old download and installer), a recent download, an old
// screenshot, and an old package inside the protected folder "Keep".
class CleanupFixture : public ::testing::Test {
protected:
    static constexpr double day = 86400;

    void SetUp() override {
        cache = fixture.home() + "/Library/Caches/org.example.Big";
        allocate(cache + "/blob.bin", 60 << 20);
        download = fixture.home() + "/Downloads/old-tool.deb";
        writeAged(download, 40000, 100);
        recent = fixture.home() + "/Downloads/recent.pdf";
        writeAged(recent, 3000, 1);
        screenshot = fixture.home() + "/Pictures/Screenshot from 2026-01-01.png";
        writeAged(screenshot, 20000, 60);
        kept = fixture.home() + "/Keep/kept.deb";
        writeAged(kept, 30000, 100);
        model = fixture.makeModel();
        model->settings().setProtectedFolders({fixture.home() + "/Keep"});
    }

    // Scans the home and waits for the analysis of that scan.
    bool scanAndAnalyze() {
        if (!scanAndWait(*model, fixture.home())) return false;
        return waitForAnalysis();
    }

    bool waitForAnalysis() {
        CleanupModel& cleanup = cleanupModel(*model);
        return waitUntil([&] {
            return !cleanup.isAnalyzing() && model->tree() && cleanup.analyzedTreeDate() == model->tree()->scanDate();
        });
    }

    // Paths of a category's items, in result order.
    std::vector<std::string> paths(kestrune::CleanupCategory category) {
        std::vector<std::string> result;
        if (const auto* found = cleanupModel(*model).result(category)) {
            for (const auto& item : found->items) result.push_back(item.path);
        }
        return result;
    }

    static void setAge(const std::string& path, double days) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() - days * day;
        timespec times[2];
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    static void writeAged(const std::string& path, std::size_t bytes, double days) {
        kestrune::testing::writeFile(path, std::string(bytes, 'x'));
        setAge(path, days);
    }

    // Blocks reserved without writing them: the cache rule counts allocated bytes.
    static void allocate(const std::string& path, off_t bytes) {
        kestrune::testing::makeFolders(path.substr(0, path.find_last_of('/')));
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) return;
        (void)::posix_fallocate(fd, 0, bytes);
        ::close(fd);
    }

    AppFixture fixture;
    std::unique_ptr<AppModel> model;
    std::string cache, download, recent, screenshot, kept;
};

}  // namespace stellwick::testing
