/*
 * Builds the four cards of the history view from what HistoryModel holds. Each card's constructor
 * connects the model and settings signals its content depends on to scheduleRefresh and then does
 * a first refresh, while fill creates the widgets anew from the model's current state. Data flows
 * one way: fill reads the model, and the pickers and delete buttons call back into it, so the
 * cards change only when the model signals. After a pick, the selection must be set before the
 * matching load call, because the load reads the selection.
 */
#include "Stellwick/history/HistoryCards.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/storage/HistoryAnalytics.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/history/HistoryCharts.hpp"
#include "Stellwick/history/HistoryModel.hpp"
#include "Stellwick/history/HistoryTexts.hpp"
#include "Stellwick/views/StatusColors.hpp"
#include "Stellwick/views/ElidedLabel.hpp"

namespace stellwick {
namespace {

QString bytesText(std::int64_t bytes) { return QString::fromStdString(kestrune::ByteFormat::string(bytes)); }

// Chooses between the two sizes at the moment of the call, so built widgets keep the old choice.
// Cards that use it therefore also listen to useAllocatedSizeChanged.
std::int64_t shownSize(const AppModel& app, std::int64_t allocated, std::int64_t logical) {
    return app.settings().useAllocatedSize() ? allocated : logical;
}

// Makes a vertically centred cell that can be neither selected nor edited, because ItemIsEnabled
// is the only flag left. The item has no owner until the caller hands it to setItem.
QTableWidgetItem* cell(const QString& text, Qt::Alignment alignment = Qt::AlignLeft) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

}  // namespace

// --- Scans -------------------------------------------------------------------------------

ScanHistoryCard::ScanHistoryCard(AppModel& app, HistoryModel& history, QWidget* parent)
    : HistoryCard(tr("Scans"), QStringLiteral("clock"), parent), m_app(app), m_history(history) {
    setObjectName(QStringLiteral("scanHistoryCard"));
    // The loop works because both signals have the same signature; one with other parameters would
    // not fit this list and needs its own connect.
    for (auto signal : {&HistoryModel::scansChanged, &HistoryModel::selectedRootChanged}) {
        connect(&history, signal, this, &ScanHistoryCard::scheduleRefresh);
    }
    connect(&app.settings(), &AppSettings::useAllocatedSizeChanged, this, &ScanHistoryCard::scheduleRefresh);
    // The first build sits here and not in the base constructor, where a virtual call could not
    // reach this class's fill and m_history would not be bound yet.
    refresh();
}

void ScanHistoryCard::fill(QVBoxLayout& column) {
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(tr("Folder")));
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("rootPicker"));
    picker->setMaximumWidth(480);
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The path is stored as item data as well as text, so that findData and the handler below work
    // on the data and not on what is displayed.
    for (const std::string& root : m_history.roots()) {
        picker->addItem(QString::fromStdString(root), QString::fromStdString(root));
    }
    const auto selected = m_history.selectedRoot();
    // Index -1 leaves the picker blank. That happens without a chosen root, and also when the
    // chosen root is not among the listed ones, since findData then returns -1.
    picker->setCurrentIndex(selected ? picker->findData(QString::fromStdString(*selected)) : -1);
    // QComboBox emits activated only for a choice by the user, so the setCurrentIndex call above
    // does not start a load each time the card is rebuilt.
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        const std::string root = picker->itemData(index).toString().toStdString();
        // Picking the current root again must do nothing: loadRootDetails would reset a pair of
        // scans picked for comparison.
        if (m_history.selectedRoot() == root) return;
        // The root has to change first, because loadRootDetails takes its scans from the selected
        // root.
        m_history.setSelectedRoot(root);
        m_history.loadRootDetails();
    });
    header->addWidget(picker);
    header->addStretch();
    column.addLayout(header);

    const std::vector<kestrune::ScanRecord> scans = m_history.rootScans();
    // The header is already in place, so another folder can still be picked when this one has no
    // scans.
    if (scans.empty()) {
        column.addWidget(makeLabel(tr("No scans recorded yet."), TextSize::body, true));
        return;
    }
    // A single scan has no course over time, so it appears in the table only.
    if (scans.size() >= 2) {
        TimeSeries series{QString(), accentColor(), {}};
        // The model treats the first scan as the newest, so walking backwards gives the line its
        // points from old to new. The table below keeps the model's order, newest on top.
        for (auto scan = scans.rbegin(); scan != scans.rend(); ++scan) {
            series.points.push_back({scan->date, shownSize(m_app, scan->allocatedSize, scan->logicalSize)});
        }
        column.addWidget(makeTimeChart({series}, TimeChartMarks::areaLineAndPoints, 160, tr("Scan sizes over time")));
    }

    auto* table = new QTableWidget(static_cast<int>(scans.size()), 6);
    table->setObjectName(QStringLiteral("scansTable"));
    table->setHorizontalHeaderLabels({tr("Date"), tr("Size"), tr("Files"), tr("Folders"), tr("Duration"), QString()});
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(24);
    table->horizontalHeader()->setFixedHeight(28);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The call above sets the mode of all sections, so the exception for the button column must
    // follow it. Fixed also keeps the stretching columns from taking the 60 pixels set next.
    table->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Fixed);
    table->horizontalHeader()->resizeSection(5, 60);
    // The height follows the number of rows, so it must be worked out from the same list that
    // fills the table.
    table->setFixedHeight(HistoryTexts::scanTableHeight(static_cast<int>(scans.size())));
    const QLocale locale;
    for (int row = 0; row < static_cast<int>(scans.size()); ++row) {
        const kestrune::ScanRecord& scan = scans[static_cast<std::size_t>(row)];
        const Qt::Alignment right = Qt::AlignRight;
        table->setItem(row, 0, cell(scanDateText(scan.date)));
        table->setItem(row, 1, cell(bytesText(shownSize(m_app, scan.allocatedSize, scan.logicalSize)), right));
        table->setItem(row, 2, cell(locale.toString(static_cast<qlonglong>(scan.fileCount)), right));
        table->setItem(row, 3, cell(locale.toString(static_cast<qlonglong>(scan.directoryCount)), right));
        table->setItem(row, 4, cell(HistoryTexts::durationText(scan.duration, scan.wasIncremental), right));
        auto* remove = new QPushButton(tr("Delete"));
        remove->setFlat(true);
        remove->setObjectName(QStringLiteral("deleteScan"));
        // Capturing `scan` by value copies the record, although it is a reference here. The button
        // outlives this function and its `scans` vector, so a captured reference would dangle. The
        // model reloads after deleting, and its scansChanged signal brings the card up to date.
        connect(remove, &QPushButton::clicked, this, [this, scan] { m_history.deleteScan(scan); });
        // The table takes ownership of the button, so it goes away with the table on a rebuild.
        table->setCellWidget(row, 5, remove);
    }
    column.addWidget(table);
}

