/*
 * Reads the system clock as fractional Unix seconds and shifts them to the reference date.
 */
#include "Kestrune/organizer/Instant.hpp"

#include <chrono>

namespace kestrune {

Instant Instant::now() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return fromUnixSeconds(std::chrono::duration<double>(sinceEpoch).count());
}

}  // namespace kestrune
