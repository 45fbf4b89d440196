#include "Kestrune/uninstaller/PrivilegedRemovalScript.hpp"

#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "Kestrune/fileops/FreedesktopTrash.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/uninstaller/AppImage.hpp"

namespace kestrune {
namespace {

bool hasPathForm(std::string_view path) {
    return PathUtilities::standardize(path) == path && path.starts_with("/") &&
           path.find("/../") == std::string_view::npos && path.find('\n') == std::string_view::npos &&
           path.find('\0') == std::string_view::npos;
}

// A positional parameter as the script reads it, always quoted.
std::string parameter(std::size_t index) { return "\"${" + std::to_string(index) + "}\""; }
std::string exists(const std::string& quoted) { return "{ [ -e " + quoted + " ] || [ -L " + quoted + " ]; }"; }

// The steps that make sure `variable` names a real folder owned by the
// user or by root, making it (mode 700, given to the user) when missing.
void appendFolderChecks(std::vector<std::string>& steps, const std::string& variable, const std::string& uid) {
    const std::string quoted = "\"$" + variable + "\"";
    steps.push_back("if " + exists(quoted) + "; then [ -d " + quoted + " ] && [ ! -L " + quoted +
                    " ] || exit 2; else /bin/mkdir -m 700 " + quoted + " || exit 1; /bin/chown " + uid + " " + quoted +
                    " 2>/dev/null; fi");
    steps.push_back("O=$(/usr/bin/stat -c %u " + quoted + ") || exit 2");
    steps.push_back("[ \"$O\" = " + uid + " ] || [ \"$O\" = 0 ] || [ \"$O\" = \"$(/usr/bin/id -u)\" ] || exit 2");
}

}  // namespace

bool PrivilegedRemovalScript::isAllowedPath(std::string_view path) {
    if (!hasPathForm(path)) return false;
    const std::string name = PathUtilities::lastPathComponent(path);
    const std::string parent = PathUtilities::parentPath(path);
    if (name.empty() || name.starts_with(".") || name.starts_with("com.apple.")) return false;
    if (std::find(allowedLaunchdFolders.begin(), allowedLaunchdFolders.end(), parent) != allowedLaunchdFolders.end()) {
        return name.ends_with(".plist");
    }
    if (parent == "/Library/PrivilegedHelperTools") return true;
    if (parent == "/Library/Application Support") {
        return std::find(protectedSupportNames.begin(), protectedSupportNames.end(), name) ==
               protectedSupportNames.end();
    }
    return false;
}

bool PrivilegedRemovalScript::isAllowedAppBundle(std::string_view path,
                                                 const std::vector<std::string>& applicationFolders) {
    if (!hasPathForm(path)) return false;
    const std::string name = PathUtilities::lastPathComponent(path);
    const bool isBundle = name.ends_with(".app");
    if (name.starts_with(".") || (!isBundle && !AppImage::hasAppImageName(name)) || (isBundle && name.size() < 5)) {
        return false;
    }
    const std::string parent = PathUtilities::parentPath(path);
    const std::string grandparent = PathUtilities::parentPath(parent);
    const bool inAppFolder = std::any_of(applicationFolders.begin(), applicationFolders.end(),
                                         [&](const std::string& folder) {
                                             return folder == parent || folder == grandparent;
                                         });
    if (!inAppFolder) return false;
    const auto status = FileStat::lstat(std::string(path));
    return status && (isBundle ? status->isDirectory() : status->isRegularFile());
}

bool PrivilegedRemovalScript::needsAdministrator(const std::string& path) {
    if (::access(path.c_str(), W_OK) != 0) return true;
    return ::access(PathUtilities::parentPath(path).c_str(), W_OK) != 0;
}

std::string PrivilegedRemovalScript::stagingName(std::string_view stamp) {
    return "Removed by Stellwick " + std::string(stamp);
}

std::vector<std::string> PrivilegedRemovalScript::stagedNames(const std::vector<std::string>& paths) {
    std::unordered_set<std::string> given;
    std::vector<std::string> names;
    for (const std::string& path : paths) {
        const std::string name = PathUtilities::lastPathComponent(path);
        std::string candidate = name;
        for (int counter = 2; given.contains(candidate); ++counter) candidate = name + " " + std::to_string(counter);
        given.insert(candidate);
        names.push_back(std::move(candidate));
    }
    return names;
}

std::string PrivilegedRemovalScript::shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

PrivilegedRemovalScript::Invocation PrivilegedRemovalScript::build(const std::vector<std::string>& paths,
                                                                   const std::string& home,
                                                                   const std::string& trashFolder, std::uint32_t uid,
                                                                   std::string_view stamp) {
    std::string safeStamp(stamp);
    for (char& c : safeStamp) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!kept) c = '-';
    }
    const std::string staging = stagingName(safeStamp);
    const std::string user = std::to_string(uid);
    Invocation invocation;
    invocation.arguments = {trashFolder, staging + ".XXXXXX",
                            percentEncodedTrashPath(PathUtilities::joined(home, staging + "."))};
    const std::vector<std::string> names = stagedNames(paths);
    for (std::size_t index = 0; index < paths.size(); ++index) {
        invocation.arguments.push_back(paths[index]);
        invocation.arguments.push_back(names[index]);
    }
    const auto pathParameter = [](std::size_t item) { return parameter(4 + 2 * item); };
    const auto stagedParameter = [](std::size_t item) { return "\"$D\"/" + parameter(5 + 2 * item); };

    std::vector<std::string> steps;
    steps.push_back("T=\"$1\"");
    appendFolderChecks(steps, "T", user);
    // The freedesktop Trash keeps items in files/ and what they were in info/.
    steps.push_back("F=\"$T/files\"");
    appendFolderChecks(steps, "F", user);
    steps.push_back("I=\"$T/info\"");
    appendFolderChecks(steps, "I", user);
    steps.push_back("D=$(/usr/bin/mktemp -d \"$F/$2\") || exit 1");
    steps.push_back("/bin/chown " + user + " \"$D\" 2>/dev/null");
    for (std::size_t item = 0; item < paths.size(); ++item) {
        const std::string source = pathParameter(item);
        const std::string target = stagedParameter(item);
        // -T: a target that appeared meanwhile is never a folder to move into.
        steps.push_back("if " + exists(source) + "; then /bin/mv -n -T " + source + " " + target + " && " +
                        exists(target) + " && ! " + exists(source) + " || exit 1; /bin/chown -R -P " + user + " " +
                        target + " 2>/dev/null; fi");
    }
    // An empty staging folder goes; one that holds items gets its trash
    // info (created exclusively, never through a link) and is reported.
    steps.push_back("/bin/rmdir \"$D\" 2>/dev/null || { B=\"${D##*/}\"; set -C; /usr/bin/printf "
                    "'[Trash Info]\\nPath=%s%s\\nDeletionDate=%s\\n' \"$3\" \"${B##*.}\" "
                    "\"$(/bin/date +%Y-%m-%dT%H:%M:%S)\" > \"$I/$B.trashinfo\" && /bin/chown " +
                    user + " \"$I/$B.trashinfo\" 2>/dev/null; /bin/echo \"$D\"; }");
    steps.push_back("exit 0");
    for (std::size_t index = 0; index < steps.size(); ++index) {
        if (index > 0) invocation.script += "; ";
        invocation.script += steps[index];
    }
    return invocation;
}

std::vector<std::string> PrivilegedRemovalScript::commandLine(const Invocation& invocation, const std::string& pkexec) {
    std::vector<std::string> command{pkexec, "/bin/sh", "-c", invocation.script, "sh"};
    command.insert(command.end(), invocation.arguments.begin(), invocation.arguments.end());
    return command;
}

}  // namespace kestrune
