#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

#include "Kestrune/scanning/ScanTree.hpp"

namespace stellwick {

class AnalyzerModel;

// One row of the folder table: an entry of the current tree at a nesting
// depth, with the texts and numbers its cells show prepared once, so the
// item model does no work per cell.
struct AnalyzerRow {
    std::int32_t id = 0;  // entry index: row identity and selection value
    int depth = 0;
    QString name;
    std::int64_t size = 0;  // allocated or logical by the size setting
    double modified = 0;    // seconds since 1970
    QString kind;
    std::int32_t fileCount = 0;
    std::int32_t directoryCount = 0;
    friend bool operator==(const AnalyzerRow&, const AnalyzerRow&) = default;
};

// Rows stop descending into open folders once the list holds this many; siblings are still listed.
inline constexpr std::size_t rowDescentLimit = 49'999;

// "Folder", "Application" or "Package", "Link" for a symbolic link, else the category's name.
[[nodiscard]] QString kindText(const kestrune::ScanEntry& entry);
// Every text kindText can give.
[[nodiscard]] QStringList allKindTexts();
[[nodiscard]] AnalyzerRow makeRow(const AnalyzerModel& model, const kestrune::ScanTree& tree, std::int32_t index,
                                  int depth);
// Search results at depth 0 in search mode; otherwise the focused folder's
// children in the model's order, each open folder followed by its own rows.
[[nodiscard]] std::vector<AnalyzerRow> buildRows(const AnalyzerModel& model, const kestrune::ScanTree& tree);

}  // namespace stellwick
