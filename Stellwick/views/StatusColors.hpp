#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "Kestrune/fileops/FileOperationRecord.hpp"

namespace stellwick {

// The status colours the Recovery and History screens share.
[[nodiscard]] QColor recoveryGreen();
[[nodiscard]] QColor recoveryOrange();
[[nodiscard]] QColor recoveryRed();
[[nodiscard]] QColor secondaryTextColor();
// Gives a label the secondary text colour.
void useSecondaryColor(QWidget& label);
// The caption font: the base font a little smaller.
[[nodiscard]] QFont captionFont(const QFont& base);
// "16 Dec 2026, 09:30": the date abbreviated, the time shortened.
[[nodiscard]] QString abbreviatedDateTime(kestrune::FileOperationRecord::Clock::time_point date);
// "09:30"
[[nodiscard]] QString shortTime(kestrune::FileOperationRecord::Clock::time_point date);

}  // namespace stellwick
