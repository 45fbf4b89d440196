#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// What a recorded file change did. Stored and logged by its case name; the
// order of `allFileOperationKinds` is the order filters list them in.
enum class FileOperationKind { copy, move, rename, trash, createFolder, restore, cloudDelete };

inline constexpr std::array<FileOperationKind, 7> allFileOperationKinds = {
    FileOperationKind::copy,    FileOperationKind::move,         FileOperationKind::rename,
    FileOperationKind::trash,   FileOperationKind::createFolder, FileOperationKind::restore,
    FileOperationKind::cloudDelete,
};

// The case name, e.g. "createFolder".
[[nodiscard]] std::string_view rawValue(FileOperationKind kind);
// Exact case names only: "Copy" or "delete" name no kind.
[[nodiscard]] std::optional<FileOperationKind> fileOperationKind(std::string_view raw);
// The localized title shown for the kind, e.g. "Move to Trash".
[[nodiscard]] std::string title(FileOperationKind kind);

}  // namespace kestrune
