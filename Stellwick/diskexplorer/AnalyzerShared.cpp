/*
 * Supplies the colour rules, texts and size arithmetic that the charts need. chartColor picks an
 * entry's fill from the model's highlight, the tree and the ChartColors it is given, and
 * labelColor then chooses readable text for a fill. The functions keep no state besides one
 * constant colour, so they can be called in any order, but an index passed in must belong to the
 * tree passed with it.
 */
#include "Stellwick/diskexplorer/AnalyzerShared.hpp"

#include <QLocale>

#include <algorithm>
#include <cmath>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {

QColor chartColor(const kestrune::ScanTree& tree, std::int32_t index, int depth, const AnalyzerModel& model,
                  const ChartColors& colors) {
    // An empty optional leaves the ordinary colours in place. Only a present count of zero greys
    // the entry, and this is tested first so that it overrides folder and category colours alike.
    if (const std::optional<std::int64_t> bytes = model.highlightBytes(index); bytes && *bytes == 0) {
        return QColor::fromRgbF(0.6f, 0.6f, 0.6f);
    }
    const kestrune::ScanEntry& entry = tree.entry(index);
    if (entry.isBrowsableFolder()) return colors.name(entry.name(), depth);
    return colors.category(entry.category());
}

QString emptyFolderMessage(const kestrune::ScanTree& tree, const AnalyzerModel& model) {
    const std::int32_t focus = model.focusIndex();
    if (focus >= 0 && focus < tree.entryCount()) {
        const kestrune::ScanEntry& entry = tree.entry(focus);
        // Tested before the sizes, so an unlisted folder gets this text even when allocated size
        // is in use.
        if (entry.isUnlistedFolder()) return QObject::tr("This folder hasn’t been loaded from the cloud yet.");
        if (model.useAllocatedSize() && entry.logicalSize > 0) {
            return QObject::tr("Nothing here is stored on this device. Turn off Size on Disk to see file sizes.");
        }
    }
    return QObject::tr("This folder is empty.");
}

QColor labelColor(const QColor& fill) {
    // Undoes the sRGB transfer curve, because luminance weights apply to linear light. A grey of
    // 0.5 becomes about 0.21 and gets white text; the highlight grey of 0.6 becomes about 0.32 and
    // gets black.
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = fill.toRgb();
    const double luminance =
        0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
    if (luminance > 0.3) return QColor::fromRgbF(0, 0, 0, 0.85f);
    return QColor(Qt::white);
}

QColor remainderColor() {
    static const QColor color = QColor::fromRgbF(0.55f, 0.55f, 0.55f, 0.45f);
    return color;
}

double shareOf(std::int64_t part, std::int64_t whole) {
    // Returns before the division; the casts then keep the fraction, so 25 of 200 gives 0.125.
    if (whole <= 0) return 0;
    return std::clamp(static_cast<double>(part) / static_cast<double>(whole), 0.0, 1.0);
}

QString percentText(double fraction, int decimals) {
    return QLocale().toString(std::clamp(fraction, 0.0, 1.0) * 100, 'f', decimals) + QLocale().percent();
}

QFont sizedFont(const QFont& base, double pixels, QFont::Weight weight) {
    QFont font = base;
    // Qt takes whole pixels above zero, so 12.5 becomes 13 and `pixels` must be at least 0.5.
    font.setPixelSize(static_cast<int>(std::lround(pixels)));
    font.setWeight(weight);
    return font;
}

QString byteText(std::int64_t bytes) { return QString::fromStdString(kestrune::ByteFormat::string(bytes)); }

QString entryName(const kestrune::ScanTree& tree, std::int32_t index) {
    if (index == 0) return singleLineName(QString::fromStdString(kestrune::PathUtilities::lastPathComponent(tree.rootPath())));
    return singleLineName(QString::fromUtf8(tree.entry(index).name()));
}

}  // namespace stellwick
