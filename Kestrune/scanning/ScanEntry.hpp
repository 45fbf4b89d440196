#pragma once

#include <chrono>
#include <iosfwd>
#include <cstdint>
#include <string>
#include <string_view>

#include "Kestrune/foundation/FileCategory.hpp"
#include "Kestrune/scanning/NameStorage.hpp"
#include "Kestrune/scanning/ScanEntryFlags.hpp"

namespace kestrune {

// One file or folder as a scan saw it: a fixed-size record (64 bytes) so that
// trees of millions of items are one contiguous array. Sizes, times and
// identity are the item's FileStat, links not followed.
//
// The entry names its name by a NameStorage handle. In a ScanTree or
// ScanTreeBuilder the name lives in their NameStorage, and the entry reads it
// while that storage lives. A name given as text that no storage returned is
// copied once into storage the process keeps to its end (equal texts share
// it), so entries made by hand suit small trees; scans hand names to their
// builder instead (ScanTreeBuilder::append with a name). The root entry's
// name is the whole standardized root path. Equality compares the name's text
// and every field.
struct ScanEntry {
    ScanEntry() = default;
    ScanEntry(std::string_view name, std::int32_t parent, ScanEntryFlags flags, std::int64_t logicalSize,
              std::int64_t allocatedSize, std::int32_t fileCount, std::int32_t directoryCount, double modified,
              double created, std::uint64_t inode, std::int32_t device, std::uint16_t linkCount)
        : logicalSize(logicalSize),
          allocatedSize(allocatedSize),
          modified(modified),
          created(created),
          inode(inode),
          parent(parent),
          fileCount(fileCount),
          directoryCount(directoryCount),
          device(device),
          flags(flags),
          linkCount(linkCount) {
        setName(name);
    }

    [[nodiscard]] std::string_view name() const { return NameStorage::nameAt(m_name); }
    // Names the entry `name`: where a storage holds it, or a kept copy (see above).
    void setName(std::string_view name) { m_name = NameStorage::handleFor(name); }

    [[nodiscard]] bool isDirectory() const { return flags.contains(ScanEntryFlags::directory); }
    [[nodiscard]] bool isPackage() const { return flags.contains(ScanEntryFlags::package); }
    // Regular files, including further names of a hard link and placeholders.
    [[nodiscard]] bool isFile() const {
        return flags.isDisjoint({ScanEntryFlags::directory, ScanEntryFlags::symlink, ScanEntryFlags::special});
    }
    // A folder that is not a package.
    [[nodiscard]] bool isBrowsableFolder() const {
        return (flags & ScanEntryFlags{ScanEntryFlags::directory, ScanEntryFlags::package}) ==
               ScanEntryFlags::directory;
    }
    // A cloud folder whose content is not on this disk.
    [[nodiscard]] bool isUnlistedFolder() const {
        return flags.contains({ScanEntryFlags::directory, ScanEntryFlags::dataless}) && fileCount == 0 &&
               directoryCount == 0;
    }
    // Lower-cased text after the last "." of the name; empty for ".profile".
    [[nodiscard]] std::string fileExtension() const;
    // By extension: a package with the extension app is an application, as
    // any item of that extension.
    [[nodiscard]] FileCategory category() const;
    [[nodiscard]] std::chrono::system_clock::time_point modifiedDate() const;
    [[nodiscard]] std::chrono::system_clock::time_point createdDate() const;

    friend bool operator==(const ScanEntry& a, const ScanEntry& b) {
        return a.name() == b.name() && a.parent == b.parent && a.flags == b.flags &&
               a.logicalSize == b.logicalSize && a.allocatedSize == b.allocatedSize && a.fileCount == b.fileCount &&
               a.directoryCount == b.directoryCount && a.modified == b.modified && a.created == b.created &&
               a.inode == b.inode && a.device == b.device && a.linkCount == b.linkCount;
    }

    // Laid out widest first so the record packs into 64 bytes.
    std::int64_t logicalSize = 0;    // a folder: sum over everything below it once aggregated
    std::int64_t allocatedSize = 0;  // a folder: own blocks plus children's, repeated hard links once
    double modified = 0;             // seconds since 1970 UTC
    double created = 0;
    std::uint64_t inode = 0;
    std::int32_t parent = -1;         // index of the containing folder; -1 only for the root
    std::int32_t fileCount = 0;       // a folder: non-folders below it at any depth
    std::int32_t directoryCount = 0;  // a folder: folders below it at any depth

    std::int32_t device = 0;

private:
    NameStorage::Handle m_name = 0;

public:
    ScanEntryFlags flags;
    std::uint16_t linkCount = 0;
};

// Readable test failures.
void PrintTo(const ScanEntry& entry, std::ostream* stream);

static_assert(sizeof(ScanEntry) == 64, "scan entries are fixed-size records; keep them small");

}  // namespace kestrune
