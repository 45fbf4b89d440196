/*
 * Builds a folder tree of what a faithful copy has to preserve, copies a tree with the system's
 * cp, and turns a tree into text lines that can be compared as maps. writeTreeToKeep makes the
 * items with their attributes, owners and modes first and sets the times last, because the earlier
 * steps would change them. describeTree starts the recursive describe, whose whole walk shares two
 * maps: the finished lines and the first name met of each inode with several names. A failure
 * while building throws, while one met while describing shows as a marker or as missing text.
 */
#include "tests/support/CopyComparison.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/support/TestSupport.hpp"

extern char** environ;

namespace kestrune::testing {
namespace {

// Reads errno once `ok` is false, so the system call must be the last thing done before this:
// another call in between could replace the reason.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("fixture: ") + what + ": " + std::strerror(errno));
}

void setTimes(const std::string& path, long seconds) {
    // Access time first, then modification time. The nanosecond parts differ and need all nine
    // digits, so a copy that cuts them to microseconds (987654000) or swaps the two shows.
    const timespec times[2] = {{seconds, 111111111}, {seconds, 987654321}};
    // Without AT_SYMLINK_NOFOLLOW, dating "link" would redate folder/inner.txt behind it.
    check(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "utimensat");
}

void setAttribute(const std::string& path, const std::string& name, const std::string& value) {
    // The size is passed along, so binary values with zero bytes, such as an ACL, are stored
    // whole.
    check(::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0, "setxattr");
}

// Lowest byte first, whatever the order of the machine: 65534 in 4 bytes becomes fe ff 00 00.
void appendLittleEndian(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string hex(const std::string& bytes) {
    std::string text;
    char digits[3];
    // Taken as unsigned: a negative char such as 0x80 would widen to ffffff80 and be cut to "ff"
    // by the three-byte buffer.
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        text += digits;
    }
    return text;
}

std::string attributesOf(const std::string& path) {
    std::vector<char> names(65536);
    const ssize_t length = ::llistxattr(path.c_str(), names.data(), names.size());
    // No attributes, no support for them and a failed listing all give the same empty text.
    if (length <= 0) return "";
    std::vector<std::string> sorted;
    // The names come as one run of zero-terminated strings, so each step skips a name and its
    // zero: "user.a" and "user.b" fill 14 bytes, and `at` goes 0, 7, 14.
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        sorted.emplace_back(names.data() + at);
    }
    // The kernel promises no order of names, and two equal items must give equal text.
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    for (const std::string& name : sorted) {
        std::vector<char> value(65536);
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        // "?" marks a value that could not be read; an empty value leaves nothing after the "=".
        text += " " + name + "=" + (size < 0 ? "?" : hex(std::string(value.data(), static_cast<std::size_t>(size))));
    }
    return text;
}

void describe(const std::string& root, const std::string& relative, std::map<std::string, std::string>& lines,
              std::map<std::pair<dev_t, ino_t>, std::string>& firstNames) {
    const std::string path = relative == "." ? root : root + "/" + relative;
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) {
        lines[relative] = "unreadable";
        return;
    }
    char mode[64];
    // Type and permissions together in octal: a regular file with 0640 gives 100640, a fifo with
    // 0666 gives 010666.
    std::snprintf(mode, sizeof mode, "%06o", static_cast<unsigned>(status.st_mode));
    std::string line = std::string("mode=") + mode + " owner=" + std::to_string(status.st_uid) + ":" +
                       std::to_string(status.st_gid);
    if (S_ISREG(status.st_mode)) {
        // The allocated blocks tell a sparse file from a copy whose holes were filled, which has
        // the same size. Folders are left out, as their sizes depend on the file system.
        line += " size=" + std::to_string(status.st_size) + " blocks=" + std::to_string(status.st_blocks);
    }
    // The nanoseconds are a plain number without leading zeros, good for comparing but not to be
    // read as a decimal fraction.
    line += " modified=" + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
    line += attributesOf(path);
    if (S_ISLNK(status.st_mode)) {
        char target[4096] = {};
        // readlink adds no terminating zero, so the string is built from the length it returns.
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
        line += " target=" + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
    }
    // A folder's link count can include its subfolders' ".." entries, so it says nothing about
    // further names.
    if (!S_ISDIR(status.st_mode) && status.st_nlink > 1) {
        // emplace keeps an entry that is already there, so later names of an inode get the first
        // one. In the fixture "first.txt" and "folder/second.txt" both end in "names=3
        // first=first.txt".
        const auto [first, added] = firstNames.emplace(std::pair{status.st_dev, status.st_ino}, relative);
        line += " names=" + std::to_string(status.st_nlink) + " first=" + first->second;
    }
    lines[relative] = line;
    if (!S_ISDIR(status.st_mode)) return;
    std::vector<std::string> children;
    if (DIR* listing = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") children.push_back(name);
        }
        ::closedir(listing);
    }
    // Sorting makes the first name of an inode independent of the order in which readdir lists.
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) {
        describe(root, relative == "." ? child : relative + "/" + child, lines, firstNames);
    }
}

}  // namespace

