#pragma once

#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#include "Kestrune/platform/ChildProcess.hpp"
#include "tests/support/TestSupport.hpp"

// A kit of installed applications for the uninstaller's tests: bundles with
// XML or binary property lists, and AppImages built here from a tiny ELF
// header and a squashfs image made by mksquashfs.
namespace kestrune::testing {

enum class ListFormat { xml, binary };

// Writes `path` + "/Contents/Info.plist" (or `listFolder` instead of
// "Contents") holding the given texts.
inline void writeBundle(const std::string& path, const std::map<std::string, std::string>& texts,
                        ListFormat format = ListFormat::xml, const std::string& listFolder = "Contents") {
    plist_t dictionary = plist_new_dict();
    for (const auto& [key, value] : texts) plist_dict_set_item(dictionary, key.c_str(), plist_new_string(value.c_str()));
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == ListFormat::xml) {
        plist_to_xml(dictionary, &bytes, &length);
    } else {
        plist_to_bin(dictionary, &bytes, &length);
    }
    writeFile(path + "/" + listFolder + "/Info.plist", std::string(bytes, length));
    std::free(bytes);
    plist_free(dictionary);
}

// A 64-byte ELF header of an x86-64 executable with the type-2 AppImage magic
// and no tables: its ELF file ends where the header does.
inline std::string tinyElfHeader() {
    std::string header(64, '\0');
    const unsigned char ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 'A', 'I', 2};
    header.replace(0, sizeof ident, reinterpret_cast<const char*>(ident), sizeof ident);
    header[16] = 2;      // executable
    header[18] = 0x3E;   // x86-64
    header[20] = 1;      // version
    header[52] = 64;     // header size
    header[54] = 56;     // program header entry size
    header[58] = 64;     // section header entry size
    return header;
}

struct AppImageOptions {
    bool entryIsLink = false;  // the root entry links to usr/share/applications/<file>
    bool truncated = false;    // cut after the image's superblock
};

// Builds an AppImage at `path` whose image root holds `desktopFileName`
// with `desktopEntry`, and `files` (by their path in the image, with their
// bytes) and `links` (with their targets).
inline void writeAppImage(const std::string& path, const std::string& desktopFileName,
                          const std::string& desktopEntry, AppImageOptions options = {},
                          const std::map<std::string, std::string>& files = {},
                          const std::map<std::string, std::string>& links = {}) {
    TemporaryDirectory work;
    const std::string root = makeFolders(work / "root");
    if (options.entryIsLink) {
        writeFile(root + "/usr/share/applications/" + desktopFileName, desktopEntry);
        if (::symlink(("usr/share/applications/" + desktopFileName).c_str(), (root + "/" + desktopFileName).c_str()) != 0) {
            throw std::runtime_error("symlink");
        }
    } else {
        writeFile(root + "/" + desktopFileName, desktopEntry);
    }
    writeFile(root + "/AppRun", "#!/bin/sh\nexit 99\n");
    for (const auto& [name, bytes] : files) writeFile(root + "/" + name, bytes);
    for (const auto& [name, target] : links) {
        if (::symlink(target.c_str(), (root + "/" + name).c_str()) != 0) throw std::runtime_error("symlink");
    }
    using namespace std::chrono_literals;
    const auto made = ChildProcess::run(
        {"mksquashfs", root, work / "image", "-quiet", "-noappend", "-all-root", "-no-progress"}, 60s, 1 << 20);
    if (!made.succeeded()) throw std::runtime_error("mksquashfs failed");
    std::string image = readFile(work / "image");
    if (options.truncated) image.resize(128);
    writeFile(path, tinyElfHeader() + image);
    ::chmod(path.c_str(), 0755);
}

// A program's path as one argument of an Exec line: quoted, so that a
// temporary folder with a space in its name stays one argument.
inline std::string execArgument(const std::string& program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
        quoted += c;
    }
    return quoted + "\"";
}

inline std::string desktopEntry(const std::string& name, const std::string& version = "") {
    std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=AppRun\n";
    if (!version.empty()) text += "X-AppImage-Version=" + version + "\n";
    return text;
}

}  // namespace kestrune::testing
