#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace kestrune {

// Append-only storage for the names of scan entries, so that every entry is a
// fixed-size record that views its name instead of owning a heap string.
// Stored bytes never move and are never changed, so views stay valid while any
// storage that shares them lives. A copy shares the stored chunks and writes
// its own later names into fresh chunks, so a builder and a copy of it (a live
// snapshot) may both go on storing. Not synchronized: one owner writes; the
// stored bytes may be read from any thread once handed over.
class NameStorage final {
public:
    NameStorage() = default;
    NameStorage(const NameStorage& other) : m_chunks(other.m_chunks), m_storedBytes(other.m_storedBytes) {}
    NameStorage& operator=(const NameStorage& other);
    NameStorage(NameStorage&&) noexcept = default;
    NameStorage& operator=(NameStorage&&) noexcept = default;

    // Copies `name` in and returns the stored copy.
    std::string_view store(std::string_view name);
    // Keeps the chunks of `other` alive with this storage, so entries viewing
    // names of `other` may live in a tree that owns this storage.
    void adopt(const NameStorage& other);

    [[nodiscard]] std::size_t storedBytes() const { return m_storedBytes; }
    [[nodiscard]] std::size_t allocatedBytes() const;

private:
    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
    };
    std::vector<std::shared_ptr<const Chunk>> m_chunks;
    char* m_cursor = nullptr;  // free space in the last chunk, ours alone
    std::size_t m_remaining = 0;
    std::size_t m_storedBytes = 0;
};

}  // namespace kestrune
