#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

#include <string>
#include <vector>

#include "Kestrune/storage/ChangeHotspot.hpp"
#include "Kestrune/storage/LargeFileChange.hpp"
#include "Kestrune/storage/ScanComparison.hpp"
#include "Stellwick/history/HistoryTexts.hpp"

namespace stellwick {

class AppModel;
class HistoryModel;

// The warning that some items of the compared scans could not be read.
[[nodiscard]] QWidget* makePartialScanNote(const kestrune::ScanComparison& comparison);

// The folders that grew or shrank the most, one sentence each; nothing
// (null) without hotspots.
[[nodiscard]] QWidget* makeHotspotList(AppModel& app, HistoryModel& history, const QString& title,
                                       const std::vector<kestrune::ChangeHotspot>& spots, bool growing);

// Large files that are new, gone or resized: five until expanded. `showAll`
// is the card's view state, flipped by the list's own button; `changed`
// runs after a flip so the card can rebuild. Null without files.
[[nodiscard]] QWidget* makeLargeFileList(AppModel& app, HistoryModel& history, const QString& title,
                                         const std::vector<kestrune::LargeFileChange>& files,
                                         HistoryTexts::LargeFileKind kind, bool& showAll,
                                         const std::function<void()>& changed);

// The arrow before a change: up and red for growth, down and green otherwise.
[[nodiscard]] QString changeArrow(bool grew);
[[nodiscard]] QColor changeArrowColor(bool grew);

}  // namespace stellwick
