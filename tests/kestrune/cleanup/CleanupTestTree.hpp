/*
 * Lets a test describe a scan result as paths relative to a root and turn it into a ScanTree
 * without scanning a disk. Adding an entry looks up its parent in a path-to-index map, creates the
 * parent first if it is missing, and appends to a builder whose root sits at index 0. Building
 * works on a copy of that builder, so a test may add more entries and build again.
 */
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/ScanTree.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"

namespace kestrune::testing {

// Builds scan trees by path below a root, with every flag settable; missing
// folders on the way are added (modified at `folderModified`). Sizes and
// counts roll up as a scan's do.
class CleanupTree final {
public:
    explicit CleanupTree(std::string rootPath, double folderModified = 0)
        : m_rootPath(PathUtilities::standardize(rootPath)), m_folderModified(folderModified) {
        m_builder.append(ScanEntry(m_rootPath, -1, ScanEntryFlags::directory, 0, 0, 0, 0, folderModified, 0, 1, 1, 1));
        m_indices[""] = 0;
    }

    // Add a folder that needs flags or a date of its own before anything inside it, since a parent
    // created on the way gets neither.
    std::int32_t folder(const std::string& relative, double modified, ScanEntryFlags flags = {}) {
        return add(relative, flags | ScanEntryFlags::directory, 0, 0, modified);
    }
    std::int32_t file(const std::string& relative, std::int64_t allocated, double modified,
                      ScanEntryFlags flags = {}, std::optional<std::int64_t> logical = {}) {
        return add(relative, flags, allocated, logical.value_or(allocated), modified);
    }

    [[nodiscard]] ScanTree build() const {
        ScanTreeBuilder builder = m_builder;
        builder.aggregate();
        return ScanTree(m_rootPath, std::move(builder.entries), std::move(builder.names),
                        std::chrono::system_clock::now(), 1, {}, 0, std::nullopt);
    }

private:
    std::int32_t add(const std::string& relative, ScanEntryFlags flags, std::int64_t allocated, std::int64_t logical,
                     double modified) {
        // "a/b/c" splits into parent "a/b" and name "c". A bare "c" has the parent "", which the
        // constructor maps to the root, so the recursion through folder() ends there.
        const std::size_t slash = relative.rfind('/');
        const std::string parentRelative = slash == std::string::npos ? "" : relative.substr(0, slash);
        const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
        std::int32_t parent = 0;
        if (auto found = m_indices.find(parentRelative); found != m_indices.end()) {
            parent = found->second;
        } else {
            parent = folder(parentRelative, m_folderModified);
        }
        if (name.starts_with('.')) flags.insert(ScanEntryFlags::hidden);
        // Looking one level up is enough, because the flag passes from parent to child as entries
        // are added.
        if (m_builder.entries[static_cast<std::size_t>(parent)].flags.contains(ScanEntryFlags::package) ||
            m_builder.entries[static_cast<std::size_t>(parent)].flags.contains(ScanEntryFlags::insidePackage)) {
            flags.insert(ScanEntryFlags::insidePackage);
        }
        // Logical size goes before allocated here, the reverse of this method's own parameters.
        const std::int32_t index = m_builder.append(
            ScanEntry(name, parent, flags, logical, allocated, 0, 0, modified, modified, m_nextInode++, 1, 1));
        m_indices[relative] = index;
        return index;
    }

    std::string m_rootPath;
    double m_folderModified;
    ScanTreeBuilder m_builder;
    std::map<std::string, std::int32_t> m_indices;
    std::uint64_t m_nextInode = 2;
};

}  // namespace kestrune::testing
