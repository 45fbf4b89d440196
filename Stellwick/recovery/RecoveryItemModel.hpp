#pragma once

#include <QAbstractItemModel>

#include <optional>
#include <vector>

#include "Kestrune/foundation/Uuid.hpp"
#include "Stellwick/recovery/RecoveryModel.hpp"

namespace stellwick {

// The batches of the Recovery model as a two-level item model: one top row
// per batch (its header, not selectable), its entries as children. It adapts
// a snapshot taken at each reset; data() reads only that snapshot.
class RecoveryItemModel final : public QAbstractItemModel {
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
    // The row of the entry with that record id; invalid when it is not shown.
    [[nodiscard]] QModelIndex indexOf(const kestrune::Uuid& id) const;

    [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // Header rows carry internal id 0; an entry row its batch's row plus one.
    std::vector<RecoveryBatch> m_batches;
};

}  // namespace stellwick
