/*
 * Draws the pane where rules are previewed and run, and builds its texts, table models and column
 * widths. OrganizerModel holds the plan, the run and its result; PlanView listens to its signals,
 * and the refresh methods copy that state into the widgets. A plan is counted once into m_counts,
 * which the summary, the filter buttons and the Run button then share, so refreshPlan() has to
 * come before refresh(). The table models keep bare pointers into the organizer's plan and need
 * setPlan() again whenever it changes. Button clicks go back to the organizer or the app, or call
 * the function given for confirming a run.
 */
#include "Stellwick/organizer/PlanView.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QPointer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/organizer/OrganizerModel.hpp"
#include "Stellwick/organizer/OrganizerStyle.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {

namespace PathUtilities = kestrune::PathUtilities;
using kestrune::OrganizationPlan;
using kestrune::PlanConflict;
using kestrune::PlannedOperation;

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

QString tildePath(const std::string& path, const std::string& home) {
    return text(PathUtilities::abbreviatingHome(path, home));
}

// Where a file goes: its new folder, or where it gets another name the
// whole destination, cut at its start so the name stays readable.
QString toText(const PlannedOperation& operation, const std::string& home) {
    // Compares the last path components only. A file going from "~/Downloads/a.pdf" to
    // "~/Papers/a.pdf" shows "~/Papers", as the File column already gives its name; one going to
    // "~/Papers/b.pdf" shows that whole path, or the new name would be seen nowhere in the row.
    const bool sameName =
        PathUtilities::lastPathComponent(operation.destination) == PathUtilities::lastPathComponent(operation.source);
    return tildePath(sameName ? PathUtilities::parentPath(operation.destination) : operation.destination, home);
}

// Looks at the kinds of the conflicts and not at isBlocked(): an operation can count as matched by
// several rules whether or not it is blocked.
bool matchesSeveral(const PlannedOperation& operation) {
    return std::any_of(operation.conflicts.begin(), operation.conflicts.end(),
                       [](const PlanConflict& c) { return c.kind == PlanConflict::Case::alsoMatched; });
}

// An operation without conflicts gives an empty string, which data() takes to mean that there are
// no notes. The table cell joins them with "; " and the tooltips with line breaks.
QString conflictNotes(const PlannedOperation& operation, const QString& separator) {
    QStringList notes;
    for (const PlanConflict& conflict : operation.conflicts) notes << text(conflict.message());
    return notes.join(separator);
}

// "1 min 5.3 sec", "0.4 sec": minutes and seconds, zero units left out.
QString durationText(double seconds) {
    // NaN, infinite and negative durations become 0 before the cast below, since converting a
    // double that does not fit a long long is undefined.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    auto minutes = static_cast<long long>(seconds / 60);
    double rest = std::nearbyint((seconds - static_cast<double>(minutes) * 60) * 10) / 10;
    // Rounding to tenths can bring the rest up to a full minute. For 119.97 seconds, minutes is 1
    // and the rest 59.97, which rounds to 60.0; the carry makes that "2 min" instead of "1 min
    // 60.0 sec".
    if (rest >= 60) {
        ++minutes;
        rest -= 60;
    }
    QStringList parts;
    if (minutes > 0) parts << PlanView::tr("%1 min").arg(minutes);
    // The seconds stay when there are no minutes, so that the text is not empty: a duration of 0
    // reads "0.0 sec", in the locale's own number format.
    if (rest > 0 || minutes == 0) parts << PlanView::tr("%1 sec").arg(QLocale().toString(rest, 'f', 1));
    return parts.join(QLatin1Char(' '));
}

// Paths are cut at their start so their ends stay readable.
class ElidingDelegate final : public QStyledItemDelegate {
public:
    ElidingDelegate(Qt::TextElideMode mode, QObject* parent) : QStyledItemDelegate(parent), m_mode(mode) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // Set after the base call so that it has the last word over the ElideRight that
        // makeTable() gives the table as a whole.
        option->textElideMode = m_mode;
    }

private:
    Qt::TextElideMode m_mode;
};

// File names cut where they are alike the other rows' (elidedAround), so
// that names alike but for a number in their middle stay told apart.
class NameDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
        const QVariant part = index.data(distinctPartRole);
        // Without a usable part, as for an empty name, the cell keeps its whole text and the style
        // cuts it in the middle as set above. A cell without width has no room to cut the name to.
        if (!part.canConvert<DistinctPart>() || option->rect.width() <= 0) return;
        // Within the style's own margin on each side of a cell's text.
        const QStyle* style = option->widget != nullptr ? option->widget->style() : QApplication::style();
        // Has to agree with the space the style leaves around the text. With a margin of 3 pixels
        // and a cell 100 wide, the name is cut to 94; cut to the full 100, it would be cut a
        // second time by the style as it is drawn.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
        option->text = elidedAround(option->fontMetrics, option->text, part.value<DistinctPart>(),
                                    option->rect.width() - 2 * margin);
    }
};

// How many rows on each side of a name it is told apart from: more than the
// table shows at once, and few enough to compare as its cell is drawn, so a
// plan of any size is still shown at once.
constexpr int nearbyRows = 24;

// The distinct part of the name of `row` among the names of the rows around
// it (`nameAt` gives a row's name): from its first byte unlike the start of
// the one most alike at its start, to its last unlike the end of the one most
// alike at its end. Where those cross ("…00" beside "…01" and "…10"), the
// part holds both.
template <typename NameAt>
QVariant distinctPart(int row, int rows, NameAt nameAt) {
    const std::string name = nameAt(row);
    // Returns an invalid QVariant, which NameDelegate takes as no part. It also keeps name.size()
    // - 1 below from wrapping around at zero.
    if (name.empty()) return {};
    std::size_t sharedStart = 0;
    std::size_t sharedEnd = 0;
    // The window is clamped to the table: row 0 is compared with rows 1 to 24, row 30 with rows 6
    // to 54. The cost for a cell depends on nearbyRows and not on the size of the plan.
    for (int other = std::max(0, row - nearbyRows); other < std::min(rows, row + nearbyRows + 1); ++other) {
        if (other == row) continue;
        const std::string near = nameAt(other);
        // The four-iterator form of std::mismatch stops at the end of the shorter name, so one
        // name may be the start of another. The maximum over the neighbours is kept, because the
        // part has to differ from the closest of them.
        sharedStart = std::max(sharedStart, static_cast<std::size_t>(
            std::mismatch(name.begin(), name.end(), near.begin(), near.end()).first - name.begin()));
        sharedEnd = std::max(sharedEnd, static_cast<std::size_t>(
            std::mismatch(name.rbegin(), name.rend(), near.rbegin(), near.rend()).first - name.rbegin()));
    }
    // For "IMG_07.jpg" beside "IMG_08.jpg", 5 bytes are shared at the start and 4 at the end: both
    // positions come to 5, and the part is the single byte "7". A name identical to its neighbour
    // shares all 10 bytes both ways; the clamps then give positions 9 and 0, and the part is the
    // whole name.
    const std::size_t firstUnlike = std::min(sharedStart, name.size() - 1);
    const std::size_t lastUnlike = name.size() - 1 - std::min(sharedEnd, name.size() - 1);
    std::size_t start = std::min(firstUnlike, lastUnlike);
    std::size_t end = std::max(firstUnlike, lastUnlike) + 1;
    // Whole characters: a shared byte may be only the first of one.
    const auto inside = [&](std::size_t at) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. "é" (C3 A9) and "è" (C3 A8) share
        // C3, so the first unlike byte is in the middle of a character and start steps back by
        // one. The bound makes the loop for end stop at the end of the name.
        return at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80;
    };
    while (start > 0 && inside(start)) --start;
    while (inside(end)) ++end;
    // The comparison counted UTF-8 bytes, while elidedAround() indexes a QString in UTF-16 units,
    // so both offsets are converted. With "é" before the part, a start of 2 bytes becomes a from
    // of 1.
    const auto from = QString::fromUtf8(name.data(), static_cast<qsizetype>(start)).size();
    return QVariant::fromValue(DistinctPart{
        from, from + QString::fromUtf8(name.data() + start, static_cast<qsizetype>(end - start)).size()});
}

