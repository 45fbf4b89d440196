/*
 * Serves the Disk Explorer's state to Qt views as table cells, custom roles and drag data. rebuild
 * takes the tree, the rows and the map from entry to row together, because a row's id is an index
 * into exactly that tree. Signals of the AnalyzerModel lead either to such a rebuild or, for hover
 * and highlight, to dataChanged on the rows in place. The constructor only connects these signals,
 * so the table stays empty until the first rebuild.
 */
#include "Stellwick/diskexplorer/AnalyzerItemModel.hpp"
#include "Stellwick/app/LocalFileUrl.hpp"

#include <QDateTime>
#include <QLocale>
#include <QMimeData>
#include <QPalette>
#include <QApplication>
#include <QUrl>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/DateText.hpp"
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerShared.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {

namespace {

// Stands both for a value that could not be read and for one that does not apply, such as the file
// count of a plain file.
const QString& dash() {
    static const QString text = QStringLiteral("—");
    return text;
}

}  // namespace

AnalyzerItemModel::AnalyzerItemModel(AnalyzerModel& model, ChartColors colors, QObject* parent)
    : QAbstractTableModel(parent), m_model(model), m_colors(std::move(colors)) {
    // Generic icons by kind: an icon read per file would touch the disk in data().
    m_folderIcon = m_icons.icon(QFileIconProvider::Folder);
    m_fileIcon = m_icons.icon(QFileIconProvider::File);
    // Each of these can change which rows exist or their order, so a full reset is needed rather
    // than dataChanged.
    for (auto signal : {&AnalyzerModel::focusChanged, &AnalyzerModel::searchResultsChanged,
                        &AnalyzerModel::expandedChanged, &AnalyzerModel::sortChanged}) {
        connect(&m_model, signal, this, &AnalyzerItemModel::rebuild);
    }
    connect(&m_model, &AnalyzerModel::hoveredRowChanged, this, [this] {
        const std::optional<std::int32_t> before = m_hoveredRow;
        // Stored before the signals go out, because hoveredRole compares against m_hoveredRow.
        // When the hover moves from entry 12 to entry 40, both rows are announced: one loses the
        // mark, the other gains it.
        m_hoveredRow = m_model.hoveredRow();
        rowsChanged(before);
        rowsChanged(m_hoveredRow);
    });
    connect(&m_model, &AnalyzerModel::highlightTotalsChanged, this, [this] {
        // The highlight can alter the dimming and badge of any row, hence the whole table. Without
        // rows the last index would be row -1, so nothing is sent.
        if (!m_rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnTotal - 1));
    });
}

void AnalyzerItemModel::rebuild() {
    // Views must not read between begin and end, while tree, rows and map are out of step. A reset
    // also makes views drop their selection and current index, so whoever needs these must restore
    // them afterwards.
    beginResetModel();
    // The model's tree, not one kept here: the model's indices refer to it.
    m_tree = m_model.tree();
    // Without a tree the table becomes empty, and data() then returns nothing.
    m_rows = m_tree ? buildRows(m_model, *m_tree) : std::vector<AnalyzerRow>{};
    m_rowOfEntry.clear();
    m_rowOfEntry.reserve(static_cast<qsizetype>(m_rows.size()));
    for (std::size_t row = 0; row < m_rows.size(); ++row) m_rowOfEntry.insert(m_rows[row].id, static_cast<int>(row));
    // Taken over before the reset ends, since views read the rows again from that point.
    m_hoveredRow = m_model.hoveredRow();
    endResetModel();
}

// Gives nothing for an entry that has no row in the present snapshot; rowsChanged relies on this
// to skip such entries.
std::optional<int> AnalyzerItemModel::rowOf(std::int32_t entryIndex) const {
    const auto found = m_rowOfEntry.constFind(entryIndex);
    if (found == m_rowOfEntry.constEnd()) return std::nullopt;
    return *found;
}

// A search without hits still counts as search mode: what matters is that a result exists, not
// that it holds anything.
bool AnalyzerItemModel::isSearchMode() const { return m_model.searchResults().has_value(); }

void AnalyzerItemModel::rowsChanged(std::optional<std::int32_t> entryIndex) {
    if (!entryIndex) return;
    if (const std::optional<int> row = rowOf(*entryIndex)) {
        emit dataChanged(index(*row, 0), index(*row, columnTotal - 1));
    }
}

void AnalyzerItemModel::setCutTest(std::function<bool(const std::string& path)> isCut) { m_isCut = std::move(isCut); }

void AnalyzerItemModel::cutChanged() {
    // Naming the one role lets a view leave everything else about the cells alone.
    if (!m_rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {dimmedRole});
}

int AnalyzerItemModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no children; depth is told through
    // depthRole instead.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int AnalyzerItemModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnTotal; }

