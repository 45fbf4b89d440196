#pragma once

#include <QFont>
#include <QStyledItemDelegate>

#include <map>
#include <optional>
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

    // A row's height follows from its kind and the font, except for an entry
    // with a wrapped message, whose height is kept by entry and width; so a
    // filter change lays out thousands of rows without measuring text. The
    // view forgets the kept ones when the entries themselves change.
    void forgetRowHeights();

signals:
    void revealRequested(const std::string& path);
    void restoreBatchRequested(int batch);  // its position in the item model's batches()

private:
    void paintBatch(QPainter& painter, const QStyleOptionViewItem& option, const RecoveryBatch& batch) const;
    void paintItem(QPainter& painter, const QStyleOptionViewItem& option, const RecoveryItem& item) const;

    // Heights without a message line, made once per font.
    struct KindHeights {
        int header = 0;
        int entry = 0;
        int entryWithDestination = 0;
    };
    [[nodiscard]] const KindHeights& kindHeights(const QFont& font) const;
    [[nodiscard]] int messageHeight(const QStyleOptionViewItem& option, const RecoveryItem& item,
                                    const QString& message, int width) const;

    const RecoveryItemModel& m_model;  // borrowed; outlives the delegate (both belong to the view)
    struct MessageHeight {
        int height = 0;
        int width = -1;  // the row width it was measured for
    };
    mutable std::map<kestrune::Uuid, MessageHeight> m_messageHeights;
    mutable KindHeights m_kindHeights;
    mutable std::optional<QFont> m_measuredFont;  // the font of every kept height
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
