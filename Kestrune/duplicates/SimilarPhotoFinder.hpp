#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/duplicates/ImageAnalysis.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"

namespace kestrune {

class ScanTree;

// One camera photo of a scan with its capture time. Its identity is the path.
struct SimilarPhoto {
    std::string path;
    std::int64_t size = 0;          // logical bytes at scan time
    double taken = 0;               // capture time, seconds since 1970
    std::optional<double> modified;  // at scan time; the finder always sets it

    [[nodiscard]] const std::string& id() const { return path; }
    // Whether the file is still the regular file of that size, modified
    // within a millisecond of `modified`: asked right before it is removed.
    [[nodiscard]] bool isUnchanged() const;

    friend bool operator==(const SimilarPhoto&, const SimilarPhoto&) = default;
};

// A series of look-alike photos taken close together, largest file first.
struct SimilarPhotoGroup {
    std::vector<SimilarPhoto> photos;  // at least two

    [[nodiscard]] const std::string& id() const { return photos.front().path; }
    friend bool operator==(const SimilarPhotoGroup&, const SimilarPhotoGroup&) = default;
};

// Finds series of similar camera photos in a scan: photos sorted by capture
// time, each joining the open series (at most `window` seconds after its
// first photo) whose every member's print lies within `threshold` of its
// own and agrees with it in detail (`ImageAnalysis::agreeInDetail`). Holds only its settings; `find` runs on the calling thread and may
// take minutes, so call it from a worker.
class SimilarPhotoFinder final {
public:
    using Progress = std::function<void(std::int64_t processed, std::int64_t total)>;
    // Seams for the two readings of a file; the real ones by default.
    using DateReader = std::function<std::optional<double>(const std::string& path)>;
    using PrintReader = std::function<std::optional<ImagePrint>(const std::string& path)>;

    // The Library's XDG folders are read now, resolved.
    explicit SimilarPhotoFinder(std::string_view homeDirectory);
    // The user's places as the caller resolved them.
    explicit SimilarPhotoFinder(UserLibrary library);

    double window = 120;           // seconds from a series' first photo
    float threshold;               // 0.45 as a 32-bit float
    std::int64_t maximumCandidates = 20'000;
    ProtectedPathPolicy policy;
    DateReader captureDate;
    PrintReader featurePrint;

    // The series of two or more, most photos first. Empty when `stop` is
    // requested. `progress` is called on this thread every 16 photos.
    [[nodiscard]] std::vector<SimilarPhotoGroup> find(const ScanTree& tree, const Progress& progress = {},
                                                      std::stop_token stop = {}) const;
    // The grouping alone, over candidates sorted by capture time.
    [[nodiscard]] std::vector<SimilarPhotoGroup> groupSimilar(const std::vector<SimilarPhoto>& candidates,
                                                              const Progress& progress = {},
                                                              std::stop_token stop = {}) const;

    // Lower-case extensions of the camera photos taken into account.
    [[nodiscard]] static bool isCameraPhotoExtension(std::string_view lowercasedExtension);
};

}  // namespace kestrune
