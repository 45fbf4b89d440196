#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "Kestrune/storage/ChangeHotspot.hpp"
#include "Kestrune/storage/FolderChange.hpp"
#include "Kestrune/storage/LargeFileChange.hpp"
#include "Kestrune/storage/ScanComparison.hpp"

// The texts and figures of the Storage History cards, as pure functions of
// the recorded values, so every rule is tested without a widget. Numbers use
// the current locale. GUI thread (they read QLocale).
namespace stellwick::HistoryTexts {

// Whole days shown by the fill-up forecast: only under 3,650, cut toward zero.
[[nodiscard]] std::optional<std::int64_t> forecastDays(std::optional<double> daysUntilFull);

// The change of a total relative to the older value `base`: "+14.7%",
// "−3%", "+0%" for a rise that rounds to nothing; none when the base is 0 or
// less or nothing changed.
[[nodiscard]] std::optional<QString> percentChange(std::int64_t delta, std::int64_t base);
// A count difference with its sign, grouped: "+1,204", "−3", "0".
[[nodiscard]] QString signedCount(std::int64_t delta);

// The folder changes the table lists, in the comparison's order; only the
// significant ones when `onlySignificant`.
[[nodiscard]] std::vector<kestrune::FolderChange> folderRows(const kestrune::ScanComparison& comparison,
                                                             bool onlySignificant);
[[nodiscard]] bool isSignificant(const kestrune::FolderChange& change);
// The "%" column: whole percent of the old size, "—" without a usable old or new size.
[[nodiscard]] QString folderPercent(const kestrune::FolderChange& change);
// "—" for a size the scan does not hold.
[[nodiscard]] QString sizeOrDash(const std::optional<std::int64_t>& size);
// The note beside a folder missing from one scan: "new", "removed", or "not
// found" when the comparison is partial; empty otherwise.
[[nodiscard]] QString folderNote(const kestrune::FolderChange& change, bool partial);

// "Photos grew by 1.2 GB." and its variants.
[[nodiscard]] QString hotspotSentence(const kestrune::ChangeHotspot& spot, bool growing);
// "Mostly in: Raw (+800 MB), Edits (−5 MB)"; empty without contributors.
[[nodiscard]] QString contributorsLine(const std::vector<kestrune::FolderChange>& contributors);

enum class LargeFileKind { added, gone, resized };
// What a large-file row shows as its size.
[[nodiscard]] QString largeFileSize(const kestrune::LargeFileChange& file, LargeFileKind kind);
// Rows a large-file list shows: all of them when expanded or at most 5.
[[nodiscard]] int shownLargeFileCount(int count, bool showAll);

// "1.5 s", "0.0 s (incremental)".
[[nodiscard]] QString durationText(double seconds, bool incremental);
// The scans table's height for `rows` scans: 24 per row plus the header, at most 240.
[[nodiscard]] int scanTableHeight(int rows);

}  // namespace stellwick::HistoryTexts