// What `part` shows of `name` in `width`, keeping the start and the end as
// far as they fit; nothing where the part itself does not fit.
std::optional<QString> cutAround(const QFontMetrics& metrics, const QString& name, qsizetype start, qsizetype end,
                                 int width) {
    // Expects start and end to lie within the name, in that order, as elidedAround() has clamped
    // them. The part between them is kept whole or the attempt is given up; only what stands
    // before and after it is shortened.
    const QString head = name.left(start);
    const QString key = name.mid(start, end - start);
    const QString tail = name.mid(end);
    const int room = width - metrics.horizontalAdvance(key);
    if (key.isEmpty() || room <= 0) return std::nullopt;
    // A cut start or end keeps a letter of its own beside the "…".
    const auto cut = [&](const QString& part, Qt::TextElideMode mode, int space) -> std::optional<QString> {
        // An empty side is a success with nothing to show, unlike nullopt, which makes the whole
        // attempt fail.
        if (part.isEmpty()) return QString();
        QString shown = metrics.elidedText(part, mode, space);
        // Refuses a side of which only the "…" or nothing is left. This also covers the case where
        // the space passed in is negative because the other pieces already take more than the
        // width.
        if (shown != part && shown.size() < 2) return std::nullopt;
        return shown;
    };
    // The end whole, the start cut after its first letters; else both cut,
    // the end in its middle so its extension stays.
    if (!head.isEmpty()) {
        // The tail is charged at its full width and the head gets what is left. If the head cannot
        // keep a letter in that, control falls through to the split below.
        if (const auto left = cut(head, Qt::ElideRight, room - metrics.horizontalAdvance(tail))) {
            QString shown = *left + key + tail;
            // The joined text is measured again, because the widths of separate pieces need not
            // add up to the width of the whole.
            if (metrics.horizontalAdvance(shown) <= width) return shown;
        }
    }
    // Half the room goes to the head when there is a tail, all of it when there is none. The tail
    // then gets what the head did not use: with a room of 60, a head that takes 22 of its 30
    // leaves 38 for the tail.
    const int headRoom = head.isEmpty() ? 0 : (tail.isEmpty() ? room : room / 2);
    const auto left = cut(head, Qt::ElideRight, headRoom);
    if (!left) return std::nullopt;
    const auto right = cut(tail, Qt::ElideMiddle, room - metrics.horizontalAdvance(*left));
    if (!right) return std::nullopt;
    QString shown = *left + key + *right;
    if (metrics.horizontalAdvance(shown) > width) return std::nullopt;
    return shown;
}

// A symbol in one colour, as the plan's marks.
QPixmap tinted(QPixmap pixmap, const QColor& color) {
    // A painter cannot be opened on a null pixmap, so that one goes back as it came. The pixmap is
    // taken by value, so painting on it leaves the caller's own unchanged.
    if (pixmap.isNull()) return pixmap;
    QPainter painter(&pixmap);
    // SourceIn keeps the transparency of what is already there and replaces its colour, so filling
    // the whole rectangle colours the symbol and not its background.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

// Both tables come from here so that they look and behave alike. The table has no parent until
// makePlanBlock() puts it into the stack, and setModel() does not take ownership: the models
// belong to the PlanView.
QTableView* makeTable(QAbstractItemModel* model, const QString& objectName) {
    auto* table = new QTableView;
    table->setObjectName(objectName);
    table->setModel(model);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setSortingEnabled(false);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->verticalHeader()->hide();
    // One fixed height for the rows, taken from the font, spares the view measuring each row of a
    // long plan. It also gives the minimum height below its row size.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setHighlightSections(false);
    // Its header and a few rows, always: a plan is read there.
    table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() +
                            5 * table->verticalHeader()->defaultSectionSize() + 2 * table->frameWidth());
    return table;
}

}  // namespace

// --- Counts and texts ------------------------------------------------------------------------

PlanCounts PlanCounts::of(const OrganizationPlan& plan) {
    // For the operations, conflicts + ready is their number, and moved + copied + renamed is
    // ready. Overlaps are counted apart from both. Ten operations with two blocked, three copies
    // and one rename among the rest give ready 8 and moved 4.
    PlanCounts counts;
    counts.examined = plan.filesExamined;
    counts.operations = static_cast<std::int64_t>(plan.operations.size());
    counts.skipped = static_cast<std::int64_t>(plan.skipped.size());
    counts.inPlace = std::count_if(plan.skipped.begin(), plan.skipped.end(), [](const kestrune::SkippedFile& file) {
        return file.reason == kestrune::SkippedFile::Reason::alreadyInPlace;
    });
    for (const PlannedOperation& operation : plan.operations) {
        // Counted before the test for blocked leaves the loop body, so a blocked operation that
        // several rules matched is in both overlaps and conflicts.
        if (matchesSeveral(operation)) ++counts.overlaps;
        if (operation.isBlocked()) {
            ++counts.conflicts;
            continue;
        }
        ++counts.ready;
        // The copy is tested first, so an operation marked both as a copy and as a rename counts
        // as a copy. The Action column in PlanTableModel::data() decides in the same order, so the
        // counts and the rows agree.
        if (operation.isCopy) {
            ++counts.copied;
        } else if (operation.isRenameOnly) {
            ++counts.renamed;
        } else {
            ++counts.moved;
        }
    }
    return counts;
}

// Takes the counts and the outdated flag rather than the plan, so it can describe an absent plan
// too, with zeros. The part about more than one rule appears only when there is such a file; the
// other counts stay at zero, so that the line keeps its shape.
QString planSummary(const PlanCounts& counts, bool outdated) {
    QStringList parts{PlanView::tr("%Ln files examined", nullptr, static_cast<int>(counts.examined)),
                      PlanView::tr("%1 matched").arg(counts.matched())};
    // Automation moved files of an outdated plan since: what was ready then
    // says nothing of what Run would do now, as its rows say too.
    if (outdated) {
        parts.prepend(PlanView::tr("Out of date: preview again"));
    } else {
        parts << PlanView::tr("%1 ready").arg(counts.ready);
    }
    parts << PlanView::tr("%1 with conflicts").arg(counts.conflicts) << PlanView::tr("%1 skipped").arg(counts.skipped);
    if (counts.overlaps > 0) parts << PlanView::tr("%1 matched more than one rule").arg(counts.overlaps);
    return parts.join(QStringLiteral(" · "));
}

QString runConfirmationMessage(const OrganizationPlan* plan, const QString& label) {
    // Without a plan there is nothing to ask about, and the message is empty.
    if (plan == nullptr) return {};
    const PlanCounts counts = PlanCounts::of(*plan);
    QStringList lines{PlanView::tr("Rules: %1").arg(label)};
    // Nothing has happened yet: the question says what will.
    QStringList items;
    // These three counts leave blocked operations out, so the question promises nothing for them;
    // they appear in the "Left alone" line with the skipped files. Zero counts are dropped, and
    // the locale joins the others.
    if (counts.moved > 0) items << PlanView::tr("%1 will be moved").arg(counts.moved);
    if (counts.copied > 0) items << PlanView::tr("%1 will be copied").arg(counts.copied);
    if (counts.renamed > 0) items << PlanView::tr("%1 will be renamed").arg(counts.renamed);
    if (!items.isEmpty()) lines << QLocale().createSeparatedList(items);
    if (counts.conflicts + counts.skipped > 0) {
        lines << PlanView::tr("Left alone: %1 with conflicts, %2 skipped.").arg(counts.conflicts).arg(counts.skipped);
    }
    lines << PlanView::tr("Exactly what the preview shows. Each file is checked again just before it moves; nothing "
                          "is overwritten, and every change can be undone.");
    return lines.join(QLatin1Char('\n'));
}

