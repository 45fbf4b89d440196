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

// The same with a replacement made only when the token occurs: a date is
// formatted for the templates that ask for it, not for every file.
template <typename Make>
void replaceAllMade(std::string& text, std::string_view token, const Make& make) {
    if (text.find(token) == std::string::npos) return;
    replaceAll(text, token, make());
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

// The extension the template's own text ends in: what follows the last dot of
// the literal text after its last token, when that reads as a type ("txt",
// "mp3": letters and digits, a letter among them). A date or version typed
// there ("v1.2") is no type.
std::string_view literalExtension(std::string_view nameTemplate) {
    const std::size_t tokenEnd = nameTemplate.rfind('}');
    const std::string_view tail = tokenEnd == std::string_view::npos ? nameTemplate : nameTemplate.substr(tokenEnd + 1);
    const std::size_t dot = tail.rfind('.');
    // A leading dot with nothing before it starts a hidden name, not a type.
    if (dot == std::string_view::npos || (dot == 0 && tokenEnd == std::string_view::npos)) return {};
    const std::string_view extension = tail.substr(dot + 1);
    bool letter = false;
    for (const char c : extension) {
        const bool isLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!isLetter && !(c >= '0' && c <= '9')) return {};
        letter = letter || isLetter;
    }
    return letter ? extension : std::string_view();
}

}  // namespace

std::string expandTokens(std::string_view nameTemplate, const RuleSubject& subject, std::int64_t counter) {
    const std::string fileExtension = PathUtilities::pathExtension(subject.name);
    const std::string stem = fileExtension.empty() ? subject.name : PathUtilities::deletingPathExtension(subject.name);

    std::string text(nameTemplate);
    replaceAll(text, "{name}", stem);
    replaceAllMade(text, "{date}", [&] { return DateFormat::format(subject.modified, "yyyy-MM-dd"); });
    replaceAllMade(text, "{created}", [&] { return DateFormat::format(subject.created, "yyyy-MM-dd"); });
    replaceAllMade(text, "{counter}", [&] { return std::to_string(counter); });
    // No extension, no dot before it: "{name}.{ext}" of "notes" is "notes".
    if (fileExtension.empty()) replaceAll(text, ".{ext}", "");
    replaceAll(text, "{ext}", fileExtension);
    return text;
}

std::string expand(std::string_view nameTemplate, const RuleSubject& subject, std::int64_t counter) {
    return withExtension(nameTemplate, subject, expandTokens(nameTemplate, subject, counter));
}

std::string withExtension(std::string_view nameTemplate, const RuleSubject& subject, std::string text) {
    if (nameTemplate.find("{ext}") != std::string_view::npos) return text;
    // A template that ends in a type of its own ("{name}.txt") sets it.
    if (!literalExtension(nameTemplate).empty()) return text;
    // Otherwise any text after a dot in the new name (a date, a version) is
    // no type: the file keeps its own extension at the end.
    const std::string fileExtension = PathUtilities::pathExtension(subject.name);
    if (fileExtension.empty() || endsWithIgnoringAsciiCase(text, "." + fileExtension)) return text;
    return text + "." + fileExtension;
}

}  // namespace kestrune::RenameTemplate
