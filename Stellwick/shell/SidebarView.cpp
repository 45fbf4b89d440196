/*
 * Builds the left column of the main window as one flat list filled from AppModel, and turns
 * clicks, drops and menu choices into calls on that model. Rows carry their kind and a section
 * value or path in item data, which the handlers read back. Signals from the model then lead to
 * rebuild(), syncSelection() and updateBusyMarks(), which bring the list in line. The m_rebuilding
 * flag keeps the list's own changes of current row from being sent back to the model. A timer
 * advances a shared angle, from which the delegate draws the busy arc.
 */
#include "Stellwick/shell/SidebarView.hpp"

#include <QDragEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <QApplication>
#include <QStyle>

#include <algorithm>

#include <sys/stat.h>

#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/LocalFileUrl.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/views/VolumeRow.hpp"

namespace stellwick {
namespace {

using RowKind = SidebarView::RowKind;

// Paints the item, then a small spinning arc at its trailing edge while the
// item is marked busy.
class BusyMarkDelegate final : public QStyledItemDelegate {
public:
    // Keeps a reference to the angle, not a copy, so a repaint is enough to show the arc at its
    // new position. The int must therefore outlive the delegate, as the file-level spinnerAngle
    // does.
    BusyMarkDelegate(const int& angle, QObject* parent) : QStyledItemDelegate(parent), m_angle(angle) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const bool selected = item.state.testFlag(QStyle::State_Selected);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (selected) {
            // The selected section as a rounded plate inside the column.
            painter->setPen(Qt::NoPen);
            painter->setBrush(item.palette.color(QPalette::Highlight));
            painter->drawRoundedRect(QRectF(option.rect).adjusted(6, 1, -6, -1), 6, 6);
            // The style is not told below that the row is selected, so the highlighted text colour
            // is put in as the normal one.
            item.palette.setColor(QPalette::Text, item.palette.color(QPalette::HighlightedText));
        }
        painter->restore();
        // With these flags left on, the style would paint its own selection, focus and hover marks
        // over the rounded plate.
        item.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
        item.rect = option.rect.adjusted(14, 0, -14, 0);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        if (!index.data(SidebarView::busyRole).toBool()) return;
        // right() is the last pixel inside the rectangle: for a row 200 wide starting at 0 it is
        // 199, so the box starts at 169. The inset then leaves an arc 11.2 across.
        const QRect frame(option.rect.right() - 16 - 14, option.rect.center().y() - 8, 16, 16);
        // Scaled to 0.7 around its centre, as a small indicator.
        const QRectF arc = QRectF(frame).adjusted(2.4, 2.4, -2.4, -2.4);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(selected ? item.palette.color(QPalette::HighlightedText)
                                      : option.palette.color(QPalette::PlaceholderText),
                             2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The
        // negative start makes a growing angle turn clockwise, and 270 * 16 = 4320 is three
        // quarters of a circle.
        painter->drawArc(arc, -m_angle * 16, 270 * 16);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), 30));
        return size;
    }

private:
    const int& m_angle;
};

std::string standardized(const std::string& path) { return kestrune::PathUtilities::standardize(path); }

QString cloudTitle(const kestrune::CloudProvider& provider) {
    switch (provider.kind) {
        case kestrune::CloudProvider::Kind::iCloudDrive: return QObject::tr("iCloud Drive");
        case kestrune::CloudProvider::Kind::oneDrive: return QObject::tr("OneDrive");
        case kestrune::CloudProvider::Kind::otherFileProvider: break;
    }
    return QString::fromStdString(provider.name);
}

int spinnerAngle = 0;

}  // namespace

// --- The list ------------------------------------------------------------------------------

SidebarList::SidebarList(QWidget* parent) : QListWidget(parent) {
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);
}

void SidebarList::setDropTargeted(bool targeted) {
    if (m_dropTargeted == targeted) return;
    m_dropTargeted = targeted;
    viewport()->update();
}

void SidebarList::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    setDropTargeted(true);
    event->acceptProposedAction();
}

// The base class is not called, since it would judge the drag by the item under the pointer, and
// the rows here accept no drops.
void SidebarList::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasUrls()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void SidebarList::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropTargeted(false);
    event->accept();
}

void SidebarList::dropEvent(QDropEvent* event) {
    // A drop ends the drag without a leave event, so the outline has to be cleared here as well.
    setDropTargeted(false);
    // A drop anywhere on the list counts; rows themselves take none.
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    emit urlsDropped(urls);
}

