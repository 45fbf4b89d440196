#pragma once

#include <QAbstractListModel>

#include <cstdint>
#include <utility>
#include <vector>

#include "Kestrune/foundation/Uuid.hpp"
#include "Stellwick/recovery/RecoveryModel.hpp"

namespace stellwick {

// The batches of the Recovery model as one flat list: each batch's header row
// (not selectable) followed by its entries. Flat, so a list view lays it out
// from the delegate's row heights alone. It adapts a snapshot taken at each
// reset; data() reads only that snapshot.
class RecoveryItemModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { kindRole = Qt::UserRole + 1 };  // "batch" or "item", for tests and delegates

    explicit RecoveryItemModel(QObject* parent = nullptr);

    // Replaces the snapshot (a model reset).
    void setBatches(std::vector<RecoveryBatch> batches);
    [[nodiscard]] const std::vector<RecoveryBatch>& batches() const { return m_batches; }

    // The batch of a header row, or the entry of an item row; null otherwise.
    [[nodiscard]] const RecoveryBatch* batchAt(const QModelIndex& index) const;
    [[nodiscard]] const RecoveryItem* itemAt(const QModelIndex& index) const;
    // The position in batches() of a header row's batch; -1 for any other row.
    [[nodiscard]] int batchNumberAt(const QModelIndex& index) const;
    // The header row of the batch at that position in batches(); invalid when there is none.
    [[nodiscard]] QModelIndex headerIndex(std::size_t batch) const;
    // The row of the entry with that record id; invalid when it is not shown.
    [[nodiscard]] QModelIndex indexOf(const kestrune::Uuid& id) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        std::uint32_t batch = 0;
        std::int32_t item = -1;  // -1 for the batch's header
    };
    [[nodiscard]] const Row* rowAt(const QModelIndex& index) const;

    std::vector<RecoveryBatch> m_batches;
    std::vector<Row> m_rows;
    std::vector<int> m_headerRows;  // the header row of each batch
    // Record id to row, sorted by id; made on the first indexOf() after a
    // reset, so a filter change without a selection never pays for it.
    mutable std::vector<std::pair<kestrune::Uuid, int>> m_rowsById;
    mutable bool m_rowsByIdMade = false;
};

}  // namespace stellwick
