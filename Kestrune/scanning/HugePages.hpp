#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace kestrune {

// Gives `advice` for the whole pages inside [data, data + bytes): pages the
// range shares with other memory at its ends are left alone.
inline void adviseWholePages(const void* data, std::size_t bytes, int advice) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t alignedFirst = (first + page - 1) / page * page;
    const std::uintptr_t alignedLast = (first + bytes) / page * page;
    if (alignedLast > alignedFirst) {
        madvise(reinterpret_cast<void*>(alignedFirst), alignedLast - alignedFirst, advice);
    }
}

// Asks for huge pages over the whole pages of a large buffer about to be
// filled: that takes one page fault per 2 MiB instead of one per 4 KiB, and
// page faults dominate filling arrays of millions of entries, most of all on
// virtual machines. Advice only: nothing changes when it is not taken.
inline void adviseHugePages(const void* data, std::size_t bytes) {
    adviseWholePages(data, bytes, MADV_HUGEPAGE);
}

// Makes every page of a buffer about to be written present in one call: a
// buffer written page after page otherwise takes one page fault per page, and
// a fault costs far more than the write on a virtual machine. Pages at the
// buffer's ends that it shares with other memory are left to fault. Advice
// only (older kernels ignore it).
inline void populatePages(const void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    adviseWholePages(data, bytes, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Huge pages and every page present, as above, for a buffer about to be
// written whole in scattered order.
inline void prefaultPages(const void* data, std::size_t bytes) {
    adviseHugePages(data, bytes);
    populatePages(data, bytes);
}

// Gives back the pages of a buffer's unused tail while keeping its address
// space, so a large array that was reserved ahead sheds its slack without a
// copy and the copy's second array at the peak. Pages never touched were
// never taken, so mostly there is nothing to give back.
inline void releaseTailPages(const void* data, std::size_t usedBytes, std::size_t bytes) {
    if (usedBytes >= bytes) return;
    adviseWholePages(static_cast<const char*>(data) + usedBytes, bytes - usedBytes, MADV_DONTNEED);
}

}  // namespace kestrune
