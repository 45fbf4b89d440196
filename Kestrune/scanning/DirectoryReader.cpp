#include "Kestrune/scanning/DirectoryReader.hpp"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "Kestrune/foundation/PackageExtensions.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// Replaces every byte that starts no valid UTF-8 sequence (including
// overlong forms, surrogates and values above U+10FFFF) by U+FFFD.
std::string decodedUtf8(std::string_view bytes) {
    std::string result;
    result.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        char32_t minimum = 0;
        char32_t codePoint = 0;
        if (lead < 0x80) {
            result.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            length = 2, minimum = 0x80, codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, minimum = 0x800, codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, minimum = 0x10000, codePoint = lead & 0x07;
        }
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto continuation = static_cast<unsigned char>(bytes[i + k]);
            valid = (continuation & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        valid = valid && codePoint >= minimum && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
        if (valid) {
            result.append(bytes.substr(i, length));
            i += length;
        } else {
            result.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return result;
}

}  // namespace

DirectoryReadResult readDirectory(const std::string& path) {
    const std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(path.c_str()));
    if (!directory) return Unexpected(scanIssueForErrno(errno, path));
    const int folderFd = ::dirfd(directory.get());

    std::vector<RawDirectoryEntry> entries;
    // The end of the listing and a read error both end it: what was read stays.
    while (const dirent* item = ::readdir(directory.get())) {
        const char* rawName = item->d_name;
        if (std::strcmp(rawName, ".") == 0 || std::strcmp(rawName, "..") == 0) continue;
        // The status is read through the raw bytes, so an item whose name is
        // not valid UTF-8 is still counted; only its shown name is decoded.
        Expected<FileStat, int> stat = FileStat::readAt(folderFd, rawName);
        if (!stat) continue;
        std::string name = decodedUtf8(rawName);
        std::string bytesOnDisk = name == rawName ? std::string() : std::string(rawName);
        entries.push_back(RawDirectoryEntry{std::move(name), *stat, std::move(bytesOnDisk)});
    }
    return entries;
}

const std::unordered_set<std::string>& nonPackageExtensions() {
    static const std::unordered_set<std::string> extensions{"d",        "git",       "lproj",
                                                            "noindex",  "localized", "photoslibrary_old"};
    return extensions;
}

bool isPackageDirectory(std::string_view name, std::string_view /*path*/) {
    const std::string extension = PathUtilities::lowercasedExtension(name);
    if (extension.empty()) return false;
    if (PackageExtensions::contains(extension)) return true;
    if (nonPackageExtensions().contains(extension)) return false;
    // No Linux file manager presents any other folder as a single item.
    return false;
}

ScanIssue scanIssueForErrno(int number, std::string path) {
    ScanIssue issue;
    issue.path = std::move(path);
    char buffer[256];
    issue.message = ::strerror_r(number, buffer, sizeof buffer);
    switch (number) {
    case EPERM:
    case EACCES:
        issue.kind = ScanIssue::Kind::permissionDenied;
        break;
    case ENOENT:
    case ENOTDIR:
        issue.kind = ScanIssue::Kind::notFound;
        break;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOTCONN:
    case ETIMEDOUT:
        issue.kind = ScanIssue::Kind::volumeUnavailable;
        break;
    default:
        issue.kind = ScanIssue::Kind::unreadable;
        break;
    }
    return issue;
}

}  // namespace kestrune