void SidebarList::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    if (!m_dropTargeted) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(accentColor(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(4, 4, -4, -4), 8, 8);
}

// --- The sidebar ------------------------------------------------------------------------------

SidebarView::SidebarView(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("sidebarView"));
    setAutoFillBackground(true);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, QColor(0xec, 0xee, 0xf2));
    shade.setColor(QPalette::Base, QColor(0xec, 0xee, 0xf2));
    setPalette(shade);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* name = new QLabel(appDisplayName());
    name->setObjectName(QStringLiteral("sidebarAppTitle"));
    name->setTextFormat(Qt::PlainText);
    name->setAccessibleName(appDisplayName());
    QFont titleFont = name->font();
    // Integer arithmetic from left to right: 52 / 3 gives 17 pixels.
    titleFont.setPixelSize(13 * 4 / 3);
    titleFont.setBold(true);
    name->setFont(titleFont);
    name->setContentsMargins(16, 12, 16, 4);
    column->addWidget(name);

    m_list = new SidebarList;
    m_list->setObjectName(QStringLiteral("sidebar"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(18, 18));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setStyleSheet(QStringLiteral("QListWidget#sidebar { background: #eceef2; }"));
    m_list->setItemDelegate(new BusyMarkDelegate(spinnerAngle, m_list));
    column->addWidget(m_list, 1);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("sidebarBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    m_trash = new TrashButton(model);
    m_scan = new QPushButton(symbolIcon(QStringLiteral("magnifyingglass")), tr("Scan Folder…"));
    m_scan->setObjectName(QStringLiteral("sidebarScanButton"));
    m_scan->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_scan->setMinimumHeight(30);
    // Runs from the event loop, after the click handler has returned. The model is the timer's
    // context, so the call does not depend on this sidebar and is dropped if the model goes first.
    connect(m_scan, &QPushButton::clicked, this, [this] {
        QTimer::singleShot(0, &m_model, [model = &m_model] { model->chooseFolderAndScan(); });
    });
    row->addWidget(m_trash);
    row->addWidget(m_scan, 1);
    column->addWidget(bar);

    m_spinner = new QTimer(this);
    m_spinner->setInterval(80);
    // Twelve steps of 30 degrees at 80 ms make one turn in 960 ms, and after 330 the angle returns
    // to 0. The delegate only reads it, so each step needs a repaint.
    connect(m_spinner, &QTimer::timeout, this, [this] {
        spinnerAngle = (spinnerAngle + 30) % 360;
        m_list->viewport()->update();
    });

    connect(m_list, &QListWidget::itemClicked, this, &SidebarView::rowClicked);
    // Stays quiet while m_rebuilding is set, or a list being refilled could overwrite the model's
    // selection. This path also serves the arrow keys, which cause no click.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (m_rebuilding || !item || static_cast<RowKind>(item->data(kindRole).toInt()) != RowKind::section) return;
        if (const auto section = sidebarSection(item->data(valueRole).toString())) m_model.setSelection(*section);
    });
    // For a scroll area the point is in viewport coordinates, which suits both itemAt() and the
    // mapping below. popup() returns at once, so the menu is told to delete itself on closing.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QListWidgetItem* item = m_list->itemAt(point);
        if (!item) return;
        QMenu* menu = contextMenu(item);
        if (!menu) return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_list->viewport()->mapToGlobal(point));
    });
    // The URLs are copied because the signal's reference ends with the drop event. Waiting one
    // turn lets that event finish before the folders are examined.
    connect(m_list, &SidebarList::urlsDropped, this, [this](const QList<QUrl>& urls) {
        QTimer::singleShot(0, this, [this, urls] { addDroppedFolders(urls); });
    });

    connect(&model, &AppModel::volumesChanged, this, &SidebarView::rebuild);
    connect(&model, &AppModel::authorizedFoldersChanged, this, &SidebarView::rebuild);
    connect(&model, &AppModel::selectionChanged, this, [this] {
        syncSelection();
        updateBusyMarks();  // a screen shown may have made its section model
    });
    connect(&model, &AppModel::scanStateChanged, this, [this] {
        m_scan->setEnabled(!m_model.isScanning());
        updateBusyMarks();
    });
    // The signal reports changes only, so the first state is read here. rebuild() must come last:
    // it ends in updateBusyMarks(), which needs both the list and m_spinner.
    m_scan->setEnabled(!model.isScanning());
    rebuild();
}

void SidebarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Cloud drives are looked up anew whenever the sidebar is drawn afresh.
    rebuild();
}

// Headers are enabled but not selectable, so they never take the highlight. Their font is scaled
// from the list's: 10 points give 8.5. In the size hint only the height matters.
QListWidgetItem* SidebarView::addHeader(const QString& text) {
    auto* item = new QListWidgetItem(text, m_list);
    item->setData(kindRole, static_cast<int>(RowKind::header));
    item->setFlags(Qt::ItemIsEnabled);
    QFont font = m_list->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    item->setFont(font);
    item->setForeground(QColor(0x6b, 0x70, 0x7a));
    item->setSizeHint(QSize(0, 30));
    return item;
}

// Throws away every item and fills the list again in a fixed group order. Item pointers taken
// before a call are dangling afterwards, so rows have to be looked up anew.
void SidebarView::rebuild() {
    m_rebuilding = true;
    m_list->clear();

    addHeader(tr("Navigate"));
    for (SidebarSection section : visibleSidebarSections(m_model.environment().sandboxed)) {
        auto* item = new QListWidgetItem(symbolIcon(symbolName(section)), title(section), m_list);
        item->setData(kindRole, static_cast<int>(RowKind::section));
        item->setData(valueRole, rawValue(section));
        item->setData(Qt::AccessibleDescriptionRole, QStringLiteral("sidebar.") + rawValue(section));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }

    addHeader(tr("Volumes"));
    for (const auto& volume : m_model.volumes()) {
        auto* item = new QListWidgetItem(m_list);
        item->setData(kindRole, static_cast<int>(RowKind::volume));
        item->setData(valueRole, QString::fromStdString(volume.path));
        item->setFlags(Qt::ItemIsEnabled);
        item->setToolTip(plainToolTip(tr("Click to explore “%1” in Disk Explorer").arg(QString::fromStdString(volume.name))));
        // The item itself has no text, because the widget shows the volume. Neither a useful
        // height nor a name for screen readers can come from the item, so both are taken from the
        // widget.
        auto* row = new VolumeRow(volume);
        row->setContentsMargins(14, 3, 14, 3);
        item->setSizeHint(QSize(0, row->sizeHint().height() + 4));
        item->setData(Qt::AccessibleTextRole, row->accessibleName());
        m_list->setItemWidget(item, row);
    }

    addHeader(tr("Folders"));
    for (const auto& folder : m_model.authorizedFolders()) {
        const QString path = QString::fromStdString(folder.path);
        auto* item = new QListWidgetItem(
            symbolIcon(folder.isAvailable ? QStringLiteral("folder") : QStringLiteral("folder.badge.questionmark")),
            QString::fromStdString(kestrune::PathUtilities::lastPathComponent(folder.path)), m_list);
        item->setData(kindRole, static_cast<int>(RowKind::folder));
        item->setData(valueRole, path);
        item->setFlags(Qt::ItemIsEnabled);
        // An unavailable folder keeps its row, so it can still be removed through the menu. The
        // grey text is only a sign: the item stays enabled, and rowClicked() is what refuses it.
        if (folder.isAvailable) {
            item->setToolTip(plainToolTip(path));
        } else {
            item->setToolTip(plainToolTip(tr("%1 — unavailable").arg(path)));
            item->setForeground(m_list->palette().color(QPalette::PlaceholderText));
        }
    }
    auto* add = new QListWidgetItem(symbolIcon(QStringLiteral("plus")), tr("Add Folder…"), m_list);
    add->setData(kindRole, static_cast<int>(RowKind::addFolder));
    add->setFlags(Qt::ItemIsEnabled);
    add->setForeground(m_list->palette().color(QPalette::PlaceholderText));

    const auto clouds = m_model.cloud().roots();
    if (!clouds.empty()) {
        addHeader(tr("Cloud"));
        for (const auto& root : clouds) {
            auto* item = new QListWidgetItem(symbolIcon(QStringLiteral("icloud")), cloudTitle(root.provider), m_list);
            item->setData(kindRole, static_cast<int>(RowKind::cloud));
            item->setData(valueRole, QString::fromStdString(root.path));
            item->setFlags(Qt::ItemIsEnabled);
            item->setToolTip(tr("Click to explore what’s stored on this computer. Cloud-only files are listed but "
                                "not downloaded, and take no space here."));
        }
    }
    m_rebuilding = false;
    syncSelection();
    updateBusyMarks();
}

