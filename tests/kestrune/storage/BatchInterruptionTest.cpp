#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/SystemTrash.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "tests/support/KilledChild.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::KillPoint;
using testing::TemporaryDirectory;
using testing::exists;
using testing::keyAt;
using testing::makeFolders;
using testing::writeFile;

// What an item holds: each file's contents and each folder, by path below
// the item ("" for the item itself). Compared to tell a copy from another item.
using Contents = std::map<std::string, std::string>;

void collect(const std::string& path, const std::string& relative, Contents& into) {
    const auto status = FileStat::lstat(path);
    if (!status) return;
    if (!status->isDirectory()) {
        // A digest keeps failure messages short for the large files.
        const std::string contents = testing::readFile(path);
        into[relative] = std::to_string(contents.size()) + " bytes, hash " +
                         std::to_string(std::hash<std::string>{}(contents));
        return;
    }
    into[relative] = "<folder>";
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        collect(path + "/" + name, relative + "/" + name, into);
    }
    ::closedir(folder);
}

Contents contentsOf(const std::string& path) {
    Contents result;
    collect(path, "", result);
    return result;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    return names;
}

// A small file system of its own inside `folder` (tests run as root), for
// moves between volumes; none where the machine refuses to mount one. It lies
// inside the temporary folder, so protection lets items through as elsewhere
// in the fixture.
class OtherVolume {
public:
    explicit OtherVolume(const std::string& folder) {
        const std::string mountPoint = makeFolders(folder);
        if (::mount("stellwick-faults", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64m") == 0) {
            m_path = mountPoint;
        }
    }
    ~OtherVolume() {
        if (m_path) ::umount2(m_path->c_str(), MNT_DETACH);
    }
    OtherVolume(const OtherVolume&) = delete;
    OtherVolume& operator=(const OtherVolume&) = delete;
    const std::optional<std::string>& path() const { return m_path; }

private:
    std::optional<std::string> m_path;
};

const std::string interruptedCopy =
    "Interrupted; check the destination for a partial copy (a hidden item starting with “.vx-”).";
const std::string notChanged = "Interrupted before anything changed.";
const std::string mayBeInTrash = "Interrupted; the item may already be in the Trash.";
const std::string finished = "Finished just before the app stopped.";
const std::string foundNowhere = "Interrupted; the item wasn’t found at either location. Check both, and the Trash.";

// One run: a fixture of files and folders, a batch of mixed requests run in a
// child process that kills itself with SIGKILL at a point chosen by the seed,
// then a new service on the same journal closes what the child left pending.
class InterruptedBatch {
public:
    explicit InterruptedBatch(unsigned seed) : m_random(seed) {
        makeFolders(m_root / "home");
        makeFolders(m_root / "dst");
        const std::string big(3 << 20, 'b');  // large enough to be cut off while copying
        writeFile(m_root / "src/big.bin", big);
        writeFile(m_root / "src/big2.bin", big);
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"}) {
            writeFile(m_root / (std::string("src/") + name), std::string("contents of ") + name);
        }
        for (const char* folder : {"folder", "folder2", "folder3"}) {
            for (const char* name : {"x.txt", "sub/y.txt", "sub/deeper/z.txt"}) {
                writeFile(m_root / (std::string("src/") + folder + "/" + name), std::string(folder) + name);
            }
        }
        const std::string dst = m_root / "dst";
        const std::string src = m_root / "src";
        using Request = FileOperationRequest;
        m_requests = {
            {Request::Copy{src + "/big.bin", dst, CollisionPolicy::fail}},
            {Request::Copy{src + "/folder", dst, CollisionPolicy::fail}},
            {Request::Move{src + "/a.txt", dst, CollisionPolicy::fail}},
            {Request::Rename{src + "/b.txt", "b renamed.txt"}},
            {Request::Trash{src + "/c.txt"}},
            {Request::Trash{src + "/folder3"}},
            {Request::Move{src + "/e.txt", dst, CollisionPolicy::keepBoth}},
        };
        if (const auto& other = m_otherVolume.path()) {
            makeFolders(*other + "/dst");
            m_requests.push_back({Request::Move{src + "/big2.bin", *other + "/dst", CollisionPolicy::fail}});
            m_requests.push_back({Request::Move{src + "/folder2", *other + "/dst", CollisionPolicy::fail}});
            m_requests.push_back({Request::Copy{src + "/d.txt", *other + "/dst", CollisionPolicy::fail}});
        }
        m_requests.push_back({Request::Rename{src + "/f.txt", "f renamed.txt"}});
        for (const auto& request : m_requests) {
            const std::string& path = request.sourcePath();
            m_before[path] = Original{*keyAt(path), contentsOf(path)};
        }
    }

