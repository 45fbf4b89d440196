/*
 * Stores digests in an open-addressing hash table that is filled in the constructor and not
 * changed afterwards. Keys and digests sit in parallel arrays in order of first appearance, and
 * the buckets hold places in those arrays. A lookup tries the caller's expected place first and
 * falls back to hashing, so a search that repeats the earlier order seldom probes.
 */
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
    // Folds high bits into low ones, because the mask keeps only the low bits of the hash.
    h ^= h >> 29;
    h *= 0x94D049BB133111EBull;
    return static_cast<std::size_t>(h ^ (h >> 32));
}

}  // namespace

DigestTable::DigestTable(std::vector<Entry> entries, std::size_t reusedDigests) : m_reusedDigests(reusedDigests) {
    // Open addressing over at least twice as many buckets as entries: a search
    // after a rescan looks up every file, and a probe or two touches far less
    // memory than a binary search over a sorted table.
    auto storage = std::make_shared<Storage>();
    std::vector<std::uint32_t>& buckets = storage->buckets;
    // A power of two lets the mask replace a division, and at least half the buckets stay empty,
    // which ends every probe. 20 entries ask for 40 and get 64 buckets; 3 entries get the minimum
    // of 16.
    buckets.assign(std::bit_ceil(std::max<std::size_t>(2 * entries.size(), 16)), emptySlot);
    const std::size_t mask = buckets.size() - 1;
    storage->keys.reserve(entries.size());
    storage->digests.reserve(entries.size());
    for (Entry& entry : entries) {
        std::size_t slot = hashOf(entry.key) & mask;
        while (buckets[slot] != emptySlot && !(storage->keys[buckets[slot]] == entry.key)) slot = (slot + 1) & mask;
        if (buckets[slot] != emptySlot) {
            Digests& kept = storage->digests[buckets[slot]];
            if (!kept.sample) kept.sample = entry.sample;
            if (!kept.full) kept.full = entry.full;
            continue;
        }
        buckets[slot] = static_cast<std::uint32_t>(storage->keys.size());
        storage->keys.push_back(entry.key);
        storage->digests.push_back({entry.sample, entry.full});
    }
    storage->keys.shrink_to_fit();
    storage->digests.shrink_to_fit();
    m_storage = std::move(storage);
}

std::optional<DigestTable::Digests> DigestTable::find(const Key& key) const {
    // A place past the end skips the shortcut and goes straight to the buckets.
    std::size_t next = size();
    return find(key, next);
}

std::optional<DigestTable::Digests> DigestTable::find(const Key& key, std::size_t& next) const {
    if (!m_storage) return std::nullopt;
    const Storage& storage = *m_storage;
    if (next < storage.keys.size() && storage.keys[next] == key) return storage.digests[next++];
    const std::size_t mask = storage.buckets.size() - 1;
    for (std::size_t slot = hashOf(key) & mask; storage.buckets[slot] != emptySlot; slot = (slot + 1) & mask) {
        const std::uint32_t place = storage.buckets[slot];
        if (storage.keys[place] == key) {
            next = place + 1;
            return storage.digests[place];
        }
    }
    // A miss leaves the caller's place unchanged, so one new file does not lose the position for
    // the next.
    return std::nullopt;
}

}  // namespace kestrune