QList<QListWidgetItem*> SidebarView::rows(RowKind kind) const {
    QList<QListWidgetItem*> found;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        if (static_cast<RowKind>(item->data(kindRole).toInt()) == kind) found << item;
    }
    return found;
}

// Makes the highlighted row follow the model. Selecting a row sets off currentItemChanged, so
// m_rebuilding is raised meanwhile; the old value is put back rather than false, so a caller that
// had raised it keeps it. When the model has no selection, or one without a row here, nothing
// stays highlighted.
void SidebarView::syncSelection() {
    const auto selected = m_model.selection();
    const bool wasRebuilding = std::exchange(m_rebuilding, true);
    QListWidgetItem* current = nullptr;
    for (QListWidgetItem* item : rows(RowKind::section)) {
        const bool chosen = selected && item->data(valueRole).toString() == rawValue(*selected);
        if (chosen) current = item;
        item->setSelected(chosen);
    }
    if (current) {
        m_list->setCurrentItem(current);
    } else {
        m_list->clearSelection();
    }
    m_rebuilding = wasRebuilding;
}

bool SidebarView::isBusy(SidebarSection section) const {
    const bool scanning = m_model.isScanning();
    // hasSectionModel() is asked first, so a section whose model does not exist yet counts as
    // idle.
    const auto modelBusy = [this](SectionModelKind kind) {
        return m_model.hasSectionModel(kind) && m_model.sectionModel(kind).isBusy();
    };
    switch (section) {
        case SidebarSection::dashboard:
        case SidebarSection::analyzer: return scanning;
        case SidebarSection::duplicates: return scanning || modelBusy(SectionModelKind::duplicates);
        // While it shows a cloud drive, cleanup ignores a running scan and is busy only through
        // its own model. Without a model showsCloud is false, and the row follows the scan.
        case SidebarSection::cleanup: {
            const bool showsCloud = m_model.hasSectionModel(SectionModelKind::cleanup) &&
                                    m_model.sectionModel(SectionModelKind::cleanup).isShowingCloudDrive();
            return (scanning && !showsCloud) || modelBusy(SectionModelKind::cleanup);
        }
        default: return false;
    }
}

void SidebarView::updateBusyMarks() {
    for (SectionModelKind kind : {SectionModelKind::duplicates, SectionModelKind::cleanup}) {
        if (!m_model.hasSectionModel(kind)) continue;
        // This method runs again and again, also from busyChanged itself. Without
        // Qt::UniqueConnection each pass would add another connection, and one signal would call
        // it several times. Qt supports that flag for member functions but not for lambdas.
        connect(&m_model.sectionModel(kind), &SectionModel::busyChanged, this, &SidebarView::updateBusyMarks,
                Qt::UniqueConnection);
    }
    bool anyBusy = false;
    for (QListWidgetItem* item : rows(RowKind::section)) {
        const auto section = sidebarSection(item->data(valueRole).toString());
        const bool busy = section && isBusy(*section);
        anyBusy = anyBusy || busy;
        item->setData(busyRole, busy);
        item->setData(Qt::AccessibleTextRole, busy ? tr("%1, Working").arg(item->text()) : item->text());
    }
    // start() on a running timer would begin its interval afresh, and frequent updates could then
    // hold the arc still. With no busy row the timer stops, so it asks for no more repaints.
    if (anyBusy && !m_spinner->isActive()) m_spinner->start();
    if (!anyBusy) m_spinner->stop();
}

// Tries the cheapest way first. If the running scan has this root, it only turns to the analyzer;
// if the current tree holds the path, it shows that folder; otherwise it turns to the analyzer and
// queues scanAction. In the first two cases scanAction is dropped uncalled.
void SidebarView::explore(const std::string& path, std::function<void()> scanAction) {
    const std::string target = standardized(path);
    const ScanState& state = m_model.scanState();
    if (state.isScanning() && standardized(state.root) == target) {
        m_model.setSelection(SidebarSection::analyzer);
        return;
    }
    if (m_model.tree() && m_model.tree()->index(target)) {
        m_model.showInAnalyzer(target);
        return;
    }
    m_model.setSelection(SidebarSection::analyzer);
    // The selection changes first and the scan starts a turn later. The action may run after the
    // sidebar is gone, so it has to capture values and the model, not this view or an item.
    QTimer::singleShot(0, &m_model, std::move(scanAction));
}

