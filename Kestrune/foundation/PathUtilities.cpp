/*
 * Cuts, joins and compares path text around one standard form: isStandard recognises it from the
 * characters alone and standardize builds it. isWithin, relativePath and abbreviatingHome bring
 * their arguments into that form first, while joined and the cutting functions take the text as
 * given. The view-returning functions point into the caller's string, which must outlive the
 * result; their string counterparts copy it. The three unique-name functions share one search and
 * differ only in the test for a taken path.
 */
#include "Kestrune/foundation/PathUtilities.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kestrune::PathUtilities {
namespace {

// A non-empty HOME wins over the password database. An empty result means neither gave a folder,
// and expandingTilde then leaves the path alone.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

// "~" and "~/x" name the current user's home, "~name/x" another user's; an
// unknown user leaves the path as it is.
std::string expandingTilde(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    const std::size_t slash = path.find('/');
    // For "~name/x" the slash is at 5, so four characters from 1 give "name"; "~" and "~/x" give
    // an empty user, meaning the current one.
    const std::string_view user = path.substr(1, slash == std::string_view::npos ? path.size() - 1 : slash - 1);
    std::string home;
    if (user.empty()) {
        home = homeFolder();
    } else {
        const std::string userName(user);
        if (const passwd* entry = ::getpwnam(userName.c_str()); entry != nullptr && entry->pw_dir != nullptr) {
            home = entry->pw_dir;
        }
    }
    if (home.empty()) return std::string(path);
    // The rest keeps its leading slash, so it can be appended directly: "/home/u" and "/x" make
    // "/home/u/x".
    const std::string_view rest = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    return home + std::string(rest);
}

// Any lstat failure reads as absent, not just a missing item; a link itself counts, wherever it
// leads.
bool existsWithoutFollowing(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool existsFollowing(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// Device and inode together identify an item, since inode numbers repeat across file systems.
// Links are followed, and a failed stat on either side answers false.
bool isSameItem(const std::string& first, const std::string& second) {
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

std::string_view trimmingTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

std::string_view lastComponentView(std::string_view path) {
    path = trimmingTrailingSlashes(path);
    // The root is returned whole, because the text after its only slash would be empty.
    if (path == "/") return path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Position of the dot that starts the extension of `name`, or npos.
std::size_t extensionDot(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // "archive.tar.gz" splits at the last dot, 11; ".profile" and "name." have no extension, so a
    // numbered copy keeps their text whole.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string_view::npos;
    return dot;
}

std::string lowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        // Only ASCII letters change, so the bytes of multi-byte UTF-8 characters stay intact and
        // the locale has no influence.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

// Numbers go before the extension: "report.txt", then "report 2.txt", "report 3.txt". The search
// has no upper limit, so isTaken must answer false for some candidate or this never returns.
std::string freeName(std::string_view name, std::string_view folder,
                     const std::function<bool(const std::string&)>& isTaken) {
    if (!isTaken(joined(folder, name))) return std::string(name);
    const std::size_t dot = extensionDot(name);
    const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    for (std::int64_t n = 2;; ++n) {
        std::string candidate(stem);
        candidate += ' ';
        candidate += std::to_string(n);
        if (!extension.empty()) {
            candidate += '.';
            candidate += extension;
        }
        if (!isTaken(joined(folder, candidate))) return candidate;
    }
}

}  // namespace

// Already standard: the root, or absolute with no empty, "." or ".."
// component, no trailing "/" and nothing the "/private" rule could shorten.
// Most paths handed in come from a scan and are, so they are copied instead
// of rebuilt.
bool isStandard(std::string_view path) {
    if (path == "/") return true;
    // The size test comes first so that front() and back() never see an empty view. Anything under
    // "/private/" is refused, even if standardize would keep it, because deciding that takes a
    // look at the disk.
    if (path.size() < 2 || path.front() != '/' || path.back() == '/' || path.starts_with("/private/")) return false;
    for (std::size_t start = 1; start < path.size();) {
        // After the last component find gives npos, which min turns into the length: for "/a/b"
        // end is 4 and start becomes 5, ending the loop.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == "." || component == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string standardize(std::string_view input) {
    if (isStandard(input)) return std::string(input);
    const std::string expanded = expandingTilde(input);
    if (expanded.empty()) return expanded;
    const bool absolute = expanded.front() == '/';

    // These views point into `expanded`, which must stay unchanged until the result is built.
    std::vector<std::string_view> components;
    std::string_view rest(expanded);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component.empty() || component == ".") continue;
        // ".." is resolved on the text, without following links: "/a/link/.." gives "/a" wherever
        // the link leads. A relative path keeps its "..", so "a/../b" comes back unchanged.
        if (component == ".." && absolute) {
            // Above the root is still the root.
            if (!components.empty()) components.pop_back();
            continue;
        }
        components.push_back(component);
    }

    // Everything cancelled out: "/a/.." becomes "/" and "./" becomes ".". Empty input has already
    // been returned as empty.
    if (components.empty()) return absolute ? "/" : ".";
    std::string result;
    for (const std::string_view component : components) {
        if (absolute || !result.empty()) result += '/';
        result += component;
    }

    // "/private/x" is written "/x" where both name the very same item (a
    // system that links the two). Without that identity the two are different
    // files here, and rewriting would point callers at the wrong one.
    constexpr std::string_view privatePrefix = "/private/";
    if (result.starts_with(privatePrefix)) {
        // Cutting one character less than the prefix keeps its last slash: "/private/var/x"
        // becomes "/var/x".
        std::string shortened = result.substr(privatePrefix.size() - 1);
        if (isSameItem(result, shortened)) result = std::move(shortened);
    }
    if (result.size() >= 2 && result.back() == '/') result.pop_back();
    return result;
}

bool isWithin(std::string_view path, std::string_view base, bool includingBase) {
    // Most callers pass standard paths: only the others are copied.
    std::string standardPath;
    std::string standardBase;
    // The view is moved onto a string declared outside the condition, so it stays valid for the
    // comparison below.
    if (!isStandard(path)) path = standardPath = standardize(path);
    if (!isStandard(base)) base = standardBase = standardize(base);
    return isWithinStandardPath(path, base, includingBase);
}

bool isWithinStandardPath(std::string_view path, std::string_view base, bool includingBase) {
    if (path == base) return includingBase;
    if (base == "/") return path.starts_with('/');
    // The character after the base must be a slash, so "/a/bc" is not inside "/a/b". The root
    // needs its own case above because it already ends in that slash.
    return path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/';
}

std::string relativePath(std::string_view path, std::string_view base) {
    std::string standardPath = standardize(path);
    const std::string standardBase = standardize(base);
    if (!isWithin(standardPath, standardBase, false)) return standardPath;
    // Below the root only one slash is cut; the general case also skips the separator after the
    // base, so "/a/b/c" below "/a" is cut at 3, giving "b/c".
    if (standardBase == "/") return standardPath.substr(1);
    return standardPath.substr(standardBase.size() + 1);
}

std::string joined(std::string_view folder, std::string_view name) {
    std::string result;
    result.reserve(folder.size() + name.size() + 1);
    result += folder;
    if (folder != "/") result += '/';
    result += name;
    return result;
}

std::string lastPathComponent(std::string_view path) { return std::string(lastComponentView(path)); }

std::string_view parentView(std::string_view path) {
    path = trimmingTrailingSlashes(path);
    if (path == "/") return "/";
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // Repeated slashes leave some at the end of the cut: "/a//b" gives "/a/", which must still
    // shrink to "/a".
    std::string_view parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    // For "/a" nothing is left before the slash, so the parent is the root. That view points to a
    // literal, not into `path`.
    return parent.empty() ? "/" : parent;
}

std::string parentPath(std::string_view path) { return std::string(parentView(path)); }

std::string_view extensionView(std::string_view path) {
    // One pass from the end: asked for every file of a scan.
    path = trimmingTrailingSlashes(path);
    std::size_t after = path.size();
    while (after > 0 && path[after - 1] != '.' && path[after - 1] != '/') --after;
    // The scan stopped at the start, at a slash before any dot, or on a final dot: none of these
    // has an extension.
    if (after == 0 || path[after - 1] == '/' || after == path.size()) return {};
    const std::size_t dot = after - 1;
    // A dot that starts the name (".profile") starts no extension.
    if (dot == 0 || path[dot - 1] == '/') return {};
    return path.substr(after);
}

std::string pathExtension(std::string_view path) { return std::string(extensionView(path)); }

std::string lowercasedExtension(std::string_view path) { return lowercased(pathExtension(path)); }

// Expects a single name, not a path: the split does not look at slashes, so in "a.b/c" it would
// cut at the folder's dot.
std::string deletingPathExtension(std::string_view name) {
    const std::size_t dot = extensionDot(name);
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string abbreviatingHome(std::string_view path, std::string_view home) {
    std::string standardPath = standardize(path);
    const std::string standardHome = standardize(home);
    if (standardPath == standardHome) return "~";
    if (isWithin(standardPath, standardHome, false)) {
        // A home of "/" would leave no separator after the "~".
        const std::size_t cut = standardHome == "/" ? 0 : standardHome.size();
        std::string result("~");
        result.append(standardPath, cut, std::string::npos);
        return result;
    }
    return standardPath;
}

// Suits callers for whom a link leading nowhere may be replaced; the variant below treats that
// link's name as taken.
std::string uniqueName(std::string_view name, std::string_view folder) {
    return freeName(name, folder, existsFollowing);
}

std::string uniqueNameNoFollow(std::string_view name, std::string_view folder) {
    return freeName(name, folder, existsWithoutFollowing);
}

std::string uniqueNameAvoiding(std::string_view name, std::string_view folder,
                               const std::function<bool(const std::string&)>& isTaken) {
    return freeName(name, folder, isTaken);
}

}  // namespace kestrune::PathUtilities