QVariant AnalyzerItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case name: return tr("Name");
        case size: return tr("Size");
        case share: return QStringLiteral("%");
        case files: return tr("Files");
        case folders: return tr("Folders");
        case modified: return tr("Modified");
        case kind: return tr("Kind");
        default: return {};
        }
    }
    // The same columns as in data(), so that headings stand above their right-aligned figures;
    // change both together.
    if (role == Qt::TextAlignmentRole && (section == size || section == files || section == folders)) {
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags AnalyzerItemModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the area outside the rows. Only it gets the drop flag; rows can
    // be dragged and selected but do not offer themselves as targets.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QVariant AnalyzerItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !m_tree || index.row() >= static_cast<int>(m_rows.size())) return {};
    const AnalyzerRow& row = m_rows[static_cast<std::size_t>(index.row())];
    const kestrune::ScanEntry& entry = m_tree->entry(row.id);
    const int column = index.column();
    const QColor secondary = QApplication::palette().color(QPalette::PlaceholderText);
    // A folder that could not be listed has no size or counts anyone knows.
    const bool unknown = entry.flags.contains(kestrune::ScanEntryFlags::unreadable);

    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case name: return singleLineName(row.name);
        case size: return unknown ? dash() : byteText(row.size);
        case share: return unknown ? dash() : percentText(m_model.fractionOfParent(row.id), 0);
        // The two counts have different conditions: a directory that is not a browsable folder
        // shows its file count but a dash for folders.
        case files: return entry.isDirectory() && !unknown ? QLocale().toString(row.fileCount) : dash();
        case folders: return entry.isBrowsableFolder() && !unknown ? QLocale().toString(row.directoryCount) : dash();
        case modified:
            return fileDayText(row.modified);
        case kind: return row.kind;
        default: return {};
        }
    case Qt::DecorationRole:
        if (column == name) return entry.isDirectory() ? m_folderIcon : m_fileIcon;
        return {};
    case Qt::ToolTipRole:
        if (column == name && entry.flags.contains(kestrune::ScanEntryFlags::hidden)) {
            return tr("Hidden in File Manager");
        }
        if (unknown && (column == size || column == share || column == files || column == folders)) {
            return tr("Couldn’t be read; size is incomplete");
        }
        return {};
    case Qt::ForegroundRole:
        if (column == files || column == folders || column == modified || column == kind) return secondary;
        if (unknown && column == size) return secondary;
        if (column == name && entry.flags.contains(kestrune::ScanEntryFlags::hidden)) return secondary;
        return {};
    case Qt::TextAlignmentRole:
        if (column == size || column == files || column == folders) {
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        }
        return {};
    case entryIndexRole: return row.id;
    case depthRole: return row.depth;
    case hasDisclosureRole:
        return !isSearchMode() && entry.isBrowsableFolder() && !m_tree->children(row.id).empty();
    case expandedRole: return m_model.expanded().contains(row.id);
    case dimmedRole: {
        // Exactly 0 dims the row, while no value leaves the decision to the cut test. m_isCut is
        // checked first because calling an empty std::function throws.
        const std::optional<std::int64_t> bytes = m_model.highlightBytes(row.id);
        if (bytes && *bytes == 0) return true;
        return m_isCut && m_isCut(m_tree->path(row.id));
    }
    // An invalid value keeps an unknown share apart from a real share of 0.
    case shareRole: return unknown ? QVariant() : QVariant(m_model.fractionOfParent(row.id));
    case parentPathRole:
        if (!isSearchMode()) return {};
        return QString::fromStdString(kestrune::PathUtilities::parentPath(m_tree->path(row.id)));
    case badgeRole: {
        const auto category = m_model.highlightCategory();
        const std::optional<std::int64_t> bytes = m_model.highlightBytes(row.id);
        if (!category || !entry.isDirectory() || !bytes || *bytes <= 0) return {};
        // Readers of the role depend on this order: the text first, then the category's colour.
        // Plain files get no badge even when they belong to the highlighted category.
        return QVariantList{byteText(*bytes) + QLatin1Char(' ') +
                                QString::fromStdString(category->displayName()).toLower(),
                            m_colors.category(*category)};
    }
    // An empty optional equals no id, so without a hover this is false for every row.
    case hoveredRole: return m_hoveredRow == row.id;
    case marksRole: {
        QStringList marks;
        if (entry.flags.contains(kestrune::ScanEntryFlags::unreadable)) marks << QStringLiteral("unreadable");
        if (entry.flags.contains(kestrune::ScanEntryFlags::dataless)) marks << QStringLiteral("cloud");
        return marks;
    }
    default: return {};
    }
}

QStringList AnalyzerItemModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* AnalyzerItemModel::mimeData(const QModelIndexList& indexes) const {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    // A view passes one index per selected cell, so a fully selected row arrives seven times, once
    // per column, and must yield a single URL.
    QSet<int> seen;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid() || seen.contains(index.row()) || !m_tree) continue;
        seen.insert(index.row());
        urls << localFileUrl(m_tree->path(m_rows[static_cast<std::size_t>(index.row())].id));
    }
    mime->setUrls(urls);
    // The caller takes ownership, as Qt expects. With no usable index the object is still
    // returned, holding an empty list.
    return mime;
}

// Neither removeRows nor setData is overridden, so a finished move leaves the rows as they are
// until the next rebuild.
Qt::DropActions AnalyzerItemModel::supportedDragActions() const { return Qt::CopyAction | Qt::MoveAction; }

}  // namespace stellwick
