/*
 * Reads folders from the disk and turns their entries into rows. list() covers one folder and
 * reports errors; search() walks a tree with an explicit stack of open folders and skips what it
 * cannot read. Both pass paths to itemFor(), which takes one status record and derives the row's
 * flags, sizes, type and cloud state from it. Each call builds one CloudLocationDetector and
 * shares it across its rows.
 */
#include "Kestrune/foundation/DirectoryLister.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "Kestrune/foundation/CloudLocationDetector.hpp"
#include "Kestrune/foundation/ContentTypes.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/TextCase.hpp"
#include "Kestrune/foundation/PackageExtensions.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/SandboxEnvironment.hpp"

namespace kestrune {
namespace {

// unique_ptr does not call its deleter for a null pointer, so a failed open needs no check here.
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
    // On success the stream owns the descriptor and closedir() releases it; on failure it is still
    // ours and would leak.
    if (!folder) ::close(fd);
    return FolderHandle(folder);
}

// Without this test the walk would enter "." again and again and climb out of the root through
// "..".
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
    // Folders keep the default sizes of FileItem, since their own record does not tell the size of
    // their contents.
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
    // Any one of the three execute bits is enough: 0744 & 0111 is 0100, while 0644 & 0111 is 0.
    // Folders are excluded because there the bit means permission to enter.
    shape.isExecutable = status->isRegularFile() && (status->mode & 0111) != 0;
    shape.isSpecial = type == S_IFCHR || type == S_IFBLK || type == S_IFIFO || type == S_IFSOCK;
    ContentType content = ContentTypes::forItem(item.name, shape);
    item.typeIdentifier = std::move(content.identifier);
    item.typeDescription = std::move(content.description);

    item.cloudStatus = cloud.status(path, status);
    // Asks with the effective user and group. Unlike the lstat above, this follows links, so a
    // link reports whether its target can be written, and a dangling one reports false.
    item.isWritable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
    return item;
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
        // readdir() returns null both at the end and on failure; only errno tells them apart, and
        // it is left untouched at the end.
        errno = 0;
        const dirent* entry = ::readdir(folder.get());
        if (!entry) {
            // A failure midway drops the rows gathered so far, so a caller never takes a partial
            // listing for a full one.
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
    const std::u32string needle = TextCase::folded(query);
    // An empty needle would be found in every name, so it is turned away before any folder is
    // opened.
    if (needle.empty() || limit == 0) return rows;

    // A given home folder is used as it stands; only the default is standardized here.
    const CloudLocationDetector cloud(homeDirectory ? *homeDirectory
                                                    : PathUtilities::standardize(SandboxEnvironment::realHomeDirectory()));
    struct OpenFolder {
        FolderHandle handle;
        std::string path;
    };
    // Depth first: a folder's contents come right after the folder itself.
    std::vector<OpenFolder> stack;
    std::u32string foldedName;  // reused for every name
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
        TextCase::foldInto(name, foldedName);
        if (foldedName.find(needle) != std::u32string::npos) {
            if (auto item = itemFor(path, cloud)) {
                // Added before the folder check below, so a matching package gets a row although
                // it is not entered.
                rows.push_back(std::move(*item));
                if (rows.size() >= limit) return rows;
            }
        }

        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems do not report the type in the entry, so the status record decides. A
        // link is not a folder in either case.
        if (entry->d_type == DT_UNKNOWN) {
            const auto status = FileStat::lstat(path);
            isFolder = status && status->isDirectory();
        }
        if (isFolder && !PackageExtensions::contains(PathUtilities::lowercasedExtension(name))) {
            // Opened before the parent is read again, because the next readdir() on that stream
            // may overwrite d_name.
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
