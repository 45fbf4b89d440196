#pragma once

#include <string>
#include <variant>

#include "Kestrune/fileops/CollisionPolicy.hpp"

namespace kestrune {

// One operation asked of a batch. Two requests are equal when they are the
// same case with equal payloads. A plain value.
struct FileOperationRequest {
    struct Copy {
        std::string source;
        std::string destinationDirectory;
        CollisionPolicy collision = CollisionPolicy::fail;
        friend bool operator==(const Copy&, const Copy&) = default;
    };
    struct Move {
        std::string source;
        std::string destinationDirectory;
        CollisionPolicy collision = CollisionPolicy::fail;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Rename {
        std::string path;
        std::string newName;
        friend bool operator==(const Rename&, const Rename&) = default;
    };
    struct Trash {
        std::string path;
        friend bool operator==(const Trash&, const Trash&) = default;
    };
    // An application's own data item, which may lie in the user's Library.
    struct TrashAppData {
        std::string path;
        friend bool operator==(const TrashAppData&, const TrashAppData&) = default;
    };
    struct DeleteFromCloud {
        std::string path;
        friend bool operator==(const DeleteFromCloud&, const DeleteFromCloud&) = default;
    };

    using Payload = std::variant<Copy, Move, Rename, Trash, TrashAppData, DeleteFromCloud>;
    Payload payload;

    // The source of a copy or move, the path of every other case.
    [[nodiscard]] const std::string& sourcePath() const {
        return std::visit(
            [](const auto& request) -> const std::string& {
                if constexpr (requires { request.source; }) {
                    return request.source;
                } else {
                    return request.path;
                }
            },
            payload);
    }

    friend bool operator==(const FileOperationRequest&, const FileOperationRequest&) = default;
};

}  // namespace kestrune