void SidebarView::rowClicked(QListWidgetItem* item) {
    if (!item) return;
    const auto kind = static_cast<RowKind>(item->data(kindRole).toInt());
    const std::string path = item->data(valueRole).toString().toStdString();
    AppModel* model = &m_model;
    switch (kind) {
        case RowKind::volume:
            for (const auto& volume : m_model.volumes()) {
                if (volume.path != path) continue;
                // The volume is captured by value because the model's list may have changed by the
                // time the action runs.
                explore(path, [model, volume] { model->scanVolume(volume); });
                break;
            }
            break;
        case RowKind::folder:
            for (const auto& folder : m_model.authorizedFolders()) {
                if (folder.path == path && folder.isAvailable) explore(path, [model, path] { model->startScan(path); });
            }
            break;
        // Access is asked for inside the action, so only when explore() finds that a new scan is
        // needed; a refusal ends it there.
        case RowKind::cloud:
            explore(path, [model, path] {
                if (model->requestFolderAccess(path)) model->startScan(path);
            });
            break;
        case RowKind::addFolder:
            QTimer::singleShot(0, &m_model, [model] {
                (void)model->chooseFolder(tr("Add"), tr("Choose a folder to add to %1.").arg(appDisplayName()),
                                          std::nullopt);
            });
            break;
        case RowKind::header:
        case RowKind::section: break;
    }
    // Only section rows are ever selected.
    syncSelection();
}

// Looks volumes and folders up in the model again, because an entry may have gone since the list
// was filled. A missing volume gets no scan entry, and a missing folder gets a disabled one.
QMenu* SidebarView::contextMenu(QListWidgetItem* item) {
    if (!item) return nullptr;
    const auto kind = static_cast<RowKind>(item->data(kindRole).toInt());
    const std::string path = item->data(valueRole).toString().toStdString();
    AppModel* model = &m_model;
    auto* menu = new QMenu(this);
    const auto reveal = [menu, model, path] {
        QObject::connect(menu->addAction(tr("Reveal in File Manager")), &QAction::triggered, model,
                         [model, path] { model->revealInFileManager({path}); });
    };
    switch (kind) {
        case RowKind::volume: {
            for (const auto& volume : m_model.volumes()) {
                if (volume.path != path) continue;
                // Scans again even when the current tree already covers the volume.
                connect(menu->addAction(tr("Scan “%1”").arg(escapedMnemonic(QString::fromStdString(volume.name)))),
                        &QAction::triggered, model,
                        [model, volume] { QTimer::singleShot(0, model, [model, volume] { model->scanVolume(volume); }); });
                break;
            }
            reveal();
            break;
        }
        case RowKind::folder: {
            bool available = false;
            for (const auto& folder : m_model.authorizedFolders()) {
                if (folder.path == path) available = folder.isAvailable;
            }
            QAction* scan = menu->addAction(tr("Scan"));
            scan->setEnabled(available);
            connect(scan, &QAction::triggered, model, [model, path] { model->startScan(path); });
            reveal();
            menu->addSeparator();
            // Forgets the folder only; its files stay where they are.
            connect(menu->addAction(tr("Remove from List")), &QAction::triggered, model,
                    [model, path] { QTimer::singleShot(0, model, [model, path] { model->removeAuthorizedFolder(path); }); });
            break;
        }
        case RowKind::cloud:
            connect(menu->addAction(tr("Scan (local data only)")), &QAction::triggered, model, [model, path] {
                QTimer::singleShot(0, model, [model, path] {
                    if (model->requestFolderAccess(path)) model->startScan(path);
                });
            });
            reveal();
            break;
        case RowKind::header:
        case RowKind::section:
        case RowKind::addFolder:
            // Nothing is shown for these rows, so the menu made above is freed here instead of
            // staying with its parent.
            delete menu;
            return nullptr;
    }
    return menu;
}

// A failed lstat() is passed over and the result of authorizeFolder() is ignored, so one bad path
// does not stop the rest. Dropping a folder, a link to a folder and a text file submits just the
// first.
void SidebarView::addDroppedFolders(const QList<QUrl>& urls) {
    for (const std::string& path : localFilePaths(urls)) {
        // Not following links: a link to a folder is not a folder to remember.
        const auto status = kestrune::FileStat::lstat(path);
        if (!status || !S_ISDIR(status->mode)) continue;
        (void)m_model.authorizeFolder(path);
    }
}

}  // namespace stellwick
