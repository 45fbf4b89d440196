#pragma once

#include <QFont>
#include <QStyledItemDelegate>

#include <map>
#include <string>

#include "Kestrune/foundation/Uuid.hpp"

namespace stellwick {

class RecoveryItemModel;
struct RecoveryBatch;
struct RecoveryItem;

// Paints the Recovery list: a batch header (date, item count, "Restore
// Batch…") and an entry row (what was done to which item, its paths, the
// record's message, the status badge, the time and the reveal button). Clicks
// on the two buttons become signals; everything is painted from the item
// model's snapshot, nothing reads the disk. GUI thread only.
class RecoveryRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RecoveryRowDelegate(const RecoveryItemModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where the buttons sit in a row's rectangle; empty when the row has none.
    [[nodiscard]] QRect revealButtonRect(const QStyleOptionViewItem& option, const RecoveryItem& item) const;
    [[nodiscard]] QRect restoreBatchRect(const QStyleOptionViewItem& option, const RecoveryBatch& batch) const;

    // Row heights are kept by entry (and, for a wrapped message, by width), so
    // a filter change does not measure thousands of rows again. The view
    // forgets them when the entries themselves change.
    void forgetRowHeights();

signals:
    void revealRequested(const std::string& path);
    void restoreBatchRequested(int batchRow);

private:
    void paintBatch(QPainter& painter, const QStyleOptionViewItem& option, const RecoveryBatch& batch) const;
    void paintItem(QPainter& painter, const QStyleOptionViewItem& option, const RecoveryItem& item) const;

    [[nodiscard]] int measuredHeight(const QStyleOptionViewItem& option, const RecoveryItem& item, int width) const;

    const RecoveryItemModel& m_model;  // borrowed; outlives the delegate (both belong to the view)
    struct RowHeight {
        int height = 0;
        int width = -1;  // the width it was measured for; -1 when the width does not matter
    };
    mutable std::map<kestrune::Uuid, RowHeight> m_rowHeights;
    mutable QFont m_measuredFont;  // the font of the kept heights
};

// The message line of an entry: the failed record's message in red, or a
// not-reversible entry's message in grey; empty otherwise.
[[nodiscard]] QString recoveryRowMessage(const RecoveryItem& item, bool* isFailure = nullptr);
// Whether an entry shows the "→ destination" line.
[[nodiscard]] bool showsDestination(const RecoveryItem& item);
// "· %lld items" for a batch of two or more, else empty.
[[nodiscard]] QString batchCountText(const RecoveryBatch& batch);
// Whether a batch header offers "Restore Batch…".
[[nodiscard]] bool offersRestoreBatch(const RecoveryBatch& batch);

}  // namespace stellwick