// Counts the records of what was done and not the plan, so a run that was stopped or partly failed
// is told as it went. Each kind other than copy and rename counts as moved. No records give an
// empty text, and refreshResult() then hides its label.
QString runDoneText(const std::vector<kestrune::FileOperationRecord>& completed) {
    qlonglong moved = 0;
    qlonglong copied = 0;
    qlonglong renamed = 0;
    for (const auto& record : completed) {
        switch (record.kind) {
            case kestrune::FileOperationKind::copy: ++copied; break;
            case kestrune::FileOperationKind::rename: ++renamed; break;
            default: ++moved; break;
        }
    }
    QStringList items;
    if (moved > 0) items << PlanView::tr("%1 moved").arg(moved);
    if (copied > 0) items << PlanView::tr("%1 copied").arg(copied);
    if (renamed > 0) items << PlanView::tr("%1 renamed").arg(renamed);
    return QLocale().createSeparatedList(items);
}

// The order of the tests carries the meaning. Operations that exist but do not show mean that the
// filter hides them; only after that do the skipped files matter. With no operations and 5 skipped
// files, 5 in place give "All 5 … already in place", and 3 in place give "None of the 5 …". The
// test for zero skipped comes first, or 0 == 0 would read as all in place.
QString emptyPlanText(const PlanCounts& counts, PlanFilter filter) {
    if (filter == PlanFilter::skipped) return PlanView::tr("No skipped files.");
    if (counts.operations > 0) return PlanView::tr("Nothing to show here.");
    if (counts.skipped == 0) return PlanView::tr("No files match these rules.");
    // Files matched, and none needs a change: say why rather than "no match".
    if (counts.inPlace == counts.skipped) {
        return PlanView::tr("All %Ln matching files are already in place. Nothing to do.", nullptr,
                            static_cast<int>(counts.skipped));
    }
    return PlanView::tr("None of the %Ln matching files needs organizing now. Skipped shows why.", nullptr,
                        static_cast<int>(counts.skipped));
}

QString elidedAround(const QFontMetrics& metrics, const QString& name, DistinctPart part, int width) {
    // A name that fits is returned before the part is looked at, so the cutting below costs
    // nothing in a column that is wide enough.
    if (metrics.horizontalAdvance(name) <= width) return name;
    // The part is held to the bounds of this text, and end to no less than start, so the indexing
    // below stays inside the name. An empty part skips to the plain cut in the middle.
    const qsizetype start = std::clamp<qsizetype>(part.start, 0, name.size());
    const qsizetype end = std::clamp<qsizetype>(part.end, start, name.size());
    if (start < end) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
        // Never a cut within a character drawn as one.
        const auto whole = [&](qsizetype from, qsizetype to) {
            // Moves the start back and the end forward to grapheme boundaries, so a letter keeps
            // its combining marks and an emoji its modifiers. Both finder calls return -1 when
            // there is no boundary in that direction, which the std::max calls turn into 0 and the
            // old end.
            graphemes.setPosition(from);
            if (!graphemes.isAtBoundary()) from = std::max<qsizetype>(graphemes.toPreviousBoundary(), 0);
            graphemes.setPosition(to);
            if (!graphemes.isAtBoundary()) to = std::max<qsizetype>(graphemes.toNextBoundary(), to);
            return std::pair{from, to};
        };
        // The whole number or word a difference lies in reads better than its
        // last digit or letter alone: "…07 final.pdf", not "…7 final.pdf".
        const auto word = [&](std::pair<qsizetype, qsizetype> span) {
            // Grows each side while the characters on both sides of the edge are letters or
            // digits. In "Invoice 07 final.pdf" the part "7" at 9 to 10 grows back to 8 and stops
            // at the spaces, giving "07". As the part is not empty, name[from] and name[to - 1]
            // exist.
            auto [from, to] = span;
            while (from > 0 && name[from - 1].isLetterOrNumber() && name[from].isLetterOrNumber()) --from;
            while (to < name.size() && name[to - 1].isLetterOrNumber() && name[to].isLetterOrNumber()) ++to;
            return std::pair{from, to};
        };
        // The attempts below run from most to least context: the whole word or words, the bare
        // part, the word at the part's end, then the word at its start. The first that cutAround()
        // can fit is used, so their order decides what a narrow column shows.
        const auto span = whole(start, end);
        // A name alike at its start to one and at its end to another, unlike
        // them far apart, shows the difference nearer its end after its own
        // start cut short, else the one nearer its start.
        for (const auto& [from, to] : {word(span), span, word(whole(end - 1, end)), word(whole(start, start + 1))}) {
            if (auto shown = cutAround(metrics, name, from, to, width)) return *shown;
        }
    }
    // Reached when the part is empty or no attempt fits, as in a very narrow column; the name is
    // then cut without regard to its neighbours.
    return metrics.elidedText(name, Qt::ElideMiddle, width);
}

// --- Table models -----------------------------------------------------------------------------

void PlanTableModel::setPlan(const OrganizationPlan* plan, PlanFilter filter, bool outdated) {
    // Everything rowCount() and data() read changes between the begin and the end of the reset, so
    // the view does not see the new plan with the old rows. The plan is borrowed: the caller has
    // to set another, or null, before it goes away.
    beginResetModel();
    m_plan = plan;
    m_outdated = outdated;
    m_rows.clear();
    if (plan != nullptr) {
        const auto count = static_cast<std::int32_t>(plan->operations.size());
        m_rows.reserve(filter == PlanFilter::all ? static_cast<std::size_t>(count) : 0);
        for (std::int32_t i = 0; i < count; ++i) {
            const PlannedOperation& operation = plan->operations[static_cast<std::size_t>(i)];
            // m_rows holds places in plan->operations. If of four operations the second and the
            // last are blocked, the conflicts filter gives {1, 3}, and row 1 reads operation 3.
            // PlanFilter::skipped matches no branch and leaves the table empty.
            if (filter == PlanFilter::all || (filter == PlanFilter::conflicts && operation.isBlocked()) ||
                (filter == PlanFilter::overlaps && matchesSeveral(operation))) {
                m_rows.push_back(i);
            }
        }
    }
    endResetModel();
}

int PlanTableModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent has none; Qt's item models expect this of a
    // flat model.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

// The same column numbers, 0 to 6, are used by headerData() and data(), by the delegates and
// widths in makePlanBlock() and by fitPlanColumns(). A column that is added or moved has to be
// changed in all of them.
int PlanTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 7; }

QVariant PlanTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case 1: return PlanView::tr("File");
        case 2: return PlanView::tr("From");
        case 3: return PlanView::tr("Action");
        case 4: return PlanView::tr("To");
        case 5: return PlanView::tr("Rule");
        case 6: return PlanView::tr("Notes");
        // Column 0 holds only the mark, so its header stays blank.
        default: return QString();
    }
}

