/*
 * Answers questions about desktop autostart entries: which program one starts, whether it is
 * hidden and whether it stands in front of a system entry. The functions that need an entry's
 * contents load it through readSmallFile and pass the text to their InText twin, which does the
 * parsing. Program names without a slash are then looked up on disk by searched. Nothing is kept
 * between calls; PATH and XDG_CONFIG_DIRS are read from the environment when needed. AppInventory
 * asks staysWithTheSystem before it offers an autostart entry as a leftover.
 */
#include "Kestrune/uninstaller/AutostartEntry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/platform/FileDescriptor.hpp"

namespace kestrune {
namespace {

// An autostart entry is a few hundred bytes; more is not one.
constexpr std::size_t maximumBytes = 64 << 10;

// Returns the whole contents or nothing: a file that is too large or fails midway is never handed
// on in part, since a cut text could hide a key.
std::optional<std::string> readSmallFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer; the type
    // check below then refuses it.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen()) return std::nullopt;
    struct stat status{};
    // Checks the open descriptor rather than the path, so the file tested is the one that is read
    // even if the path is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    std::string text;
    char buffer[4096];
    // Counts the bytes actually read instead of relying on the reported size. A file of exactly
    // 65536 bytes gets one more read, which returns 0, and is accepted; a larger one leaves the
    // loop at most one buffer past the limit.
    while (text.size() <= maximumBytes) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (text.size() > maximumBytes) return std::nullopt;
    return text;
}

// A carriage return is dropped only at the end, so lines of a CRLF file compare like others. The
// result is a view into the argument and lives no longer than its text.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The string escapes of a value: \s \n \t \r \\.
std::string unescaped(std::string_view value) {
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash in last place has nothing to escape and is kept as it stands.
        if (value[i] != '\\' || i + 1 == value.size()) {
            result += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
            case 's': result += ' '; break;
            case 'n': result += '\n'; break;
            case 't': result += '\t'; break;
            case 'r': result += '\r'; break;
            case '\\': result += '\\'; break;
            // Unknown escapes keep their backslash, which firstWord depends on: a quoted \" in an
            // Exec value passes through here unchanged and becomes a plain quote there.
            default: result += '\\'; result += next;
        }
    }
    return result;
}

// The first argument of an Exec value: up to the first unquoted space; a
// double-quoted argument keeps its spaces, and inside it a backslash quotes
// the next character.
std::string firstWord(std::string_view exec) {
    // Quotes may open in mid-word and the parts are joined: both "/opt/My App/run" --quiet and
    // /opt/"My App"/run give /opt/My App/run. A quote that is never closed takes in the rest of
    // the value.
    std::string word;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ' ' || c == '\t') {
            // Blanks before the first character are skipped, as there is no word to end yet.
            if (!word.empty()) break;
        } else {
            word += c;
        }
    }
    return word;
}

