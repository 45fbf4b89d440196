/*
 * Shows what the last scan found: a summary card, two cards of largest items, and the rows those
 * cards consist of. The model holds the tree and the scan state; the cards listen to its signals
 * and to the size setting, and read everything afresh. Since several signals can arrive for one
 * change, a card first reduces what it would show to a state string and rebuilds only when that
 * differs. A row holds on to the tree its index belongs to and hands the entry's path to the model
 * when clicked.
 */
#include "Stellwick/dashboard/ScanCards.hpp"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/dashboard/DashboardWidgets.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/views/ElidedLabel.hpp"

namespace stellwick {
namespace {

// Rows per card of largest items, for folders and files alike.
constexpr std::int64_t listLimit = 8;

QString bytes(std::int64_t count) {
    return QString::fromStdString(kestrune::ByteFormat::string(count));
}

// The one place where the size setting picks a number, so the totals and the rows follow the same
// choice.
std::int64_t sizeOf(const kestrune::ScanEntry& entry, bool useAllocatedSize) {
    return useAllocatedSize ? entry.allocatedSize : entry.logicalSize;
}

QDateTime dateOf(kestrune::ScanTree::Clock::time_point moment) {
    // Cuts the clock's finer ticks down to milliseconds, the resolution of QDateTime.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count());
}

// Puts widgets side by side in a new holder, which becomes their parent through the layout. The
// stretch at the end keeps them together on the left instead of spreading them over the card.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing, bool trailingStretch = true) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets) layout->addWidget(widget);
    if (trailingStretch) layout->addStretch(1);
    return holder;
}

QLabel* wrapped(QLabel* label) {
    label->setWordWrap(true);
    return label;
}

}  // namespace

// Below an hour the elapsed seconds decide, above it the calendar days. From 23:30 to 00:10 gives
// "40 minutes ago", but from 22:00 to 01:00 gives "yesterday", although just three hours have
// passed.
QString relativeDateText(const QDateTime& moment, const QDateTime& now) {
    const qint64 seconds = moment.secsTo(now);
    // A moment in the future gives negative seconds and also ends up here.
    if (seconds < 60) return QObject::tr("just now");
    if (seconds < 3600) return QObject::tr("%n minutes ago", nullptr, static_cast<int>(seconds / 60));
    const qint64 days = moment.date().daysTo(now.date());
    if (days == 0) return QObject::tr("%n hours ago", nullptr, static_cast<int>(seconds / 3600));
    if (days == 1) return QObject::tr("yesterday");
    if (days < 7) return QObject::tr("%n days ago", nullptr, static_cast<int>(days));
    // Whole units, rounded down: 20 days give 2 weeks, 100 days give 3 months and 400 days give 1
    // year.
    if (days < 31) return QObject::tr("%n weeks ago", nullptr, static_cast<int>(days / 7));
    if (days < 365) return QObject::tr("%n months ago", nullptr, static_cast<int>(std::max<qint64>(days / 30, 1)));
    return QObject::tr("%n years ago", nullptr, static_cast<int>(days / 365));
}

// The current time is a parameter, so the same inputs give the same text. The issue count and the
// cache note are appended only when they apply; %Ln writes the count with the locale's digit
// grouping.
QString scanStatusLine(const kestrune::ScanTree& tree, bool fromCache, const QDateTime& now, bool refreshed) {
    const QString when = relativeDateText(dateOf(tree.scanDate()), now);
    const QString seconds = QLocale().toString(tree.duration(), 'f', 1);
    QString line = refreshed ? QObject::tr("Refreshed %1 in %2 s").arg(when, seconds)
                             : QObject::tr("Scanned %1 in %2 s").arg(when, seconds);
    if (tree.issueCount() >= 1) {
        line += QObject::tr(" · %Ln items inaccessible", nullptr, static_cast<int>(tree.issueCount()));
    }
    if (fromCache) line += QObject::tr(" · loaded from cache");
    return line;
}

// Names the folder an entry lies in, relative to the scanned root. With root "/data",
// "/data/a/b.txt" gives "a". An entry directly in the root would give an empty text, so
// "/data/b.txt" shows the root's own name, "data".
QString entryLocation(const std::string& path, const std::string& rootPath) {
    const std::string parent = kestrune::PathUtilities::parentPath(path);
    if (parent == rootPath) return QString::fromStdString(kestrune::PathUtilities::lastPathComponent(rootPath));
    // Leading slashes are stripped so that the result does not look like an absolute path.
    std::string relative = kestrune::PathUtilities::relativePath(parent, rootPath);
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    return QString::fromStdString(relative);
}

// --- EntryRow ------------------------------------------------------------------------------

