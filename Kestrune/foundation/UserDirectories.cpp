/*
 * Builds a map from user folder keys to paths. parse() starts from the usual folders and lets each
 * well-formed line of the text replace or add one, while read() fetches the text from the
 * configuration folder and then resolves every path parse() gave.
 */
#include "Kestrune/foundation/UserDirectories.hpp"

#include <array>
#include <fstream>
#include <optional>
#include <sstream>

#include "Kestrune/foundation/LibraryFolders.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune::UserDirectories {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> defaults{{
    {"DESKTOP", "Desktop"},
    {"DOWNLOAD", "Downloads"},
    {"TEMPLATES", "Templates"},
    {"PUBLICSHARE", "Public"},
    {"DOCUMENTS", "Documents"},
    {"MUSIC", "Music"},
    {"PICTURES", "Pictures"},
    {"VIDEOS", "Videos"},
}};

// The text between the double quotes, with the shell's backslash escapes
// undone; none when the value is not quoted.
std::optional<std::string> unquoted(std::string_view value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Skipping the backslash keeps the character after it, whatever it is; a backslash at the
        // very end has nothing to escape and stays.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        result += value[i];
    }
    return result;
}

}  // namespace

std::map<std::string, std::string> parse(std::string_view text, std::string_view homeDirectory) {
    const std::string home = PathUtilities::standardize(homeDirectory);
    std::map<std::string, std::string> folders;
    for (const auto& [key, name] : defaults) folders[std::string(key)] = PathUtilities::joined(home, name);

    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::string_view rest(line);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) {
            rest.remove_suffix(1);
        }
        if (!rest.starts_with("XDG_")) continue;
        const std::size_t equals = rest.find('=');
        if (equals == std::string_view::npos) continue;
        // The prefix puts the equals sign at 4 or later, so the length cannot wrap. After
        // XDG_DOWNLOAD_DIR it is at 16: the 12 characters from 4 are DOWNLOAD_DIR, and cutting the
        // suffix leaves DOWNLOAD.
        std::string_view key = rest.substr(4, equals - 4);
        if (!key.ends_with("_DIR")) continue;
        key.remove_suffix(4);
        const auto value = unquoted(rest.substr(equals + 1));
        if (!value) continue;
        std::string path;
        if (value->starts_with("$HOME")) {
            path = home + value->substr(5);
        } else if (value->starts_with('/')) {
            path = *value;
        } else {
            // A relative path is skipped, which leaves the key's earlier value in place.
            continue;
        }
        // Assignment lets a later line for the same key win, and also adds keys that have no
        // default.
        folders[std::string(key)] = PathUtilities::standardize(path);
    }
    return folders;
}

std::map<std::string, std::string> read(std::string_view homeDirectory, std::string_view configHome) {
    std::ifstream file(PathUtilities::joined(configHome, "user-dirs.dirs"));
    std::ostringstream text;
    // A file that cannot be opened leaves the text empty, and parse() then returns the defaults
    // alone.
    if (file) text << file.rdbuf();
    std::map<std::string, std::string> folders = parse(text.str(), homeDirectory);
    for (auto& [key, folder] : folders) folder = LibraryFolders::canonicalFolderPath(folder);
    return folders;
}

}  // namespace kestrune::UserDirectories
