/*
 * Orders names with an ICU collator so that digits compare as numbers and case is ignored, either
 * directly through compare or through sort keys that compare as bytes. Each thread has its own
 * collator and conversion buffers, so they need no lock. Both ways call get() first, which reopens
 * the collator after a locale change, and use the raw bytes when none opens. Keys made before such
 * a change must not be compared with keys made after it.
 */
#include "Kestrune/foundation/NaturalOrder.hpp"

#include <unicode/ucol.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "Kestrune/foundation/UserLocale.hpp"

namespace kestrune::NaturalOrder {
namespace {

// The thread's collator, reopened when the user's locale is overridden.
class ThreadCollator final {
public:
    ThreadCollator() = default;
    ThreadCollator(const ThreadCollator&) = delete;
    ThreadCollator& operator=(const ThreadCollator&) = delete;
    ~ThreadCollator() { ucol_close(m_collator); }

    // Null only when ICU can open no collator at all; names then compare as bytes.
    UCollator* get() {
        // Read before the identifier: if the locale changes in between, the older number is stored
        // and the next call reopens. The other order could mark an outdated collator as current.
        const std::uint64_t generation = UserLocale::generation();
        if (m_collator != nullptr && generation == m_generation) return m_collator;
        ucol_close(m_collator);
        m_collator = open(UserLocale::identifier(UserLocale::Category::collation));
        if (m_collator == nullptr) m_collator = open("");
        m_generation = generation;
        return m_collator;
    }

    std::u16string first;   // reused conversion buffers
    std::u16string second;

private:
    static UCollator* open(const std::string& locale) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* collator = ucol_open(locale.c_str(), &status);
        if (U_FAILURE(status)) {
            ucol_close(collator);
            return nullptr;
        }
        // ICU calls do nothing once status holds a failure, so the one check below covers both
        // attributes. Numeric collation puts "file2" before "file10".
        ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        // Secondary strength: accents count, case and width do not.
        ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        if (U_FAILURE(status)) {
            ucol_close(collator);
            return nullptr;
        }
        return collator;
    }

    UCollator* m_collator = nullptr;
    std::uint64_t m_generation = 0;
};

ThreadCollator& threadCollator() {
    thread_local ThreadCollator collator;
    return collator;
}

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c = 0;
        // Moves i past the sequence it reads and makes c negative when that sequence is
        // ill-formed.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// UTF-16 for ICU. An invalid byte becomes the lone surrogate U+DC00 + byte:
// no valid text holds one, and ICU gives each its own weight.
void toUtf16(std::string_view text, std::u16string& out) {
    out.clear();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        if (bytes[i] < 0x80) {
            out.push_back(bytes[i++]);
            continue;
        }
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            out.push_back(static_cast<char16_t>(0xDC00 + bytes[start]));
            // U8_NEXT may have passed several bytes; going back to start + 1 gives each its own
            // unit. A truncated E2 82 at the end becomes U+DCE2 and U+DC82.
            i = start + 1;
        } else if (c <= 0xFFFF) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
}

int sign(int value) { return (value > 0) - (value < 0); }

int byteOrder(std::string_view a, std::string_view b) { return sign(a.compare(b)); }

}  // namespace

int compare(std::string_view a, std::string_view b) {
    ThreadCollator& local = threadCollator();
    UCollator* collator = local.get();
    if (collator == nullptr) return byteOrder(a, b);
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult result = UCOL_EQUAL;
    // ucol_strcollUTF8 treats ill-formed sequences as U+FFFD, which could make different broken
    // names equal, so a pair with such a name goes through UTF-16.
    if (isValidUtf8(a) && isValidUtf8(b)) {
        result = ucol_strcollUTF8(collator, a.data(), static_cast<std::int32_t>(a.size()), b.data(),
                                  static_cast<std::int32_t>(b.size()), &status);
    } else {
        toUtf16(a, local.first);
        toUtf16(b, local.second);
        result = ucol_strcoll(collator, local.first.data(), static_cast<std::int32_t>(local.first.size()),
                              local.second.data(), static_cast<std::int32_t>(local.second.size()));
    }
    if (U_FAILURE(status)) return byteOrder(a, b);
    // Zero means equal in this order, not the same bytes: "Readme" and "README" give 0, so a
    // caller that needs a fixed order must break the tie itself.
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

// Adds the key after what `keys` already holds and returns its length. Nothing marks where a key
// ends, so the caller must keep the lengths.
std::size_t appendSortKey(std::string_view name, std::string& keys) {
    ThreadCollator& local = threadCollator();
    UCollator* collator = local.get();
    if (collator == nullptr) {
        keys.append(name);
        return name.size();
    }
    toUtf16(name, local.first);
    const std::size_t start = keys.size();
    // Only a first guess: 10 units give 46 bytes. If ICU needs 60, the loop goes round again with
    // exactly that room and cuts the key to 59 bytes.
    std::size_t room = local.first.size() * 3 + 16;
    for (;;) {
        keys.resize(start + room);
        // The needed size includes a terminating zero byte, left out of the key.
        const std::int32_t needed =
            ucol_getSortKey(collator, local.first.data(), static_cast<std::int32_t>(local.first.size()),
                            reinterpret_cast<std::uint8_t*>(keys.data() + start), static_cast<std::int32_t>(room));
        if (needed <= 0) {
            keys.resize(start);
            keys.append(name);
            return name.size();
        }
        if (static_cast<std::size_t>(needed) <= room) {
            keys.resize(start + static_cast<std::size_t>(needed) - 1);
            return static_cast<std::size_t>(needed) - 1;
        }
        room = static_cast<std::size_t>(needed);
    }
}

std::string sortKey(std::string_view name) {
    std::string key;
    appendSortKey(name, key);
    return key;
}

}  // namespace kestrune::NaturalOrder
