#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Kestrune/foundation/ItemKey.hpp"

namespace kestrune {

// The content digests one duplicate search made or reused, kept so the next
// search reads again only files that may have changed. A file is found by its
// device, inode, size and status-change time: every write, truncation and
// change of times moves the change time, and nothing sets it back, so a file
// written and then given its size and modification time back is not found.
// Built once by a search, then read only: any number of threads at once.
class DigestTable final {
public:
    using Bytes = std::array<unsigned char, 32>;

    struct Key {
        ItemKey item;
        std::int64_t size = 0;
        std::int64_t changedNs = 0;  // status-change time, nanoseconds since 1970

        friend bool operator==(const Key&, const Key&) = default;
    };

    struct Digests {
        std::optional<Bytes> sample;  // the sample digest (files above the whole-sample limit)
        std::optional<Bytes> full;    // the SHA-256 of the whole content
    };

    struct Entry {
        Key key;
        std::optional<Bytes> sample;
        std::optional<Bytes> full;
    };

    DigestTable() = default;
    // Entries of one key are merged; a digest given twice for a key keeps the first.
    explicit DigestTable(std::vector<Entry> entries, std::size_t reusedDigests = 0);
    // The digests of `same`, shared with it, for a search that took over every
    // one of them and made none.
    DigestTable(const DigestTable& same, std::size_t reusedDigests)
        : m_storage(same.m_storage), m_reusedDigests(reusedDigests) {}

    [[nodiscard]] std::optional<Digests> find(const Key& key) const;
    // The same, looking first at place `next`, where the caller found the
    // key before this one and one more: a table is kept in the order its
    // search took the files, and the next search takes them in that order
    // too. Leaves in `next` the place after the one found.
    [[nodiscard]] std::optional<Digests> find(const Key& key, std::size_t& next) const;
    [[nodiscard]] std::size_t size() const { return m_storage ? m_storage->keys.size() : 0; }
    // How many digests the search that built this table took from the table
    // before it instead of reading the file.
    [[nodiscard]] std::size_t reusedDigests() const { return m_reusedDigests; }

private:
    struct Storage {
        std::vector<Key> keys;
        std::vector<Digests> digests;      // of the key at the same place
        std::vector<std::uint32_t> buckets;  // places in keys by hash of the key; all ones: empty
    };
    std::shared_ptr<const Storage> m_storage;
    std::size_t m_reusedDigests = 0;
};

}  // namespace kestrune
