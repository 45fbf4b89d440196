#pragma once

#include <QString>

#include <vector>

class QCategoryAxis;

namespace stellwick {

// One labelled mark of a byte axis.
struct ByteAxisMark {
    double value = 0;
    QString label;
    friend bool operator==(const ByteAxisMark&, const ByteAxisMark&) = default;
};

// Marks at round steps (1, 2, 2.5 or 5 times a power of ten) that cover
// low...high in about `divisions` steps, from 0 when nothing is negative, each
// labelled as a byte count. The last mark lies at least a quarter step above
// `high`, so nothing drawn at the largest value touches the top. An empty or
// reversed range still gets a span. Pure.
[[nodiscard]] std::vector<ByteAxisMark> byteAxisMarks(double low, double high, int divisions = 4);

// The value axis of every size chart of the Storage History section. Qt
// Charts formats value labels with printf patterns only, so the marks are the
// boundaries of a category axis that sits each label on its value.
[[nodiscard]] QCategoryAxis* makeByteAxis(double low, double high, int divisions = 4);

// Replaces the marks of a byte axis made by makeByteAxis.
void setByteAxisMarks(QCategoryAxis& axis, double low, double high, int divisions);

}  // namespace stellwick
