/*
 * Maps each kind to a fixed name for storage and to a localized title for display, and finds a
 * kind by its name. Reading and writing both go through the switch in rawValue, so the two can't
 * drift apart.
 */
#include "Kestrune/fileops/FileOperationKind.hpp"

#include "Kestrune/foundation/LocalizedText.hpp"

namespace kestrune {

// Records are stored under these names, so changing one makes existing records that use it
// unreadable.
std::string_view rawValue(FileOperationKind kind) {
    switch (kind) {
        case FileOperationKind::copy: return "copy";
        case FileOperationKind::move: return "move";
        case FileOperationKind::rename: return "rename";
        case FileOperationKind::trash: return "trash";
        case FileOperationKind::createFolder: return "createFolder";
        case FileOperationKind::restore: return "restore";
        case FileOperationKind::cloudDelete: return "cloudDelete";
    }
    return "copy";
}

// Walks allFileOperationKinds, so a kind left out of that array could be written but never read
// back.
std::optional<FileOperationKind> fileOperationKind(std::string_view raw) {
    for (FileOperationKind kind : allFileOperationKinds) {
        if (rawValue(kind) == raw) return kind;
    }
    return std::nullopt;
}

std::string title(FileOperationKind kind) {
    switch (kind) {
        case FileOperationKind::copy: return localized("Copy");
        case FileOperationKind::move: return localized("Move");
        case FileOperationKind::rename: return localized("Rename");
        case FileOperationKind::trash: return localized("Move to Trash");
        case FileOperationKind::createFolder: return localized("New Folder");
        case FileOperationKind::restore: return localized("Restore");
        case FileOperationKind::cloudDelete: return localized("Delete from Cloud Drive");
    }
    return {};
}

}  // namespace kestrune
