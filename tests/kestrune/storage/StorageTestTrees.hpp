/*
 * Supplies the storage tests with readable failure output, a shortcut for calls that must succeed,
 * and small scan trees made by hand. TreeMaker collects entries in a ScanTreeBuilder and finds
 * each parent by its relative path, so a folder has to be added before anything inside it. build
 * then rolls the sizes up and hands out a finished ScanTree.
 */
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <ostream>

#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/scanning/ScanTree.hpp"
#include "Kestrune/storage/FolderChange.hpp"
#include "Kestrune/storage/LargeFileChange.hpp"
#include "Kestrune/storage/SQLiteError.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"

namespace kestrune {

// Readable failures for the change records.
inline void printSize(const std::optional<std::int64_t>& size, std::ostream* out) {
    // A missing size is printed as a word so that it cannot be mistaken for a size of 0.
    if (size) *out << *size;
    else *out << "absent";
}
inline void PrintTo(const FolderChange& change, std::ostream* out) {
    *out << change.path << " ";
    printSize(change.oldSize, out);
    *out << " -> ";
    printSize(change.newSize, out);
}
inline void PrintTo(const LargeFileChange& change, std::ostream* out) {
    *out << change.path << " ";
    printSize(change.oldSize, out);
    *out << " -> ";
    printSize(change.newSize, out);
}

}  // namespace kestrune

namespace kestrune::testing {

// The value of a call that must succeed; a failure is reported with its text.
template <typename T>
T unwrap(Expected<T, SQLiteError> result) {
    // The failure is recorded without stopping the test, and the caller goes on with an empty
    // value, so T has to be default-constructible.
    if (!result) {
        ADD_FAILURE() << result.error().description();
        return T{};
    }
    return std::move(*result);
}

// Builds small scan trees by relative path for the storage tests: folders
// hold only what is added below them, sizes roll up as a scan's do.
class TreeMaker final {
public:
    explicit TreeMaker(std::string rootPath) : m_rootPath(std::move(rootPath)) {
        // The root comes first and gets index 0, with -1 as its parent. Its key is the empty path,
        // which add looks up for top-level names.
        m_builder.append(ScanEntry(m_rootPath, -1, ScanEntryFlags::directory, 0, 0, 0, 0, 0, 0, m_nextInode++, 1, 1));
        m_indices[""] = 0;
    }

    std::int32_t folder(const std::string& relative, ScanEntryFlags flags = {}) {
        return add(relative, flags | ScanEntryFlags::directory, 0, 0, 0);
    }

    // `logical` defaults to the allocated size.
    std::int32_t file(const std::string& relative, std::int64_t allocated, std::optional<std::int64_t> logical = {},
                      double modified = 1'700'000'000.25, ScanEntryFlags flags = {}) {
        return add(relative, flags, allocated, logical.value_or(allocated), modified);
    }

    ScanTree build(std::chrono::system_clock::time_point date = std::chrono::system_clock::time_point(
                       std::chrono::seconds(1'700'000'000)),
                   std::optional<std::uint64_t> eventID = std::nullopt, std::int64_t issueCount = 0) {
        // Aggregation and the moves below work on a copy, so the maker keeps its plain entries and
        // can be extended and built again.
        ScanTreeBuilder builder = m_builder;
        builder.aggregate();
        return ScanTree(m_rootPath, std::move(builder.entries), std::move(builder.names), date, 1.5, {}, issueCount,
                        eventID);
    }

private:
    std::int32_t add(const std::string& relative, ScanEntryFlags flags, std::int64_t allocated, std::int64_t logical,
                     double modified) {
        // For "a/b/c.txt" the parent is "a/b" and the name "c.txt"; for "c.txt" alone the parent
        // is the root.
        const std::size_t slash = relative.rfind('/');
        const std::string parent = slash == std::string::npos ? "" : relative.substr(0, slash);
        const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
        // Throws when the parent has not been added yet.
        const std::int32_t parentIndex = m_indices.at(parent);
        const std::int32_t index = m_builder.append(
            ScanEntry(name, parentIndex, flags, logical, allocated, 0, 0, modified, modified, m_nextInode++, 1, 1));
        m_indices[relative] = index;
        return index;
    }

    std::string m_rootPath;
    ScanTreeBuilder m_builder;
    std::map<std::string, std::int32_t> m_indices;
    // Counts up with each entry, the root taking 100, so no two entries look like hard links to
    // one file.
    std::uint64_t m_nextInode = 100;
};

}  // namespace kestrune::testing
