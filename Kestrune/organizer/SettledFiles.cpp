/*
 * Makes the entries for files that automation leaves in place, and tells later whether each still
 * stands. The three makers share one path: look takes a snapshot of the regular file at a path,
 * then the maker compares it with the identity that its record or plan carries and drops what does
 * not match. Later, review passes stored entries through holds and sorts them into paths to leave
 * alone and entries to forget. Nothing is cached between calls, so an answer describes the disk
 * only at the moment it was read.
 */
#include "Kestrune/organizer/SettledFiles.hpp"

#include <chrono>
#include <map>
#include <utility>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/ItemKey.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"

namespace kestrune {
namespace {

// Read in both directions, so a name and its reading back cannot drift apart. A new reason needs a
// row here, or its name comes out empty.
constexpr std::pair<SettledFile::Reason, std::string_view> reasonNames[] = {
    {SettledFile::Reason::produced, "produced"},
    {SettledFile::Reason::putBack, "putBack"},
    {SettledFile::Reason::declined, "declined"},
};

// Keeps the fraction, so 1500 ms after the epoch gives 1.5, comparable with the status times in
// holds.
double unixSeconds(FileOperationRecord::Clock::time_point date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

}  // namespace

std::string_view settledReasonName(SettledFile::Reason reason) {
    for (const auto& [value, name] : reasonNames) {
        if (value == reason) return name;
    }
    return {};
}

std::optional<SettledFile::Reason> settledReasonNamed(std::string_view name) {
    for (const auto& [value, known] : reasonNames) {
        if (known == name) return value;
    }
    // The match is exact, letter case included.
    return std::nullopt;
}

namespace SettledFiles {

std::optional<SettledFile> look(const std::string& path, SettledFile::Reason reason) {
    const auto status = FileStat::lstat(path);
    // lstat does not follow links, so a symbolic link to a regular file gives no entry either.
    if (!status || !status->isRegularFile()) return std::nullopt;
    return SettledFile{path, status->device, status->inode, status->created, status->modified, reason};
}

std::vector<SettledFile> produced(const std::vector<FileOperationRecord>& completed) {
    std::vector<SettledFile> entries;
    for (const FileOperationRecord& record : completed) {
        if (!record.destinationPath) continue;
        auto entry = look(*record.destinationPath, SettledFile::Reason::produced);
        // Only the very item the run left there: another one at the path since is not its work.
        if (!entry) continue;
        // Identity is compared only when the record carries both numbers; otherwise the regular
        // file at the path is accepted.
        if (record.destinationDevice && record.destinationInode &&
            (entry->device != *record.destinationDevice || entry->inode != *record.destinationInode)) {
            continue;
        }
        entries.push_back(std::move(*entry));
    }
    return entries;
}

std::vector<SettledFile> putBack(const std::vector<FileOperationRecord>& journal) {
    // A put-back under another name (the original name was taken) is a
    // restore record of the same batch from where the move had left the item.
    std::map<std::pair<std::string, std::string>, std::string> renamedBack;
    for (const FileOperationRecord& record : journal) {
        if (record.kind != FileOperationKind::restore || record.status != FileOperationStatus::succeeded ||
            !record.batchID || !record.destinationPath) {
            continue;
        }
        // Keyed by batch and by where the move had left the item. If a move from A to B is undone
        // while A is taken, the restore record from B to "A 2" makes (batch, B) lead to "A 2". For
        // a repeated key emplace keeps the first record.
        renamedBack.emplace(std::pair(record.batchID->string(), record.sourcePath), *record.destinationPath);
    }

    std::vector<SettledFile> entries;
    for (const FileOperationRecord& record : journal) {
        if (record.status != FileOperationStatus::succeeded && record.status != FileOperationStatus::undone) continue;
        if (record.kind != FileOperationKind::move && record.kind != FileOperationKind::rename) continue;
        // Without a recorded identity nothing could tell the returned item from another at the
        // same path.
        if (!record.destinationDevice || !record.destinationInode) continue;
        std::vector<std::string> places{record.sourcePath};
        if (record.status == FileOperationStatus::undone && record.batchID && record.destinationPath) {
            const auto found = renamedBack.find(std::pair(record.batchID->string(), *record.destinationPath));
            if (found != renamedBack.end()) places.push_back(found->second);
        }
        // A change after the record is the user's: the file is to be organized again.
        for (const std::string& place : places) {
            // The journal knows no birth time: the item there now, if it is
            // the one recorded, gives its own.
            auto candidate = look(place, SettledFile::Reason::putBack);
            // The identity recorded for the destination also fits the item back at its source,
            // since a rename within one file system keeps the inode.
            if (!candidate || candidate->device != *record.destinationDevice ||
                candidate->inode != *record.destinationInode) {
                continue;
            }
            // Must precede holds: with the modification time look has just read, the test would
            // compare the file with itself. With a record dated 200, a file modified at 100 holds
            // and one modified at 250 does not.
            candidate->modified = unixSeconds(record.date);
            if (holds(*candidate)) entries.push_back(std::move(*candidate));
        }
    }
    return entries;
}

std::vector<SettledFile> declined(const OrganizationPlan& plan) {
    std::vector<SettledFile> entries;
    for (const PlannedOperation& operation : plan.readyOperations()) {
        auto entry = look(operation.source, SettledFile::Reason::declined);
        if (!entry) continue;
        // Replaced since it was counted: the file there now was never asked about.
        if (operation.identity && ItemKey{entry->device, entry->inode} != *operation.identity) continue;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

bool holds(const SettledFile& entry) {
    const auto status = FileStat::lstat(entry.path);
    if (!status || !status->isRegularFile()) return false;
    // Birth times are compared for exact equality, so a stored entry must bring back the very same
    // double.
    if (status->device != entry.device || status->inode != entry.inode || status->created != entry.created) {
        return false;
    }
    return entry.reason == SettledFile::Reason::produced || status->modified <= entry.modified;
}

Review review(const std::vector<SettledFile>& entries) {
    Review result;
    for (const SettledFile& entry : entries) {
        if (!holds(entry)) {
            result.lapsed.push_back(entry);
            continue;
        }
        // Where both spellings are equal, the set keeps one.
        result.leftAlone.insert(entry.path);
        result.leftAlone.insert(ProtectedPathPolicy::canonicalPath(entry.path));
    }
    return result;
}

}  // namespace SettledFiles

}  // namespace kestrune