QVariant PlanTableModel::data(const QModelIndex& index, int role) const {
    // The plan may be null and the row may lie beyond the filtered rows; either gives an empty
    // value before anything is indexed.
    if (m_plan == nullptr || !index.isValid() || index.row() >= static_cast<int>(m_rows.size())) return {};
    const PlannedOperation& operation = m_plan->operations[static_cast<std::size_t>(m_rows[index.row()])];
    // Blocked outranks outdated in both the state text and the mark: a conflict in an outdated
    // plan still reads "Conflict", while its other rows lose their check mark and ask for a new
    // preview.
    const bool blocked = operation.isBlocked();
    const int column = index.column();
    // A plan that automation overtook says nothing of what Run would do: its
    // rows claim no readiness.
    const QString state = blocked      ? PlanView::tr("Conflict")
                          : m_outdated ? PlanView::tr("Out of date: preview again")
                                       : PlanView::tr("Ready");
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case 0:
                    return blocked      ? QStringLiteral("\u26A0")
                           : m_outdated ? QString()
                                        : QStringLiteral("\u2713");
                case 1: return text(PathUtilities::lastPathComponent(operation.source));
                case 2: return tildePath(PathUtilities::parentPath(operation.source), m_home);
                case 3:
                    return operation.isCopy         ? PlanView::tr("Copy")
                           : operation.isRenameOnly ? PlanView::tr("Rename")
                                                    : PlanView::tr("Move");
                case 4: return toText(operation, m_home);
                case 5: return text(operation.ruleName);
                case 6: return conflictNotes(operation, QStringLiteral("; "));
                default: return {};
            }
        case Qt::TextAlignmentRole:
            return column == 0 ? QVariant(Qt::AlignCenter) : QVariant();
        // Neighbours are found through m_rows, so a name is compared with the rows shown beside it
        // under the current filter and not with its neighbours in the plan.
        case distinctPartRole:
            if (column != 1) return {};
            return distinctPart(index.row(), rowCount(), [this](int row) {
                return PathUtilities::lastPathComponent(
                    m_plan->operations[static_cast<std::size_t>(m_rows[static_cast<std::size_t>(row)])].source);
            });
        case Qt::AccessibleTextRole:
            // The mark is only a symbol, so assistive tools get the state in words. The other
            // columns read out what they display.
            if (column == 0) return state;
            return data(index, Qt::DisplayRole);
        case Qt::ToolTipRole: {
            // The notes, cut in their narrow column, read whole over the
            // row's cells that have no help of their own.
            const QString notes = conflictNotes(operation, QStringLiteral("\n"));
            // The path columns give their full, unabbreviated path. Action and Notes have a
            // tooltip only when there are notes, since an invalid QVariant shows none.
            switch (column) {
                case 0: return plainToolTip(notes.isEmpty() ? state : state + QLatin1Char('\n') + notes);
                case 1: return plainToolTip(text(operation.source));
                case 2: return plainToolTip(text(PathUtilities::parentPath(operation.source)));
                case 4: return plainToolTip(text(operation.destination));
                case 5:
                    return plainToolTip(notes.isEmpty() ? text(operation.ruleName)
                                                        : text(operation.ruleName) + QLatin1Char('\n') + notes);
                case 3:
                case 6: return notes.isEmpty() ? QVariant() : plainToolTip(notes);
                default: return {};
            }
        }
        // The first match decides: the mark has its own colour, then the notes of a blocked row
        // stand out, then the columns from 2 on are grey. File matches none of them and keeps the
        // normal text colour.
        case Qt::ForegroundRole:
            if (column == 0) return blocked ? organizer::orangeColor() : organizer::greenColor();
            if (column == 6 && blocked) return organizer::orangeColor();
            if (column >= 2) return QColor(Qt::gray);
            return {};
        default: return {};
    }
}

// Null empties the table. Rows are places in plan->skipped without a filter between, so the
// pointer is all that has to change within the reset.
void SkippedTableModel::setPlan(const OrganizationPlan* plan) {
    beginResetModel();
    m_plan = plan;
    endResetModel();
}

int SkippedTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || m_plan == nullptr ? 0 : static_cast<int>(m_plan->skipped.size());
}

int SkippedTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant SkippedTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case 0: return PlanView::tr("File");
        case 1: return PlanView::tr("Folder");
        case 2: return PlanView::tr("Rule");
        case 3: return PlanView::tr("Why");
        default: return {};
    }
}

QVariant SkippedTableModel::data(const QModelIndex& index, int role) const {
    if (m_plan == nullptr || !index.isValid() || index.row() >= static_cast<int>(m_plan->skipped.size())) return {};
    const kestrune::SkippedFile& file = m_plan->skipped[static_cast<std::size_t>(index.row())];
    // Unlike in the plan table no column is a mere symbol, so the displayed text serves assistive
    // tools as it is.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
            case 0: return text(PathUtilities::lastPathComponent(file.path));
            case 1: return tildePath(PathUtilities::parentPath(file.path), m_home);
            case 2: return text(file.ruleName);
            case 3: return text(kestrune::label(file.reason));
            default: return {};
        }
    }
    // Only the File column has the delegate that asks for this role, and the comparison runs over
    // plan->skipped, whose order is that of the rows.
    if (role == distinctPartRole && index.column() == 0) {
        return distinctPart(index.row(), rowCount(), [this](int row) {
            return PathUtilities::lastPathComponent(m_plan->skipped[static_cast<std::size_t>(row)].path);
        });
    }
    if (role == Qt::ToolTipRole && index.column() == 0) return plainToolTip(text(file.path));
    if (role == Qt::ForegroundRole && index.column() > 0) return QColor(Qt::gray);
    return {};
}

// --- The view ---------------------------------------------------------------------------------

PlanView::PlanView(AppModel& app, OrganizerModel& organizer, std::function<void()> confirmRun, QWidget* parent)
    : QWidget(parent), m_app(app), m_organizer(organizer), m_confirmRun(std::move(confirmRun)) {
    setObjectName(QStringLiteral("planView"));
    setMinimumHeight(160);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeScopeBlock());
    // The order in which pages are added is a contract with refresh(), which picks them by index:
    // 0 progress, 1 plan, 2 result, 3 introduction.
    m_middle = new QStackedWidget;
    m_middle->addWidget(makeProgressBlock());
    m_middle->addWidget(makePlanBlock());
    m_middle->addWidget(makeResultBlock());
    auto* intro = new QLabel(tr("Choose which rules to use, then Preview (Dry Run) to see exactly which files would "
                                "move and where. Nothing changes until you choose Run."));
    intro->setObjectName(QStringLiteral("planIntroduction"));
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignCenter);
    intro->setContentsMargins(40, 20, 40, 20);
    organizer::useSecondary(*intro);
    m_middle->addWidget(intro);
    layout->addWidget(m_middle, 1);
    m_automationDivider = organizer::divider();
    layout->addWidget(m_automationDivider);
    layout->addWidget(makeAutomationPanel());

    // refreshPlan() comes first because it renews m_counts, and refresh() reads m_counts.ready to
    // decide whether Run is enabled. The other way round, the button would follow the previous
    // plan.
    connect(&m_organizer, &OrganizerModel::planChanged, this, [this] {
        refreshPlan();
        refresh();
    });
    // These changes touch only buttons, captions and the choice of page, so refresh() alone is
    // enough and the table is not reset, which would lose its scroll position.
    for (auto signal : {&OrganizerModel::isPlanningChanged, &OrganizerModel::executionChanged,
                        &OrganizerModel::rulesChanged, &OrganizerModel::selectionChanged,
                        &OrganizerModel::pendingEditChanged}) {
        connect(&m_organizer, signal, this, &PlanView::refresh);
    }
    connect(&m_organizer, &OrganizerModel::scopeChanged, this, &PlanView::refresh);
    // The result page is filled before refresh() may switch to it.
    connect(&m_organizer, &OrganizerModel::resultChanged, this, [this] {
        refreshResult();
        refresh();
    });
    connect(&m_organizer, &OrganizerModel::automationChanged, this, &PlanView::refreshAutomation);
    connect(&m_app.settings(), &AppSettings::automationEnabledChanged, this, &PlanView::refreshAutomation);
    // The organizer may already hold a plan or a result when the view is made, and no signal would
    // tell of it. All widgets have to exist by now, and refresh() comes last because it relies on
    // the counts.
    refreshPlan();
    refreshResult();
    refreshAutomation();
    refresh();
}

