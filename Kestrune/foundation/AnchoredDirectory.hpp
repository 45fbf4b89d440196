#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/ItemKey.hpp"

namespace kestrune {

// Why a folder could not be held or an item made in it. The cases are the
// file-operation errors of the same names, to which the service maps them;
// `path` is the path or name the caller gave, `message` the C library's text
// for `underlying`.
struct AnchoredDirectoryError {
    enum class Kind { changedDuringOperation, permissionDenied, destinationExists, underlying };

    Kind kind = Kind::changedDuringOperation;
    std::string path;
    std::string message;

    friend bool operator==(const AnchoredDirectoryError&, const AnchoredDirectoryError&) = default;
};

// The process's table of open descriptors (/proc/self/fd) held open, for a
// caller that asks folders for their place at every change: each asks it
// without walking to the table again. It names the process that opened it,
// so it is never kept across a fork. When it cannot be opened the place is
// read the long way.
class DescriptorTable final {
public:
    DescriptorTable();
    DescriptorTable(const DescriptorTable&) = delete;
    DescriptorTable& operator=(const DescriptorTable&) = delete;
    ~DescriptorTable();

    [[nodiscard]] int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// A folder held open by descriptor, so that names are looked up in the folder
// that was verified wherever it has moved since, and nothing can swap it out.
// The descriptor (O_PATH, close-on-exec) serves only for *at calls and is
// closed when the owner goes away. Move-only; its calls may run on any thread.
class AnchoredDirectory final {
public:
    // Resolves `path` with realpath (unless it opens as written with no link
    // on the way), opens the result refusing any symbolic link on the way (a
    // link swapped in after resolving is caught), requires
    // search permission, and with an expected key requires that identity.
    // Fails with changedDuringOperation, or permissionDenied when the folder or
    // a folder above it may not be searched; the error carries `path`.
    [[nodiscard]] static Expected<AnchoredDirectory, AnchoredDirectoryError> open(
        const std::string& path, const std::optional<ItemKey>& expectedKey = std::nullopt);
    // The folder the absolute `path` names only where it leads with no
    // symbolic link on any step, the last included: never resolved first, so
    // a link anywhere on the way fails with changedDuringOperation. Otherwise
    // as open.
    [[nodiscard]] static Expected<AnchoredDirectory, AnchoredDirectoryError> openAsNamed(const std::string& path);

    AnchoredDirectory(AnchoredDirectory&& other) noexcept;
    AnchoredDirectory& operator=(AnchoredDirectory&& other) noexcept;
    AnchoredDirectory(const AnchoredDirectory&) = delete;
    AnchoredDirectory& operator=(const AnchoredDirectory&) = delete;
    ~AnchoredDirectory();

    [[nodiscard]] int fd() const { return m_fd; }
    [[nodiscard]] const ItemKey& key() const { return m_key; }

    // Where the folder is now, after any rename or move, as the kernel names
    // its descriptor; none when that name is no longer this folder (it was
    // removed, or lies outside what this process can reach).
    [[nodiscard]] std::optional<std::string> currentPath() const;
    [[nodiscard]] std::optional<std::string> currentPath(const DescriptorTable& table) const;
    // currentPath's two steps. The kernel's name for the descriptor as it
    // reads, not yet confirmed: a removed folder reads as "<old path>
    // (deleted)" and one outside this process's root as "(unreachable)/...".
    [[nodiscard]] std::optional<std::string> reportedPath(const DescriptorTable& table) const;
    // Whether the absolute `path` leads to this very folder now, no link
    // followed at its end.
    [[nodiscard]] bool isAt(const std::string& path) const;

    // The item `name` inside the folder, links not followed; the errno on failure.
    [[nodiscard]] Expected<FileStat, int> statusOf(const std::string& name) const;
    // Whether `name` inside the folder is still the item with that identity.
    [[nodiscard]] bool holds(const std::string& name, const ItemKey& key) const;

    // Creates the folder `name` inside (mode 0777 less the umask). Fails with
    // permissionDenied, destinationExists or underlying, carrying `name`.
    [[nodiscard]] Expected<void, AnchoredDirectoryError> makeDirectory(const std::string& name) const;

private:
    AnchoredDirectory(int fd, ItemKey key) : m_fd(fd), m_key(key) {}
    // Takes the descriptor of a folder opened without links: its search
    // permission and identity (the expected one, when given).
    [[nodiscard]] static Expected<AnchoredDirectory, AnchoredDirectoryError> held(
        int fd, const std::string& path, const std::optional<ItemKey>& expectedKey);
    // The kernel's name read through the table's descriptor, or the long way with none (-1).
    [[nodiscard]] std::optional<std::string> nameThrough(int tableFd) const;
    // The name, while it leads to this very folder.
    [[nodiscard]] std::optional<std::string> confirmed(std::optional<std::string> name) const;

    int m_fd = -1;
    ItemKey m_key;
};

// The hidden name under which an item is built before it gets its final
// name: ".vx-<purpose>-<8 random hex digits>-<name>", the name shortened by
// whole characters from its end until the result is at most 255 bytes.
[[nodiscard]] std::string temporaryItemName(std::string_view name, std::string_view purpose);

namespace AnchoredDirectoryDetail {
// The open used where openat2 is unavailable: component by component from
// "/", refusing a link at any step. Gives 0 and sets `fd`, or the errno.
[[nodiscard]] int openFolderByComponents(const std::string& absolutePath, int& fd);
}  // namespace AnchoredDirectoryDetail

// The prefix every temporary item name begins with.
inline constexpr std::string_view temporaryItemPrefix = ".vx-";

}  // namespace kestrune
