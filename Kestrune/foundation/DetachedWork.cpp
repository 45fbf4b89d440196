#include "Kestrune/foundation/DetachedWork.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace kestrune::DetachedWork::detail {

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
    // On Linux the nice value belongs to the thread; raising it needs no rights.
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0) return;
    (void)::setpriority(PRIO_PROCESS, thread, current + increment);
}

}  // namespace kestrune::DetachedWork::detail