// --- Categories -------------------------------------------------------------------------

CategoryCard::CategoryCard(AppModel& app, HistoryModel& history, QWidget* parent)
    : HistoryCard(tr("Storage by File Type (latest scan)"), QStringLiteral("chart.bar"), parent),
      m_app(app),
      m_history(history) {
    setObjectName(QStringLiteral("categoryCard"));
    connect(&history, &HistoryModel::categoryStatsChanged, this, &CategoryCard::scheduleRefresh);
    connect(&app.settings(), &AppSettings::useAllocatedSizeChanged, this, &CategoryCard::scheduleRefresh);
    // The bar colours are fixed when the chart is made, so a new palette needs a rebuild just as
    // new sizes do.
    connect(&app.settings(), &AppSettings::chartPaletteChanged, this, &CategoryCard::scheduleRefresh);
    refresh();
}

void CategoryCard::fill(QVBoxLayout& column) {
    if (m_history.categoryStats().empty()) {
        column.addWidget(makeLabel(tr("No data yet."), TextSize::body, true));
        return;
    }
    std::vector<CategoryBar> bars;
    // The bars keep the model's order, and makeCategoryChart puts the first one at the top.
    for (const auto& stat : m_history.categoryStats()) {
        bars.push_back({stat.category, shownSize(m_app, stat.allocatedSize, stat.logicalSize)});
    }
    column.addWidget(makeCategoryChart(bars, m_app.settings().chartPalette(), 240));
}

// --- Folder trend -------------------------------------------------------------------------

FolderTrendCard::FolderTrendCard(HistoryModel& history, QWidget* parent)
    : HistoryCard(tr("Folder Growth"), QStringLiteral("chart.line.uptrend.xyaxis"), parent), m_history(history) {
    setObjectName(QStringLiteral("folderTrendCard"));
    // There is no connection to the size setting, because the trend charts allocated sizes
    // whatever that setting says.
    connect(&history, &HistoryModel::folderTrendChanged, this, &FolderTrendCard::scheduleRefresh);
    refresh();
}

