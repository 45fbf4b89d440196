#include "Kestrune/foundation/DetachedWork.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune {

void lowerThreadPriority(int steps) {
    if (steps <= 0) return;
    // Raising the nice value needs no rights.
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0) return;
    (void)::setpriority(PRIO_PROCESS, thread, current + steps);
}

namespace DetachedWork::detail {

void applyPriority(std::optional<WorkPriority> priority) {
    if (!priority) return;
    int increment = 0;
    switch (*priority) {
    case WorkPriority::userInitiated:
        return;  // as urgent as the caller: nothing to lower
    case WorkPriority::utility:
        increment = 5;
        break;
    case WorkPriority::background:
        increment = 10;
        break;
    }
    lowerThreadPriority(increment);
}

}  // namespace DetachedWork::detail
}  // namespace kestrune
