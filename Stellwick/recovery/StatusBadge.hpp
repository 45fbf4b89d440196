#pragma once

#include <QColor>
#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Stellwick/recovery/RecoveryModel.hpp"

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

// The colours the Recovery screens share.
[[nodiscard]] QColor recoveryGreen();
[[nodiscard]] QColor recoveryOrange();
[[nodiscard]] QColor recoveryRed();
[[nodiscard]] QColor secondaryTextColor();
// Gives a label the secondary text colour.
void useSecondaryColor(QWidget& label);
// "Move: report.pdf": what was done to which item.
[[nodiscard]] QString recoveryRowHeading(const RecoveryItem& item);
// The caption font: the base font a little smaller.
[[nodiscard]] QFont captionFont(const QFont& base);

// Paints and measures a badge: caption text with 6 px either side and 2 px
// above and below, on a capsule of the colour at 15 % opacity.
[[nodiscard]] QSize statusBadgeSize(const StatusBadgeStyle& style, const QFont& caption);
// `onSelection`: the row is selected; the capsule is then drawn light.
void paintStatusBadge(QPainter& painter, const QRect& rect, const StatusBadgeStyle& style, const QFont& caption,
                      bool onSelection = false);

// "16 Dec 2026, 09:30": the date abbreviated, the time shortened.
[[nodiscard]] QString abbreviatedDateTime(kestrune::FileOperationRecord::Clock::time_point date);
// "09:30"
[[nodiscard]] QString shortTime(kestrune::FileOperationRecord::Clock::time_point date);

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
