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

}  // namespace

std::string expand(std::string_view nameTemplate, const RuleSubject& subject, std::int64_t counter) {
    const std::string fileExtension = PathUtilities::pathExtension(subject.name);
    const std::string stem = fileExtension.empty() ? subject.name : PathUtilities::deletingPathExtension(subject.name);

    std::string text(nameTemplate);
    replaceAll(text, "{name}", stem);
    replaceAll(text, "{date}", DateFormat::format(subject.modified, "yyyy-MM-dd"));
    replaceAll(text, "{created}", DateFormat::format(subject.created, "yyyy-MM-dd"));
    replaceAll(text, "{counter}", std::to_string(counter));

    if (text.find("{ext}") != std::string::npos) {
        replaceAll(text, "{ext}", fileExtension);
        return text;
    }
    if (fileExtension.empty() || !PathUtilities::pathExtension(text).empty()) return text;
    return text + "." + fileExtension;
}

}  // namespace kestrune::RenameTemplate