EntryRow::EntryRow(AppModel& model, TreePtr tree, std::int32_t index, QWidget* parent)
    : QFrame(parent), m_model(model), m_tree(std::move(tree)), m_index(index), m_path(m_tree->path(index)) {
    // m_path is read from m_tree because the tree parameter has been moved from by then; this
    // needs m_tree to be declared before m_path. The index has meaning only within this tree.
    setObjectName(QStringLiteral("entryRow"));
    setCursor(Qt::PointingHandCursor);
    const kestrune::ScanEntry& entry = m_tree->entry(index);
    const QString fullPath = QString::fromStdString(m_path);
    setToolTip(plainToolTip(fullPath));
    setAccessibleName(fullPath);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->setSpacing(8);
    auto* icon = new QLabel;
    icon->setPixmap(IconCache::shared().icon(m_path).pixmap(16, 16));
    icon->setFixedSize(16, 16);
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    // The name is passed with its length, so it need not end in a null character.
    auto* name = middleElidedLabel(singleLineName(QString::fromUtf8(entry.name().data(), static_cast<qsizetype>(entry.name().size()))));
    name->setObjectName(QStringLiteral("entryName"));
    auto* location = middleElidedLabel(entryLocation(m_path, m_tree->rootPath()), DashboardText::caption2, true);
    location->setObjectName(QStringLiteral("entryLocation"));
    texts->addWidget(name);
    texts->addWidget(location);
    layout->addLayout(texts, 1);
    auto* size = dashboardLabel(bytes(sizeOf(entry, m_model.settings().useAllocatedSize())), DashboardText::body, true);
    size->setObjectName(QStringLiteral("entrySize"));
    layout->addWidget(size);
}

// Works from the stored path, not the index, so it does not depend on which tree the model shows
// by now.
void EntryRow::activate() {
    m_model.showInAnalyzer(m_path);
}

QMenu* EntryRow::makeMenu() {
    // The row is the menu's parent and the context of its actions: if a rebuild deletes the row
    // while the menu is open, the menu goes with it.
    auto* menu = new QMenu(this);
    menu->addAction(tr("Show in Disk Explorer"), this, &EntryRow::activate);
    menu->addAction(tr("Reveal in File Manager"), this, [this] { m_model.revealInFileManager({m_path}); });
    menu->addAction(tr("Copy Path"), this, [this] {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(QString::fromStdString(m_path));
    });
    return menu;
}

void EntryRow::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that was pressed, even when the pointer has left it.
    // Checking the position lets the user drag off the row to call the click off.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        activate();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void EntryRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = makeMenu();
    // popup returns at once, so the menu must outlive this function. Without the attribute, closed
    // menus would pile up as children of the row.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void EntryRow::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QFrame::enterEvent(event);
}

void EntryRow::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QFrame::leaveEvent(event);
}

void EntryRow::paintEvent(QPaintEvent* event) {
    // The wash is painted before the base class draws, and the labels, being child widgets, appear
    // above it.
    if (m_hovered) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 14));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    QFrame::paintEvent(event);
}

// --- ScanSummaryCard -------------------------------------------------------------------------

ScanSummaryCard::ScanSummaryCard(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("lastScanCard"));
    // refresh leads to rebuild, which fills this column, so the column has to come first.
    m_body = cardBody(*this, tr("Last Scan"), QStringLiteral("clock"), 10);
    for (auto signal : {&AppModel::treeChanged, &AppModel::scanStateChanged, &AppModel::isRestoringScanChanged,
                        &AppModel::treeIsFromCacheChanged, &AppModel::rootUnavailableChanged,
                        &AppModel::lastScanChanged}) {
        connect(&model, signal, this, &ScanSummaryCard::refresh);
    }
    // The setting changes both the caption and the number of the size metric.
    connect(&model.settings(), &AppSettings::useAllocatedSizeChanged, this, &ScanSummaryCard::refresh);
    refresh();
}

// Builds a key from what rebuild would draw and redraws only when it changed. The cases must stay
// in the same order as in rebuild: tree, failure, restoring, nothing. Whatever rebuild starts to
// read has to enter the key as well, or the card keeps showing the old value.
void ScanSummaryCard::refresh() {
    QString state;
    const ScanState& scan = m_model.scanState();
    if (m_model.tree()) {
        // The record of a refresh is written after its tree is shown: the card
        // names the refresh once the record comes.
        state = QStringLiteral("tree %1 %2 %3 %4")
                    .arg(reinterpret_cast<quintptr>(m_model.tree().get()))
                    .arg(m_model.treeIsFromCache())
                    .arg(m_model.settings().useAllocatedSize())
                    .arg(treeWasRefreshed());
    } else if (scan.kind == ScanState::Kind::failed) {
        // A second failure with another root or message gives another key, so the new text is
        // shown.
        state = QStringLiteral("failed ") + QString::fromStdString(scan.root) + QLatin1Char('\n') + scan.message;
    } else if (m_model.isRestoringScan()) {
        state = QStringLiteral("restoring");
    } else {
        state = QStringLiteral("none");
    }
    if (state != m_shownState) {
        m_shownState = state;
        rebuild();
    }
    // Scanning and an unavailable root are not part of the key: they merely enable or disable the
    // button, which is done in place. The pointer is null when the card shows no tree.
    if (m_rescan) m_rescan->setEnabled(!m_model.isScanning() && !m_model.rootUnavailable());
}

