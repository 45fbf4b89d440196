#include "Kestrune/scanning/NameStorage.hpp"

#include <algorithm>
#include <cstring>

namespace kestrune {
namespace {

// Large enough that the chunk list stays short, small enough that the unused
// tail of the last chunk is noise next to the entries.
constexpr std::size_t chunkSize = 256 * 1024;

}  // namespace

NameStorage& NameStorage::operator=(const NameStorage& other) {
    if (this != &other) {
        m_chunks = other.m_chunks;
        m_cursor = nullptr;  // the shared last chunk's free space may be written by other
        m_remaining = 0;
        m_storedBytes = other.m_storedBytes;
    }
    return *this;
}

std::string_view NameStorage::store(std::string_view name) {
    if (name.empty()) return {};
    if (name.size() > m_remaining) {
        auto chunk = std::make_shared<Chunk>();
        chunk->capacity = std::max(chunkSize, name.size());
        chunk->bytes = std::make_unique_for_overwrite<char[]>(chunk->capacity);
        m_cursor = chunk->bytes.get();
        m_remaining = chunk->capacity;
        m_chunks.push_back(std::move(chunk));
    }
    char* stored = m_cursor;
    std::memcpy(stored, name.data(), name.size());
    m_cursor += name.size();
    m_remaining -= name.size();
    m_storedBytes += name.size();
    return {stored, name.size()};
}

void NameStorage::adopt(const NameStorage& other) {
    if (&other == this) return;
    m_chunks.insert(m_chunks.end(), other.m_chunks.begin(), other.m_chunks.end());
}

std::size_t NameStorage::allocatedBytes() const {
    std::size_t total = 0;
    for (const auto& chunk : m_chunks) total += chunk->capacity;
    return total;
}

}  // namespace kestrune
