#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/scanning/ScanTree.hpp"

namespace kestrune::testing {

// What two scans of the same files must agree on for one entry. Folder
// modification times and link counts are left out: an edit refreshes only the
// folders it lists.
struct EntrySummary {
    std::uint16_t flags = 0;
    std::int64_t logicalSize = 0;
    std::int64_t allocatedSize = 0;
    std::int32_t fileCount = 0;
    std::int32_t directoryCount = 0;
    std::uint64_t inode = 0;
    std::uint16_t linkCount = 0;  // files only
    double modified = 0;          // files only
    friend bool operator==(const EntrySummary&, const EntrySummary&) = default;
};

inline void PrintTo(const EntrySummary& e, std::ostream* out) {
    *out << "{flags " << e.flags << ", logical " << e.logicalSize << ", allocated " << e.allocatedSize
         << ", files " << e.fileCount << ", folders " << e.directoryCount << ", inode " << e.inode << ", links "
         << e.linkCount << ", modified " << e.modified << '}';
}

// Every entry reachable from the root, by path, flags and all: which name of
// a hard-linked file counts its blocks depends on the tree alone.
inline std::map<std::string, EntrySummary> reachableByPath(const ScanTree& tree) {
    std::map<std::string, EntrySummary> byPath;
    std::vector<std::int32_t> toVisit{0};
    while (!toVisit.empty()) {
        const std::int32_t index = toVisit.back();
        toVisit.pop_back();
        const ScanEntry& e = tree.entry(index);
        const bool folder = e.isDirectory();
        byPath[tree.path(index)] = {e.flags.rawValue(), e.logicalSize,    e.allocatedSize,
                                    e.fileCount,        e.directoryCount, e.inode,
                                    folder ? std::uint16_t{0} : e.linkCount, folder ? 0 : e.modified};
        for (const std::int32_t child : tree.children(index)) toVisit.push_back(child);
    }
    return byPath;
}

// Every entry's child list, in stored order.
inline std::vector<std::vector<std::int32_t>> childLists(const ScanTree& tree) {
    std::vector<std::vector<std::int32_t>> lists;
    for (std::int32_t i = 0; i < tree.entryCount(); ++i) {
        const ChildList children = tree.children(i);
        lists.emplace_back(children.begin(), children.end());
    }
    return lists;
}

// A fresh full scan of `root`; fails the test when the scan fails.
inline ScanTree freshScan(const std::string& root) {
    FileScanner::Result result = FileScanner{}.scan(root);
    if (!result) {
        ADD_FAILURE() << "scan of " << root << " failed";
        return ScanTree(root, {}, ScanTree::Clock::now(), 0, {}, std::nullopt, std::nullopt);
    }
    return std::move(*result);
}

// Compares two trees entry by entry, naming the first paths that differ.
inline void expectSameEntries(const ScanTree& actual, const ScanTree& expected) {
    const auto actualEntries = reachableByPath(actual);
    const auto expectedEntries = reachableByPath(expected);
    for (const auto& [path, summary] : expectedEntries) {
        const auto found = actualEntries.find(path);
        if (found == actualEntries.end()) {
            ADD_FAILURE() << "missing " << path;
            continue;
        }
        EXPECT_EQ(found->second, summary) << path;
    }
    for (const auto& [path, summary] : actualEntries) {
        if (!expectedEntries.contains(path)) ADD_FAILURE() << "unexpected " << path;
    }
}

}  // namespace kestrune::testing
