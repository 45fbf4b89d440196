#include "Kestrune/organizer/RenameTemplate.hpp"

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/organizer/DateFormat.hpp"

namespace kestrune::RenameTemplate {
namespace {

// Every occurrence, left to right; text a replacement brings in is not
// searched again within this token's pass.
void replaceAll(std::string& text, std::string_view token, std::string_view replacement) {
    std::size_t at = 0;
    while ((at = text.find(token, at)) != std::string::npos) {
        text.replace(at, token.size(), replacement);
        at += replacement.size();
    }
}

bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view end = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(end[i]) != lower(suffix[i])) return false;
    }
    return true;
}

}  // namespace

std::string expandTokens(std::string_view nameTemplate, const RuleSubject& subject, std::int64_t counter) {
    const std::string fileExtension = PathUtilities::pathExtension(subject.name);
    const std::string stem = fileExtension.empty() ? subject.name : PathUtilities::deletingPathExtension(subject.name);

    std::string text(nameTemplate);
    replaceAll(text, "{name}", stem);
    replaceAll(text, "{date}", DateFormat::format(subject.modified, "yyyy-MM-dd"));
    replaceAll(text, "{created}", DateFormat::format(subject.created, "yyyy-MM-dd"));
    replaceAll(text, "{counter}", std::to_string(counter));
    replaceAll(text, "{ext}", fileExtension);
    return text;
}

std::string expand(std::string_view nameTemplate, const RuleSubject& subject, std::int64_t counter) {
    std::string text = expandTokens(nameTemplate, subject, counter);
    if (nameTemplate.find("{ext}") != std::string_view::npos) return text;
    // Any text after a dot in the new name (a date, a version) is no type:
    // only the file's own extension at the end keeps it.
    const std::string fileExtension = PathUtilities::pathExtension(subject.name);
    if (fileExtension.empty() || endsWithIgnoringAsciiCase(text, "." + fileExtension)) return text;
    return text + "." + fileExtension;
}

}  // namespace kestrune::RenameTemplate
