/*
 * Flattens what the folder table shows into a list of rows, either the search results or the open
 * part of the folder hierarchy. buildRows picks the mode; in folder mode appendRows walks the
 * children depth first, and both modes fill a row through makeRow. Rows carry entry indices, so
 * they fit only the tree they were built from.
 */
#include "Stellwick/diskexplorer/AnalyzerRows.hpp"

#include "Stellwick/diskexplorer/AnalyzerModel.hpp"

namespace stellwick {

namespace {

void appendRows(const AnalyzerModel& model, const kestrune::ScanTree& tree, std::int32_t folder, int depth,
                std::vector<AnalyzerRow>& rows) {
    for (const std::int32_t child : model.children(folder)) {
        rows.push_back(makeRow(model, tree, child, depth));
        // The check follows the push: with 49'999 rows an open folder is still entered, with
        // 50'000 it is not, while its siblings go on being added.
        if (model.expanded().contains(child) && rows.size() <= rowDescentLimit) {
            appendRows(model, tree, child, depth + 1, rows);
        }
    }
}

}  // namespace

QString kindText(const kestrune::ScanEntry& entry) {
    if (entry.isBrowsableFolder()) return QObject::tr("Folder");
    if (entry.isPackage()) {
        return entry.fileExtension() == "app" ? QObject::tr("Application") : QObject::tr("Package");
    }
    if (entry.flags.contains(kestrune::ScanEntryFlags::symlink)) return QObject::tr("Link");
    return QString::fromStdString(entry.category().displayName());
}

QStringList allKindTexts() {
    // These labels repeat kindText's literals, so a new kind has to be added in both places.
    QStringList texts{QObject::tr("Folder"), QObject::tr("Application"), QObject::tr("Package"),
                      QObject::tr("Link")};
    for (const auto category : kestrune::FileCategory::allCases) {
        texts << QString::fromStdString(kestrune::FileCategory(category).displayName());
    }
    return texts;
}

AnalyzerRow makeRow(const AnalyzerModel& model, const kestrune::ScanTree& tree, std::int32_t index, int depth) {
    const kestrune::ScanEntry& entry = tree.entry(index);
    return {index,
            depth,
            QString::fromUtf8(entry.name()),
            model.sizeOf(entry),
            entry.modified,
            kindText(entry),
            entry.fileCount,
            entry.directoryCount};
}

std::vector<AnalyzerRow> buildRows(const AnalyzerModel& model, const kestrune::ScanTree& tree) {
    std::vector<AnalyzerRow> rows;
    if (const auto& results = model.searchResults()) {
        rows.reserve(results->size());
        for (const std::int32_t index : *results) {
            // Indices outside the tree are skipped, so the reserved size is an upper bound.
            if (index >= 0 && index < tree.entryCount()) rows.push_back(makeRow(model, tree, index, 0));
        }
        return rows;
    }
    appendRows(model, tree, model.focusIndex(), 0, rows);
    return rows;
}

}  // namespace stellwick
