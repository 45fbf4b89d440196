/*
 * Turns recorded sizes, counts and folder changes into the strings, row lists and row counts that
 * the history cards show. No state is kept between calls: numbers formatted here read the default
 * QLocale at that moment, so a changed locale shows once a text is asked for again. Byte amounts
 * go through ByteFormat and paths are cut to their last component, while signs and percentages are
 * put together here. Significance is decided by the folder change itself from HistoryModel's two
 * thresholds, so the table's filter and a direct isSignificant call agree.
 */
#include "Stellwick/history/HistoryTexts.hpp"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <cmath>
#include <cstdlib>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/history/HistoryModel.hpp"

namespace stellwick::HistoryTexts {
namespace {

// Free functions have no class to supply a translation context, so it is named here; without a
// matching translation the English text comes back.
QString tr(const char* text) { return QCoreApplication::translate("StorageHistory", text); }

QString bytes(std::int64_t count) { return QString::fromStdString(kestrune::ByteFormat::string(count)); }
QString signedBytes(std::int64_t delta) { return QString::fromStdString(kestrune::ByteFormat::signedString(delta)); }

QString name(const std::string& path) { return QString::fromStdString(kestrune::PathUtilities::lastPathComponent(path)); }

// The magnitude of a percentage with at most one fractional digit: "14.7", "3", "0".
QString percentDigits(double magnitude) {
    // 14.66 becomes 146.6, then 147, then 14.7. 2.96 becomes exactly 3, which is printed as an
    // integer so that no ".0" follows.
    const double rounded = std::round(magnitude * 10) / 10;
    const QLocale locale;
    if (rounded == std::floor(rounded)) return locale.toString(static_cast<qlonglong>(rounded));
    return locale.toString(rounded, 'f', 1);
}

}  // namespace

std::optional<std::int64_t> forecastDays(std::optional<double> daysUntilFull) {
    // The negated less-than also turns away NaN, for which a plain ">= 3650" would be false.
    // 3649.9 gives 3649; 3650 gives none.
    if (!daysUntilFull || !(*daysUntilFull < 3650)) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*daysUntilFull));
}

std::optional<QString> percentChange(std::int64_t delta, std::int64_t base) {
    if (base <= 0 || delta == 0) return std::nullopt;
    const double percent = static_cast<double>(delta) / static_cast<double>(base) * 100;
    const QLocale locale;
    // The sign comes from the delta and the digits from the magnitude, so a change too small to
    // show keeps its direction: −1 on 10,000 is 0.01 percent and reads "−0%".
    const QString sign = delta > 0 ? QStringLiteral("+") : locale.negativeSign();
    return sign + percentDigits(std::fabs(percent)) + locale.percent();
}

QString signedCount(std::int64_t delta) {
    const QLocale locale;
    // Zero leaves early because the choice of sign below knows only plus and minus and would give
    // it a minus.
    if (delta == 0) return locale.toString(0);
    // The magnitude as unsigned, so the most negative count still prints.
    const auto magnitude = delta < 0 ? 0 - static_cast<qulonglong>(delta) : static_cast<qulonglong>(delta);
    return (delta > 0 ? QStringLiteral("+") : locale.negativeSign()) + locale.toString(magnitude);
}

bool isSignificant(const kestrune::FolderChange& change) {
    return change.isSignificant(HistoryModel::significantBytes, HistoryModel::significantFraction);
}

std::vector<kestrune::FolderChange> folderRows(const kestrune::ScanComparison& comparison, bool onlySignificant) {
    if (!onlySignificant) return comparison.folderChanges;
    std::vector<kestrune::FolderChange> rows;
    for (const auto& change : comparison.folderChanges) {
        if (isSignificant(change)) rows.push_back(change);
    }
    return rows;
}

QString folderPercent(const kestrune::FolderChange& change) {
    // The old size is the divisor, so anything below 1 is turned away before the division. A delta
    // of 147 on 1,000 is 14.7 and shows as "15%"; a rise gets no plus sign here.
    if (!change.oldSize || *change.oldSize < 1 || !change.newSize) return QStringLiteral("—");
    const double percent = static_cast<double>(change.delta()) / static_cast<double>(*change.oldSize) * 100;
    return QLocale().toString(static_cast<qlonglong>(std::llround(percent))) + QLocale().percent();
}

QString sizeOrDash(const std::optional<std::int64_t>& size) { return size ? bytes(*size) : QStringLiteral("—"); }

QString folderNote(const kestrune::FolderChange& change, bool partial) {
    // The old size is tested first, so "new" does not depend on whether the comparison is partial.
    if (!change.oldSize) return tr("new");
    if (!change.newSize) return partial ? tr("not found") : tr("removed");
    return {};
}

QString hotspotSentence(const kestrune::ChangeHotspot& spot, bool growing) {
    const kestrune::FolderChange& change = spot.change;
    const QString folder = name(change.path);
    const QString amount = bytes(change.magnitude());
    // Both values go into one arg call, which fills the places in a single pass; with chained
    // calls a folder named "%2" would have its own name replaced. A missing size decides the
    // wording before `growing` is looked at.
    if (!change.oldSize) return tr("%1 is new: %2.").arg(folder, amount);
    if (!change.newSize) return tr("%1 is gone: %2.").arg(folder, amount);
    if (growing && !spot.newLargeFiles.empty()) {
        return tr("%1 grew by %2; new large files account for %3.")
            .arg(folder, amount, bytes(spot.newLargeFilesBytes()));
    }
    if (growing) return tr("%1 grew by %2.").arg(folder, amount);
    return tr("%1 shrank by %2.").arg(folder, amount);
}

QString contributorsLine(const std::vector<kestrune::FolderChange>& contributors) {
    if (contributors.empty()) return {};
    QStringList items;
    for (const auto& contributor : contributors) {
        items << QStringLiteral("%1 (%2)").arg(name(contributor.path), signedBytes(contributor.delta()));
    }
    // The locale supplies the separators and the joining word between the items.
    return tr("Mostly in: %1").arg(QLocale().createSeparatedList(items));
}

QString largeFileSize(const kestrune::LargeFileChange& file, LargeFileKind kind) {
    switch (kind) {
        case LargeFileKind::added: return bytes(file.newSize.value_or(0));
        case LargeFileKind::gone: return bytes(file.oldSize.value_or(0));
        case LargeFileKind::resized: break;
    }
    // Only a resized file gets here, as both sizes and the signed difference, such as "10 MB → 12
    // MB (+2 MB)". A size that is absent counts as 0.
    return bytes(file.oldSize.value_or(0)) + QStringLiteral(" → ") + bytes(file.newSize.value_or(0)) +
           QStringLiteral(" (") + signedBytes(file.delta()) + QStringLiteral(")");
}

// 5 files show 5 rows; 6 show 5 until expanded, then 6.
int shownLargeFileCount(int count, bool showAll) { return showAll || count <= 5 ? count : 5; }

QString durationText(double seconds, bool incremental) {
    const QString value = QLocale().toString(seconds, 'f', 1);
    return incremental ? tr("%1 s (incremental)").arg(value) : tr("%1 s").arg(value);
}

// 8 rows give 222; 9 would give 246 and are held at 240, as is any larger table.
int scanTableHeight(int rows) { return std::min(24 * rows + 30, 240); }

}  // namespace stellwick::HistoryTexts
