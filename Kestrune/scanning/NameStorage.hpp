#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace kestrune {

class NameArena;

// Append-only storage for the names of scan entries, so that every entry is a
// fixed-size record that refers to its name by a 4-byte handle instead of
// owning a heap string or holding a pointer and a length. All storages carve
// their chunks from one address range reserved once per process, so a handle
// is an offset into it and means the same in every storage; each stored name
// is preceded by its length.
//
// Stored bytes never move and are never changed, so names stay valid while any
// storage that shares their chunk lives. A copy shares the stored chunks and
// writes its own later names into fresh chunks, so a builder and a copy of it
// (a live snapshot) may both go on storing. Not synchronized: one owner
// writes; the stored bytes may be read from any thread once handed over.
class NameStorage final {
public:
    using Handle = std::uint32_t;  // 0 is the empty name

    NameStorage() = default;
    NameStorage(const NameStorage& other) : m_chunks(other.m_chunks), m_storedBytes(other.m_storedBytes) {}
    NameStorage& operator=(const NameStorage& other);
    NameStorage(NameStorage&&) noexcept = default;
    NameStorage& operator=(NameStorage&&) noexcept = default;

    // Copies `name` in and returns the stored copy.
    std::string_view store(std::string_view name);
    // Keeps the chunks of `other` alive with this storage, so entries naming
    // names of `other` may live in a tree that owns this storage.
    void adopt(const NameStorage& other);

    [[nodiscard]] std::size_t storedBytes() const { return m_storedBytes; }
    [[nodiscard]] std::size_t allocatedBytes() const;

    // The name a handle stands for.
    [[nodiscard]] static std::string_view nameAt(Handle handle) {
        if (handle == 0) return {};
        const char* at = reservedBase() + handle;
        auto length = static_cast<unsigned char>(at[0]);
        if (length != longNameMark) return {at + 1, length};
        std::uint32_t longLength = 0;
        std::memcpy(&longLength, at + 1, sizeof longLength);
        return {at + 1 + sizeof longLength, longLength};
    }
    // The handle of `name`: a name returned by store() (of any storage) is
    // named where it is stored; any other text is copied once into storage
    // of the process that is never given back, equal texts sharing one copy.
    [[nodiscard]] static Handle handleFor(std::string_view name);

private:
    friend class NameArena;
    static constexpr unsigned char longNameMark = 0xFF;

    // The start of the process's reserved range; set before any handle exists.
    static const char* reservedBase() { return s_base; }
    static inline const char* s_base = nullptr;

    struct Chunk;
    std::vector<std::shared_ptr<const Chunk>> m_chunks;
    char* m_cursor = nullptr;  // free space in the last chunk, ours alone
    std::size_t m_remaining = 0;
    std::size_t m_storedBytes = 0;
};

}  // namespace kestrune
