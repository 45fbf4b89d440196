#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kestrune {

// The core library's user texts. The English text is both the key and the
// default; a translation table, when one is installed, maps keys to the
// user's language. Texts with placeholders are looked up whole and filled in
// afterwards, so translators see the sentence. Any thread.
[[nodiscard]] std::string localized(std::string_view english);

// Replaces the translation table (empty: English). Called once at start-up.
void setLocalizationTable(std::map<std::string, std::string, std::less<>> table);

// Replaces each "%@" in the looked-up template by the next argument, in order.
[[nodiscard]] std::string localizedFormat(std::string_view englishTemplate,
                                          std::initializer_list<std::string_view> arguments);

}  // namespace kestrune
