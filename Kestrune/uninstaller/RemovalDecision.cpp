/*
 * Translates the reasons a component stays to and from their raw names, and into localized
 * sentences. One table serves all three functions: rawValue and description index it by the
 * enumerator's value, and notRemovableReason searches it and turns the row number back into the
 * enumerator.
 */
#include "Kestrune/uninstaller/RemovalDecision.hpp"

#include <array>

#include "Kestrune/foundation/LocalizedText.hpp"

namespace kestrune {
namespace {

struct ReasonFacts {
    std::string_view raw;
    std::string_view description;
};

// Rows must follow the order of NotRemovableReason: symlink has the value 7 and so reads row 7. A
// new enumerator needs its row at the same position and a larger array size.
constexpr std::array<ReasonFacts, 13> reasonFacts = {{
    {"shared", "Other apps use this too, so it stays"},
    {"productFamily", "Shared by apps of the same family, so it stays"},
    {"vendorWide", "Shared by the vendor’s apps, so it stays"},
    {"uncertain", "Ownership isn’t certain, so it stays"},
    {"associatedOnly", "Only linked to this app, not proven to be its own, so it stays"},
    {"groupContainer", "Group containers are shown only; they aren’t removed"},
    {"inaccessible", "Couldn’t be read, so it stays"},
    {"symlink", "It’s a link, so it stays"},
    {"protectedLocation", "In a protected location"},
    {"displayOnly", "Shown for information only"},
    {"needsFullDiskAccess", "The system only allows removing it with Full Disk Access"},
    {"unidentified", "Its identity couldn’t be recorded, so it stays"},
    {"sandboxed", "Not available in this version"},
}};

}  // namespace

std::string_view rawValue(NotRemovableReason reason) { return reasonFacts[static_cast<std::size_t>(reason)].raw; }

// Compares exactly, including case; an unknown name gives none.
std::optional<NotRemovableReason> notRemovableReason(std::string_view raw) {
    for (std::size_t index = 0; index < reasonFacts.size(); ++index) {
        if (reasonFacts[index].raw == raw) return static_cast<NotRemovableReason>(index);
    }
    return std::nullopt;
}

std::string description(NotRemovableReason reason) {
    return localized(reasonFacts[static_cast<std::size_t>(reason)].description);
}

}  // namespace kestrune
