#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QSize>
#include <QString>
#include <QWidget>

#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Stellwick/recovery/RecoveryModel.hpp"
#include "Stellwick/views/StatusColors.hpp"

class QPainter;
class QRect;

namespace stellwick {

// The capsule that names an entry's restore state: its text and colour.
struct StatusBadgeStyle {
    QString text;
    QColor color;
    friend bool operator==(const StatusBadgeStyle&, const StatusBadgeStyle&) = default;
};

// "Failed" in red for a failed record; otherwise the entry's status title in
// green (available), orange (original name taken) or the secondary grey.
[[nodiscard]] StatusBadgeStyle statusBadgeStyle(const RecoveryItem& item, bool failed);
// The reason behind a state the user cannot act on; empty for available,
// original name taken and already restored.
[[nodiscard]] QString recoveryRowToolTip(const RecoveryItem& item);

// "Move: report.pdf": what was done to which item.
[[nodiscard]] QString recoveryRowHeading(const RecoveryItem& item);
// The heading in `width`: the name cut in the middle when it must be, so
// that its start and its extension both show.
[[nodiscard]] QString recoveryRowHeading(const RecoveryItem& item, const QFontMetrics& metrics, int width);

// Paints and measures a badge: caption text with 6 px either side and 2 px
// above and below, on a capsule of the colour at 15 % opacity.
[[nodiscard]] QSize statusBadgeSize(const StatusBadgeStyle& style, const QFont& caption);
// `onSelection`: the row is selected; the capsule is then drawn light.
void paintStatusBadge(QPainter& painter, const QRect& rect, const StatusBadgeStyle& style, const QFont& caption,
                      bool onSelection = false);


// A badge as a widget, for rows built of widgets.
class StatusBadge final : public QWidget {
    Q_OBJECT
public:
    explicit StatusBadge(StatusBadgeStyle style, QWidget* parent = nullptr);
    [[nodiscard]] const StatusBadgeStyle& style() const { return m_style; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusBadgeStyle m_style;
};

}  // namespace stellwick
