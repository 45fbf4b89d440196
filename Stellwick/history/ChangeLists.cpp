/*
 * Builds the widgets that present the difference between two scans: a note about unreadable items,
 * a list of folders that grew or shrank, and a list of large files. Each function returns a new
 * widget without a parent, which the caller has to place in a layout or delete. The two lists
 * return null when there is nothing to show. They are built once from the data passed in and don't
 * update themselves; the large file list instead reports a click on its toggle through a callback,
 * so that the caller can build it again.
 */
#include "Stellwick/history/ChangeLists.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Stellwick/history/HistoryWidgets.hpp"
#include "Stellwick/views/StatusColors.hpp"
#include "Stellwick/views/ElidedLabel.hpp"

namespace stellwick {
namespace {

QLabel* listTitle(const QString& title) {
    QLabel* label = makeLabel(title, TextSize::callout);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    label->setContentsMargins(0, 4, 0, 0);
    return label;
}

QLabel* arrowLabel(bool grew) {
    auto* arrow = new QLabel(changeArrow(grew));
    // name() gives the colour as #rrggbb, a form the style sheet accepts.
    arrow->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(changeArrowColor(grew).name()));
    return arrow;
}

}  // namespace

QString changeArrow(bool grew) { return grew ? QStringLiteral("↗") : QStringLiteral("↘"); }
// Growth is red and shrinking green, since growth uses up space.
QColor changeArrowColor(bool grew) { return grew ? recoveryRed() : recoveryGreen(); }

// Doesn't check whether anything was unreadable, so the caller decides when the note is shown.
QWidget* makePartialScanNote(const kestrune::ScanComparison& comparison) {
    auto* note = new QWidget;
    note->setObjectName(QStringLiteral("partialScanNote"));
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(historyIcon(QStringLiteral("exclamationmark.triangle")).pixmap(16, 16));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    // The issues of both scans are added up, so an item unreadable in both counts twice: 3 in the
    // older and 2 in the newer scan read as 5.
    const qlonglong unreadable = comparison.older.issueCount + comparison.newer.issueCount;
    QLabel* text = makeLabel(
        QObject::tr("Partial comparison: %Ln items couldn’t be read in these scans. A folder that’s missing from one "
                    "scan may just have been unreadable, so it’s shown as “not found”, not deleted.",
                    nullptr, static_cast<int>(unreadable)),
        TextSize::callout);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return note;
}

// `growing` applies to the whole list: it picks the object name, the arrow and the wording of
// every sentence, so grown and shrunk folders need separate calls.
QWidget* makeHotspotList(AppModel& app, HistoryModel& history, const QString& title,
                         const std::vector<kestrune::ChangeHotspot>& spots, bool growing) {
    if (spots.empty()) return nullptr;
    auto* list = new QWidget;
    list->setObjectName(growing ? QStringLiteral("growingHotspots") : QStringLiteral("shrinkingHotspots"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(listTitle(title));
    for (const kestrune::ChangeHotspot& spot : spots) {
        auto* rowWidget = new QWidget;
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(arrowLabel(growing), 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        QLabel* sentence = makeLabel(HistoryTexts::hotspotSentence(spot, growing));
        sentence->setObjectName(QStringLiteral("hotspotSentence"));
        sentence->setWordWrap(true);
        lines->addWidget(sentence);
        // Eliding on the left keeps the end of a long path, the part that tells neighbouring
        // folders apart.
        auto* path = new ElidedLabel(QString::fromStdString(spot.change.path), Qt::ElideLeft);
        setTextSize(*path, TextSize::caption);
        path->setColor(secondaryTextColor());
        lines->addWidget(path);
        if (!spot.contributors.empty()) {
            QLabel* contributors = makeLabel(HistoryTexts::contributorsLine(spot.contributors), TextSize::caption, true);
            contributors->setWordWrap(true);
            lines->addWidget(contributors);
        }
        row->addLayout(lines, 1);
        // makePathButtons can return null, in which case the row simply has no buttons.
        if (QWidget* buttons = makePathButtons(app, history, spot.change.path)) row->addWidget(buttons, 0, Qt::AlignTop);
        // The actions are attached to the whole row widget, not only to the path label.
        attachPathActions(*rowWidget, app, history, spot.change.path);
        column->addWidget(rowWidget);
    }
    return list;
}

// `showAll` is held by reference and flipped by the toggle, so the caller's variable must outlive
// the returned list. `changed` is copied and may be empty.
QWidget* makeLargeFileList(AppModel& app, HistoryModel& history, const QString& title,
                           const std::vector<kestrune::LargeFileChange>& files, HistoryTexts::LargeFileKind kind,
                           bool& showAll, const std::function<void()>& changed) {
    if (files.empty()) return nullptr;
    auto* list = new QWidget;
    // The kind's number in the name keeps lists of different kinds apart when they are looked up
    // by object name.
    list->setObjectName(QStringLiteral("largeFiles.%1").arg(static_cast<int>(kind)));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(listTitle(title));
    const int count = static_cast<int>(files.size());
    const int shown = HistoryTexts::shownLargeFileCount(count, showAll);
    for (int index = 0; index < shown; ++index) {
        const kestrune::LargeFileChange& file = files[static_cast<std::size_t>(index)];
        // Looked up once, while the row is built; a file deleted afterwards keeps its normal row
        // until the list is built again.
        const bool exists = itemExists(file.path);
        auto* rowWidget = new QWidget;
        rowWidget->setObjectName(QStringLiteral("largeFileRow"));
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        auto* path = new ElidedLabel(QString::fromStdString(file.path), Qt::ElideLeft);
        setTextSize(*path, TextSize::callout);
        if (!exists) path->setColor(secondaryTextColor());
        row->addWidget(path, 1);
        if (!exists) row->addWidget(makeLabel(QObject::tr("no longer exists"), TextSize::caption, true));
        QLabel* size = makeLabel(HistoryTexts::largeFileSize(file, kind), TextSize::callout, true);
        row->addWidget(size);
        // A file that is gone keeps its path and size, greyed and marked, but gets no buttons or
        // actions, as there is nothing left to act on.
        if (exists) {
            if (QWidget* buttons = makePathButtons(app, history, file.path)) row->addWidget(buttons);
            attachPathActions(*rowWidget, app, history, file.path);
        }
        column->addWidget(rowWidget);
    }
    // The toggle appears from six files on: five files get none, while nine get "Show all 9" or,
    // once expanded, "Show fewer".
    if (count >= 6) {
        auto* toggle = new QPushButton(showAll ? QObject::tr("Show fewer") : QObject::tr("Show all %1").arg(count));
        toggle->setObjectName(QStringLiteral("showAll"));
        toggle->setFlat(true);
        toggle->setCursor(Qt::PointingHandCursor);
        toggle->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); border: none; text-align: left; }"));
        setTextSize(*toggle, TextSize::caption);
        // With `list` as context, the connection ends when the list is destroyed. The flag is
        // flipped before `changed` runs, so a rebuild started from there already sees the new
        // value; without a callback the rows on screen stay as they are.
        QObject::connect(toggle, &QPushButton::clicked, list, [&showAll, changed] {
            showAll = !showAll;
            if (changed) changed();
        });
        column->addWidget(toggle, 0, Qt::AlignLeft);
    }
    return list;
}

}  // namespace stellwick
