#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/organizer/OrganizationPlan.hpp"

namespace kestrune {

// A file automation leaves where it is: what an automatic run produced (never
// taken again), what the user put back where a move had taken it, and what
// the user declined to have organized when asked (both until they change).
// Kept apart from the journal, so neither a restart nor a cleared history
// hands such a file to a rule. Known by path, device, inode and birth time:
// a path, and an inode number freed by a deletion, are soon reused by another file.
struct SettledFile {
    enum class Reason { produced, putBack, declined };

    std::string path;
    std::int32_t device = 0;
    std::uint64_t inode = 0;
    double created = 0;   // seconds since 1970 (the change time where the file system keeps no birth time)
    double modified = 0;  // seconds since 1970: later changes make a put-back or declined file new
    Reason reason = Reason::produced;

    friend bool operator==(const SettledFile&, const SettledFile&) = default;
};

[[nodiscard]] std::string_view settledReasonName(SettledFile::Reason reason);
[[nodiscard]] std::optional<SettledFile::Reason> settledReasonNamed(std::string_view name);

// How entries are made and judged. Each reads item status; any thread.
namespace SettledFiles {

// The regular file at `path` as it is now, or none.
[[nodiscard]] std::optional<SettledFile> look(const std::string& path, SettledFile::Reason reason);

// Where the completed records of an automatic run left their files.
[[nodiscard]] std::vector<SettledFile> produced(const std::vector<FileOperationRecord>& completed);

// The files the journal shows were moved or renamed away and are back where
// they were, as they were: the user put them back, from Recovery or by hand.
// A move or rename, done or undone, holds its source (or the place Recovery
// put it back under another name) while the same item is there (device and
// inode of what it moved, or for one undone of what the undo put back) and
// unmodified since the record. A copy holds nothing: its source never left.
[[nodiscard]] std::vector<SettledFile> putBack(const std::vector<FileOperationRecord>& journal);

// The files of a counted plan the user said Not Now to: the sources of its
// ready operations, while each is the file the plan read.
[[nodiscard]] std::vector<SettledFile> declined(const OrganizationPlan& plan);

// Whether the file now at the entry's path is the one settled: the same
// item (device, inode and birth time), and for one put back or declined, not
// modified since.
[[nodiscard]] bool holds(const SettledFile& entry);

struct Review {
    // The paths automation leaves alone, as recorded and with their folder's
    // links resolved, since plans name files by where they are.
    std::set<std::string> leftAlone;
    // Entries whose file is gone or changed: they can be forgotten.
    std::vector<SettledFile> lapsed;
};
[[nodiscard]] Review review(const std::vector<SettledFile>& entries);

}  // namespace SettledFiles

}  // namespace kestrune
