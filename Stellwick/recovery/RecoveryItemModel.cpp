#include "Stellwick/recovery/RecoveryItemModel.hpp"

#include "Stellwick/recovery/StatusBadge.hpp"

namespace stellwick {

RecoveryItemModel::RecoveryItemModel(QObject* parent) : QAbstractItemModel(parent) {}

void RecoveryItemModel::setBatches(std::vector<RecoveryBatch> batches) {
    beginResetModel();
    m_batches = std::move(batches);
    endResetModel();
}

const RecoveryBatch* RecoveryItemModel::batchAt(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() != 0) return nullptr;
    if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= m_batches.size()) return nullptr;
    return &m_batches[static_cast<std::size_t>(index.row())];
}

const RecoveryItem* RecoveryItemModel::itemAt(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() == 0) return nullptr;
    const std::size_t batch = index.internalId() - 1;
    if (batch >= m_batches.size()) return nullptr;
    const auto& items = m_batches[batch].items;
    if (index.row() < 0 || static_cast<std::size_t>(index.row()) >= items.size()) return nullptr;
    return &items[static_cast<std::size_t>(index.row())];
}

QModelIndex RecoveryItemModel::indexOf(const kestrune::Uuid& id) const {
    for (std::size_t batch = 0; batch < m_batches.size(); ++batch) {
        const auto& items = m_batches[batch].items;
        for (std::size_t row = 0; row < items.size(); ++row) {
            if (items[row].id() == id) return createIndex(static_cast<int>(row), 0, quintptr(batch + 1));
        }
    }
    return {};
}

QModelIndex RecoveryItemModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) {
        return static_cast<std::size_t>(row) < m_batches.size() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    }
    if (parent.internalId() != 0 || parent.row() < 0) return {};
    const std::size_t batch = static_cast<std::size_t>(parent.row());
    if (batch >= m_batches.size() || static_cast<std::size_t>(row) >= m_batches[batch].items.size()) return {};
    return createIndex(row, 0, quintptr(batch + 1));
}

QModelIndex RecoveryItemModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0) return {};
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
}

int RecoveryItemModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(m_batches.size());
    if (const RecoveryBatch* batch = batchAt(parent)) return static_cast<int>(batch->items.size());
    return 0;
}

int RecoveryItemModel::columnCount(const QModelIndex&) const { return 1; }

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
            return tip.isEmpty() ? QVariant() : QVariant(tip);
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
