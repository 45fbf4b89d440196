// Every text of the application is read by someone on Linux: none may send
// them to a place, control or mechanism that only another system has. The
// guard reads the string literals of the sources, so a text added later meets
// the same list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Stellwick/app/AppModel.hpp"
#include "tests/support/TestSupport.hpp"

namespace {

namespace fs = std::filesystem;

struct Literal {
    std::string text;  // adjacent literals joined, as the compiler joins them
    int line = 0;
};

bool identifierCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The string literals of one C++ source, without those inside comments and
// character literals, and with raw strings read as they stand.
std::vector<Literal> stringLiterals(const std::string& source) {
    std::vector<Literal> literals;
    bool joinNext = false;  // only blanks and comments since the last literal
    int line = 1;
    std::size_t at = 0;
    const auto advance = [&](std::size_t to) {
        line += static_cast<int>(std::count(source.begin() + static_cast<std::ptrdiff_t>(at),
                                            source.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
        at = to;
    };
    const auto add = [&](std::string text, int startLine) {
        if (joinNext && !literals.empty()) {
            literals.back().text += text;
        } else {
            literals.push_back({std::move(text), startLine});
        }
        joinNext = true;
    };
    // A quoted literal from the quote at `open`; returns the position past its end.
    const auto quoted = [&](std::size_t open) {
        const char quote = source[open];
        std::size_t end = open + 1;
        while (end < source.size() && source[end] != quote && source[end] != '\n') end += source[end] == '\\' ? 2 : 1;
        return std::min(end + 1, source.size());
    };
    while (at < source.size()) {
        const char c = source[at];
        if (std::isspace(static_cast<unsigned char>(c))) {
            advance(at + 1);
        } else if (source.compare(at, 2, "//") == 0) {
            advance(std::min(source.find('\n', at), source.size()));
        } else if (source.compare(at, 2, "/*") == 0) {
            const std::size_t end = source.find("*/", at + 2);
            advance(end == std::string::npos ? source.size() : end + 2);
        } else if (c == '"') {
            const int startLine = line;
            const std::size_t end = quoted(at);
            add(source.substr(at + 1, end - at - 2), startLine);
            advance(end);
        } else if (c == '\'') {
            joinNext = false;
            advance(quoted(at));
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // A number, with its digit separators (1'000'000) and exponent signs.
            std::size_t end = at + 1;
            while (end < source.size() &&
                   (identifierCharacter(source[end]) || source[end] == '.' || source[end] == '\'' ||
                    ((source[end] == '+' || source[end] == '-') && std::strchr("eEpP", source[end - 1])))) {
                ++end;
            }
            joinNext = false;
            advance(end);
        } else if (identifierCharacter(c)) {
            std::size_t end = at;
            while (end < source.size() && identifierCharacter(source[end])) ++end;
            const std::string word = source.substr(at, end - at);
            const bool prefix = word == "u8" || word == "u" || word == "U" || word == "L";
            const bool raw = word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
            if (raw && end < source.size() && source[end] == '"') {
                const std::size_t open = source.find('(', end);
                const std::string closing = ")" + source.substr(end + 1, open - end - 1) + "\"";
                const std::size_t close = source.find(closing, open);
                const std::size_t stop = close == std::string::npos ? source.size() : close;
                const int startLine = line;
                add(source.substr(open + 1, stop - open - 1), startLine);
                advance(std::min(stop + closing.size(), source.size()));
            } else if (prefix && end < source.size() && (source[end] == '"' || source[end] == '\'')) {
                advance(end);  // the literal itself is read on the next turn
            } else {
                joinNext = false;
                advance(end);
            }
        } else {
            joinNext = false;
            advance(at + 1);
        }
    }
    return literals;
}

// A word, or words, that only another system has. `keep` is a name of this
// application that holds the word and stays.
struct PlatformWord {
    const char* pattern;  // ECMAScript, searched in one literal
    bool ignoreCase;
    const char* keep = nullptr;
};

const PlatformWord platformWords[] = {
    {R"(\bmenu bar\b)", true},
    {R"(\bDock\b)", false},
    {R"(\bSystem (Settings|Preferences)\b)", true},
    {R"(\bLanguage (&|and) Region\b)", true},
    {R"(\bFile ?System ?Events\b|\bFSEvents\b)", false},
    {R"(\bAPFS\b)", false},
    {R"(\bSafari\b)", false},
    {R"(\bApp Store\b)", false},
    {R"(\bpinch)", true},
    {R"(\bpurgeable\b)", true},
    {R"(\bTime Machine\b)", true},
    {R"(\bLogin Items\b)", false},
    {R"(\bApp Sandbox\b)", false},
    {R"(\bFinder\b)", false, "Duplicate Finder"},  // the file manager
    {R"(\bmacOS\b)", false},
    {R"(\bMac\b)", false},
    {R"(\bQuick Look\b)", false},  // the platform's preview panel; here the application's own window, "Preview"
    {R"(\byour Library\b)", true},  // the home's ~/Library; here app data lives in ~/.config, ~/.cache, ~/.local
    {R"(\bFull Disk Access\b)", true},  // a permission; here reading is the file modes' alone
    {R"(\bAlias(es)?\b)", false},         // the file manager's kind of link; here a symbolic link
};

bool namesAnotherPlatform(std::string text) {
    static const std::vector<std::regex> patterns = [] {
        std::vector<std::regex> compiled;
        for (const PlatformWord& word : platformWords) {
            compiled.emplace_back(word.pattern, word.ignoreCase ? std::regex::ECMAScript | std::regex::icase
                                                                : std::regex::ECMAScript);
        }
        return compiled;
    }();
    for (std::size_t index = 0; index < std::size(platformWords); ++index) {
        std::string searched = text;
        if (const char* keep = platformWords[index].keep) {
            for (std::size_t at = searched.find(keep); at != std::string::npos; at = searched.find(keep, at)) {
                searched.erase(at, std::strlen(keep));
            }
        }
        if (std::regex_search(searched, patterns[index])) return true;
    }
    return false;
}

// Literals that hold such a word but name something real on Linux, or are
// never shown.
const std::set<std::string> notShown = {
    "APFS", "Mac OS Extended",         // names of file systems a mounted volume may have
    "Xcode/macOS DeviceSupport",       // a protected folder's path
    "Stellwick.FSEvents",              // the watcher thread's label
    ", purgeable ",                    // a test printout of the space split
};

// Texts shown only while Full Disk Access is not granted. There is no such
// permission here and access always counts as granted (the premise is
// checked below), so none of them is read; each is still held to every other
// word of the list.
const std::set<std::string> shownOnlyWithoutFullDiskAccess = {
    "The system only allows removing it with Full Disk Access",
    "Not measured: needs Full Disk Access",
    "Full Disk Access is on. Rescan to include the folders that were hidden before.",
    " items couldn’t be read, so totals may be low. Full Disk Access gives complete results.",
    "Full Disk Access may let %1 read it.",
    "Full Disk Access may let %1 read these places; the system can still keep some private.",
    "The app’s container needs Full Disk Access to be included.",
    "The system protects app containers. Give %1 Full Disk Access to remove it.",
    "Needs Full Disk Access",
};

bool isShown(const std::string& text) {
    if (notShown.contains(text)) return false;
    if (!shownOnlyWithoutFullDiskAccess.contains(text)) return true;
    static const std::regex permission(R"(\bFull Disk Access\b)", std::regex::ECMAScript | std::regex::icase);
    return namesAnotherPlatform(std::regex_replace(text, permission, "permission"));
}

struct Finding {
    std::string where;
    std::string text;
};

std::vector<Finding> findings(const fs::path& root) {
    std::vector<fs::path> files;
    for (const char* tree : {"Stellwick", "Kestrune"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / tree)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".hpp")) files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Finding> found;
    for (const fs::path& file : files) {
        std::ifstream stream(file, std::ios::binary);
        std::stringstream contents;
        contents << stream.rdbuf();
        for (const Literal& literal : stringLiterals(contents.str())) {
            if (namesAnotherPlatform(literal.text) && isShown(literal.text)) {
                found.push_back({fs::relative(file, root).string() + ":" + std::to_string(literal.line), literal.text});
            }
        }
    }
    return found;
}

TEST(PlatformWords, TheReaderOfTheSourcesSeesWhatTheCompilerJoins) {
    const std::string source = R"source(
        // "menu bar" in a comment is no text
        /* nor "the Dock" here */
        const char c = '"';
        int n = 1'000'000;
        auto a = tr("Show free space in the "
                    // between the halves
                    "menu bar");
        auto b = QStringLiteral(u8"Safari") + R"x(Open "the" Dock)x";
        auto d = L"one", e = "two";
    )source";
    const std::vector<Literal> literals = stringLiterals(source);
    ASSERT_EQ(literals.size(), 5u);
    EXPECT_EQ(literals[0].text, "Show free space in the menu bar");
    EXPECT_EQ(literals[0].line, 6);
    EXPECT_EQ(literals[1].text, "Safari");
    EXPECT_EQ(literals[2].text, "Open \"the\" Dock");
    EXPECT_EQ(literals[3].text, "one");
    EXPECT_EQ(literals[4].text, "two");
}

TEST(PlatformWords, EachWordIsCaughtAndItsLookAlikesAreNot) {
    const struct {
        const char* text;
        bool caught;
    } cases[] = {
        {"Show free space in the Menu Bar", true},
        {"Open it from the Dock.", true},
        {"Allow it in System Settings › General › Login Items.", true},
        {"In Language & Region, add it", true},
        {"Uses File System Events to notice changes", true},
        {"APFS clones may share storage", true},
        {"like Safari, aren’t listed", true},
        {"apps from the App Store", true},
        {"pinch to zoom out", true},
        {"Purgeable (the system frees this itself)", true},
        {"Includes 3 Time Machine local snapshots", true},
        {"Reveal in Finder", true},
        {"Finder changes them", true},
        {"Your Mac Is Low on Space", true},
        {"macOS sets the app’s language", true},
        {"Duplicate Finder", false},
        {"Opens Duplicate Finder, which shows each set", false},
        {"menubar.dock.rectangle", false},
        {"Open the Trash in the Finder", true},
        {"Opens Duplicate Finder, then the Finder", true},
        {"showMenuBar", false},
        {"availableExcludingPurgeable", false},
        {"Machine", false},
        {"Reveal in File Manager", false},
        {"Press Space for Quick Look.", true},
        {"quickLookPanel", false},
        {"No files from removed apps were found in your Library folder.", true},
        {"User Library (application data, caches and settings)", false},
        {"Give it Full Disk Access to remove it.", true},
        {"needs full disk access", true},
        {"needsFullDiskAccess", false},
        {"Alias", true},
        {"Make Aliases of these items", true},
        {"aliasedPath", false},
        {"the /private aliases of a path", false},
    };
    for (const auto& example : cases) EXPECT_EQ(namesAnotherPlatform(example.text), example.caught) << example.text;
}

// The texts above are let through only because the application never asks
// whether access was granted: the environment it runs in names no folder to
// probe, so access counts as granted and no screen says otherwise.
TEST(PlatformWords, TheTextsAboutFullDiskAccessAreNeverShown) {
    kestrune::testing::TemporaryDirectory home;
    EXPECT_FALSE(stellwick::AppEnvironment::standard(home.path()).fullDiskAccessProbes.has_value());
    // Held to the rest of the list all the same.
    EXPECT_FALSE(isShown("Needs Full Disk Access"));
    EXPECT_TRUE(isShown("Full Disk Access is on in System Settings."));
    EXPECT_TRUE(isShown("Needs Full Disk Access now"));
}

TEST(PlatformWords, NoTextOfTheApplicationNamesAPlaceLinuxDoesNotHave) {
    const std::vector<Finding> found = findings(fs::path(STELLWICK_SOURCE_DIR));
    std::string report;
    for (const Finding& finding : found) report += "\n  " + finding.where + ": \"" + finding.text + "\"";
    EXPECT_TRUE(found.empty()) << "texts that name a place, control or mechanism Linux does not have:" << report;
}

}  // namespace
