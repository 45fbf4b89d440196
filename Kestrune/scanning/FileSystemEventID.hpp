#pragma once

#include <cstdint>

namespace kestrune {

// Change-event ids of this process: one 64-bit counter shared by every change
// stream. Ids only grow, and 0 means "no id". The counter starts at the
// wall-clock time in nanoseconds when the process first asks for an id, so ids
// of a later run are larger than those of an earlier one and an id older than
// this process can be told apart. Any thread.
namespace FileSystemEventID {

// The newest id handed out so far (the starting value before any event). Never 0.
[[nodiscard]] std::uint64_t current() noexcept;

// A fresh id, larger than every id handed out before it.
[[nodiscard]] std::uint64_t next() noexcept;

// The first id of this process's counter: ids below it come from an earlier run,
// whose changes no stream of this process has seen.
[[nodiscard]] std::uint64_t firstOfThisProcess() noexcept;

}  // namespace FileSystemEventID

}  // namespace kestrune
