#pragma once

// A deterministic in-memory scan tree for benchmarks of what the application
// does with a finished scan: the same entry count always gives the same tree.
// Folders are filled breadth first with a spread of fan-outs (mostly a few
// dozen items, some hundreds, now and then thousands), sizes log-uniform from
// 0 bytes to 4 GiB, and one folder "wide" holds `wideChildren` files, the
// worst case of one folder for sorting and laying out.

#include <cstdint>
#include <deque>
#include <string>

#include "Kestrune/scanning/ScanTree.hpp"
#include "Kestrune/scanning/ScanTreeBuilder.hpp"

namespace benchtree {

class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }

private:
    std::uint64_t m_state;
};

inline std::int64_t randomSize(Random& random) {
    if (random.below(10) == 0) return 0;
    const int bits = static_cast<int>(random.below(33));
    return static_cast<std::int64_t>(random.below(std::uint64_t{1} << bits) + 1);
}

// The tree, and the index of the folder "wide" (a child of the root).
struct GeneratedTree {
    kestrune::ScanTree tree;
    std::int32_t wideFolder = 0;
};

inline GeneratedTree generateScanTree(std::int64_t entries, std::int64_t wideChildren = 50'000,
                                      std::uint64_t seed = 42) {
    using kestrune::ScanEntry;
    using kestrune::ScanEntryFlags;
    Random random(seed);
    kestrune::ScanTreeBuilder builder;
    builder.append(ScanEntry({}, -1, ScanEntryFlags::directory, 0, 4096, 0, 0, 0, 0, 1, 1, 1), "/bench");
    std::uint64_t inode = 2;
    std::int64_t count = 1;
    auto appendFile = [&](std::int32_t parent, std::int64_t number) {
        const std::int64_t size = randomSize(random);
        std::string name = "file";
        name += std::to_string(number);
        name += ".dat";
        const double modified = 1.6e9 + static_cast<double>(random.below(100'000'000));
        builder.append(ScanEntry({}, parent, {}, size, (size + 4095) / 4096 * 4096, 0, 0, modified, modified,
                                 inode++, 1, 1),
                       name);
        ++count;
    };
    const std::int32_t wide = builder.append(
        ScanEntry({}, 0, ScanEntryFlags::directory, 0, 4096, 0, 0, 0, 0, inode++, 1, 1), "wide");
    ++count;
    for (std::int64_t i = 0; i < wideChildren && count < entries; ++i) appendFile(wide, i);

    std::deque<std::int32_t> folders{0};
    while (count < entries && !folders.empty()) {
        const std::int32_t parent = folders.front();
        folders.pop_front();
        const std::uint64_t roll = random.below(100);
        std::int64_t children = roll < 70 ? 5 + random.below(30) : roll < 97 ? 30 + random.below(200)
                                                                            : 1000 + random.below(3000);
        for (std::int64_t c = 0; c < children && count < entries; ++c) {
            if (random.below(5) == 0) {
                std::string name = "folder";
                name += std::to_string(count);
                folders.push_back(builder.append(
                    ScanEntry({}, parent, ScanEntryFlags::directory, 0, 4096, 0, 0, 0, 0, inode++, 1, 1), name));
                ++count;
            } else {
                appendFile(parent, count);
            }
        }
        if (folders.empty()) folders.push_back(parent);  // keep going until the count is reached
    }
    builder.aggregate();
    return {kestrune::ScanTree("/bench", std::move(builder.entries), std::move(builder.names), {}, 0, {},
                               std::nullopt, std::nullopt),
            wide};
}

}  // namespace benchtree
