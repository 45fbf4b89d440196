/*
 * Checks that event IDs are non-zero, grow with each draw and stay distinct when four threads draw
 * at once.
 */
#include "Kestrune/scanning/FileSystemEventID.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace kestrune {
namespace {

TEST(FileSystemEventID, IdsAreNeverZeroAndOnlyGrow) {
    const std::uint64_t before = FileSystemEventID::current();
    EXPECT_NE(before, 0u);
    EXPECT_LE(FileSystemEventID::firstOfThisProcess(), before);
    const std::uint64_t fresh = FileSystemEventID::next();
    EXPECT_GT(fresh, before);
    // Exact equality holds as long as no other thread draws an ID between the two calls.
    EXPECT_EQ(FileSystemEventID::current(), fresh);
}

TEST(FileSystemEventID, ConcurrentCallersGetDistinctIds) {
    constexpr int perThread = 1000;
    std::vector<std::vector<std::uint64_t>> taken(4);
    {
        // Each thread appends to its own list, so the lists need no lock. The jthreads join when
        // this block ends, which makes the lists complete before they are read below.
        std::vector<std::jthread> threads;
        for (auto& ids : taken) {
            threads.emplace_back([&ids] {
                for (int i = 0; i < perThread; ++i) ids.push_back(FileSystemEventID::next());
            });
        }
    }
    std::vector<std::uint64_t> all;
    for (const auto& ids : taken) {
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        all.insert(all.end(), ids.begin(), ids.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_GE(FileSystemEventID::current(), all.back());
}

}  // namespace
}  // namespace kestrune
