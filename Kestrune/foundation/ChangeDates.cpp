#include "Kestrune/foundation/ChangeDates.hpp"

#include <time.h>

namespace kestrune {

std::chrono::nanoseconds changeDateLag() {
    timespec tick{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) tick = {0, 10'000'000};
    return 2 * (std::chrono::seconds(tick.tv_sec) + std::chrono::nanoseconds(tick.tv_nsec));
}

}  // namespace kestrune