void FolderTrendCard::fill(QVBoxLayout& column) {
    // The path alone decides between hint and chart. A folder that was chosen but has no points
    // still gets its path and an empty chart.
    if (!m_history.trendPath()) {
        QLabel* hint = makeLabel(tr("To chart a folder’s size across scans, click its chart button in What Changed, "
                                    "or open All folder changes and select a row."),
                                 TextSize::body, true);
        hint->setWordWrap(true);
        column.addWidget(hint);
        return;
    }
    // Eliding on the left keeps the end of a long path visible, which is the part that names the
    // folder.
    auto* path = new ElidedLabel(QString::fromStdString(*m_history.trendPath()), Qt::ElideLeft);
    path->setObjectName(QStringLiteral("trendPath"));
    setTextSize(*path, TextSize::caption);
    path->setColor(secondaryTextColor());
    column.addWidget(path);
    TimeSeries series{QString(), accentColor(), {}};
    for (const TrendPoint& point : m_history.folderTrend()) series.points.push_back({point.date, point.allocated});
    column.addWidget(makeTimeChart({series}, TimeChartMarks::lineAndPoints, 220, tr("Folder size over time")));
}

// --- Volume ---------------------------------------------------------------------------------

VolumeHistoryCard::VolumeHistoryCard(HistoryModel& history, QWidget* parent)
    : HistoryCard(tr("Used and Free Space Over Time"), QStringLiteral("internaldrive"), parent), m_history(history) {
    setObjectName(QStringLiteral("volumeHistoryCard"));
    // List, choice and samples change separately in the model, and this card shows all three.
    for (auto signal : {&HistoryModel::trackedVolumesChanged, &HistoryModel::selectedVolumeIDChanged,
                        &HistoryModel::volumePointsChanged}) {
        connect(&history, signal, this, &VolumeHistoryCard::scheduleRefresh);
    }
    refresh();
}

void VolumeHistoryCard::fill(QVBoxLayout& column) {
    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(tr("Volume")));
    auto* picker = new QComboBox;
    picker->setObjectName(QStringLiteral("volumePicker"));
    picker->setFixedWidth(260);
    for (const TrackedVolume& volume : m_history.trackedVolumes()) {
        // The name is shown but the id is stored, since the model selects volumes by id.
        picker->addItem(QString::fromStdString(volume.name), QString::fromStdString(volume.id));
    }
    const auto& selected = m_history.selectedVolumeID();
    // A chosen volume can be missing from the tracked list, as the model keeps the choice;
    // findData then gives -1 and the picker stays blank.
    picker->setCurrentIndex(selected ? picker->findData(QString::fromStdString(*selected)) : -1);
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        const std::string id = picker->itemData(index).toString().toStdString();
        if (m_history.selectedVolumeID() == id) return;
        // The id must be set before the load, which requests the samples of whichever volume is
        // selected at that moment.
        m_history.setSelectedVolumeID(id);
        m_history.loadVolumeHistory();
    });
    header->addWidget(picker);
    header->addStretch();
    const auto& points = m_history.volumePoints();
    // The forecast label exists only when forecastDays returns a number; otherwise the header ends
    // after the picker.
    if (const auto days = HistoryTexts::forecastDays(kestrune::HistoryAnalytics::daysUntilFull(points))) {
        QLabel* forecast = makeLabel(
            tr("At the current rate this volume fills in about %Ln days.", nullptr, static_cast<int>(*days)),
            TextSize::callout);
        forecast->setObjectName(QStringLiteral("forecast"));
        forecast->setStyleSheet(QStringLiteral("color: %1;").arg(recoveryOrange().name()));
        header->addWidget(forecast);
    }
    column.addLayout(header);

    // This test and the next one overlap on purpose of the count: no samples give the note alone,
    // one sample gives the note and a chart with a single dot per line, and two or more give the
    // chart alone.
    if (points.size() <= 1) {
        QLabel* note = makeLabel(
            tr("Capacity is sampled at most once an hour while the app runs. More history will appear over time."),
            TextSize::body, true);
        note->setWordWrap(true);
        note->setObjectName(QStringLiteral("samplingNote"));
        column.addWidget(note);
    }
    if (!points.empty()) {
        // Both series carry a name, which is what makes makeTimeChart show a legend; the other
        // time charts here pass an empty one.
        TimeSeries used{tr("Used"), QColor(0x00, 0x7a, 0xff), {}};
        TimeSeries free{tr("Free"), QColor(0x34, 0xc7, 0x59), {}};
        for (const auto& point : points) {
            used.points.push_back({point.date, point.used});
            free.points.push_back({point.date, point.free});
        }
        column.addWidget(makeTimeChart({used, free}, TimeChartMarks::line, 200, tr("Used and free space over time")));
    }
}

}  // namespace stellwick
