#pragma once

#include <QAbstractTableModel>
#include <QFileIconProvider>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Kestrune/scanning/ScanTree.hpp"
#include "Stellwick/diskexplorer/AnalyzerRows.hpp"
#include "Stellwick/diskexplorer/ChartColors.hpp"

namespace stellwick {

class AnalyzerModel;

// The folder table's rows as a flat table: a snapshot of AnalyzerRow values
// rebuilt when what they show changes (focus, search results, expansion,
// sorting, the tree, the size setting). Hover and highlight only signal
// changed cells; selection is the view's. data() reads the snapshot and the
// immutable tree, never the disk. GUI thread only.
class AnalyzerItemModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { name, size, share, files, folders, modified, kind, columnTotal };
    enum Role {
        entryIndexRole = Qt::UserRole + 1,
        depthRole,
        hasDisclosureRole,  // a chevron: browsable folder with children, outside search mode
        expandedRole,
        dimmedRole,         // opacity 0.4: holds none of the highlighted category
        shareRole,          // fraction of the parent, 0...1
        parentPathRole,     // search mode only
        badgeRole,          // highlighted bytes and category, for folders holding some
        hoveredRole,        // the chart hovers this row
        marksRole,          // "unreadable", "cloud" as a QStringList
    };

    // `model` outlives the item model.
    AnalyzerItemModel(AnalyzerModel& model, ChartColors colors, QObject* parent = nullptr);

    // Builds the rows again from the model and its current tree; a model reset.
    void rebuild();

    [[nodiscard]] const std::vector<AnalyzerRow>& rows() const { return m_rows; }
    [[nodiscard]] std::optional<int> rowOf(std::int32_t entryIndex) const;
    [[nodiscard]] bool isSearchMode() const;
    // Tells the entries cut to the clipboard, which are dimmed; call
    // cutChanged when the clipboard changed.
    void setCutTest(std::function<bool(const std::string& path)> isCut);
    void cutChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    void rowsChanged(std::optional<std::int32_t> entryIndex);

    AnalyzerModel& m_model;  // borrowed; outlives the item model
    ChartColors m_colors;
    std::function<bool(const std::string& path)> m_isCut;
    std::shared_ptr<const kestrune::ScanTree> m_tree;
    std::vector<AnalyzerRow> m_rows;
    QHash<std::int32_t, int> m_rowOfEntry;
    std::optional<std::int32_t> m_hoveredRow;
    QFileIconProvider m_icons;
    QIcon m_folderIcon;
    QIcon m_fileIcon;
};

}  // namespace stellwick