    bool hasOtherVolume() const { return m_otherVolume.path().has_value(); }

    // Runs the batch in a child that dies at the seed's point; gives whether
    // it was killed (a late point lets the batch finish first).
    bool runAndKill() {
        const KillPoint point =
            KillPoint::draw(m_random, static_cast<int>(m_requests.size()), std::chrono::microseconds(1500));
        return testing::runKilledAt(point, [&](const std::function<void()>& beforeChange) {
            auto store = StorageStore::open(journalPath());
            if (!store) return 3;
            FileOperationService service = makeService(**store);
            service.setTestHookBeforeChange([&](const std::string&) { beforeChange(); });
            (void)service.performBatch(m_requests, {});
            return 0;
        });
    }

    // Closes the pending records as the next start would and checks every
    // record against the disk.
    void reconcileAndCheck() {
        auto opened = StorageStore::open(journalPath());
        ASSERT_TRUE(opened);
        StorageStore& store = **opened;
        const auto pendingBefore = store.pendingOperations();
        FileOperationService service = makeService(store);
        EXPECT_EQ(service.reconcileInterruptedOperations(), static_cast<int>(pendingBefore.size()));
        EXPECT_LE(pendingBefore.size(), 1u) << "a batch runs one change at a time";

        const auto records = store.recentOperations(10'000);
        ASSERT_TRUE(records);
        std::map<std::string, const FileOperationRecord*> bySource;
        for (const auto& record : *records) {
            EXPECT_NE(record.status, FileOperationStatus::pending);
            bySource[record.sourcePath] = &record;
        }
        for (const auto& request : m_requests) {
            const std::string& source = request.sourcePath();
            SCOPED_TRACE(source);
            const auto found = bySource.find(source);
            if (found == bySource.end()) {
                expectUntouched(source);  // not started
            } else {
                checkRecord(*found->second);
            }
        }
        checkHiddenItems(*records);
    }

private:
    struct Original {
        ItemKey key;
        Contents contents;
    };

    FileOperationService makeService(StorageStore& store) {
        SystemTrash::Configuration trash;
        trash.locations.dataHome = m_root / "data";
        trash.homeDirectory = m_root / "home";
        return FileOperationService(ProtectedPathPolicy(m_root / "home"), std::make_shared<SystemTrash>(trash),
                                    &store, CloudLocationDetector(m_root / "home"));
    }

    std::string journalPath() const { return m_root / "Storage.sqlite"; }
    std::string trashFiles() const { return m_root / "data/Trash/files"; }

    void expectUntouched(const std::string& source) {
        EXPECT_EQ(keyAt(source), m_before[source].key);
        EXPECT_EQ(contentsOf(source), m_before[source].contents);
    }

    // Whether the original item (same identity, same contents) is in the Trash.
    bool inTrash(const std::string& source) {
        for (const std::string& name : namesIn(trashFiles())) {
            const std::string path = trashFiles() + "/" + name;
            if (keyAt(path) == m_before[source].key) return contentsOf(path) == m_before[source].contents;
        }
        return false;
    }

    void checkRecord(const FileOperationRecord& record) {
        const std::string& source = record.sourcePath;
        const Original& original = m_before[source];
        const std::string destination = record.destinationPath.value_or("");
        const bool succeeded = record.status == FileOperationStatus::succeeded;
        const std::string message = record.message.value_or("");
        SCOPED_TRACE(std::string(rawValue(record.kind)) + " " + std::string(rawValue(record.status)) + " " + message);
        switch (record.kind) {
            case FileOperationKind::copy:
                expectUntouched(source);
                if (succeeded) {
                    EXPECT_TRUE(message.empty());
                    EXPECT_EQ(contentsOf(destination), original.contents);
                } else {
                    // The final name appears only once the copy is whole.
                    EXPECT_EQ(message, interruptedCopy);
                    if (exists(destination)) {
                        EXPECT_EQ(contentsOf(destination), original.contents);
                    }
                }
                break;
            case FileOperationKind::move:
            case FileOperationKind::rename: {
                const bool sameVolume = keyAt(PathUtilities::parentPath(destination)) &&
                                        keyAt(PathUtilities::parentPath(destination))->device == original.key.device;
                if (succeeded) {
                    EXPECT_TRUE(message.empty() || message == finished) << message;
                    EXPECT_FALSE(exists(source));
                    EXPECT_EQ(contentsOf(destination), original.contents);
                    if (sameVolume) {
                        EXPECT_EQ(keyAt(destination), original.key);
                    } else {
                        EXPECT_TRUE(inTrash(source)) << "the former item goes to the Trash";
                    }
                } else if (message == interruptedCopy) {
                    // Cut off while copying to another volume: the item is
                    // still here and only a hidden partial copy is there.
                    expectUntouched(source);
                    EXPECT_FALSE(sameVolume);
                    EXPECT_FALSE(exists(destination));
                } else if (message == notChanged) {
                    expectUntouched(source);
                    // Between volumes the copy may already stand under its
                    // final name: a duplicate, never a loss.
                    if (exists(destination)) {
                        EXPECT_FALSE(sameVolume);
                        EXPECT_EQ(contentsOf(destination), original.contents);
                    }
                } else {
                    // Only between volumes can the item be neither here nor
                    // there: the copy stands and the former item is in the Trash.
                    EXPECT_EQ(message, foundNowhere);
                    EXPECT_FALSE(sameVolume);
                    EXPECT_FALSE(exists(source));
                    EXPECT_TRUE(inTrash(source));
                    EXPECT_EQ(contentsOf(destination), original.contents);
                }
                break;
            }
            case FileOperationKind::trash:
                if (succeeded) {
                    EXPECT_FALSE(exists(source));
                    EXPECT_EQ(keyAt(destination), original.key);
                    EXPECT_EQ(contentsOf(destination), original.contents);
                } else if (message == notChanged) {
                    expectUntouched(source);
                } else {
                    EXPECT_EQ(message, mayBeInTrash);
                    EXPECT_FALSE(exists(source));
                    EXPECT_TRUE(inTrash(source));
                }
                break;
            default:
                ADD_FAILURE() << "no such request in the batch";
        }
    }

    // Every hidden temporary item must be one that a record's message points
    // to: an interrupted record whose destination is in the same folder.
    void checkHiddenItems(const std::vector<FileOperationRecord>& records) {
        std::vector<std::string> folders = {m_root / "dst", m_root / "src"};
        if (m_otherVolume.path()) folders.push_back(*m_otherVolume.path() + "/dst");
        for (const std::string& folder : folders) {
            for (const std::string& name : namesIn(folder)) {
                if (!name.starts_with(".vx-")) continue;
                const bool accounted = std::any_of(records.begin(), records.end(), [&](const auto& record) {
                    return record.message && record.message->find("“.vx-”") != std::string::npos &&
                           record.destinationPath && PathUtilities::parentPath(*record.destinationPath) == folder &&
                           name.ends_with("-" + PathUtilities::lastPathComponent(*record.destinationPath));
                });
                EXPECT_TRUE(accounted) << folder << "/" << name << " is not explained by any record";
            }
        }
    }

    std::mt19937 m_random;
    TemporaryDirectory m_root;
    OtherVolume m_otherVolume{m_root / "other"};
    std::vector<FileOperationRequest> m_requests;
    std::map<std::string, Original> m_before;
};

TEST(BatchInterruption, EveryPendingRecordIsClosedAndEveryItemIsWhereItsRecordSays) {
    int killed = 0;
    bool crossedVolumes = true;
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        InterruptedBatch run(seed);
        crossedVolumes = crossedVolumes && run.hasOtherVolume();
        killed += run.runAndKill() ? 1 : 0;
        run.reconcileAndCheck();
    }
    EXPECT_GT(killed, 0) << "no seed interrupted the batch";
    if (!crossedVolumes) {
        // CI runs as root where mounting works: there the cases must not go missing.
        if (std::getenv("CI") != nullptr) {
            ADD_FAILURE() << "no second file system could be mounted, so moves between volumes were left out";
        } else {
            GTEST_SKIP() << "no second file system could be mounted: moves between volumes were left out";
        }
    }
}

}  // namespace
}  // namespace kestrune