std::optional<std::string> searched(const std::string& name, std::optional<std::string_view> searchPath) {
    if (name.empty()) return std::nullopt;
    // An absolute path is returned without checking that it exists.
    if (name.front() == '/') return name;
    if (name.find('/') != std::string::npos) return std::nullopt;  // relative to no folder we know
    std::string_view folders;
    // A search path that is given but empty still counts as given: PATH is not consulted and
    // nothing is found.
    if (searchPath) {
        folders = *searchPath;
    } else if (const char* path = std::getenv("PATH")) {
        folders = path;
    }
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        // Empty and relative folders would depend on the current directory of this process, so
        // they are passed over.
        if (folder.empty() || folder.front() != '/') continue;
        const std::string candidate = PathUtilities::joined(folder, name);
        // The first folder that holds the name wins. Only presence is tested, not whether the file
        // can be executed.
        if (FileStat::lstat(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> AutostartEntry::valueInText(std::string_view text, std::string_view wanted) {
    bool inEntry = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        // Drops the line just taken, so each round shortens the text and the loop ends; a last
        // line without a newline is still read.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // The next group header ends the search, so keys of a following group such as [Desktop
            // Action New] cannot answer for the entry.
            if (inEntry) break;
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // The key must match exactly, so "Name[de]" does not answer for "Name". Trimming comes
        // before unescaping, so a space written as \s at either end of the value survives.
        if (trimmed(line.substr(0, equals)) == wanted) return unescaped(trimmed(line.substr(equals + 1)));
    }
    return std::nullopt;
}

std::optional<std::string> AutostartEntry::programInText(std::string_view text, std::optional<std::string_view> searchPath) {
    if (const auto tryExec = valueInText(text, "TryExec"); tryExec && !tryExec->empty()) {
        // TryExec is taken whole, not split into words. Once it is present and not empty it
        // decides alone: if it is not found, Exec is not tried.
        return searched(*tryExec, searchPath);
    }
    if (const auto exec = valueInText(text, "Exec")) return searched(firstWord(*exec), searchPath);
    return std::nullopt;
}

std::optional<std::string> AutostartEntry::value(const std::string& path, std::string_view key) {
    const auto text = readSmallFile(path);
    if (!text) return std::nullopt;
    return valueInText(*text, key);
}

std::optional<std::string> AutostartEntry::program(const std::string& path, std::optional<std::string_view> searchPath) {
    const auto text = readSmallFile(path);
    if (!text) return std::nullopt;
    return programInText(*text, searchPath);
}

// Keeps the order of the variable and treats an empty one as unset. "/etc/xdg:local:/opt/xdg"
// gives "/etc/xdg/autostart" and "/opt/xdg/autostart"; a variable with relative folders only gives
// an empty list, not the default.
std::vector<std::string> AutostartEntry::systemFolders() {
    std::string_view folders = "/etc/xdg";
    if (const char* value = std::getenv("XDG_CONFIG_DIRS"); value && *value) folders = value;
    std::vector<std::string> result;
    while (!folders.empty()) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
        if (!folder.empty() && folder.front() == '/') {
            result.push_back(PathUtilities::joined(PathUtilities::standardize(folder), "autostart"));
        }
    }
    return result;
}

bool AutostartEntry::launches(const std::string& program, const std::string& appPath) {
    const std::string standardProgram = PathUtilities::standardize(program);
    const std::string standardApp = PathUtilities::standardize(appPath);
    if (PathUtilities::isWithinStandardPath(standardProgram, standardApp, true)) return true;
    // The same file reached through another spelling or a link.
    const auto programStatus = FileStat::read(standardProgram);
    const auto appStatus = FileStat::read(standardApp);
    // Inode numbers are unique only within one file system, so the device must match too. If
    // either file cannot be read the answer is no.
    return programStatus && appStatus && programStatus->device == appStatus->device &&
           programStatus->inode == appStatus->inode;
}

// Walks the lines like valueInText, but compares the raw value without undoing escapes.
bool AutostartEntry::isHiddenInText(std::string_view text) {
    bool inEntry = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (inEntry) break;
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inEntry || equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "Hidden") continue;
        // The first Hidden line settles it, whatever follows, and only the exact lower-case "true"
        // counts; "True" or "1" leaves the entry visible.
        return trimmed(line.substr(equals + 1)) == "true";
    }
    return false;
}

bool AutostartEntry::isHidden(const std::string& path) {
    const auto text = readSmallFile(path);
    // An entry that cannot be read counts as not hidden, which leaves the decision to
    // overridesSystemEntry.
    return text && isHiddenInText(*text);
}

bool AutostartEntry::staysWithTheSystem(const std::string& path, const std::vector<std::string>& systemFolders) {
    // A hidden entry is enough by itself; the system folders are searched only for the others.
    return isHidden(path) || overridesSystemEntry(path, systemFolders);
}

bool AutostartEntry::overridesSystemEntry(const std::string& path, const std::vector<std::string>& systemFolders) {
    const std::string name = PathUtilities::lastPathComponent(path);
    for (const std::string& folder : systemFolders) {
        const std::string counterpart = PathUtilities::joined(folder, name);
        // The inequality keeps an entry that itself lies in one of the system folders from
        // counting as its own override.
        if (counterpart != path && FileStat::lstat(counterpart)) return true;
    }
    return false;
}

}  // namespace kestrune
