#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "Kestrune/foundation/ItemKey.hpp"

namespace kestrune::testing {

// Where a child process kills itself with SIGKILL: at the `change`th call of
// its hook (1 is the first), either in the hook itself, after the pending
// record and before the change, or `delay` later from another thread while
// the work goes on (mostly during a change, sometimes after the work is done).
struct KillPoint {
    int change = 1;
    bool inHook = false;
    std::chrono::microseconds delay{0};

    // Drawn from `random`: a change among `changes`, one run in four in the
    // hook, a delay of up to `longestDelay`.
    [[nodiscard]] static KillPoint draw(std::mt19937& random, int changes, std::chrono::microseconds longestDelay);
};

// Runs `work` in a forked child. `work` gets the hook to call right before
// each change and gives the child's exit status. Gives whether the child was
// killed; a child that was not must have ended with status 0.
bool runKilledAt(const KillPoint& point, const std::function<int(const std::function<void()>& beforeChange)>& work);

// The identity of the item at `path` (a link is not followed), none when nothing is there.
[[nodiscard]] std::optional<ItemKey> keyAt(const std::string& path);

}  // namespace kestrune::testing
