#include "Kestrune/organizer/FilesPutBack.hpp"

#include <chrono>
#include <map>
#include <utility>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"

namespace kestrune {
namespace {

double unixSeconds(FileOperationRecord::Clock::time_point date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

}  // namespace

std::set<std::string> filesPutBack(const std::vector<FileOperationRecord>& journal) {
    // A put-back under another name (the original name was taken) is a
    // restore record of the same batch from where the move had left the item.
    std::map<std::pair<std::string, std::string>, std::string> renamedBack;
    for (const FileOperationRecord& record : journal) {
        if (record.kind != FileOperationKind::restore || record.status != FileOperationStatus::succeeded ||
            !record.batchID || !record.destinationPath) {
            continue;
        }
        renamedBack.emplace(std::pair(record.batchID->string(), record.sourcePath), *record.destinationPath);
    }

    std::set<std::string> held;
    const auto hold = [&](const std::string& path) {
        held.insert(path);
        held.insert(ProtectedPathPolicy::canonicalPath(path));
    };
    for (const FileOperationRecord& record : journal) {
        if (record.status != FileOperationStatus::succeeded && record.status != FileOperationStatus::undone) continue;
        if (record.kind != FileOperationKind::move && record.kind != FileOperationKind::rename) continue;
        if (!record.destinationDevice || !record.destinationInode) continue;
        // A change after the record is the user's: the file is to be organized again.
        const double recorded = unixSeconds(record.date);
        std::vector<std::string> places{record.sourcePath};
        if (record.status == FileOperationStatus::undone && record.batchID && record.destinationPath) {
            const auto found = renamedBack.find(std::pair(record.batchID->string(), *record.destinationPath));
            if (found != renamedBack.end()) places.push_back(found->second);
        }
        for (const std::string& place : places) {
            const auto status = FileStat::lstat(place);
            if (status && status->isRegularFile() && status->device == *record.destinationDevice &&
                status->inode == *record.destinationInode && status->modified <= recorded) {
                hold(place);
            }
        }
    }
    return held;
}

}  // namespace kestrune
