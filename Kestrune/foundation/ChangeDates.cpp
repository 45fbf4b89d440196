#include "Kestrune/foundation/ChangeDates.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

namespace kestrune {
namespace {

// Room for the tick that moves the coarse clock on to come late: under load
// it waits for a processor, on a virtual machine for the host's too. Half a
// millisecond past two ticks was seen at a load of 15; this leaves room for
// waits many times as long.
constexpr auto lateTickMargin = std::chrono::milliseconds(40);

// Types whose dates are kept to two seconds (FAT's modification time) or one.
constexpr long fatMagic = 0x4d44;       // MSDOS_SUPER_MAGIC: vfat and msdos
constexpr long exfatMagic = 0x2011BAB0;  // exFAT: ten milliseconds for some dates, two seconds for others

enum class DateGrain { fine, seconds, twoSeconds };

// What a file system's dates were learnt to be, by device, type and id: a
// device number freed by an unmount may name another file system later.
struct Learnt {
    std::mutex lock;
    std::map<std::tuple<dev_t, long, std::uint64_t>, DateGrain> grains;  // guarded by lock
};

Learnt& learnt() {
    static Learnt instance;
    return instance;
}

// The type a test stands in for every file system's; none while it is 0,
// which no file system's type is.
std::atomic<long> standInType{0};

DateGrain grainOf(int fd) {
    struct statfs fileSystem {};
    struct statx status {};
    if (::fstatfs(fd, &fileSystem) != 0 ||
        ::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MTIME | STATX_CTIME | STATX_BTIME, &status) != 0) {
        return DateGrain::twoSeconds;  // unknown: the longest lag is the safe one
    }
    const long standIn = standInType.load(std::memory_order_relaxed);
    const auto type = standIn != 0 ? standIn : static_cast<long>(fileSystem.f_type);
    if (type == fatMagic || type == exfatMagic) return DateGrain::twoSeconds;
    std::uint64_t id = 0;
    static_assert(sizeof(fileSystem.f_fsid) == sizeof id);
    std::memcpy(&id, &fileSystem.f_fsid, sizeof id);
    const auto key = std::make_tuple(static_cast<dev_t>(makedev(status.stx_dev_major, status.stx_dev_minor)), type, id);
    Learnt& known = learnt();
    {
        const std::lock_guard guard(known.lock);
        if (const auto found = known.grains.find(key); found != known.grains.end()) return found->second;
    }
    // A change time cannot be set: on a file system that keeps nanoseconds
    // it is all but never a whole second, and the modification time with it.
    const bool wholeSeconds = status.stx_ctime.tv_nsec == 0 && status.stx_mtime.tv_nsec == 0 &&
                              ((status.stx_mask & STATX_BTIME) == 0 || status.stx_btime.tv_nsec == 0);
    const DateGrain grain = wholeSeconds ? DateGrain::seconds : DateGrain::fine;
    const std::lock_guard guard(known.lock);
    known.grains.emplace(key, grain);
    return grain;
}

}  // namespace

std::chrono::nanoseconds changeDateLag() {
    timespec tick{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) tick = {0, 10'000'000};
    return 2 * (std::chrono::seconds(tick.tv_sec) + std::chrono::nanoseconds(tick.tv_nsec)) + lateTickMargin;
}

std::chrono::nanoseconds changeDateLagAt(int fd) {
    switch (grainOf(fd)) {
    case DateGrain::fine:
        return changeDateLag();
    case DateGrain::seconds:
        return changeDateLag() + std::chrono::seconds(1);
    case DateGrain::twoSeconds:
        break;
    }
    return changeDateLag() + std::chrono::seconds(2);
}

FileSystemTypeStandIn::FileSystemTypeStandIn(long type) { standInType.store(type, std::memory_order_relaxed); }

FileSystemTypeStandIn::~FileSystemTypeStandIn() { standInType.store(0, std::memory_order_relaxed); }

}  // namespace kestrune
