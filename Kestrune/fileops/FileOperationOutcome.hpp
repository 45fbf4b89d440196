#pragma once

#include <optional>
#include <string>

#include "Kestrune/fileops/FileOperationError.hpp"
#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/foundation/Expected.hpp"

namespace kestrune {

// The result of one request of a batch: the request's source (or path), the
// resulting path or the failure, and the journal record when one was made.
struct FileOperationOutcome {
    std::string sourcePath;
    Expected<std::string, FileOperationError> result = std::string();
    std::optional<FileOperationRecord> record;

    [[nodiscard]] bool succeeded() const { return result.has_value(); }
    [[nodiscard]] std::optional<FileOperationError> error() const {
        if (result) return std::nullopt;
        return result.error();
    }

    friend bool operator==(const FileOperationOutcome&, const FileOperationOutcome&) = default;
};

}  // namespace kestrune
