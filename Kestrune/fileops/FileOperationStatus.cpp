/*
 * Turns a journal record's status into its stored name and back. The reading side compares against
 * the writing side's own output, so each spelling is kept in one place.
 */
#include "Kestrune/fileops/FileOperationStatus.hpp"

#include <array>

namespace kestrune {

namespace {
// fileOperationStatus tries only what is listed here: a status missing from the table could be
// written but would read back as nullopt.
constexpr std::array<FileOperationStatus, 5> allStatuses = {
    FileOperationStatus::pending, FileOperationStatus::succeeded, FileOperationStatus::failed,
    FileOperationStatus::undone, FileOperationStatus::skipped};
}  // namespace

std::string_view rawValue(FileOperationStatus status) {
    switch (status) {
        case FileOperationStatus::pending: return "pending";
        case FileOperationStatus::succeeded: return "succeeded";
        case FileOperationStatus::failed: return "failed";
        case FileOperationStatus::undone: return "undone";
        case FileOperationStatus::skipped: return "skipped";
    }
    return "pending";
}

// The match is exact, so "Failed" or an empty text gives nullopt and the caller decides what an
// unknown status means.
std::optional<FileOperationStatus> fileOperationStatus(std::string_view raw) {
    for (FileOperationStatus status : allStatuses) {
        if (rawValue(status) == raw) return status;
    }
    return std::nullopt;
}

}  // namespace kestrune
