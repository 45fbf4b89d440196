#pragma once

#include <chrono>

namespace kestrune {

// How far behind the real time the kernel may date a change on a file system
// that keeps dates to the nanosecond. Dates come from its coarse clock, which
// lags by up to a tick by design and by more where the tick comes late (on a
// virtual machine, or a machine under load, the tick that moves the clock on
// can wait for a processor). Two ticks of the resolution the kernel reports
// are counted, with a margin for such waits, so a change made after a moment
// is never dated more than this before it. Any thread.
[[nodiscard]] std::chrono::nanoseconds changeDateLag();

// The same for the file system holding the open item `fd` (any kind of
// descriptor, O_PATH too). A file system that keeps dates to the second dates
// a change up to a second early besides the clock's lag, FAT up to two. Which
// kind a file system is, is learnt once, from its type and the nanoseconds of
// the item's dates. Any thread.
[[nodiscard]] std::chrono::nanoseconds changeDateLagAt(int fd);

// For tests: while one lives, every file system counts as being of the type
// given (statfs's f_type), so that the rule for a kind the kernel at hand
// cannot mount (FAT, exFAT) is tried on any folder. One at a time, made and
// ended while no other thread asks for a lag.
class FileSystemTypeStandIn final {
public:
    explicit FileSystemTypeStandIn(long type);
    ~FileSystemTypeStandIn();
    FileSystemTypeStandIn(const FileSystemTypeStandIn&) = delete;
    FileSystemTypeStandIn& operator=(const FileSystemTypeStandIn&) = delete;
};

}  // namespace kestrune
