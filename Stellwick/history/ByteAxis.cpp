#include "Stellwick/history/ByteAxis.hpp"

#include <QCategoryAxis>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Kestrune/foundation/ByteFormat.hpp"

namespace stellwick {
namespace {

double roundStep(double rough) {
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
        if (factor * power >= rough) return factor * power;
    }
    return 10 * power;
}

QString byteLabel(double value) {
    // A mark that is not a whole number of bytes is labelled as nothing.
    const bool whole = std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 9.2e18;
    return QString::fromStdString(kestrune::ByteFormat::string(whole ? static_cast<std::int64_t>(value) : 0));
}

}  // namespace

std::vector<ByteAxisMark> byteAxisMarks(double low, double high, int divisions) {
    if (!std::isfinite(low) || !std::isfinite(high)) low = high = 0;
    if (low > high) std::swap(low, high);
    if (low >= 0) low = 0;
    if (high - low < 1) high = low + 1000;
    const double step = roundStep((high - low) / std::max(divisions, 1));
    // The top mark lies a quarter step or more above the largest value: a
    // point drawn on the plot's edge, and the line through it, would be cut
    // in half.
    const double top = high + step / 4;
    std::vector<ByteAxisMark> marks;
    const double first = std::floor(low / step) * step;
    for (int mark = 0;; ++mark) {
        const double value = first + mark * step;
        marks.push_back({value, byteLabel(value)});
        if (value >= top) break;
    }
    return marks;
}

QCategoryAxis* makeByteAxis(double low, double high, int divisions) {
    auto* axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    setByteAxisMarks(*axis, low, high, divisions);
    axis->setGridLineVisible(true);
    return axis;
}

void setByteAxisMarks(QCategoryAxis& axis, double low, double high, int divisions) {
    for (const QString& label : axis.categoriesLabels()) axis.remove(label);
    const std::vector<ByteAxisMark> marks = byteAxisMarks(low, high, divisions);
    axis.setStartValue(marks.front().value);
    axis.setRange(marks.front().value, marks.back().value);
    // The axis keys its categories by label, so two marks that read alike
    // (rounded to the same text) get told apart by invisible spaces.
    QSet<QString> used;
    for (const ByteAxisMark& mark : marks) {
        QString label = mark.label;
        while (used.contains(label)) label += QChar(0x200B);
        used.insert(label);
        axis.append(label, mark.value);
    }
}

}  // namespace stellwick
