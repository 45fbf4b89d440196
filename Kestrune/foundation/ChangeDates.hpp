#pragma once

#include <chrono>

namespace kestrune {

// How far behind the real time the kernel may date a change on disk. Dates
// come from its coarse clock, which lags by up to a tick by design and by more
// where the tick comes late: on a virtual machine it was seen half a tick
// further behind. Two ticks are counted, so a change made after a moment is
// never dated more than this before it. Any thread.
[[nodiscard]] std::chrono::nanoseconds changeDateLag();

}  // namespace kestrune