QWidget* PlanView::makeScopeBlock() {
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(16, 12, 16, 8);
    layout->setSpacing(6);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(tr("Preview & Run"));
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch();
    m_planning = new QProgressBar;
    m_planning->setObjectName(QStringLiteral("planningIndicator"));
    // A range of 0 to 0 makes the bar a busy indicator without a percentage; refresh() shows it
    // while the organizer is planning.
    m_planning->setRange(0, 0);
    m_planning->setFixedWidth(60);
    m_planning->setTextVisible(false);
    header->addWidget(m_planning);
    m_preview = new QPushButton(tr("Preview (Dry Run)"));
    m_preview->setObjectName(QStringLiteral("previewRules"));
    connect(m_preview, &QPushButton::clicked, this, [this] {
        // Goes back to All first, so that the new plan is not seen through a filter chosen for the
        // last one, where it could look empty.
        setFilter(PlanFilter::all);
        m_organizer.preview();
    });
    header->addWidget(m_preview);
    m_run = new QPushButton(tr("Run…"));
    m_run->setObjectName(QStringLiteral("runRules"));
    connect(m_run, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, so the button does nothing when no function was
        // given.
        if (m_confirmRun) m_confirmRun();
    });
    header->addWidget(m_run);
    layout->addLayout(header);

    auto* scope = new QWidget;
    scope->setObjectName(QStringLiteral("ruleScope"));
    scope->setAccessibleName(tr("Use"));
    auto* scopeLine = new QHBoxLayout(scope);
    scopeLine->setContentsMargins(0, 0, 0, 0);
    scopeLine->addWidget(new QLabel(tr("Use")));
    m_scopeSelected = new QRadioButton;
    m_scopeSelected->setObjectName(QStringLiteral("scopeSelectedRule"));
    m_scopeAll = new QRadioButton;
    m_scopeAll->setObjectName(QStringLiteral("scopeAllOn"));
    auto* group = new QButtonGroup(scope);
    group->addButton(m_scopeSelected);
    group->addButton(m_scopeAll);
    // A change of choice toggles both buttons, one off and one on. Acting only on the one turned
    // on sets the scope once for each change.
    connect(m_scopeSelected, &QRadioButton::toggled, this, [this](bool on) {
        if (on) m_organizer.setScope(OrganizerScope::selectedRule);
    });
    connect(m_scopeAll, &QRadioButton::toggled, this, [this](bool on) {
        if (on) m_organizer.setScope(OrganizerScope::allOn);
    });
    scopeLine->addWidget(m_scopeSelected);
    scopeLine->addWidget(m_scopeAll);
    scopeLine->addStretch();
    layout->addWidget(scope);
    m_scopeCaption = new QLabel;
    m_scopeCaption->setTextFormat(Qt::PlainText);
    m_scopeCaption->setObjectName(QStringLiteral("scopeCaption"));
    m_scopeCaption->setFont(organizer::captionFont(m_scopeCaption->font()));
    m_scopeCaption->setWordWrap(true);
    layout->addWidget(m_scopeCaption);
    return block;
}

QWidget* PlanView::makePlanBlock() {
    auto* block = new QWidget;
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(16, 4, 16, 8);
    layout->setSpacing(6);
    m_planTitle = new QLabel;
    m_planTitle->setObjectName(QStringLiteral("planTitle"));
    m_planTitle->setTextFormat(Qt::PlainText);
    QFont callout = m_planTitle->font();
    callout.setWeight(QFont::DemiBold);
    m_planTitle->setFont(callout);
    layout->addWidget(m_planTitle);
    m_planSummary = organizer::captionLabel();
    m_planSummary->setObjectName(QStringLiteral("planSummary"));
    // Long counts wrap rather than widen the pane beyond the window.
    m_planSummary->setWordWrap(true);
    layout->addWidget(m_planSummary);
    auto* filterLine = new QHBoxLayout;
    filterLine->setSpacing(0);
    m_filters = new QButtonGroup(block);
    m_filters->setExclusive(true);
    // The place in this list becomes the button's id, and the id is cast to PlanFilter, so the
    // order has to be that of the enum's values. refreshPlan() labels the buttons by the same ids.
    const char* names[] = {"filterAll", "filterConflicts", "filterOverlaps", "filterSkipped"};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton;
        button->setObjectName(QString::fromLatin1(names[i]));
        button->setCheckable(true);
        m_filters->addButton(button, i);
        filterLine->addWidget(button);
    }
    m_filters->button(0)->setChecked(true);
    // idClicked comes from clicks and not from setChecked(), so setFilter() can check a button
    // without being called again from here.
    connect(m_filters, &QButtonGroup::idClicked, this, [this](int id) { setFilter(static_cast<PlanFilter>(id)); });
    filterLine->addStretch();
    layout->addLayout(filterLine);

    const std::string home = m_app.home();
    m_planModel = new PlanTableModel(home, this);
    m_skippedModel = new SkippedTableModel(home, this);
    m_planTable = makeTable(m_planModel, QStringLiteral("planTable"));
    m_skippedTable = makeTable(m_skippedModel, QStringLiteral("skippedTable"));
    QHeaderView* planHeader = m_planTable->horizontalHeader();
    planHeader->setSectionResizeMode(QHeaderView::Interactive);
    planHeader->setStretchLastSection(true);
    // A view does not take ownership of its delegates, so each gets the table as its parent and is
    // deleted with it.
    m_planTable->setItemDelegateForColumn(1, new NameDelegate(m_planTable));
    m_planTable->setItemDelegateForColumn(2, new ElidingDelegate(Qt::ElideLeft, m_planTable));
    m_planTable->setItemDelegateForColumn(4, new ElidingDelegate(Qt::ElideLeft, m_planTable));
    m_skippedTable->setItemDelegateForColumn(0, new NameDelegate(m_skippedTable));
    m_skippedTable->setItemDelegateForColumn(1, new ElidingDelegate(Qt::ElideLeft, m_skippedTable));
    // Columns 0 and 3 show a mark and a short word, so their widths are set once here;
    // fitPlanColumns() reads them back and shares out the rest.
    m_planTable->setColumnWidth(0, 24);
    planHeader->setSectionResizeMode(0, QHeaderView::Fixed);
    m_planTable->setColumnWidth(3, 60);
    planHeader->setSectionResizeMode(3, QHeaderView::Fixed);
    // The other columns share what the fixed ones leave (fitPlanColumns),
    // each by what it shows, so they stay readable without scrolling
    // sideways however narrow the pane.
    planHeader->setStretchLastSection(false);
    // The viewport is watched rather than the table, because its width is what the cells really
    // have: it also changes when a vertical scroll bar comes or goes.
    m_planTable->viewport()->installEventFilter(this);
    QHeaderView* skippedHeader = m_skippedTable->horizontalHeader();
    skippedHeader->setStretchLastSection(true);
    m_skippedTable->setColumnWidth(0, 180);
    m_skippedTable->setColumnWidth(1, 220);
    m_skippedTable->setColumnWidth(2, 110);
    skippedHeader->setSectionResizeMode(2, QHeaderView::Fixed);

    // The tables and the message for an empty one share a single grid cell, so the message lies
    // over the table and its header stays in sight. The message lets the mouse through to the
    // table below.
    auto* tableHost = new QWidget;
    auto* stack = new QGridLayout(tableHost);
    stack->setContentsMargins(0, 0, 0, 0);
    m_tables = new QStackedWidget;
    m_tables->addWidget(m_planTable);
    m_tables->addWidget(m_skippedTable);
    stack->addWidget(m_tables, 0, 0);
    m_emptyTable = new QLabel;
    m_emptyTable->setTextFormat(Qt::PlainText);
    m_emptyTable->setObjectName(QStringLiteral("planTableEmpty"));
    m_emptyTable->setAlignment(Qt::AlignCenter);
    m_emptyTable->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_emptyTable->setWordWrap(true);
    // Centred in the table's body, below its header row, never over it.
    m_emptyTable->setContentsMargins(16, m_planTable->horizontalHeader()->sizeHint().height(), 16, 0);
    organizer::useSecondary(*m_emptyTable);
    stack->addWidget(m_emptyTable, 0, 0);
    layout->addWidget(tableHost, 1);
    return block;
}

