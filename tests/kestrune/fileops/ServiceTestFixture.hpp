#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/fileops/SystemTrash.hpp"
#include "Kestrune/fileops/TrashHandling.hpp"
#include "Kestrune/foundation/MountTable.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune::testing {

// Whether the kernel shows a mount at `path`, in its real form (the test
// folder may lie below a link).
inline bool isMountedAt(const std::string& path) {
    char resolved[PATH_MAX];
    const std::string real = ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
    return isMountPoint(readMountInfo("/proc/self/mountinfo"), real);
}

inline const FileOperationError* asFileOperationError(const OperationFailure& failure) {
    return std::get_if<FileOperationError>(&failure);
}

// Hands the item at `path` to the Trash through its folder, opened now: the
// service holds the folder from its checks on, tests from here.
inline Expected<std::string, OperationFailure> trashAt(TrashHandling& trash, const std::string& path) {
    auto folder = AnchoredDirectory::open(PathUtilities::parentPath(path));
    if (!folder) return Unexpected(OperationFailure(PlatformError::fromErrno(ENOENT)));
    return trash.trash(*folder, PathUtilities::lastPathComponent(path));
}

inline std::optional<std::string> trashAfterRefusalAt(TrashHandling& trash, const std::string& path) {
    auto folder = AnchoredDirectory::open(PathUtilities::parentPath(path));
    if (!folder) return std::nullopt;
    return trash.trashAfterRefusal(*folder, PathUtilities::lastPathComponent(path));
}

// Keeps every write in order, pending forms as well as final ones, and the
// ids marked undone; gives `pending` as what a stopped run left. While
// `failing` holds a reason, it keeps nothing and answers with it.
class MemoryJournal final : public OperationHistoryRecording {
public:
    Expected<void, JournalWriteFailure> record(const FileOperationRecord& record) override {
        if (failing) return Unexpected(*failing);
        writes.push_back(record);
        return {};
    }
    Expected<void, JournalWriteFailure> markUndone(const Uuid& id) override {
        if (failing) return Unexpected(*failing);
        undone.push_back(id);
        return {};
    }
    void withdrawPending(const std::vector<Uuid>& ids) override {
        std::erase_if(writes, [&](const FileOperationRecord& write) {
            return write.status == FileOperationStatus::pending &&
                   std::find(ids.begin(), ids.end(), write.id) != ids.end();
        });
        withdrawn.insert(withdrawn.end(), ids.begin(), ids.end());
    }
    std::vector<FileOperationRecord> pendingOperations() override { return pending; }

    // The last write of each id, in the order the ids first appeared.
    [[nodiscard]] std::vector<FileOperationRecord> finalRecords() const {
        std::vector<FileOperationRecord> result;
        for (const auto& write : writes) {
            auto same = std::find_if(result.begin(), result.end(), [&](const auto& r) { return r.id == write.id; });
            if (same == result.end()) {
                result.push_back(write);
            } else {
                *same = write;
            }
        }
        return result;
    }

    std::vector<FileOperationRecord> writes;
    std::optional<JournalWriteFailure> failing;
    std::vector<Uuid> undone;
    std::vector<Uuid> withdrawn;
    std::vector<FileOperationRecord> pending;
};

// A service journaling into memory, with the desktop Trash in the temporary
// folder (data home "data", one root mount) and a home folder "home" there.
class ServiceWithDesktopTrash : public ::testing::Test {
protected:
    ServiceWithDesktopTrash() {
        SystemTrash::Configuration config;
        config.locations.dataHome = temp / "data";
        config.locations.mountTable = writeFile(temp / "mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
        config.homeDirectory = home;
        trash = std::make_shared<SystemTrash>(config);
        service = makeService(&journal);
    }

    [[nodiscard]] std::unique_ptr<FileOperationService> makeService(OperationHistoryRecording* history) {
        return std::make_unique<FileOperationService>(ProtectedPathPolicy(home), trash, history,
                                                      CloudLocationDetector(home));
    }

    TemporaryDirectory temp;
    std::string home = makeFolders(temp / "home");
    MemoryJournal journal;
    std::shared_ptr<SystemTrash> trash;
    std::unique_ptr<FileOperationService> service;
};

}  // namespace kestrune::testing
