#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Kestrune/foundation/CloudItemStatus.hpp"
#include "Kestrune/foundation/FileCategory.hpp"

namespace kestrune {

// One row of a live folder listing or search: everything the file table
// shows, read once when the folder was read. A plain value; identity is
// `path`, equality is over all fields.
struct FileItem {
    std::string path;
    std::string name;          // last component of path
    bool isDirectory = false;  // packages included; a link to a folder is not
    bool isPackage = false;    // a folder shown as one item
    bool isSymlink = false;    // the link itself, not followed
    bool isHidden = false;     // the name begins with "."
    std::int64_t size = 0;           // logical bytes; 0 for folders
    std::int64_t allocatedSize = 0;  // bytes on disk; 0 for folders
    double created = 0;              // seconds since 1970 UTC
    double modified = 0;
    std::optional<std::string> typeIdentifier;  // a media type, "image/jpeg"
    std::string typeDescription;                // "JPEG image"
    CloudItemStatus cloudStatus = CloudItemStatus::notCloud;
    bool isWritable = false;  // by the current user

    [[nodiscard]] std::string lowercasedExtension() const;
    [[nodiscard]] FileCategory category() const;
    // A folder the browser can open: packages are shown as one item.
    [[nodiscard]] bool isNavigableFolder() const { return isDirectory && !isPackage; }

    friend bool operator==(const FileItem&, const FileItem&) = default;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::FileItem> {
    std::size_t operator()(const kestrune::FileItem& item) const noexcept;
};
