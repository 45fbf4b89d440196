/*
 * Offers the visible items of ExplorerModel as a flat table, with the texts of each row prepared
 * in advance. A change of the items, search, filter, sort order, folder, size setting or scan tree
 * leads to rebuild(), which copies the rows and resets the model. m_rows and m_texts run in
 * parallel, and m_rowOfPath leads from a path back to its row, so the three must be refilled
 * together. data() then reads from these copies, and mimeData() turns dragged rows into file URLs.
 */
#include "Stellwick/fileexplorer/FileTableModel.hpp"
#include "Stellwick/app/LocalFileUrl.hpp"

#include <QDateTime>
#include <QLocale>
#include <QMimeData>
#include <QUrl>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/DateText.hpp"
#include "Stellwick/fileexplorer/ExplorerModel.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {

// A scanned size counts for folders and packages only; for a plain file it is ignored. A package
// without one falls back to its own size. A file of 5,000 bytes that takes up 8,192 shows the
// second figure when useAllocatedSize is set, else the first.
QString fileSizeText(const kestrune::FileItem& item, std::optional<std::int64_t> scannedSize, bool useAllocatedSize) {
    const bool isFolder = item.isNavigableFolder();
    if (scannedSize && (isFolder || item.isPackage)) return QString::fromStdString(kestrune::ByteFormat::string(*scannedSize));
    // Nothing is measured on the spot: a folder outside the scan has no size.
    if (isFolder) return QStringLiteral("—");
    return QString::fromStdString(kestrune::ByteFormat::string(useAllocatedSize ? item.allocatedSize : item.size));
}

// Folders count as selected but add nothing to the total, since item.size is summed for
// non-directories alone. With one folder and one file selected out of ten, the text says 2 of 10
// and gives the file's size. A total of zero is left out.
QString fileStatusText(std::size_t visibleCount, const std::vector<kestrune::FileItem>& selected) {
    if (selected.empty()) return QObject::tr("%Ln items", nullptr, static_cast<int>(visibleCount));
    QString text = QObject::tr("%1 of %2 selected")
                       .arg(QLocale().toString(static_cast<qulonglong>(selected.size())),
                            QLocale().toString(static_cast<qulonglong>(visibleCount)));
    std::int64_t total = 0;
    for (const kestrune::FileItem& item : selected) {
        if (!item.isDirectory) total += item.size;
    }
    if (total >= 1) text += QObject::tr(" · %1").arg(QString::fromStdString(kestrune::ByteFormat::string(total)));
    return text;
}

FileTableModel::FileTableModel(ExplorerModel& model, QObject* parent) : QAbstractTableModel(parent), m_model(model) {
    // These signals share one type, so a loop can connect them all to the same slot.
    for (auto signal : {&ExplorerModel::itemsChanged, &ExplorerModel::searchResultsChanged,
                        &ExplorerModel::categoryFilterChanged, &ExplorerModel::sortOrderChanged,
                        &ExplorerModel::currentPathChanged}) {
        connect(&m_model, signal, this, &FileTableModel::rebuild);
    }
    connect(&m_model.app().settings(), &AppSettings::useAllocatedSizeChanged, this, &FileTableModel::rebuild);
    connect(&m_model.app(), &AppModel::treeChanged, this, &FileTableModel::rebuild);
    rebuild();
}

