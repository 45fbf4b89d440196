#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// Why the owner of an item is not settled.
enum class UncertainReason {
    nameOnly,
    identifierPrefix,
    receiptMatch,
    signatureNotValidated,
    signatureInvalid,
    inventoryIncomplete,
};

[[nodiscard]] std::string_view rawValue(UncertainReason reason);
[[nodiscard]] std::optional<UncertainReason> uncertainReason(std::string_view raw);
[[nodiscard]] std::string description(UncertainReason reason);  // localized

// Who an item belongs to. A tagged value: `with` is the payload of `shared`
// (the other applications), `name` that of `productFamily` and `vendorWide`,
// `reason` that of `uncertain`; the others stay empty.
struct Ownership {
    enum class Kind { verifiedExclusive, associated, shared, productFamily, vendorWide, uncertain };

    Kind kind = Kind::verifiedExclusive;
    std::vector<std::string> with;
    std::string name;
    UncertainReason reason = UncertainReason::nameOnly;

    [[nodiscard]] static Ownership verifiedExclusive() { return {}; }
    [[nodiscard]] static Ownership associated() { return {Kind::associated, {}, {}, {}}; }
    [[nodiscard]] static Ownership shared(std::vector<std::string> with) {
        return {Kind::shared, std::move(with), {}, {}};
    }
    [[nodiscard]] static Ownership productFamily(std::string name) { return {Kind::productFamily, {}, std::move(name), {}}; }
    [[nodiscard]] static Ownership vendorWide(std::string vendor) { return {Kind::vendorWide, {}, std::move(vendor), {}}; }
    [[nodiscard]] static Ownership uncertain(UncertainReason reason) { return {Kind::uncertain, {}, {}, reason}; }

    // Other installed applications use it too: shared, productFamily, vendorWide.
    [[nodiscard]] bool isSharedWithOthers() const {
        return kind == Kind::shared || kind == Kind::productFamily || kind == Kind::vendorWide;
    }

    friend bool operator==(const Ownership&, const Ownership&) = default;
};

}  // namespace kestrune