std::string aclGrantingReadTo65534() {
    constexpr std::uint32_t undefinedId = 0xFFFFFFFF;
    struct Entry {
        std::uint16_t tag;
        // Read is 4 and write is 2, so the owner's 6 is both. The mask of 4 caps the named user
        // and the group at reading.
        std::uint16_t permissions;
        std::uint32_t id;
    };
    // Owner, named user, owning group, mask, others: the order the kernel wants.
    const Entry entries[] = {{0x01, 6, undefinedId}, {0x02, 4, 65534}, {0x04, 4, undefinedId},
                             {0x10, 4, undefinedId}, {0x20, 0, undefinedId}};
    std::string bytes;
    appendLittleEndian(bytes, 2, 4);  // the version of the format
    // Written field by field, so padding and byte order of the struct play no part: 4 + 5 * 8 = 44
    // bytes.
    for (const Entry& entry : entries) {
        appendLittleEndian(bytes, entry.tag, 2);
        appendLittleEndian(bytes, entry.permissions, 2);
        appendLittleEndian(bytes, entry.id, 4);
    }
    return bytes;
}

// Needs root, for the trusted.* attribute and the change of owner, and a file system with extended
// attributes and ACLs. `path` + ".outside" must not exist yet, or its link call fails and throws.
void writeTreeToKeep(const std::string& path) {
    makeFolders(path + "/folder");

    const std::string sparse = path + "/sparse.img";
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "open");
    const std::string block(4096, 'd');
    check(::pwrite(fd, block.data(), block.size(), 0) == 4096, "pwrite");
    check(::pwrite(fd, block.data(), block.size(), off_t{512} << 20) == 4096, "pwrite");
    // Extends the size without writing, which leaves a second hole after the block at 512 MiB.
    check(::ftruncate(fd, off_t{1} << 30) == 0, "ftruncate");
    ::close(fd);

    writeFile(path + "/attributed.txt", "attributes");
    setAttribute(path + "/attributed.txt", "user.comment", "kept");
    setAttribute(path + "/attributed.txt", "trusted.note", "for root");
    check(::chown((path + "/attributed.txt").c_str(), 65534, 65534) == 0, "chown");
    check(::chmod((path + "/attributed.txt").c_str(), 0640) == 0, "chmod");

    writeFile(path + "/acl.txt", "acl");
    setAttribute(path + "/acl.txt", "system.posix_acl_access", aclGrantingReadTo65534());

    writeFile(path + "/folder/inner.txt", "inner");
    setAttribute(path + "/folder", "user.folder", "yes");
    // Set after inner.txt was made, which would otherwise inherit an ACL from the folder.
    setAttribute(path + "/folder", "system.posix_acl_default", aclGrantingReadTo65534());
    check(::chmod((path + "/folder").c_str(), 0750) == 0, "chmod");

    writeFile(path + "/first.txt", "three names");
    check(::link((path + "/first.txt").c_str(), (path + "/folder/second.txt").c_str()) == 0, "link");
    check(::link((path + "/first.txt").c_str(), (path + ".outside").c_str()) == 0, "link");

    check(::symlink("folder/inner.txt", (path + "/link").c_str()) == 0, "symlink");
    check(::mkfifo((path + "/pipe").c_str(), 0600) == 0, "mkfifo");
    // The umask limits the mode given to mkfifo but not the one given to chmod.
    check(::chmod((path + "/pipe").c_str(), 0666) == 0, "chmod");

    long seconds = 1'500'000'000;
    // Each item gets its own time, 1000 seconds after the one before: sparse.img 1500001000, and
    // the root, last, 1500009000.
    for (const char* item : {"sparse.img", "attributed.txt", "acl.txt", "folder/inner.txt", "first.txt", "link",
                             "pipe", "folder", ""}) {
        setTimes(std::string(item).empty() ? path : path + "/" + item, seconds += 1000);
    }
}

std::map<std::string, std::string> describeTree(const std::string& root) {
    std::map<std::string, std::string> lines;
    // Inodes serve only as keys here and stay out of the text, since a copy has other ones.
    std::map<std::pair<dev_t, ino_t>, std::string> firstNames;
    describe(root, ".", lines, firstNames);
    return lines;
}

// cp puts the source inside a destination that is already a folder, so `destination` must be a new
// name for the two trees to line up.
bool copyWithCpA(const std::string& source, const std::string& destination) {
    std::vector<std::string> words = {"cp", "-a", source, destination};
    std::vector<char*> argv;
    // These pointers reach into `words`, which must stay unchanged until the child is started.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, "cp", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kestrune::testing