// Everything changes between beginResetModel() and endResetModel(), so a view never sees rows
// without their texts. A reset makes views drop their selection and current index; rowOf() finds a
// path's new row afterwards.
void FileTableModel::rebuild() {
    beginResetModel();
    m_rows = m_model.visibleItems();
    m_texts.clear();
    m_texts.reserve(m_rows.size());
    m_rowOfPath.clear();
    const bool allocated = m_model.app().settings().useAllocatedSize();
    const bool searching = m_model.searchResults().has_value();
    const std::string open = m_model.currentPath().value_or(std::string());
    const QLocale locale;
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        const kestrune::FileItem& item = m_rows[row];
        Texts texts;
        texts.name = QString::fromStdString(item.name);
        // Other items are not looked up in the scan at all, as fileSizeText() uses their own size.
        const bool mayHaveScanSize = item.isDirectory;
        texts.size = fileSizeText(item, mayHaveScanSize ? m_model.scannedSize(item.path) : std::nullopt, allocated);
        texts.modified = fileDateText(item.modified);
        texts.kind = QString::fromStdString(item.typeDescription);
        // Search hits may lie below the open folder. With /home/a open, /home/a/x.txt gets no
        // location, while /home/a/docs/x.txt gets its folder relative to /home/a. Outside a search
        // the location stays empty.
        if (searching && !open.empty()) {
            const std::string parent = kestrune::PathUtilities::parentPath(item.path);
            // Directly inside the open folder: no location.
            if (kestrune::PathUtilities::standardize(parent) != open) {
                texts.location = QString::fromStdString(kestrune::PathUtilities::relativePath(parent, open));
            }
        }
        m_texts.push_back(std::move(texts));
        // Keyed by the raw bytes of the path, so two names that are not valid UTF-8 cannot fall
        // together as they could after conversion to QString. If a path occurred twice, the later
        // row would win.
        m_rowOfPath.insert(QByteArray::fromStdString(item.path), static_cast<int>(row));
    }
    endResetModel();
}

// Empty when the path is not among the rows, for instance because the filter hides it.
std::optional<int> FileTableModel::rowOf(const std::string& path) const {
    const auto found = m_rowOfPath.constFind(QByteArray::fromStdString(path));
    if (found == m_rowOfPath.constEnd()) return std::nullopt;
    return *found;
}

// A valid parent is a cell, and cells have no children in a flat table.
int FileTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int FileTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnTotal; }

// Called often while painting, so it formats no sizes or dates; only the icon is fetched on
// demand.
QVariant FileTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const kestrune::FileItem& item = m_rows[row];
    const Texts& texts = m_texts[row];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case name: return texts.name;
        case size: return texts.size;
        case modified: return texts.modified;
        case kind: return texts.kind;
        default: return {};
        }
    case Qt::DecorationRole:
        if (index.column() == name) return IconCache::shared().icon(item.path);
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == size) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        if (index.column() == name && item.cloudStatus == kestrune::CloudItemStatus::cloudOnly) {
            return tr("Stored in the cloud only");
        }
        return {};
    case pathRole: return QString::fromStdString(item.path);
    case locationRole: return texts.location;
    // Names the badges of a row as a list, since an item can be both a link and stored in the
    // cloud only. "cloud" comes first.
    case marksRole: {
        QStringList marks;
        if (item.cloudStatus == kestrune::CloudItemStatus::cloudOnly) marks << QStringLiteral("cloud");
        if (item.isSymlink) marks << QStringLiteral("link");
        return marks;
    }
    default: return {};
    }
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case name: return tr("Name");
    case size: return tr("Size");
    case modified: return tr("Modified");
    case kind: return tr("Kind");
    default: return {};
    }
}

Qt::ItemFlags FileTableModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the area outside the rows. Drops are accepted there, while the
    // rows themselves can be dragged but are not drop targets.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList FileTableModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

QMimeData* FileTableModel::mimeData(const QModelIndexList& indexes) const {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    // A selected row can arrive as one index per column, four for a full row. Remembering the rows
    // seen gives one URL per file, in the order the indexes came.
    QSet<int> seen;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid() || seen.contains(index.row())) continue;
        seen.insert(index.row());
        urls << localFileUrl(m_rows[static_cast<std::size_t>(index.row())].path);
    }
    mime->setUrls(urls);
    // The caller takes ownership of the returned object.
    return mime;
}

Qt::DropActions FileTableModel::supportedDragActions() const { return Qt::CopyAction | Qt::MoveAction; }
Qt::DropActions FileTableModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

}  // namespace stellwick
