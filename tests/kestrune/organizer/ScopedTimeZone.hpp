#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kestrune::testing {

// Sets TZ for the life of the object, so local dates in texts and folder
// names do not depend on the machine. A POSIX rule ("UTC0", "XYZ-10") needs
// no time-zone database.
class ScopedTimeZone final {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        if (m_old) {
            ::setenv("TZ", m_old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_old;
};

}  // namespace kestrune::testing