// Builds the page only; refresh() sets its text and range while a run is going on. Stop passes the
// request to the organizer, and the page leaves when the organizer no longer reports a run.
QWidget* PlanView::makeProgressBlock() {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("runProgress"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(16, 12, 16, 12);
    m_progressText = new QLabel;
    m_progressText->setTextFormat(Qt::PlainText);
    m_progressText->setObjectName(QStringLiteral("runProgressText"));
    layout->addWidget(m_progressText);
    m_progressBar = new QProgressBar;
    m_progressBar->setTextVisible(false);
    layout->addWidget(m_progressBar);
    auto* stop = new QPushButton(tr("Stop"));
    stop->setObjectName(QStringLiteral("stopRun"));
    stop->setToolTip(tr("Stops before the next file. Files already organized stay organized and can be undone."));
    connect(stop, &QPushButton::clicked, this, [this] { m_organizer.stopRun(); });
    auto* line = new QHBoxLayout;
    line->addWidget(stop);
    line->addStretch();
    layout->addLayout(line);
    layout->addStretch();
    return block;
}

QWidget* PlanView::makeResultBlock() {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("runResult"));
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    auto* titleLine = new QHBoxLayout;
    m_resultMark = new QLabel;
    m_resultMark->setObjectName(QStringLiteral("resultMark"));
    titleLine->addWidget(m_resultMark);
    m_resultTitle = new QLabel;
    m_resultTitle->setTextFormat(Qt::PlainText);
    m_resultTitle->setObjectName(QStringLiteral("resultTitle"));
    QFont bold = m_resultTitle->font();
    bold.setWeight(QFont::DemiBold);
    m_resultTitle->setFont(bold);
    titleLine->addWidget(m_resultTitle, 1);
    layout->addLayout(titleLine);
    m_resultCaption = organizer::captionLabel();
    m_resultCaption->setObjectName(QStringLiteral("resultCaption"));
    m_resultCaption->setTextFormat(Qt::PlainText);
    layout->addWidget(m_resultCaption);
    m_resultDone = new QLabel;
    m_resultDone->setTextFormat(Qt::PlainText);
    m_resultDone->setObjectName(QStringLiteral("resultDone"));
    layout->addWidget(m_resultDone);
    m_resultBlocked = new QLabel;
    m_resultBlocked->setTextFormat(Qt::PlainText);
    organizer::useSecondary(*m_resultBlocked);
    layout->addWidget(m_resultBlocked);
    m_resultStopped = new QLabel;
    m_resultStopped->setTextFormat(Qt::PlainText);
    m_resultStopped->setObjectName(QStringLiteral("resultStopped"));
    organizer::useSecondary(*m_resultStopped);
    layout->addWidget(m_resultStopped);
    m_failuresToggle = new QToolButton;
    m_failuresToggle->setObjectName(QStringLiteral("resultFailures"));
    m_failuresToggle->setCheckable(true);
    m_failuresToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_failuresToggle->setArrowType(Qt::RightArrow);
    m_failuresToggle->setAutoRaise(true);
    organizer::setTextColor(*m_failuresToggle, organizer::orangeColor());
    m_failures = new QListWidget;
    m_failures->setSelectionMode(QAbstractItemView::NoSelection);
    m_failures->setMaximumHeight(140);
    m_failures->hide();
    // The arrow and the list follow the button's state from one place, so refreshResult() folds
    // the list simply by unchecking the button. The list starts hidden to match the button, which
    // starts unchecked.
    connect(m_failuresToggle, &QToolButton::toggled, this, [this](bool open) {
        m_failuresToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_failures->setVisible(open);
    });
    layout->addWidget(m_failuresToggle);
    layout->addWidget(m_failures);
    auto* buttons = new QHBoxLayout;
    m_undo = new QPushButton(tr("Undo"));
    m_undo->setObjectName(QStringLiteral("undoRun"));
    connect(m_undo, &QPushButton::clicked, this, [this] {
        if (!m_organizer.lastResult()) return;
        // Taken by value now and moved into the undo, so the records do not depend on what the
        // organizer holds later.
        std::vector<kestrune::FileOperationRecord> records = m_organizer.undoableRecords();
        // The callback may run after the organizer is gone; the QPointer is then null and nothing
        // is cleared. It captures no pointer to this view either.
        QPointer<OrganizerModel> organizer(&m_organizer);
        m_app.undo(std::move(records), [organizer] {
            if (organizer) organizer->clearLastResult();
        });
    });
    auto* recovery = new QPushButton(tr("Show in Recovery"));
    recovery->setObjectName(QStringLiteral("showInRecovery"));
    recovery->setToolTip(tr("Every organized file is listed in Recovery, where you can put back some or all of them"));
    connect(recovery, &QPushButton::clicked, this, [this] { m_app.setSelection(SidebarSection::recovery); });
    buttons->addWidget(m_undo);
    buttons->addWidget(recovery);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();
    return block;
}

QWidget* PlanView::makeAutomationPanel() {
    m_automationPanel = new QWidget;
    m_automationPanel->setObjectName(QStringLiteral("automationActivity"));
    auto* layout = new QVBoxLayout(m_automationPanel);
    layout->setContentsMargins(16, 8, 16, 10);
    layout->setSpacing(3);
    auto* title = new QLabel(tr("Automation activity"));
    QFont font = organizer::captionFont(title->font());
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    layout->addWidget(title);
    m_watching = organizer::captionLabel();
    m_watching->setObjectName(QStringLiteral("automationWatching"));
    m_watching->setTextFormat(Qt::PlainText);
    m_watching->setWordWrap(true);
    layout->addWidget(m_watching);
    // Three labels are made once and kept in m_logLines; refreshAutomation() fills or hides them,
    // so their number is also how many log entries are shown.
    for (int i = 0; i < 3; ++i) {
        QLabel* line = organizer::captionLabel();
        line->setObjectName(QStringLiteral("automationLogLine"));
        m_logLines.push_back(line);
        layout->addWidget(line);
    }
    return m_automationPanel;
}

