#include "Kestrune/foundation/DirectoryLister.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "Kestrune/foundation/CloudLocationDetector.hpp"
#include "Kestrune/foundation/ContentTypes.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PackageExtensions.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/SandboxEnvironment.hpp"

namespace kestrune {
namespace {

struct FolderCloser {
    void operator()(DIR* folder) const { ::closedir(folder); }
};
using FolderHandle = std::unique_ptr<DIR, FolderCloser>;

// Opened relative to the parent's descriptor and never through a link, so a
// folder swapped for a link while the walk runs is not followed.
FolderHandle openChildFolder(DIR* parent, const char* name) {
    const int fd = ::openat(::dirfd(parent), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* folder = ::fdopendir(fd);
    if (!folder) ::close(fd);
    return FolderHandle(folder);
}

bool isDotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

bool isHiddenName(std::string_view name) { return !name.empty() && name.front() == '.'; }

std::optional<FileItem> itemFor(const std::string& path, const CloudLocationDetector& cloud) {
    const std::optional<FileStat> status = FileStat::lstat(path);
    if (!status) return std::nullopt;

    FileItem item;
    item.path = path;
    item.name = PathUtilities::lastPathComponent(path);
    item.isSymlink = status->isSymbolicLink();
    item.isDirectory = status->isDirectory();
    item.isPackage = item.isDirectory && PackageExtensions::contains(PathUtilities::lowercasedExtension(item.name));
    item.isHidden = isHiddenName(item.name) || status->isHidden();
    if (!item.isDirectory) {
        item.size = status->size;
        item.allocatedSize = status->allocatedSize;
    }
    item.created = status->created;
    item.modified = status->modified;

    const std::uint16_t type = status->mode & S_IFMT;
    ContentTypes::ItemShape shape;
    shape.isDirectory = item.isDirectory;
    shape.isPackage = item.isPackage;
    shape.isSymlink = item.isSymlink;
    shape.isExecutable = status->isRegularFile() && (status->mode & 0111) != 0;
    shape.isSpecial = type == S_IFCHR || type == S_IFBLK || type == S_IFIFO || type == S_IFSOCK;
    ContentType content = ContentTypes::forItem(item.name, shape);
    item.typeIdentifier = std::move(content.identifier);
    item.typeDescription = std::move(content.description);

    item.cloudStatus = cloud.status(path, status);
    item.isWritable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    return item;
}

// Appends a code point as UTF-8.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Simple lower-case mapping of the Latin, Greek and Cyrillic capitals, so a
// search for "ÉTÉ" finds "été"; other scripts are compared as written.
char32_t lowercased(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    if (c < 0xC0) return c;
    if (c <= 0xDE) return c == 0xD7 ? c : c + 32;
    if (c >= 0x100 && c <= 0x137) return (c % 2 == 0) ? c + 1 : c;
    if (c >= 0x139 && c <= 0x148) return (c % 2 == 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return (c % 2 == 0) ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c % 2 == 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    return c;
}

// Decodes UTF-8 leniently (a stray byte stands for itself) and lower-cases.
std::string lowercasedText(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        bool valid = length != 0 && i + length <= text.size();
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            result.push_back(text[i]);
            ++i;
            continue;
        }
        appendUtf8(result, lowercased(c));
        i += length;
    }
    return result;
}

}  // namespace

Expected<std::vector<FileItem>, PlatformError> DirectoryLister::list(const std::string& path, bool includeHidden,
                                                                     std::string_view homeDirectory) {
    FolderHandle folder(::opendir(path.c_str()));
    if (!folder) return Unexpected(PlatformError::fromErrno(errno));

    const std::string base = PathUtilities::standardize(path);
    const CloudLocationDetector cloud(homeDirectory);
    std::vector<FileItem> items;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(folder.get());
        if (!entry) {
            if (errno != 0) return Unexpected(PlatformError::fromErrno(errno));
            break;
        }
        const std::string_view name = entry->d_name;
        if (isDotOrDotDot(name) || (!includeHidden && isHiddenName(name))) continue;
        if (auto item = itemFor(PathUtilities::joined(base, name), cloud)) {
            // The hidden flag can hide an item whose name does not.
            if (!includeHidden && item->isHidden) continue;
            items.push_back(std::move(*item));
        }
    }
    return items;
}

std::vector<FileItem> DirectoryLister::search(std::string_view query, const std::string& root, bool includeHidden,
                                              std::size_t limit, const std::stop_token& stop,
                                              const std::optional<std::string>& homeDirectory) {
    std::vector<FileItem> rows;
    const std::string needle = lowercasedText(query);
    if (needle.empty() || limit == 0) return rows;

    const CloudLocationDetector cloud(homeDirectory ? *homeDirectory
                                                    : PathUtilities::standardize(SandboxEnvironment::realHomeDirectory()));
    struct OpenFolder {
        FolderHandle handle;
        std::string path;
    };
    // Depth first: a folder's contents come right after the folder itself.
    std::vector<OpenFolder> stack;
    if (FolderHandle first{::opendir(root.c_str())}) {
        stack.push_back({std::move(first), PathUtilities::standardize(root)});
    }
    while (!stack.empty()) {
        const dirent* entry = ::readdir(stack.back().handle.get());
        if (!entry) {
            stack.pop_back();
            continue;
        }
        const std::string_view name = entry->d_name;
        if (isDotOrDotDot(name) || (!includeHidden && isHiddenName(name))) continue;
        if (stop.stop_requested()) return rows;

        std::string path = PathUtilities::joined(stack.back().path, name);
        if (lowercasedText(name).find(needle) != std::string::npos) {
            if (auto item = itemFor(path, cloud)) {
                rows.push_back(std::move(*item));
                if (rows.size() >= limit) return rows;
            }
        }

        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            const auto status = FileStat::lstat(path);
            isFolder = status && status->isDirectory();
        }
        if (isFolder && !PackageExtensions::contains(PathUtilities::lowercasedExtension(name))) {
            if (FolderHandle child = openChildFolder(stack.back().handle.get(), entry->d_name)) {
                stack.push_back({std::move(child), std::move(path)});
            }
        }
    }
    return rows;
}

std::optional<FileItem> DirectoryLister::makeItem(const std::string& path, std::string_view homeDirectory) {
    return itemFor(path, CloudLocationDetector(homeDirectory));
}

}  // namespace kestrune
