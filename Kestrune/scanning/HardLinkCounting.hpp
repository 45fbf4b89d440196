#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Kestrune/scanning/ScanEntry.hpp"

namespace kestrune {

// Which name of a hard-linked file counts its blocks in a tree: the one whose
// path comes first in byte order among the file's names there; every other
// name carries duplicateHardLink. The choice depends on the tree alone, never
// on the order in which folders were read, so every scan, rescan, edit and
// loaded cache of the same files agrees folder by folder. Paths compare as
// their bytes on disk; equal paths (only in trees made by hand) fall back to
// entry order. Stateless; the caller owns the entries.
namespace HardLinkCounting {

// Where the entries' totals stand when the marks are set.
enum class Totals {
    own,         // folders hold their own blocks only: aggregation follows
    aggregated,  // folders hold their sums: a changed mark moves blocks between folders
};

// Sets the duplicateHardLink marks of the entries at `names` (entries carrying
// hardLink; an index may repeat) by the rule, each (device, inode) judged over
// the names given for it. Entries of a single name just lose the mark. With
// aggregated totals, the folders above a name whose mark changes lose or gain
// its allocated size. Paths are spelled only for files with several names.
void markRepeatedNames(std::span<ScanEntry> entries, std::span<const std::int32_t> names, Totals totals);

// The same over every entry carrying hardLink: for a tree whose entries are
// all reachable (a loaded cache) and whose totals are aggregated.
void markRepeatedNames(std::span<ScanEntry> entries);

}  // namespace HardLinkCounting

}  // namespace kestrune