bool PlanView::eventFilter(QObject* watched, QEvent* event) {
    if (m_planTable != nullptr && watched == m_planTable->viewport() && event->type() == QEvent::Resize) {
        fitPlanColumns();
    }
    // The event is only observed: the base class's answer is passed on, so the viewport still
    // handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void PlanView::fitPlanColumns() {
    // What each of File, From, To, Rule and Notes needs to show whole, read
    // from the first rows. Each shows its header at least; File, From, To and
    // Notes then get what they need up to a share each, in that order, and
    // all share the rest by weight, none given more than it needs. An empty
    // Notes column keeps only its header's width; cut notes read whole in
    // each row's help.
    struct Column {
        // The column's number in the model, which differs from its place in the vector below: To
        // is model column 4 but columns[2].
        int index;
        int weight;
        int header = 0;
        int needed = 0;
        int width = 0;
    };
    // A weight of 0 keeps To out of the sharing by weight; it gets its granted part, and the spare
    // room when everything fits and there are no notes. The references below point into this
    // vector, so nothing may be added to it afterwards.
    std::vector<Column> columns{{1, 4}, {2, 3}, {4, 0}, {5, 1}, {6, 2}};
    Column& file = columns[0];
    Column& from = columns[1];
    Column& to = columns[2];
    Column& notes = columns[4];
    const QFontMetrics metrics = m_planTable->fontMetrics();
    const QFontMetrics headerMetrics = m_planTable->horizontalHeader()->fontMetrics();
    // A cell's text has the style's margin on each side; a header's, its own.
    const int padding =
        2 * (m_planTable->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_planTable) + 1) + 4;
    const int headerPadding =
        2 * m_planTable->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, m_planTable->horizontalHeader()) + 4;
    // This runs at each resize, so at most 200 rows are measured. A longer text further down is
    // cut in its cell and read in the tooltip.
    const int rows = std::min(m_planModel->rowCount(), 200);
    bool anyNotes = false;
    for (Column& column : columns) {
        const QString title = m_planModel->headerData(column.index, Qt::Horizontal, Qt::DisplayRole).toString();
        column.header = headerMetrics.horizontalAdvance(title) + headerPadding;
        column.needed = column.header;
        for (int row = 0; row < rows; ++row) {
            const QString shown = m_planModel->index(row, column.index).data().toString();
            if (column.index == notes.index && !shown.isEmpty()) anyNotes = true;
            column.needed = std::max(column.needed, metrics.horizontalAdvance(shown) + padding);
        }
    }
    int fixed = 0;
    for (int index : {0, 3}) fixed += m_planTable->columnWidth(index);
    const int all = std::max(0, m_planTable->viewport()->width() - fixed);
    // Headers are charged before anything else, so free can fall below zero in a very narrow pane.
    // The later steps clamp it, and the columns then stay at the width of their headers.
    int free = all;
    for (Column& column : columns) {
        column.width = column.header;
        free -= column.header;
    }
    // Up to `limit` of what a column needs, from what is free.
    const auto grant = [&free](Column& column, int limit) {
        // The limit is for the whole width, header included. A column 40 wide that needs 300, with
        // a limit of 150 and 90 free, asks for 110 more and gets 90. A header already wider than
        // the limit gives a negative difference, which the clamp turns into 0.
        const int extra = std::clamp(std::min(column.needed, limit) - column.width, 0, std::max(free, 0));
        column.width += extra;
        free -= extra;
    };
    // First the names, enough to tell them apart: cut where they are alike
    // the rows around, their start, what differs and their end still show. Then the source folder, short
    // and cut at its start, up to a quarter; then the destination, what a
    // plan is read for, up to two fifths.
    grant(file, metrics.averageCharWidth() * 18);
    grant(from, all / 4);
    grant(to, all * 2 / 5);
    // Notes, where there are any, say why a file cannot move: a readable
    // part of them before the rest is shared.
    if (anyNotes) grant(notes, metrics.averageCharWidth() * 32);
    // Pointers, not copies, so that widths given here land in the columns. To is left out by its
    // weight, and columns already satisfied by their weightless need.
    std::vector<Column*> open;
    for (Column& column : columns) {
        if (column.weight > 0 && column.needed > column.width) open.push_back(&column);
    }
    // Each pass gives one column that needs no more than its share exactly what it needs, then
    // works the shares out again. With 100 free, File (weight 4) lacking 20 and From (weight 3)
    // lacking 200, File's share is 57, so it gets 20; From's share is now all 80, which is too
    // little, and the loop ends.
    for (bool settled = false; !open.empty() && !settled && free > 0;) {
        int weights = 0;
        for (const Column* column : open) weights += column->weight;
        const auto enough = std::find_if(open.begin(), open.end(), [&](const Column* column) {
            // Multiplies before dividing, as weight / weights alone would be 0 in whole numbers
            // whenever more than one column is open.
            return column->needed - column->width <= free * column->weight / weights;
        });
        settled = enough == open.end();
        if (!settled) {
            free -= (*enough)->needed - (*enough)->width;
            (*enough)->width = (*enough)->needed;
            open.erase(enough);
        }
    }
    if (!open.empty()) {
        int weights = 0;
        for (const Column* column : open) weights += column->weight;
        const int shared = std::max(free, 0);
        // The columns left here all lack more than their share, so none gets more than it needs.
        // Division rounds down: 100 shared by weights 4 and 3 gives 57 and 42, and the pixel left
        // over is handed out at the end.
        for (Column* column : open) column->width += shared * column->weight / weights;
    } else if (free > 0) {
        // Everything fits: the spare room widens the names, and the notes
        // where there are any, else the destinations.
        file.width += free / 2;
        (anyNotes ? notes : to).width += free - free / 2;
    }
    // Rounding's rest goes to the last, so the columns fill the width exactly
    // where they can.
    int given = 0;
    for (const Column& column : columns) given += column.width;
    // The difference is negative when the headers alone are wider than the pane. Notes then keeps
    // its header's width, and the table is wider than its viewport.
    notes.width = std::max(notes.width + all - given, notes.header);
    for (const Column& column : columns) m_planTable->setColumnWidth(column.index, column.width);
}

void PlanView::setFilter(PlanFilter filter) {
    // Done even when the filter stays the same, so a call from code, as from the Preview button,
    // leaves the right button checked. The table is rebuilt only for a real change.
    if (auto* button = m_filters->button(static_cast<int>(filter))) button->setChecked(true);
    if (m_filter == filter) return;
    m_filter = filter;
    refreshTable();
}

void PlanView::refreshPlan() {
    const auto& plan = m_organizer.plan();
    // Without a plan the counts are all zero, so the labels, the empty message and refresh() need
    // no case of their own for it.
    m_counts = plan ? PlanCounts::of(*plan) : PlanCounts{};
    m_planTitle->setText(tr("Preview of ") + m_organizer.planLabel().value_or(QString()));
    m_planSummary->setText(planSummary(m_counts, m_organizer.isPlanOutdated()));
    m_filters->button(0)->setText(tr("All (") + QString::number(m_counts.operations) + QLatin1Char(')'));
    m_filters->button(1)->setText(tr("Conflicts (") + QString::number(m_counts.conflicts) + QLatin1Char(')'));
    m_filters->button(2)->setText(tr("More than one rule (") + QString::number(m_counts.overlaps) + QLatin1Char(')'));
    m_filters->button(3)->setText(tr("Skipped (") + QString::number(m_counts.skipped) + QLatin1Char(')'));
    refreshTable();
}

void PlanView::refreshTable() {
    const OrganizationPlan* plan = m_organizer.plan() ? &*m_organizer.plan() : nullptr;
    if (m_filter == PlanFilter::skipped) {
        // The table that is not shown gets null, so that it does not keep a pointer to a plan the
        // organizer may replace.
        m_planModel->setPlan(nullptr, PlanFilter::all, false);
        m_skippedModel->setPlan(plan);
        m_tables->setCurrentWidget(m_skippedTable);
        m_emptyTable->setText(emptyPlanText(m_counts, m_filter));
        m_emptyTable->setVisible(m_counts.skipped == 0);
    } else {
        m_skippedModel->setPlan(nullptr);
        m_planModel->setPlan(plan, m_filter, m_organizer.isPlanOutdated());
        // The widths are measured from the model's rows, so this has to follow setPlan(). A resize
        // while the skipped files were shown measured an empty model, and this call corrects that.
        fitPlanColumns();
        m_tables->setCurrentWidget(m_planTable);
        m_emptyTable->setText(emptyPlanText(m_counts, m_filter));
        m_emptyTable->setVisible(m_planModel->rowCount() == 0);
    }
}

