#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/SystemTrash.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/platform/FileDescriptor.hpp"
#include "tests/kestrune/fileops/ServiceTestFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::MemoryJournal;
using testing::TemporaryDirectory;
using testing::exists;
using testing::makeFolders;
using testing::readFile;
using testing::writeFile;

std::optional<ItemKey> keyOf(const std::string& path) {
    const auto status = FileStat::lstat(path);
    return status ? std::optional<ItemKey>(ItemKey::of(*status)) : std::nullopt;
}

// Stands between the service and the desktop Trash: once the service has made
// its checks and calls the Trash, `swap` runs first, as another process could.
class SwappingTrash final : public TrashHandling {
public:
    explicit SwappingTrash(std::shared_ptr<TrashHandling> inner) : m_inner(std::move(inner)) {}

    std::function<void()> swap;
    int calls = 0;

    Expected<std::string, OperationFailure> trash(const AnchoredDirectory& folder, const std::string& name) override {
        ++calls;
        if (swap) swap();
        return m_inner->trash(folder, name);
    }

private:
    std::shared_ptr<TrashHandling> m_inner;
};

// The chosen item lies in "work"; the user protects "kept", which holds an
// item of the same name. The attack puts a link to "kept" where "work" was.
class TrashRace : public ::testing::Test {
protected:
    TrashRace() {
        SystemTrash::Configuration config;
        config.locations.dataHome = temp / "data";
        config.locations.mountTable = writeFile(temp / "mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
        config.homeDirectory = home;
        trash = std::make_shared<SwappingTrash>(std::make_shared<SystemTrash>(config));
        service = std::make_unique<FileOperationService>(ProtectedPathPolicy(home), trash, &journal,
                                                         CloudLocationDetector(home));
        service->setUserProtectedFolders({kept});
    }

    // What the Trash holds, by content.
    std::vector<std::string> trashedContents() const {
        std::vector<std::string> contents;
        const std::string files = temp / "data/Trash/files";
        if (DIR* listing = ::opendir(files.c_str())) {
            while (const dirent* entry = ::readdir(listing)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") contents.push_back(readFile(files + "/" + name));
            }
            ::closedir(listing);
        }
        return contents;
    }

    TemporaryDirectory temp;
    std::string home = makeFolders(temp / "home");
    std::string work = makeFolders(temp / "work");
    std::string kept = makeFolders(temp / "kept");
    MemoryJournal journal;
    std::shared_ptr<SwappingTrash> trash;
    std::unique_ptr<FileOperationService> service;
};

// Every route to the Trash, with the folder swapped for a link to the
// protected folder after the checks: either the checked item itself goes to
// the Trash from where its folder now is, or, when it is no longer there,
// nothing moves and the operation fails.
TEST_F(TrashRace, AFolderSwappedForALinkAfterTheChecksNeverLetsTheTrashTakeAnotherItem) {
    TemporaryDirectory shm("/dev/shm");  // another volume than the temporary folder
    const std::string protectedItem = writeFile(kept + "/a.txt", "protected");
    const ItemKey protectedKey = *keyOf(protectedItem);
    const std::string movedAway = temp / "work-moved";

    struct Route {
        const char* name;
        // Prepares the chosen item in "work" and runs the operation.
        std::function<Expected<void, std::string>()> run;
    };
    const Route routes[] = {
        {"move to the Trash",
         [&]() -> Expected<void, std::string> {
             writeFile(work + "/a.txt", "chosen");
             auto record = service->trash(work + "/a.txt");
             if (!record) return Unexpected(record.error().errorDescription());
             return {};
         }},
        {"undo of a copy",
         [&]() -> Expected<void, std::string> {
             const auto copied = service->copy(writeFile(temp / "source/a.txt", "chosen"), work, CollisionPolicy::fail);
             if (!copied) return Unexpected("copy: " + copied.error().errorDescription());
             auto undone = service->undo(*copied, false);
             if (!undone) return Unexpected(logDescription(undone.error()));
             return {};
         }},
        {"former item of a move across volumes",
         [&]() -> Expected<void, std::string> {
             const std::string source = writeFile(work + "/a.txt", "chosen");
             // The checks refuse /dev, so the step is called with them skipped.
             auto moved = service->anchoredMove(source, shm.path() + "/a.txt", *keyOf(source), keyOf(work),
                                                std::nullopt, true);
             ::unlink((shm.path() + "/a.txt").c_str());
             if (!moved) return Unexpected(logDescription(moved.error()));
             return {};
         }},
    };
    struct Swap {
        const char* name;
        bool takesTheItemToo;
    };
    const Swap swaps[] = {{"folder moved away", false}, {"folder moved away without the item", true}};

    for (const Route& route : routes) {
        for (const Swap& swap : swaps) {
            SCOPED_TRACE(std::string(route.name) + ", " + swap.name);
            trash->calls = 0;
            trash->swap = [&] {
                ASSERT_EQ(std::rename(work.c_str(), movedAway.c_str()), 0);
                ASSERT_EQ(::symlink(kept.c_str(), work.c_str()), 0);
                if (swap.takesTheItemToo) {
                    ASSERT_EQ(std::rename((movedAway + "/a.txt").c_str(), (temp / "aside.txt").c_str()), 0);
                }
            };
            const auto outcome = route.run();
            EXPECT_EQ(trash->calls, 1);
            EXPECT_EQ(readFile(protectedItem), "protected");
            EXPECT_EQ(keyOf(protectedItem), protectedKey);
            EXPECT_EQ(trashedContents(), swap.takesTheItemToo ? std::vector<std::string>{}
                                                              : std::vector<std::string>{"chosen"});
            if (swap.takesTheItemToo) {
                EXPECT_FALSE(outcome);
                EXPECT_EQ(readFile(temp / "aside.txt"), "chosen");
            } else {
                EXPECT_TRUE(outcome) << outcome.error();
                // The info file names where the item really was.
                EXPECT_NE(readFile(temp / "data/Trash/info/a.txt.trashinfo")
                              .find("Path=" + percentEncodedTrashPath(movedAway + "/a.txt") + "\n"),
                          std::string::npos);
            }

            trash->swap = nullptr;
            ::unlink(work.c_str());
            testing::removeTree(movedAway);
            testing::removeTree(temp / "data/Trash");
            testing::removeTree(temp / "source");
            ::unlink((temp / "aside.txt").c_str());
            makeFolders(work);
        }
    }
}

// The same attack by a real second thread, swapping the folder and a link to
// the protected folder back and forth while items are moved to the Trash.
TEST_F(TrashRace, ASecondThreadSwappingTheFolderNeverGetsAProtectedItemTrashed) {
    constexpr int attempts = 3000;
    const std::string real = temp / "work-real";
    // Items are made through descriptors, wherever the folders are meanwhile.
    const FileDescriptor workFolder(::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const FileDescriptor keptFolder(::open(kept.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(workFolder.isOpen() && keptFolder.isOpen());
    const int workFd = workFolder.get();
    const int keptFd = keptFolder.get();
    auto make = [](int folder, const std::string& name, const std::string& contents) {
        const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, contents.data(), contents.size()) ==
                                            static_cast<ssize_t>(contents.size());
        if (fd >= 0) ::close(fd);
        return written;
    };

    // Stopped and joined when it goes out of scope, a failed assertion included.
    std::jthread swapper([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (std::rename(work.c_str(), real.c_str()) != 0) continue;
            (void)::symlink(kept.c_str(), work.c_str());
            (void)::unlink(work.c_str());
            (void)std::rename(real.c_str(), work.c_str());
        }
    });

    int trashed = 0;
    for (int i = 0; i < attempts; ++i) {
        const std::string name = "a-" + std::to_string(i) + ".txt";
        ASSERT_TRUE(make(workFd, name, "chosen"));
        ASSERT_TRUE(make(keptFd, name, "protected"));
        const auto record = service->trash(work + "/" + name);
        struct stat status {};
        ASSERT_EQ(::fstatat(keptFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW), 0) << name << " was moved";
        if (record) {
            ++trashed;
            EXPECT_EQ(readFile(*record->destinationPath), "chosen") << name;
            EXPECT_NE(::fstatat(workFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW), 0) << name;
        } else {
            EXPECT_EQ(::fstatat(workFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW), 0) << name << " went missing";
        }
    }
    swapper.request_stop();
    swapper.join();
    for (const std::string& contents : trashedContents()) EXPECT_EQ(contents, "chosen");
    EXPECT_EQ(static_cast<int>(trashedContents().size()), trashed);
}

}  // namespace
}  // namespace kestrune
