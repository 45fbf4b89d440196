#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// The kind of a listed item for the file table's Kind column: a media type
// as identifier ("image/jpeg", "inode/directory") and a short localized
// description ("JPEG image", "Folder"). Chosen from what the item is and its
// name's extension, never from its content. Any thread.
struct ContentType {
    std::string identifier;
    std::string description;
    friend bool operator==(const ContentType&, const ContentType&) = default;
};

namespace ContentTypes {

struct ItemShape {
    bool isDirectory = false;
    bool isPackage = false;
    bool isSymlink = false;
    bool isExecutable = false;  // a regular file with an execute bit
    bool isSpecial = false;     // a device, pipe or socket
};

[[nodiscard]] ContentType forItem(std::string_view name, const ItemShape& shape);

}  // namespace ContentTypes
}  // namespace kestrune