void PlanView::refreshResult() {
    const auto& result = m_organizer.lastResult();
    // Old texts may stay in the widgets, as refresh() shows this page only while there is a
    // result.
    if (!result) return;
    const auto completed = static_cast<int>(result->completed.size());
    const auto folders = static_cast<int>(result->createdFolders.size());
    const auto failed = static_cast<qlonglong>(result->failed.size());
    // A run is told as a success only for what it did: one that did nothing
    // says so, and failures show in the title beside what was done.
    QString title = completed > 0 ? tr("Organized %Ln files", nullptr, completed) +
                                        (folders > 0 ? tr(", created %Ln folders", nullptr, folders) : QString())
                                  : tr("Nothing was organized");
    // The joining mark depends on what comes before it: 3 done and 1 failed read "Organized 3
    // files; 1 failed", none done and 2 failed read "Nothing was organized: 2 failed".
    if (failed > 0) title += (completed > 0 ? tr("; %1 failed") : tr(": %1 failed")).arg(failed);
    m_resultTitle->setText(title);
    const bool success = completed > 0 && failed == 0;
    const bool warning = failed > 0;
    const QString symbol =
        warning ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle");
    m_resultMark->setPixmap(
        tinted(symbolIcon(symbol).pixmap(18, 18), warning ? organizer::orangeColor() : organizer::greenColor()));
    // A run that did nothing and had no failure is neither a success nor a warning, and shows no
    // mark at all.
    m_resultMark->setVisible(success || warning);
    m_resultMark->setAccessibleName(warning ? tr("Warning") : tr("Done"));
    QStringList caption;
    if (m_organizer.resultLabel()) caption << tr("Rules: ") + *m_organizer.resultLabel();
    caption << tr("Took ") + durationText(result->duration);
    m_resultCaption->setText(caption.join(QStringLiteral(" · ")));
    m_resultDone->setText(runDoneText(result->completed));
    m_resultDone->setVisible(!result->completed.empty());
    m_resultBlocked->setText(tr("%1 left alone because of conflicts").arg(result->skippedBlocked));
    m_resultBlocked->setVisible(result->skippedBlocked >= 1);
    m_resultStopped->setText(tr("%1 not done: stopped").arg(result->notRun));
    m_resultStopped->setVisible(result->notRun >= 1);
    m_failuresToggle->setText(tr("%1 couldn’t be organized").arg(static_cast<qlonglong>(result->failed.size())));
    m_failuresToggle->setVisible(!result->failed.empty());
    // Folds the list through the toggled handler, so a new result does not open with the list left
    // open for the last one. The rows are then cleared and filled again from this result alone.
    m_failuresToggle->setChecked(false);
    m_failures->clear();
    for (const auto& failure : result->failed) {
        auto* item = new QListWidgetItem(text(PathUtilities::lastPathComponent(failure.path)) + QLatin1Char('\n') +
                                         text(failure.error.errorDescription()));
        item->setToolTip(plainToolTip(text(failure.path)));
        m_failures->addItem(item);
    }
    // A run that completed nothing has nothing to put back, even if it had failures.
    m_undo->setEnabled(!result->completed.empty());
}

void PlanView::refreshAutomation() {
    const auto& folders = m_organizer.watchedFolders();
    const auto& log = m_organizer.automationLog();
    // The panel also shows when there are log entries but no folder is watched any longer; then
    // only the line about watching is hidden, further down.
    const bool shown = m_app.settings().automationEnabled() && (!folders.empty() || !log.empty());
    m_automationDivider->setVisible(shown);
    m_automationPanel->setVisible(shown);
    QStringList names;
    QStringList paths;
    for (const std::string& folder : folders) {
        // Quoted: a folder named "in" or "and" must not read as part of the sentence.
        names << QStringLiteral("“") + text(PathUtilities::lastPathComponent(folder)) + QStringLiteral("”");
        paths << text(folder);
    }
    m_watching->setVisible(!folders.empty());
    // Every run plans the whole folder: files already there are organized
    // too, not only new ones, but never what the user put back, which waits
    // for a run by hand (or a change of its own).
    m_watching->setText(tr("Watching ") + QLocale().createSeparatedList(names) +
                        tr(". Matching files there are organized when something changes; files you put back stay "
                           "until you edit them or run the rule yourself. Works while ") +
                        appDisplayName() + tr(" is open."));
    m_watching->setToolTip(plainToolTip(paths.join(QLatin1Char('\n'))));
    // Labels beyond the end of the log are hidden and emptied, and entries beyond the last label
    // are left out. The index is tested before log[i] is read, so a log of one entry fills one
    // line.
    for (std::size_t i = 0; i < m_logLines.size(); ++i) {
        m_logLines[i]->setVisible(i < log.size());
        m_logLines[i]->setText(i < log.size() ? log[i] : QString());
    }
}

void PlanView::refresh() {
    const bool executing = m_organizer.isExecuting();
    const auto& plan = m_organizer.plan();
    const auto previewReason = m_organizer.previewBlockedReason();
    const auto runReason = m_organizer.runBlockedReason();

    m_planning->setVisible(m_organizer.isPlanning());
    m_preview->setEnabled(!previewReason && !executing);
    m_preview->setToolTip(previewReason.value_or(tr("Shows which files would move and where, without changing anything")));
    // Run needs a plan, at least one operation that is not blocked, and no reason against it from
    // the organizer. A running run is left out here and only disables the button, so its look and
    // tooltip do not change meanwhile.
    const bool ready = plan && m_counts.ready > 0 && !runReason;
    m_run->setDefault(ready);
    m_run->setProperty("prominent", ready);
    m_run->setEnabled(ready && !executing);
    // The most specific explanation wins: the organizer's own reason, then the lack of a preview,
    // then a preview in which nothing is ready.
    if (ready) {
        m_run->setToolTip({});
    } else if (runReason) {
        m_run->setToolTip(*runReason);
    } else if (!plan) {
        m_run->setToolTip(tr("Preview first: Run does exactly what the preview shows"));
    } else {
        m_run->setToolTip(tr("Nothing in this preview can run"));
    }

    const auto selected = m_organizer.selectedRule();
    // A long name is cut: the choice never widens the pane beyond the window.
    const QString name = selected ? text(selected->name) : QString();
    // Only the label is cut, to 180 pixels; the tooltip below carries the whole name.
    m_scopeSelected->setText(selected ? tr("Selected rule — ") +
                                            m_scopeSelected->fontMetrics().elidedText(name, Qt::ElideRight, 180)
                                      : tr("Selected rule"));
    m_scopeSelected->setToolTip(selected ? plainToolTip(name) : QString());
    m_scopeAll->setText(tr("All rules that are on (") + QString::number(m_organizer.enabledRules().size()) +
                        QLatin1Char(')'));
    {
        // Checking a button from here would emit toggled, and its handler would set the scope the
        // organizer has just reported. Both are blocked, because checking one also unchecks the
        // other.
        const QSignalBlocker blockSelected(m_scopeSelected);
        const QSignalBlocker blockAll(m_scopeAll);
        (m_organizer.scope() == OrganizerScope::allOn ? m_scopeAll : m_scopeSelected)->setChecked(true);
    }
    // One caption serves both reasons, and what blocks the preview comes first, since there is no
    // plan to run without a preview. The colour is set in both branches, as the same label goes
    // back and forth between warning and plain caption.
    if (previewReason || runReason) {
        m_scopeCaption->setText(previewReason ? *previewReason : *runReason);
        organizer::setTextColor(*m_scopeCaption, organizer::orangeColor());
    } else {
        if (m_organizer.scope() == OrganizerScope::allOn) {
            m_scopeCaption->setText(tr("Every rule that’s on, in list order; a file goes to the first rule that matches."));
        } else if (selected && !selected->isEnabled) {
            m_scopeCaption->setText(tr("Only this rule. It’s off, so you can preview it; turn it on to run it."));
        } else {
            m_scopeCaption->setText(tr("Only this rule."));
        }
        organizer::useSecondary(*m_scopeCaption);
    }

    // The order is a priority: a run in progress hides the plan, and a plan hides the last result,
    // so a new preview after a run replaces the result page. The introduction is left for when
    // there is none of these.
    if (executing) {
        const auto [done, total] = m_organizer.progress();
        m_progressText->setText(tr("Organizing %1 of %Ln files…", nullptr, total).arg(done));
        // A total of 0 would give the range 0 to 0, which turns the bar into a busy indicator, so
        // the maximum is at least 1. The value is held to the same maximum, because QProgressBar
        // ignores one outside its range.
        m_progressBar->setRange(0, std::max(total, 1));
        m_progressBar->setValue(std::min(done, std::max(total, 1)));
        m_middle->setCurrentIndex(0);
    } else if (plan) {
        m_middle->setCurrentIndex(1);
    } else if (m_organizer.lastResult()) {
        m_middle->setCurrentIndex(2);
    } else {
        m_middle->setCurrentIndex(3);
    }
}

}  // namespace stellwick