bool ScanSummaryCard::treeWasRefreshed() const {
    // The record of the scan that made this tree: same root, same moment,
    // kept to the microsecond.
    const TreePtr& tree = m_model.tree();
    const auto& record = m_model.lastScan();
    // The tolerance absorbs the rounding: moments 0.4 microseconds apart match, while a difference
    // of a full millisecond does not.
    return tree && record && record->wasIncremental && record->rootPath == tree->rootPath() &&
           std::chrono::abs(record->date - tree->scanDate()) < std::chrono::milliseconds(1);
}

void ScanSummaryCard::rebuild() {
    clearLayout(m_body);
    // The old button is about to be deleted, and refresh uses this pointer right after the
    // rebuild.
    m_rescan = nullptr;
    const TreePtr& tree = m_model.tree();
    const ScanState& scan = m_model.scanState();
    if (tree) {
        auto* root = middleElidedLabel(QString::fromStdString(tree->rootPath()), DashboardText::callout);
        root->setObjectName(QStringLiteral("scannedRoot"));
        // The label shortens the path in the middle; the tooltip gives it whole.
        root->setToolTip(plainToolTip(root->text()));
        root->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_body->addWidget(root);
        const bool allocated = m_model.settings().useAllocatedSize();
        const QColor primary = palette().color(QPalette::WindowText);
        const QLocale locale;
        auto* size = new Metric(allocated ? tr("On disk") : tr("Total size"), bytes(sizeOf(tree->root(), allocated)),
                                primary);
        size->setObjectName(QStringLiteral("sizeMetric"));
        auto* files = new Metric(tr("Files"), locale.toString(static_cast<qlonglong>(tree->root().fileCount)), primary);
        auto* folders =
            new Metric(tr("Folders"), locale.toString(static_cast<qlonglong>(tree->root().directoryCount)), primary);
        m_body->addWidget(row({size, files, folders}, 24));
        // The relative time is worked out at this moment and stays as written until the next
        // rebuild.
        auto* status = wrapped(dashboardLabel(
            scanStatusLine(*tree, m_model.treeIsFromCache(), QDateTime::currentDateTime(), treeWasRefreshed()),
            DashboardText::caption, true));
        status->setObjectName(QStringLiteral("scanStatus"));
        m_body->addWidget(status);
        auto* open = new QPushButton(tr("Open Disk Explorer"));
        open->setObjectName(QStringLiteral("openDiskExplorer"));
        connect(open, &QPushButton::clicked, this, [this] { m_model.setSelection(SidebarSection::analyzer); });
        m_rescan = new QPushButton(tr("Rescan"));
        m_rescan->setObjectName(QStringLiteral("rescan"));
        connect(m_rescan, &QPushButton::clicked, this, [this] { m_model.applyPendingChanges(); });
        m_body->addWidget(row({open, m_rescan}, 8));
        // Each state ends with its own return, so exactly one of the four contents is added to the
        // emptied column.
        return;
    }
    if (scan.kind == ScanState::Kind::failed) {
        const QColor red(255, 59, 48);
        auto* icon = new QLabel;
        icon->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle")).pixmap(16, 16));
        auto* title = dashboardLabel(
            tr("Scan of %1 failed").arg(QString::fromStdString(kestrune::PathUtilities::lastPathComponent(scan.root))));
        title->setObjectName(QStringLiteral("scanFailedTitle"));
        QPalette colours = title->palette();
        // WindowText is the role a label draws its text with, so this overrides the colour for the
        // title alone.
        colours.setColor(QPalette::WindowText, red);
        title->setPalette(colours);
        m_body->addWidget(row({icon, title}, 6));
        auto* message = wrapped(dashboardLabel(scan.message, DashboardText::callout, true));
        message->setObjectName(QStringLiteral("scanFailedMessage"));
        m_body->addWidget(message);
        auto* again = new QPushButton(tr("Try Again"));
        again->setObjectName(QStringLiteral("tryAgain"));
        // The root is copied into the handler: scan refers to the model's state, which a new scan
        // may replace while the button still exists.
        connect(again, &QPushButton::clicked, this, [this, root = scan.root] { m_model.startScan(root); });
        m_body->addWidget(row({again}, 0));
        return;
    }
    if (m_model.isRestoringScan()) {
        auto* spinner = new QProgressBar;
        // An empty range turns the bar into a busy indicator, as no progress is known here.
        spinner->setRange(0, 0);
        spinner->setMaximumWidth(120);
        spinner->setTextVisible(false);
        m_body->addWidget(row({spinner, dashboardLabel(tr("Loading last scan…"), DashboardText::body, true)}, 8));
        return;
    }
    auto* invitation =
        wrapped(dashboardLabel(tr("No scan yet. Choose a folder or a drive to see what uses your space."), DashboardText::body, true));
    invitation->setObjectName(QStringLiteral("noScanYet"));
    m_body->addWidget(invitation);
    auto* scanFolder = new QPushButton(tr("Scan Folder…"));
    scanFolder->setObjectName(QStringLiteral("scanFolderButton"));
    // The one thing to do on a first start: drawn in the accent colour.
    scanFolder->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                             " border-radius: 5px; padding: 5px 14px; }"
                                             "QPushButton:pressed { background: %2; }")
                                  .arg(accentColor().name(), accentColor().darker(120).name()));
    connect(scanFolder, &QPushButton::clicked, this, [this] { m_model.chooseFolderAndScan(); });
    // The stretch in the row keeps the button at its natural width instead of as wide as the card.
    m_body->addWidget(row({scanFolder}, 0));
}

