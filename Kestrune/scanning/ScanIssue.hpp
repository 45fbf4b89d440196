#pragma once

#include <nlohmann/json_fwd.hpp>

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// One folder that a scan could not list. A plain value: it owns its strings
// and refers to no tree, so results can carry it across threads.
struct ScanIssue {
    enum class Kind { permissionDenied, notFound, unreadable, volumeUnavailable };

    std::string path;  // the folder's full path
    Kind kind{};
    std::string message;  // strerror's text, e.g. "Permission denied"

    friend bool operator==(const ScanIssue&, const ScanIssue&) = default;
};

// A kind's raw value is its case name; any other text names no kind.
[[nodiscard]] std::string_view rawValue(ScanIssue::Kind kind);
[[nodiscard]] std::optional<ScanIssue::Kind> scanIssueKind(std::string_view raw);

// Readable test failures.
void PrintTo(const ScanIssue& issue, std::ostream* stream);

// JSON object {"path", "kind" (raw value), "message"}. Reading throws
// nlohmann::json::exception on a missing key, a value of the wrong type or an
// unknown kind.
void to_json(nlohmann::json& json, const ScanIssue& issue);
void from_json(const nlohmann::json& json, ScanIssue& issue);

}  // namespace kestrune
