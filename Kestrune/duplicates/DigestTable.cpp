#include "Kestrune/duplicates/DigestTable.hpp"

#include <algorithm>
#include <bit>

namespace kestrune {
namespace {

constexpr std::uint32_t emptySlot = 0xFFFFFFFF;

std::size_t hashOf(const DigestTable::Key& key) {
    std::uint64_t h = key.item.inode * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key.item.device)) << 32) ^
         static_cast<std::uint64_t>(key.changedNs) ^ (static_cast<std::uint64_t>(key.size) * 0xBF58476D1CE4E5B9ull);
    h ^= h >> 29;
    h *= 0x94D049BB133111EBull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

}  // namespace

DigestTable::DigestTable(std::vector<Entry> entries, std::size_t reusedDigests) : m_reusedDigests(reusedDigests) {
    // Open addressing over at least twice as many slots as entries: a search
    // after a rescan looks up every file, and a probe or two touches far less
    // memory than a binary search over a sorted table.
    m_slots.assign(std::bit_ceil(std::max<std::size_t>(2 * entries.size(), 16)), emptySlot);
    const std::size_t mask = m_slots.size() - 1;
    m_keys.reserve(entries.size());
    m_digests.reserve(entries.size());
    for (Entry& entry : entries) {
        std::size_t slot = hashOf(entry.key) & mask;
        while (m_slots[slot] != emptySlot && !(m_keys[m_slots[slot]] == entry.key)) slot = (slot + 1) & mask;
        if (m_slots[slot] != emptySlot) {
            Digests& kept = m_digests[m_slots[slot]];
            if (!kept.sample) kept.sample = entry.sample;
            if (!kept.full) kept.full = entry.full;
            continue;
        }
        m_slots[slot] = static_cast<std::uint32_t>(m_keys.size());
        m_keys.push_back(entry.key);
        m_digests.push_back({entry.sample, entry.full});
    }
    m_keys.shrink_to_fit();
    m_digests.shrink_to_fit();
}

std::optional<DigestTable::Digests> DigestTable::find(const Key& key) const {
    std::size_t next = m_keys.size();
    return find(key, next);
}

std::optional<DigestTable::Digests> DigestTable::find(const Key& key, std::size_t& next) const {
    if (next < m_keys.size() && m_keys[next] == key) return m_digests[next++];
    if (m_slots.empty()) return std::nullopt;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hashOf(key) & mask; m_slots[slot] != emptySlot; slot = (slot + 1) & mask) {
        const std::uint32_t place = m_slots[slot];
        if (m_keys[place] == key) {
            next = place + 1;
            return m_digests[place];
        }
    }
    return std::nullopt;
}

}  // namespace kestrune
