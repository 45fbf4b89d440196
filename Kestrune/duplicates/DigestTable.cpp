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
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return before(a.key, b.key); });
    m_entries.reserve(entries.size());
    for (Entry& entry : entries) {
        if (!m_entries.empty() && m_entries.back().key == entry.key) {
            Entry& kept = m_entries.back();
            if (!kept.sample) kept.sample = entry.sample;
            if (!kept.full) kept.full = entry.full;
            continue;
        }
        m_entries.push_back(std::move(entry));
    }
    m_entries.shrink_to_fit();
}

const DigestTable::Entry* DigestTable::find(const Key& key) const {
    const auto found = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                                        [](const Entry& entry, const Key& wanted) { return before(entry.key, wanted); });
    if (found == m_entries.end() || !(found->key == key)) return nullptr;
    return &*found;
}

}  // namespace kestrune
