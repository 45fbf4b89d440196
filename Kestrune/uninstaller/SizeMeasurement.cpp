/*
 * Builds the possible outcomes of measuring a component's size and names the reasons for not
 * inspecting one. Each factory starts from a default SizeMeasurement and sets the kind together
 * with the payload belonging to it, so the kind tells a reader which fields carry meaning.
 * footprint applies that rule when handing out the measured size.
 */
#include "Kestrune/uninstaller/SizeMeasurement.hpp"

#include <array>

#include "Kestrune/foundation/LocalizedText.hpp"

namespace kestrune {
namespace {

struct ReasonFacts {
    std::string_view raw;
    std::string_view description;
};

// Indexed by the value of NotInspectedReason, so the rows must keep the enumerator order;
// notInspectedReason relies on the same order when it casts a row number back.
constexpr std::array<ReasonFacts, 3> reasonFacts = {{
    {"privacy", "Not inspected, to respect the other app’s privacy"},
    {"needsFullDiskAccess", "Not measured: needs Full Disk Access"},
    {"listedOnly", "Not measured"},
}};

}  // namespace

std::string_view rawValue(NotInspectedReason reason) { return reasonFacts[static_cast<std::size_t>(reason)].raw; }

std::optional<NotInspectedReason> notInspectedReason(std::string_view raw) {
    for (std::size_t index = 0; index < reasonFacts.size(); ++index) {
        if (reasonFacts[index].raw == raw) return static_cast<NotInspectedReason>(index);
    }
    return std::nullopt;
}

std::string description(NotInspectedReason reason) {
    return localized(reasonFacts[static_cast<std::size_t>(reason)].description);
}

SizeMeasurement SizeMeasurement::known(Footprint footprint) {
    SizeMeasurement measurement;
    measurement.kind = Kind::known;
    measurement.measured = std::move(footprint);
    return measurement;
}

// Keeps what could be measured along with the unreadable count, so an incomplete total stays
// distinguishable from a known one.
SizeMeasurement SizeMeasurement::partial(Footprint footprint, int unreadable) {
    SizeMeasurement measurement;
    measurement.kind = Kind::partial;
    measurement.measured = std::move(footprint);
    measurement.unreadable = unreadable;
    return measurement;
}

SizeMeasurement SizeMeasurement::notInspected(NotInspectedReason reason) {
    SizeMeasurement measurement;
    measurement.kind = Kind::notInspected;
    measurement.reason = reason;
    return measurement;
}

SizeMeasurement SizeMeasurement::included(std::string in) {
    SizeMeasurement measurement;
    measurement.kind = Kind::included;
    measurement.in = std::move(in);
    return measurement;
}

SizeMeasurement SizeMeasurement::unavailable(AccessStatus access) {
    SizeMeasurement measurement;
    measurement.kind = Kind::unavailable;
    measurement.access = std::move(access);
    return measurement;
}

std::optional<Footprint> SizeMeasurement::footprint() const {
    // A partial measurement yields its footprint too, so a caller that needs a complete total must
    // also look at the kind. The other kinds give none rather than an empty footprint, which could
    // pass for a measured size of zero.
    if (kind == Kind::known || kind == Kind::partial) return measured;
    return std::nullopt;
}

}  // namespace kestrune
