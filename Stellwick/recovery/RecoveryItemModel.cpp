/*
 * Flattens batches of recovery entries into rows a Qt view can show, by keeping a table of small
 * (batch, item) positions beside the snapshot instead of copies. setBatches() builds that table
 * and the header list inside one model reset. rowAt() then turns a Qt index into a table entry,
 * and batchAt() and itemAt() tell header from entry by the sign of its item number; data() and
 * flags() rest on those two. indexOf() goes the other way, from record id to row, through a sorted
 * table made on demand.
 */
#include "Stellwick/recovery/RecoveryItemModel.hpp"

#include <algorithm>

#include "Stellwick/recovery/StatusBadge.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {

RecoveryItemModel::RecoveryItemModel(QObject* parent) : QAbstractListModel(parent) {}

void RecoveryItemModel::setBatches(std::vector<RecoveryBatch> batches) {
    beginResetModel();
    m_batches = std::move(batches);
    m_rows.clear();
    m_headerRows.clear();
    m_headerRows.reserve(m_batches.size());
    // One row for each header plus one for each entry: batches of 2 and 3 entries give 2 + 5 = 7
    // rows, with the headers at rows 0 and 3, which is what m_headerRows then holds.
    std::size_t rowCount = m_batches.size();
    for (const RecoveryBatch& batch : m_batches) rowCount += batch.items.size();
    m_rows.reserve(rowCount);
    for (std::size_t batch = 0; batch < m_batches.size(); ++batch) {
        m_headerRows.push_back(static_cast<int>(m_rows.size()));
        m_rows.push_back({static_cast<std::uint32_t>(batch), -1});
        const std::size_t items = m_batches[batch].items.size();
        for (std::size_t item = 0; item < items; ++item) {
            m_rows.push_back({static_cast<std::uint32_t>(batch), static_cast<std::int32_t>(item)});
        }
    }
    // The id table holds row numbers of the old snapshot, so it has to be dropped within the same
    // reset.
    m_rowsById.clear();
    m_rowsByIdMade = false;
    endResetModel();
}

// An index of another model, another column or a row past the end gives null here, so the callers
// need no range check of their own.
const RecoveryItemModel::Row* RecoveryItemModel::rowAt(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this || index.column() != 0) return nullptr;
    if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= m_rows.size()) return nullptr;
    return &m_rows[static_cast<std::size_t>(index.row())];
}

const RecoveryBatch* RecoveryItemModel::batchAt(const QModelIndex& index) const {
    const Row* row = rowAt(index);
    return row && row->item < 0 ? &m_batches[row->batch] : nullptr;
}

const RecoveryItem* RecoveryItemModel::itemAt(const QModelIndex& index) const {
    const Row* row = rowAt(index);
    return row && row->item >= 0 ? &m_batches[row->batch].items[static_cast<std::size_t>(row->item)] : nullptr;
}

int RecoveryItemModel::batchNumberAt(const QModelIndex& index) const {
    const Row* row = rowAt(index);
    return row && row->item < 0 ? static_cast<int>(row->batch) : -1;
}

QModelIndex RecoveryItemModel::headerIndex(std::size_t batch) const {
    return batch < m_headerRows.size() ? index(m_headerRows[batch], 0) : QModelIndex();
}

QModelIndex RecoveryItemModel::indexOf(const kestrune::Uuid& id) const {
    if (!m_rowsByIdMade) {
        // Every row that is not a header is an entry, hence the difference: 7 rows less 2 batches
        // make 5 ids.
        m_rowsById.reserve(m_rows.size() - m_batches.size());
        for (std::size_t row = 0; row < m_rows.size(); ++row) {
            const Row& at = m_rows[row];
            if (at.item >= 0) {
                m_rowsById.emplace_back(m_batches[at.batch].items[static_cast<std::size_t>(at.item)].id(),
                                        static_cast<int>(row));
            }
        }
        std::sort(m_rowsById.begin(), m_rowsById.end());
        m_rowsByIdMade = true;
    }
    // The pairs are sorted by id and then by row, so an id present twice would yield its lowest
    // row.
    const auto found = std::lower_bound(m_rowsById.begin(), m_rowsById.end(), id,
                                        [](const auto& entry, const kestrune::Uuid& key) { return entry.first < key; });
    if (found == m_rowsById.end() || found->first != id) return {};
    return index(found->second, 0);
}

int RecoveryItemModel::rowCount(const QModelIndex& parent) const {
    // A flat list has rows only under the invalid root index.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant RecoveryItemModel::data(const QModelIndex& index, int role) const {
    if (const RecoveryBatch* batch = batchAt(index)) {
        switch (role) {
            case Qt::DisplayRole: return abbreviatedDateTime(batch->date);
            case kindRole: return QStringLiteral("batch");
            default: return {};
        }
    }
    const RecoveryItem* item = itemAt(index);
    if (!item) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return recoveryRowHeading(*item);
        case Qt::ToolTipRole: {
            const QString tip = recoveryRowToolTip(*item);
            return tip.isEmpty() ? QVariant() : QVariant(plainToolTip(tip));
        }
        case kindRole: return QStringLiteral("item");
        default: return {};
    }
}

Qt::ItemFlags RecoveryItemModel::flags(const QModelIndex& index) const {
    if (batchAt(index)) return Qt::ItemIsEnabled;
    if (itemAt(index)) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::NoItemFlags;
}

}  // namespace stellwick
