#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/PlatformError.hpp"
#include "Kestrune/scanning/ScanTree.hpp"

namespace kestrune {

// Keeps the last tree of each scanned root in one binary file, so the
// application can show it at once on start and replay only the changes since
// its event id. Files are little-endian "FATR" version 2 (names as their
// bytes on disk), written field by field and replaced atomically; a file is
// untrusted input when read, and a damaged one is refused as corrupt; a file
// of another version is incompatible and the root is scanned again. Holds only its folder; any thread, but
// two saves of one root should not race (the last rename wins).
class ScanCache final {
public:
    // Why a file was refused: not this format or version, or impossible content.
    enum class CacheError { incompatible, corrupt };
    using LoadFailure = std::variant<CacheError, PlatformError>;

    // `memoryBytes` bounds what a loaded tree may take (the file and the tree
    // it makes); the machine's physical memory when absent.
    explicit ScanCache(std::string directory, std::optional<std::uint64_t> memoryBytes = std::nullopt)
        : m_directory(std::move(directory)), m_memoryBytes(memoryBytes) {}

    // "Scans" in the application's caches folder, or in the temporary folder
    // when no caches folder is known.
    [[nodiscard]] static std::string defaultDirectory();

    [[nodiscard]] const std::string& directory() const { return m_directory; }
    // The root's cache file: named from the standardized root path.
    [[nodiscard]] std::string fileURL(std::string_view rootPath) const;

    // Writes the tree's file (named from its root path), creating the folder
    // when missing. An interrupted or failed save leaves the older file as it was.
    [[nodiscard]] Expected<void, PlatformError> save(const ScanTree& tree) const;
    // The cached tree of the root, or none when there is no file. Its child
    // lists and counts are derived anew, and so are its issues: one per entry
    // flagged unreadable (kind unreadable, no message: the cause is not kept),
    // the first ones kept as a scan keeps them while their paths take no more
    // bytes than the file (or a MiB, for a smaller file), and only once the
    // tree has passed its checks. A file of another root, a root entry not
    // named by the root path, a tree that fails isConsistent, and a file
    // larger than its entry count allows are corrupt; the last is refused
    // from its header alone, before the file is read. A tree larger than the
    // memory bound (counting room for its issues), or memory running out
    // while loading, is the POSIX error ENOMEM.
    [[nodiscard]] Expected<std::optional<ScanTree>, LoadFailure> load(std::string_view rootPath) const;
    // Deletes the root's file; any failure is ignored.
    void remove(std::string_view rootPath) const;
    // For tests: runs in load() between the header's check and the read of
    // the whole file, where someone may rewrite the file in place.
    void setBetweenReads(std::function<void()> hook) { m_betweenReads = std::move(hook); }
    // For tests: the steps of a save that no file system here fails on
    // demand. Asked before each; an errno it returns fails that step with it.
    enum class SaveStep { syncFile, renameIntoPlace };
    void setSaveFault(std::function<int(SaveStep)> fault) { m_saveFault = std::move(fault); }

    // The file's bytes for a tree, and a tree from such bytes. Exposed so the
    // format can be checked byte for byte. Decoding refuses as corrupt a tree
    // that fails isConsistent, and with `expectedRoot` a tree of another root.
    [[nodiscard]] static Expected<std::string, PlatformError> encode(const ScanTree& tree);
    [[nodiscard]] static Expected<ScanTree, CacheError> decode(std::string_view bytes);
    [[nodiscard]] static Expected<ScanTree, CacheError> decode(std::string_view bytes,
                                                               std::optional<std::string_view> expectedRoot);

    // Whether the tree is one a scan could have built: the root is a folder,
    // no size or count is negative, only folders have children, a folder's
    // logical size and counts are the sums over its children (a child folder
    // counting itself and its counts), its allocated size at least the sum of
    // its children's (a further name of a hard-linked file adding none), no
    // sum overflows, and sibling names differ byte for byte. One pass over
    // the entries and the child lists.
    [[nodiscard]] static bool isConsistent(const ScanTree& tree);

private:
    std::string m_directory;
    std::optional<std::uint64_t> m_memoryBytes;
    std::function<void()> m_betweenReads;
    std::function<int(SaveStep)> m_saveFault;
};

}  // namespace kestrune
