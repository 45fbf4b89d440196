#include "Kestrune/foundation/Uuid.hpp"

#include <pthread.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>

namespace kestrune {

namespace {

// Random bytes are drawn from the kernel a block at a time: a run of
// thousands of journaled changes takes an id for each, and one system call
// per id was a measurable part of the run. Each thread has its own block; a
// forked child drops the block it inherited, or parent and child would hand
// out the same ids.
struct RandomPool {
    std::array<std::uint8_t, 512> bytes{};
    std::size_t used = 512;  // empty: filled at the first draw
};

thread_local RandomPool pool;

void forgetPoolInChild() { pool.used = pool.bytes.size(); }

void fillFromKernel(std::uint8_t* out, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(out + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            // No kernel entropy call: fall back to the library's device.
            std::random_device device;
            for (std::size_t i = filled; i < count; ++i) out[i] = static_cast<std::uint8_t>(device());
            return;
        }
        filled += static_cast<std::size_t>(got);
    }
}

void drawRandom(std::array<std::uint8_t, 16>& out) {
    static const bool forkHandled = ::pthread_atfork(nullptr, nullptr, forgetPoolInChild) == 0;
    if (!forkHandled) {
        fillFromKernel(out.data(), out.size());
        return;
    }
    if (pool.used + out.size() > pool.bytes.size()) {
        fillFromKernel(pool.bytes.data(), pool.bytes.size());
        pool.used = 0;
    }
    std::copy_n(pool.bytes.begin() + static_cast<std::ptrdiff_t>(pool.used), out.size(), out.begin());
    pool.used += out.size();
}

}  // namespace

Uuid Uuid::random() {
    std::array<std::uint8_t, 16> bytes{};
    drawRandom(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return Uuid(bytes);
}

Uuid Uuid::timeOrdered() {
    std::array<std::uint8_t, 16> bytes = random().bytes();
    const auto milliseconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    for (int i = 0; i < 6; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(milliseconds >> (40 - 8 * i));
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x70);  // version 7
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byteIndex = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        auto digit = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int high = digit(text[i]);
        const int low = i + 1 < text.size() ? digit(text[i + 1]) : -1;
        if (high < 0 || low < 0 || byteIndex >= bytes.size()) return std::nullopt;
        bytes[byteIndex++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    if (byteIndex != bytes.size()) return std::nullopt;
    return Uuid(bytes);
}

std::array<char, 36> Uuid::characters() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::array<char, 36> text{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text[at++] = '-';
        text[at++] = digits[m_bytes[i] >> 4];
        text[at++] = digits[m_bytes[i] & 0x0F];
    }
    return text;
}

std::string Uuid::string() const {
    const std::array<char, 36> text = characters();
    return std::string(text.data(), text.size());
}

bool Uuid::isNil() const {
    return std::all_of(m_bytes.begin(), m_bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace kestrune
