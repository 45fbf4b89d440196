/*
 * Converts scan issues to and from JSON and to readable test text. One table of kind names serves
 * both directions, so a kind that to_json writes by name is found again by from_json.
 */
#include "Kestrune/scanning/ScanIssue.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <ostream>
#include <utility>

namespace kestrune {
namespace {

// A new kind needs a row here and a larger array size; without it rawValue gives empty text, which
// from_json would reject as unknown.
constexpr std::array<std::pair<ScanIssue::Kind, std::string_view>, 4> kindNames{{
    {ScanIssue::Kind::permissionDenied, "permissionDenied"},
    {ScanIssue::Kind::notFound, "notFound"},
    {ScanIssue::Kind::unreadable, "unreadable"},
    {ScanIssue::Kind::volumeUnavailable, "volumeUnavailable"},
}};

}  // namespace

std::string_view rawValue(ScanIssue::Kind kind) {
    for (const auto& [candidate, name] : kindNames) {
        if (candidate == kind) return name;
    }
    return {};
}

std::optional<ScanIssue::Kind> scanIssueKind(std::string_view raw) {
    for (const auto& [kind, name] : kindNames) {
        if (name == raw) return kind;
    }
    return std::nullopt;
}

void PrintTo(const ScanIssue& issue, std::ostream* stream) {
    *stream << "ScanIssue{\"" << issue.path << "\", " << rawValue(issue.kind) << ", \"" << issue.message << "\"}";
}

void to_json(nlohmann::json& json, const ScanIssue& issue) {
    json = nlohmann::json{{"path", issue.path}, {"kind", std::string(rawValue(issue.kind))}, {"message", issue.message}};
}

void from_json(const nlohmann::json& json, ScanIssue& issue) {
    // Decoded into a local and moved over at the end, so a throw on a missing key, a wrong type or
    // an unknown kind leaves the caller's issue as it was.
    ScanIssue decoded;
    json.at("path").get_to(decoded.path);
    json.at("message").get_to(decoded.message);
    const std::optional<ScanIssue::Kind> kind = scanIssueKind(json.at("kind").get<std::string>());
    if (!kind) {
        throw nlohmann::json::other_error::create(501, "unknown scan issue kind", &json);
    }
    decoded.kind = *kind;
    issue = std::move(decoded);
}

}  // namespace kestrune
