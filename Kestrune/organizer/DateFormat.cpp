/*
 * Writes instants as text with ICU and keeps the formatters for reuse, since building one is
 * costly. Each thread has its own ThreadFormatters, as an ICU date formatter must not be used by
 * two threads at once. Both public functions fetch a formatter, which brings the zone up to date
 * and rebuilds on a new pattern or locale generation, and hand it to formatted. A formatter that
 * can't be built comes back as null and ends as the empty text.
 */
#include "Kestrune/organizer/DateFormat.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include "Kestrune/foundation/UserLocale.hpp"

namespace kestrune::DateFormat {
namespace {

// The thread's formatters and the zone they write in. ICU keeps its default
// zone for the life of the process, so the zone is detected here again
// whenever TZ changes.
class ThreadFormatters final {
public:
    // Holds one pattern at a time, so callers that alternate between two patterns rebuild on each
    // switch. The pointer stays owned here and is valid until a different pattern replaces it.
    icu::SimpleDateFormat* fixed(std::string_view pattern) {
        refreshZone();
        if (!m_fixed || pattern != m_fixedPattern) {
            UErrorCode status = U_ZERO_ERROR;
            auto formatter = std::make_unique<icu::SimpleDateFormat>(
                icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size()))),
                icu::Locale("en_US_POSIX"), status);
            // Returning before the members are set keeps the previous formatter together with its
            // own pattern.
            if (U_FAILURE(status)) return nullptr;
            formatter->setTimeZone(*m_zone);
            m_fixed = std::move(formatter);
            m_fixedPattern = pattern;
        }
        return m_fixed.get();
    }

    icu::DateFormat* abbreviated() {
        refreshZone();
        // Read before the locale identifier: if the locale changes in between, the older number is
        // stored and the next call rebuilds.
        const std::uint64_t generation = UserLocale::generation();
        if (!m_abbreviated || generation != m_localeGeneration) {
            const icu::Locale locale(UserLocale::identifier(UserLocale::Category::time).c_str());
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::DateFormat> formatter(
                icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(u"yMMMd"), locale, status));
            if (U_FAILURE(status) || !formatter) return nullptr;
            formatter->setTimeZone(*m_zone);
            m_abbreviated = std::move(formatter);
            m_localeGeneration = generation;
        }
        return m_abbreviated.get();
    }

private:
    void refreshZone() {
        const char* variable = std::getenv("TZ");
        // An optional keeps an unset TZ apart from an empty one.
        std::optional<std::string> tz;
        if (variable != nullptr) tz = variable;
        if (m_zone && tz == m_tz) return;
        m_zone.reset(icu::TimeZone::detectHostTimeZone());
        // The GMT zone belongs to ICU, so a clone is owned instead.
        if (!m_zone) m_zone.reset(icu::TimeZone::getGMT()->clone());
        m_tz = std::move(tz);
        // Formatters that are reused don't set their zone again, so they must get the new one
        // here.
        if (m_fixed) m_fixed->setTimeZone(*m_zone);
        if (m_abbreviated) m_abbreviated->setTimeZone(*m_zone);
    }

    std::unique_ptr<icu::TimeZone> m_zone;
    std::optional<std::string> m_tz;
    std::unique_ptr<icu::SimpleDateFormat> m_fixed;
    std::string m_fixedPattern;
    std::unique_ptr<icu::DateFormat> m_abbreviated;
    std::uint64_t m_localeGeneration = 0;
};

ThreadFormatters& threadFormatters() {
    thread_local ThreadFormatters formatters;
    return formatters;
}

std::string formatted(icu::DateFormat* formatter, Instant instant) {
    if (formatter == nullptr) return {};
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    // ICU counts time in milliseconds since the Unix epoch.
    formatter->format(instant.unixSeconds() * 1000.0, text, nullptr, status);
    if (U_FAILURE(status)) return {};
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace

std::string format(Instant instant, std::string_view pattern) {
    return formatted(threadFormatters().fixed(pattern), instant);
}

std::string abbreviatedDate(Instant instant) { return formatted(threadFormatters().abbreviated(), instant); }

}  // namespace kestrune::DateFormat
