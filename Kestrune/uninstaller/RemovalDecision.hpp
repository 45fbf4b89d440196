#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Why a component stays.
enum class NotRemovableReason {
    shared,
    productFamily,
    vendorWide,
    uncertain,
    associatedOnly,
    groupContainer,
    inaccessible,
    symlink,
    protectedLocation,
    displayOnly,
    needsFullDiskAccess,
    unidentified,
    sandboxed,
};

[[nodiscard]] std::string_view rawValue(NotRemovableReason reason);
[[nodiscard]] std::optional<NotRemovableReason> notRemovableReason(std::string_view raw);
[[nodiscard]] std::string description(NotRemovableReason reason);  // localized

// Whether a component may be removed; `reason` is the payload of `notRemovable`.
struct RemovalDecision {
    enum class Kind { removable, adminRemovable, notRemovable };

    Kind kind = Kind::removable;
    NotRemovableReason reason = NotRemovableReason::shared;

    [[nodiscard]] static RemovalDecision removable() { return {}; }
    [[nodiscard]] static RemovalDecision adminRemovable() { return {Kind::adminRemovable, {}}; }
    [[nodiscard]] static RemovalDecision notRemovable(NotRemovableReason reason) { return {Kind::notRemovable, reason}; }

    // By the ordinary file operations only: an administrator's removal is not.
    [[nodiscard]] bool isRemovable() const { return kind == Kind::removable; }

    friend bool operator==(const RemovalDecision&, const RemovalDecision&) = default;
};

}  // namespace kestrune