// --- LargestItemsCard ------------------------------------------------------------------------

LargestItemsCard::LargestItemsCard(AppModel& model, Kind kind, QWidget* parent)
    : QWidget(parent), m_model(model), m_kind(kind) {
    setObjectName(kind == Kind::folders ? QStringLiteral("largestFolders") : QStringLiteral("largestFiles"));
    m_body = kind == Kind::folders ? cardBody(*this, tr("Largest Folders"), QStringLiteral("folder"), 2)
                                   : cardBody(*this, tr("Largest Files"), QStringLiteral("doc"), 2);
    // Scan progress has no part in this card, so it listens to fewer signals than the summary
    // does.
    for (auto signal : {&AppModel::treeChanged, &AppModel::isRestoringScanChanged}) {
        connect(&model, signal, this, &LargestItemsCard::rebuild);
    }
    connect(&model.settings(), &AppSettings::useAllocatedSizeChanged, this, &LargestItemsCard::rebuild);
    rebuild();
}

// Gives indexes into the passed tree, at most listLimit of them. They are of use only together
// with that tree.
std::vector<std::int32_t> LargestItemsCard::entries(const kestrune::ScanTree& tree, Kind kind, bool useAllocatedSize) {
    if (kind == Kind::folders) return tree.largestFolders(listLimit, 2, useAllocatedSize);
    return tree.largestFiles(listLimit, 0, useAllocatedSize);
}

void LargestItemsCard::rebuild() {
    const TreePtr& tree = m_model.tree();
    const bool allocated = m_model.settings().useAllocatedSize();
    // The restoring flag enters the key only without a tree, where it chooses between the two
    // hints. With a tree shown, a change of that flag leaves the rows untouched.
    const QString state = tree ? QStringLiteral("tree %1 %2").arg(reinterpret_cast<quintptr>(tree.get())).arg(allocated)
                               : QStringLiteral("none %1").arg(m_model.isRestoringScan());
    // Returning early also keeps the rows' hover state and an open context menu, which a rebuild
    // would destroy.
    if (state == m_shownState) return;
    m_shownState = state;
    clearLayout(m_body);
    if (!tree) {
        m_body->addWidget(
            dashboardLabel(m_model.isRestoringScan() ? tr("Loading last scan…") : tr("No scan yet."), DashboardText::body, true));
        return;
    }
    const std::vector<std::int32_t> indexes = entries(*tree, m_kind, allocated);
    // A scanned root may hold no matching entries; the hint then stands alone, as the loop below
    // has nothing to add.
    if (indexes.empty()) {
        auto* empty = dashboardLabel(m_kind == Kind::folders ? tr("No subfolders.") : tr("No files."), DashboardText::body, true);
        empty->setObjectName(QStringLiteral("noEntries"));
        m_body->addWidget(empty);
    }
    // Each row receives the tree its index was taken from, so the two still belong together after
    // the model has moved on to a newer tree.
    for (const std::int32_t index : indexes) m_body->addWidget(new EntryRow(m_model, tree, index));
}

}  // namespace stellwick
