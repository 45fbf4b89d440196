#include "Kestrune/scanning/NameStorage.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace kestrune {
namespace {

// Under AddressSanitizer, what the arena has not handed out or has taken back
// is poisoned, and a storage makes each name addressable as it writes it, so
// reading a name whose chunk was released (or past the last stored name)
// reports like a use after free of the heap. Elsewhere these cost nothing.
#if defined(__SANITIZE_ADDRESS__)
void markUnusable(const char* at, std::size_t bytes) { ASAN_POISON_MEMORY_REGION(at, bytes); }
void markUsable(const char* at, std::size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(at, bytes); }
#else
void markUnusable(const char*, std::size_t) {}
void markUsable(const char*, std::size_t) {}
#endif

// Large enough that the chunk list stays short, small enough that the unused
// tail of the last chunk is noise next to the entries.
constexpr std::size_t chunkSize = 256 * 1024;
// Everything a 4-byte handle can reach; less is reserved where the address
// space is limited.
constexpr std::size_t reachableBytes = std::size_t{1} << 32;
constexpr std::size_t leastReservedBytes = std::size_t{1} << 26;

}  // namespace

// The process's one range of name chunks. Only address space is reserved up
// front; chunks are made usable as they are handed out, and a released chunk
// gives its pages back and is handed out again. The first chunk is never
// handed out, so no handle is 0 and the bytes before any stored name can be
// read. Never destroyed: chunks may be released while the process ends.
class NameArena final {
public:
    static NameArena& shared() {
        static NameArena* const arena = new NameArena();
        return *arena;
    }

    [[nodiscard]] char* base() const { return m_base; }
    [[nodiscard]] std::size_t reserved() const { return m_reserved; }

    // The offset of `bytes` (a whole number of chunks) now usable.
    std::size_t allocate(std::size_t bytes) {
        const std::lock_guard lock(m_lock);
        if (bytes == chunkSize && !m_released.empty()) {
            const std::size_t offset = m_released.back();
            m_released.pop_back();
            return offset;
        }
        if (bytes > m_reserved - m_next) throw std::bad_alloc();
        if (mprotect(m_base + m_next, bytes, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
        const std::size_t offset = m_next;
        m_next += bytes;
        markUnusable(m_base + offset, bytes);
        return offset;
    }

    void release(std::size_t offset, std::size_t bytes) {
        madvise(m_base + offset, bytes, MADV_DONTNEED);
        markUnusable(m_base + offset, bytes);
        // Runs of several chunks (names longer than a chunk) only give their pages back.
        if (bytes != chunkSize) return;
        const std::lock_guard lock(m_lock);
        m_released.push_back(offset);
    }

    // The handle of a copy of `name` kept for the rest of the process.
    NameStorage::Handle loose(std::string_view name) {
        const std::lock_guard lock(m_looseLock);
        if (const auto found = m_looseHandles.find(name); found != m_looseHandles.end()) return found->second;
        const std::string_view stored = m_looseNames.store(name);
        const NameStorage::Handle handle = handleOfStored(stored);
        m_looseHandles.emplace(stored, handle);
        return handle;
    }

    // The handle of a name as store() returned it.
    [[nodiscard]] NameStorage::Handle handleOfStored(std::string_view stored) const {
        const std::size_t prefix = stored.size() < NameStorage::longNameMark ? 1 : 1 + sizeof(std::uint32_t);
        return static_cast<NameStorage::Handle>(stored.data() - m_base - static_cast<std::ptrdiff_t>(prefix));
    }

private:
    NameArena() {
        void* range = MAP_FAILED;
        for (m_reserved = reachableBytes; m_reserved >= leastReservedBytes; m_reserved /= 4) {
            range = mmap(nullptr, m_reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            if (range != MAP_FAILED) break;
        }
        if (range == MAP_FAILED) throw std::bad_alloc();
        m_base = static_cast<char*>(range);
        if (mprotect(m_base, chunkSize, PROT_READ | PROT_WRITE) != 0) {
            munmap(range, m_reserved);
            throw std::bad_alloc();
        }
        markUnusable(m_base, chunkSize);
        m_next = chunkSize;
        NameStorage::s_base = m_base;
    }

    char* m_base = nullptr;
    std::size_t m_reserved = 0;
    std::mutex m_lock;
    std::size_t m_next = 0;                // guarded by m_lock
    std::vector<std::size_t> m_released;   // guarded by m_lock
    std::mutex m_looseLock;
    NameStorage m_looseNames;                                          // guarded by m_looseLock
    std::unordered_map<std::string_view, NameStorage::Handle> m_looseHandles;  // guarded by m_looseLock
};

struct NameStorage::Chunk {
    std::size_t offset = 0;
    std::size_t capacity = 0;

    Chunk(std::size_t offset, std::size_t capacity) : offset(offset), capacity(capacity) {}
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    ~Chunk() { NameArena::shared().release(offset, capacity); }
};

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
    if (name.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("name too long to store");
    const bool isLong = name.size() >= longNameMark;
    const std::size_t needed = (isLong ? 1 + sizeof(std::uint32_t) : 1) + name.size();
    if (needed > m_remaining) {
        NameArena& arena = NameArena::shared();
        const std::size_t capacity = (std::max(chunkSize, needed) + chunkSize - 1) / chunkSize * chunkSize;
        const std::size_t offset = arena.allocate(capacity);
        std::shared_ptr<const Chunk> chunk;
        try {
            chunk = std::make_shared<const Chunk>(offset, capacity);
        } catch (...) {
            arena.release(offset, capacity);
            throw;
        }
        m_cursor = arena.base() + offset;
        m_remaining = capacity;
        m_chunks.push_back(std::move(chunk));
    }
    char* at = m_cursor;
    markUsable(at, needed);
    if (isLong) {
        const auto length = static_cast<std::uint32_t>(name.size());
        *at++ = static_cast<char>(longNameMark);
        std::memcpy(at, &length, sizeof length);
        at += sizeof length;
    } else {
        *at++ = static_cast<char>(name.size());
    }
    std::memcpy(at, name.data(), name.size());
    m_cursor += needed;
    m_remaining -= needed;
    m_storedBytes += name.size();
    return {at, name.size()};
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

NameStorage::Handle NameStorage::handleFor(std::string_view name) {
    if (name.empty()) return 0;
    NameArena& arena = NameArena::shared();
    // Compared as numbers: the text may lie anywhere in memory.
    const auto base = reinterpret_cast<std::uintptr_t>(arena.base());
    const auto at = reinterpret_cast<std::uintptr_t>(name.data());
    if (at >= base + chunkSize && at - base < arena.reserved()) {
        // Inside the range, the bytes before the text are readable; when they
        // hold its length, the text is (or reads the same as) a stored name.
        const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
        if (name.size() < longNameMark) {
            if (bytes[-1] == name.size()) return static_cast<Handle>(at - base - 1);
        } else {
            std::uint32_t length = 0;
            std::memcpy(&length, bytes - sizeof length, sizeof length);
            if (bytes[-1 - static_cast<std::ptrdiff_t>(sizeof length)] == longNameMark && length == name.size()) {
                return static_cast<Handle>(at - base - 1 - sizeof length);
            }
        }
    }
    return arena.loose(name);
}

}  // namespace kestrune
