#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/duplicates/DuplicateFinder.hpp"
#include "Kestrune/duplicates/VolumeIdentity.hpp"
#include "Kestrune/foundation/Cancellation.hpp"
#include "Kestrune/foundation/Expected.hpp"

namespace kestrune {

// One folder accepted for a comparison, with the identity of its drive when
// it was accepted. Its identity is the path, kept standardized.
struct ComparisonLocation {
    ComparisonLocation(std::string_view path, std::optional<VolumeIdentity> volume);

    std::string path;
    std::optional<VolumeIdentity> volume;  // none when it could not be read

    [[nodiscard]] const std::string& id() const { return path; }
    friend bool operator==(const ComparisonLocation&, const ComparisonLocation&) = default;
};

// A path that was not accepted, as the caller gave it, and why.
struct RejectedLocation {
    enum class Kind { insideAnotherLocation, containsAnotherLocation, notFound, notAFolder, networkVolume, duplicate };
    struct Reason {
        Kind kind = Kind::notFound;
        std::string locationName;  // the other location's last component, for the two nesting kinds

        // The user text, "It’s already selected."
        [[nodiscard]] std::string message() const;
        friend bool operator==(const Reason&, const Reason&) = default;
    };

    std::string path;
    Reason reason;

    friend bool operator==(const RejectedLocation&, const RejectedLocation&) = default;
};

void PrintTo(const RejectedLocation& rejected, std::ostream* stream);

struct LocationValidation {
    std::vector<ComparisonLocation> accepted;  // input order
    std::vector<RejectedLocation> rejected;    // input order

    friend bool operator==(const LocationValidation&, const LocationValidation&) = default;
};

struct CrossLocationResult {
    std::vector<ComparisonLocation> locations;  // as passed, unavailable ones too
    DuplicateScanResult scan;
    std::vector<std::string> unavailableLocations;  // in the order of `locations`

    friend bool operator==(const CrossLocationResult&, const CrossLocationResult&) = default;
};

// Finding identical files across folders or drives: which paths may be
// compared, whether a location is still the drive it was, and the comparison
// itself over fresh scans. Stateless; any thread; the calls read the disk.
namespace CrossLocationComparer {

using NetworkTest = std::function<bool(const std::string& path)>;

// Whether the volume holding the path reports itself as a network volume;
// false whenever that cannot be found out.
[[nodiscard]] bool isNetworkVolume(const std::string& path);

// Accepts or rejects each path in order, links resolved: first a missing
// item, then not a folder, a network volume, an accepted duplicate, inside an
// accepted location, containing one. Never fails.
[[nodiscard]] LocationValidation validate(const std::vector<std::string>& paths, const NetworkTest& isNetwork);

// A location with a recorded drive identity is available while `probe`
// gives that identity for its path; one without while its status reads.
[[nodiscard]] bool isAvailable(const ComparisonLocation& location, const VolumeIdentityProbe& probe);

// Whether the group's files lie in two or more of the locations, each file
// counting for the first location that holds it.
[[nodiscard]] bool spansLocations(const DuplicateGroup& group, const std::vector<ComparisonLocation>& locations);

using CompareResult = Expected<CrossLocationResult, Cancelled>;

// Scans each available location afresh (one after another), checking its
// drive before and after the scan, pools their candidates (scope and
// excluded folders of `options` ignored) and searches the pool once. With
// `acrossLocationsOnly`, sizes found in one location only are dropped before
// anything is read and groups inside one location are dropped after. A
// location that is gone, swapped or fails to scan is listed as unavailable.
// The search's candidatesConsidered counts every pooled file, dropped or not.
// Cancelled when `stop` is requested; no partial result. Blocks.
[[nodiscard]] CompareResult compare(const std::vector<ComparisonLocation>& locations,
                                    const DuplicateScanOptions& options, bool acrossLocationsOnly,
                                    const DuplicateFinder::ProgressCallback& progress, std::stop_token stop = {},
                                    const VolumeIdentityProbe& probe = LiveVolumeIdentityProbe());

}  // namespace CrossLocationComparer
}  // namespace kestrune
