#include "Kestrune/duplicates/DigestTable.hpp"

#include <algorithm>
#include <tuple>

namespace kestrune {
namespace {

auto ordered(const DigestTable::Key& key) {
    return std::tie(key.item.inode, key.item.device, key.size, key.changedNs);
}

bool before(const DigestTable::Key& a, const DigestTable::Key& b) { return ordered(a) < ordered(b); }

}  // namespace

DigestTable::DigestTable(std::vector<Entry> entries, std::size_t reusedDigests) : m_reusedDigests(reusedDigests) {
    // Sorted as keys and places, then moved once: an entry is three times a key.
    std::vector<std::pair<Key, std::uint32_t>> order;
    order.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) order.emplace_back(entries[i].key, static_cast<std::uint32_t>(i));
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return before(a.first, b.first) || (!before(b.first, a.first) && a.second < b.second);
    });
    m_keys.reserve(order.size());
    m_digests.reserve(order.size());
    for (const auto& [key, at] : order) {
        Entry& entry = entries[at];
        if (!m_keys.empty() && m_keys.back() == key) {
            Digests& kept = m_digests.back();
            if (!kept.sample) kept.sample = entry.sample;
            if (!kept.full) kept.full = entry.full;
            continue;
        }
        m_keys.push_back(key);
        m_digests.push_back({entry.sample, entry.full});
    }
    m_keys.shrink_to_fit();
    m_digests.shrink_to_fit();
}

std::optional<DigestTable::Digests> DigestTable::find(const Key& key) const {
    const auto found = std::lower_bound(m_keys.begin(), m_keys.end(), key, before);
    if (found == m_keys.end() || !(*found == key)) return std::nullopt;
    return m_digests[static_cast<std::size_t>(found - m_keys.begin())];
}

}  // namespace kestrune
