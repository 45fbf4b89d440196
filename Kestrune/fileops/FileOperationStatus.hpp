#pragma once

#include <optional>
#include <string_view>

namespace kestrune {

// How a journal record stands. Stored by its case name. `skipped` is read and
// written like the others, but no operation produces it.
enum class FileOperationStatus { pending, succeeded, failed, undone, skipped };

[[nodiscard]] std::string_view rawValue(FileOperationStatus status);
[[nodiscard]] std::optional<FileOperationStatus> fileOperationStatus(std::string_view raw);

}  // namespace kestrune
