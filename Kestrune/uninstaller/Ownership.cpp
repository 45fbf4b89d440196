/*
 * Gives each reason for doubt a fixed raw name and a localized sentence, both kept in one table
 * that is indexed by the enum's value. The raw name can be turned back into the reason.
 */
#include "Kestrune/uninstaller/Ownership.hpp"

#include <array>

#include "Kestrune/foundation/LocalizedText.hpp"

namespace kestrune {
namespace {

struct ReasonFacts {
    std::string_view raw;
    std::string_view description;
};

// The rows must follow the order of UncertainReason; a swapped row would give a reason another
// one's name and text.
constexpr std::array<ReasonFacts, 6> reasonFacts = {{
    {"nameOnly", "Matched by name only; it may belong to something else"},
    {"identifierPrefix", "Its name only starts with the app’s identifier"},
    {"receiptMatch", "Linked through an installer receipt, which shows association, not ownership"},
    {"signatureNotValidated", "The app’s signature hasn’t been verified yet"},
    {"signatureInvalid", "The app’s signature isn’t valid, so what it declares can’t be trusted"},
    {"inventoryIncomplete", "Some installed apps couldn’t be checked, so other users of it may be missing"},
}};

}  // namespace

std::string_view rawValue(UncertainReason reason) { return reasonFacts[static_cast<std::size_t>(reason)].raw; }

// The match is exact and case-sensitive; an unknown name gives none.
std::optional<UncertainReason> uncertainReason(std::string_view raw) {
    for (std::size_t index = 0; index < reasonFacts.size(); ++index) {
        if (reasonFacts[index].raw == raw) return static_cast<UncertainReason>(index);
    }
    return std::nullopt;
}

std::string description(UncertainReason reason) {
    return localized(reasonFacts[static_cast<std::size_t>(reason)].description);
}

}  // namespace kestrune
