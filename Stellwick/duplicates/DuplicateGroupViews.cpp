/*
 * Shows duplicate groups as a painted list, and one group as a detail with a thumbnail, a few text
 * lines and a table of its copies. The list reads the result held by DuplicatesModel live, while
 * the table keeps the group last handed to setGroup. Ticks are not stored here: the table passes a
 * click to DuplicatesModel, whose selectionChanged signal then refreshes both the ticks and the
 * list's badges. Clicks on the markers travel as signals from their delegate to the detail, which
 * opens the preview or the file manager.
 */
#include "Stellwick/duplicates/DuplicateGroupViews.hpp"

#include <QAbstractItemView>
#include <QDateTime>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/Background.hpp"
#include "Stellwick/app/DateText.hpp"
#include "Stellwick/views/InlinePreview.hpp"
#include "Stellwick/views/PreviewWindow.hpp"
#include "Stellwick/views/Thumbnail.hpp"
#include "Stellwick/duplicates/DuplicatesModel.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

namespace PathUtilities = kestrune::PathUtilities;

// Reads the bytes as UTF-8, which is how QString::fromStdString decodes them.
QString text(const std::string& value) { return QString::fromStdString(value); }
QString bytes(std::int64_t value) { return text(kestrune::ByteFormat::string(value)); }

const QColor orange(0xe6, 0x7e, 0x00);
const QColor red(0xd7, 0x33, 0x2f);
// Five markers need 4 + 5 * 16 + 4 * 4 = 100 pixels, counting the left inset in layout(). The
// detail gives the markers column just that width, so change these numbers together.
constexpr int markerSize = 16;
constexpr int markerSpacing = 4;

}  // namespace

// --- The group list ------------------------------------------------------------------------

DuplicateGroupListModel::DuplicateGroupListModel(DuplicatesModel& model, QObject* parent)
    : QAbstractListModel(parent), m_model(model) {
    // The badges follow every toggle; only the painted rows are read again.
    connect(&m_model, &DuplicatesModel::selectionChanged, this, [this] {
        // The signal does not say which groups a toggle touched, so the whole range is announced
        // with the one role that can differ. With no rows, index(0) would be invalid, hence the
        // test.
        if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {selectedCountRole});
    });
}

// Nothing is copied between the two calls because rows are read live from the model. The reset
// tells the views that the result was replaced, and no signal connected here does that, so the
// caller has to. Views lose their current row and selection in a reset.
void DuplicateGroupListModel::reload() {
    beginResetModel();
    endResetModel();
}

// A flat list: a valid parent has no children. Before there is a result the count is 0, and data()
// leans on that.
int DuplicateGroupListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_model.result()) return 0;
    return static_cast<int>(m_model.result()->groups.size());
}

// The row test also covers a missing result, since rowCount() is then 0 and the result is not
// dereferenced. A group is named after its first file, so its file list must not be empty.
QVariant DuplicateGroupListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const kestrune::DuplicateGroup& group = m_model.result()->groups[row];
    const std::string& first = group.files.front().path;
    switch (role) {
        case Qt::DisplayRole: return singleLineName(text(PathUtilities::lastPathComponent(first)));
        case Qt::AccessibleTextRole:
            // tr() fills in %n, then a single arg() call fills the three places at once. Chained
            // calls would replace a "%2" that happens to be part of a file name.
            return tr("%1, %n copies, %2 each, %3", nullptr, static_cast<int>(group.copyCount()))
                .arg(text(PathUtilities::lastPathComponent(first)), bytes(group.size), bytes(group.reclaimableBytes()));
        case pathRole: return text(first);
        case selectedCountRole: return m_model.selectedCount(row);
        case reclaimableRole: return QVariant::fromValue(static_cast<qlonglong>(group.reclaimableBytes()));
        case copiesRole: return group.copyCount();
        case sizeRole: return QVariant::fromValue(static_cast<qlonglong>(group.size));
        case hashRole: return text(group.hash);
        default: return {};
    }
}

// Works inwards from both edges: the icon takes the left, the reclaimable size the right, then the
// badge, and the name and details get what is left. The rectangle "area" shrinks after each piece.
// In a row 300 wide with a size text of 50, it runs from 8 to 291 at first, from 40 after the
// icon, and up to 233 after the size.
void DuplicateGroupDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption has filled in the display text. It is cleared so that the style draws just
    // the background and the selection, and the name is not painted twice.
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style) style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    // The view uses the same painter for other rows, so the pen, brush, font and render hint
    // changed below must be restored at the end.
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    const QColor primary = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    // On a selected row the secondary text takes the highlight's own text colour, as the
    // placeholder colour is not meant to be read on a highlight.
    const QColor secondary = selected ? primary : palette.color(QPalette::PlaceholderText);
    QRect area = option.rect.adjusted(8, 0, -8, 0);

    const QString path = index.data(DuplicateGroupListModel::pathRole).toString();
    const QIcon icon = IconCache::shared().icon(path.toStdString());
    icon.paint(painter, QRect(area.left(), area.center().y() - 12, 24, 24));
    area.setLeft(area.left() + 24 + 8);

    QFont font = option.font;
    QFont caption = font;
    caption.setPointSizeF(font.pointSizeF() * 0.85);
    const QString reclaim = bytes(index.data(DuplicateGroupListModel::reclaimableRole).toLongLong());
    // The width is measured in the same font that draws the text, so the size is never elided; the
    // name gives way instead.
    const int reclaimWidth = QFontMetrics(font).horizontalAdvance(reclaim);
    painter->setFont(font);
    painter->setPen(secondary);
    painter->drawText(QRect(area.right() - reclaimWidth, area.top(), reclaimWidth, area.height()),
                      Qt::AlignVCenter | Qt::AlignRight, reclaim);
    area.setRight(area.right() - reclaimWidth - 8);

    const int count = index.data(DuplicateGroupListModel::selectedCountRole).toInt();
    // Without ticked copies there is no badge, and the name keeps that room.
    if (count > 0) {
        const QString badge = QString::number(count);
        QFontMetrics metrics(caption);
        // The radius is half the height, which rounds the ends fully. A digit 7 wide in a font 14
        // high gives a capsule of 19 by 16 with a radius of 8.
        const int width = metrics.horizontalAdvance(badge) + 12;
        const int height = metrics.height() + 2;
        const QRect capsule(area.right() - width, area.center().y() - height / 2, width, height);
        QColor fill = red;
        fill.setAlphaF(0.2);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(capsule, height / 2.0, height / 2.0);
        painter->setPen(primary);
        painter->setFont(caption);
        painter->drawText(capsule, Qt::AlignCenter, badge);
        area.setRight(capsule.left() - 8);
    }

    const QString name = index.data(Qt::DisplayRole).toString();
    const QString details = tr("%n copies · %1 each", nullptr, index.data(DuplicateGroupListModel::copiesRole).toInt())
                                .arg(bytes(index.data(DuplicateGroupListModel::sizeRole).toLongLong()));
    const QFontMetrics nameMetrics(font);
    const QFontMetrics captionMetrics(caption);
    // Centres the two lines as one block. With line heights of 17 and 14 the block starts 31 / 2 =
    // 15 pixels above the middle of the row.
    const int top = area.center().y() - (nameMetrics.height() + captionMetrics.height()) / 2;
    painter->setFont(font);
    painter->setPen(primary);
    // Not clipped to the line's height: that rounds the descent, and an
    // underscore in a small font falls just below it.
    painter->drawText(QRect(area.left(), top, area.width(), nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                      nameMetrics.elidedText(name, Qt::ElideMiddle, area.width()));
    painter->setFont(caption);
    painter->setPen(secondary);
    painter->drawText(QRect(area.left(), top + nameMetrics.height(), area.width(), captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                      captionMetrics.elidedText(details, Qt::ElideRight, area.width()));
    painter->restore();
}

// The height is fixed and the font in the option is not consulted, so a larger font does not make
// the rows grow.
QSize DuplicateGroupDelegate::sizeHint(const QStyleOptionViewItem& /*option*/, const QModelIndex& /*index*/) const {
    return {200, rowHeight};
}

// --- The copies table -----------------------------------------------------------------------

DuplicateCopiesModel::DuplicateCopiesModel(AppModel& app, DuplicatesModel& model, QObject* parent)
    : QAbstractTableModel(parent), m_app(app), m_model(model) {
    // A tick can also change from outside this table, so the check column is refreshed from the
    // model's signal and not from setData(). The other columns do not depend on the selection.
    connect(&m_model, &DuplicatesModel::selectionChanged, this, [this] {
        if (rowCount() > 0) emit dataChanged(index(0, removeColumn), index(rowCount() - 1, removeColumn), {Qt::CheckStateRole});
    });
}

// The group is kept here, so the rows stay as they are until the next call, even if the model's
// result is replaced meanwhile. An empty optional clears the table.
void DuplicateCopiesModel::setGroup(std::optional<kestrune::DuplicateGroup> group) {
    beginResetModel();
    m_group = std::move(group);
    endResetModel();
}

int DuplicateCopiesModel::rowCount(const QModelIndex& parent) const {
    // The conditional binds more loosely than ||, so either a valid parent or a missing group
    // gives 0.
    return parent.isValid() || !m_group ? 0 : static_cast<int>(m_group->files.size());
}

int DuplicateCopiesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnTotal; }

// The markers column has no case of its own and gets an empty title from the default.
QVariant DuplicateCopiesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case removeColumn: return tr("Remove");
        case nameColumn: return tr("Name");
        case locationColumn: return tr("Location");
        case modifiedColumn: return tr("Modified");
        default: return QString();
    }
}

// No cell is selectable or editable; the check box is the one thing to operate. A valid index must
// belong to the current group, because the row is not checked again here.
Qt::ItemFlags DuplicateCopiesModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (index.column() != removeColumn) return Qt::ItemIsEnabled;
    const std::string& path = m_group->files[static_cast<std::size_t>(index.row())].path;
    // A protected copy shows its state but cannot be flipped.
    return m_model.isProtected(path) ? Qt::ItemIsUserCheckable : Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
}

QVariant DuplicateCopiesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const kestrune::DuplicateCandidate& file = m_group->files[static_cast<std::size_t>(index.row())];
    const QString name = singleLineName(text(PathUtilities::lastPathComponent(file.path)));
    // These roles describe the file and not a cell, so they are answered before the column is
    // looked at. That lets the markers delegate ask for them through its own column's index.
    switch (role) {
        case pathRole: return text(file.path);
        case protectedRole: return m_model.isProtected(file.path);
        case ownershipRole: {
            // A file without a description yields an invalid QVariant. layout() takes that as "no
            // warning", and helpEvent() puts the text into its tooltip otherwise.
            const auto description = m_model.ownershipClassifier().classify(file.path).description();
            return description ? text(*description) : QVariant();
        }
        case cloudRole: return m_app.cloud().provider(file.path).has_value();
        default: break;
    }
    switch (index.column()) {
        case removeColumn:
            // The tick is looked up by path in the model's selection each time, so there is no
            // second copy of it to keep in step.
            if (role == Qt::CheckStateRole) return m_model.selection().contains(file.path) ? Qt::Checked : Qt::Unchecked;
            if (role == Qt::AccessibleTextRole) return tr("Remove %1").arg(name);
            return {};
        case nameColumn:
            if (role == Qt::DisplayRole) return name;
            if (role == Qt::ToolTipRole) return plainToolTip(name);
            return {};
        case locationColumn:
            if (role == Qt::DisplayRole) {
                return text(PathUtilities::abbreviatingHome(PathUtilities::parentPath(file.path), m_app.home()));
            }
            if (role == Qt::ToolTipRole) return plainToolTip(text(file.path));
            // An item model has no widget whose palette it could ask, so the colour comes from the
            // application's default one.
            if (role == Qt::ForegroundRole) return QPalette().color(QPalette::PlaceholderText);
            return {};
        case modifiedColumn:
            if (role == Qt::DisplayRole) {
                const QLocale locale;
                // Joins the locale's short date and time patterns with a space: "dd.MM.yy" and
                // "HH:mm" become "dd.MM.yy HH:mm".
                return fileDateText(file.modified, locale.dateFormat(QLocale::ShortFormat) + QLatin1Char(' ') +
                                                       locale.timeFormat(QLocale::ShortFormat));
            }
            if (role == Qt::ForegroundRole) return QPalette().color(QPalette::PlaceholderText);
            return {};
        default: return {};
    }
}

// Flips the tick whatever value is passed, so setting Checked on a ticked copy asks the model to
// toggle it all the same. It emits no dataChanged itself; the refresh comes back through
// selectionChanged.
bool DuplicateCopiesModel::setData(const QModelIndex& index, const QVariant& /*value*/, int role) {
    if (!index.isValid() || index.column() != removeColumn || role != Qt::CheckStateRole) return false;
    // A copy of the path, not a reference: toggle() can run slots, and one that calls setGroup()
    // would replace the strings held in m_group.
    const std::string path = m_group->files[static_cast<std::size_t>(index.row())].path;
    // flags() already keeps the view from flipping a protected copy, but setData() can be called
    // without asking flags() first.
    if (m_model.isProtected(path)) return false;
    m_model.toggle(path);
    return true;
}

// --- Markers --------------------------------------------------------------------------------

std::vector<std::pair<DuplicateMarkersDelegate::Marker, QRect>> DuplicateMarkersDelegate::layout(const QModelIndex& index,
                                                                                                const QRect& cell) {
    // The one source of marker positions for painting, clicks and tooltips, so that what is drawn
    // is also what reacts. The first three depend on the file; the last two are present in every
    // row. They close up to the left: a file that is just protected has its lock at 4, the eye at
    // 24 and the magnifying glass at 44 from the cell's edge.
    std::vector<Marker> markers;
    if (index.data(DuplicateCopiesModel::protectedRole).toBool()) markers.push_back(Marker::locked);
    if (index.data(DuplicateCopiesModel::ownershipRole).isValid()) markers.push_back(Marker::ownership);
    if (index.data(DuplicateCopiesModel::cloudRole).toBool()) markers.push_back(Marker::cloud);
    markers.push_back(Marker::quickLook);
    markers.push_back(Marker::reveal);
    std::vector<std::pair<Marker, QRect>> placed;
    int x = cell.left() + 4;
    for (const Marker marker : markers) {
        placed.emplace_back(marker, QRect(x, cell.center().y() - markerSize / 2, markerSize, markerSize));
        x += markerSize + markerSpacing;
    }
    return placed;
}

void DuplicateMarkersDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The base class draws the cell's background first. The model returns no text for this column,
    // so nothing lies under the icons.
    QStyledItemDelegate::paint(painter, option, index);
    static const QHash<int, QString> symbols = {
        {static_cast<int>(Marker::locked), QStringLiteral("lock")},
        {static_cast<int>(Marker::ownership), QStringLiteral("exclamationmark.triangle")},
        {static_cast<int>(Marker::cloud), QStringLiteral("icloud")},
        {static_cast<int>(Marker::quickLook), QStringLiteral("eye")},
        {static_cast<int>(Marker::reveal), QStringLiteral("magnifyingglass")},
    };
    for (const auto& [marker, rect] : layout(index, option.rect)) {
        const QIcon icon = symbolIcon(symbols.value(static_cast<int>(marker)));
        if (marker != Marker::ownership) {
            icon.paint(painter, rect);
            continue;
        }
        // The ownership warning in orange.
        QPixmap pixmap = icon.pixmap(rect.size(), painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
        // SourceIn keeps the icon's own transparency and replaces its colour, so the symbol turns
        // orange while the area around it stays clear.
        QPainter tint(&pixmap);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pixmap.rect(), orange);
        // The tinting must be finished before the pixmap is drawn, as a pixmap should not be read
        // while a painter is still active on it.
        tint.end();
        painter->drawPixmap(rect, pixmap);
    }
}

// Reacts to the release of the left button and leaves other events to the view by returning false.
// A click on a marker counts as handled even for the lock, ownership and cloud markers, which emit
// nothing.
bool DuplicateMarkersDelegate::editorEvent(QEvent* event, QAbstractItemModel* /*model*/,
                                           const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QString path = index.data(DuplicateCopiesModel::pathRole).toString();
    for (const auto& [marker, rect] : layout(index, option.rect)) {
        if (!rect.contains(mouse->position().toPoint())) continue;
        if (marker == Marker::quickLook) emit quickLookRequested(path);
        if (marker == Marker::reveal) emit revealRequested(path);
        return true;
    }
    return false;
}

// Replaces the usual tooltip of the cell with one for the marker under the pointer. Between
// markers it hides a tip still showing from a neighbour, and reports the event as handled in both
// cases.
bool DuplicateMarkersDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
    for (const auto& [marker, rect] : layout(index, option.rect)) {
        if (!rect.contains(event->pos())) continue;
        QString tip;
        switch (marker) {
            case Marker::locked: tip = tr("In a protected folder"); break;
            case Marker::ownership:
                tip = tr("%1. Auto-select never picks this file; removing it may break the app or project that uses it.")
                          .arg(index.data(DuplicateCopiesModel::ownershipRole).toString());
                break;
            case Marker::cloud: tip = tr("In a cloud-synced folder"); break;
            case Marker::quickLook: tip = tr("Preview"); break;
            case Marker::reveal: tip = tr("Reveal in File Manager"); break;
        }
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }
    QToolTip::hideText();
    return true;
}

// --- The detail ---------------------------------------------------------------------------------

DuplicateGroupDetail::DuplicateGroupDetail(AppModel& app, DuplicatesModel& model, QWidget* parent)
    : QWidget(parent), m_app(app), m_model(model), m_work(std::make_unique<BackgroundWork>(this)) {
    setObjectName(QStringLiteral("duplicateGroupDetail"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 12, 12, 0);
    headerRow->setSpacing(14);
    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("duplicatePreview"));
    m_preview->setFixedSize(110, 110);
    m_preview->setAlignment(Qt::AlignCenter);
    headerRow->addWidget(m_preview, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // A QLabel guesses the format by default and would render a file name such as "<b>a" as rich
    // text. Plain text shows names as they are.
    const auto plain = [](QLabel* label) {
        label->setTextFormat(Qt::PlainText);
        return label;
    };
    m_name = plain(new QLabel);
    m_name->setObjectName(QStringLiteral("duplicateGroupName"));
    QFont headline = m_name->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    m_name->setFont(headline);
    m_copiesLine = plain(new QLabel);
    m_copiesLine->setForegroundRole(QPalette::PlaceholderText);
    m_frees = plain(new QLabel);
    m_digest = plain(new QLabel);
    m_digest->setObjectName(QStringLiteral("duplicateDigest"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(m_digest->font().pointSizeF() * 0.85);
    m_digest->setFont(mono);
    m_digest->setForegroundRole(QPalette::PlaceholderText);
    m_digest->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hardLinks = plain(new QLabel);
    m_hardLinks->setObjectName(QStringLiteral("duplicateHardLinks"));
    QPalette warning = m_hardLinks->palette();
    warning.setColor(QPalette::WindowText, orange);
    m_hardLinks->setPalette(warning);
    m_hardLinks->setWordWrap(true);
    for (QLabel* label : {m_name, m_copiesLine, m_frees, m_digest, m_hardLinks}) texts->addWidget(label);
    texts->addStretch(1);
    headerRow->addLayout(texts, 1);
    column->addWidget(header);

    // A table view does not own its model, so the detail is made the parent.
    m_copies = new DuplicateCopiesModel(app, model, this);
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("duplicateCopies"));
    m_table->setModel(m_copies);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setSortingEnabled(false);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setMouseTracking(true);
    m_table->setFrameShape(QFrame::NoFrame);
    QHeaderView* columns = m_table->horizontalHeader();
    // The name and the folder share what the fixed columns leave, so that
    // in the smallest window the folder is still read (elided in the middle,
    // whole in its tooltip).
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // Calls that name a single section need that section to exist, so they come after setModel()
    // has given the header its columns.
    columns->setSectionResizeMode(DuplicateCopiesModel::removeColumn, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(DuplicateCopiesModel::nameColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(DuplicateCopiesModel::locationColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(DuplicateCopiesModel::modifiedColumn, QHeaderView::ResizeToContents);
    // Room for all five markers; see markerSize. This column stays interactive, so it keeps this
    // width until the user drags it.
    columns->resizeSection(DuplicateCopiesModel::markersColumn, 100);
    // The view does not take ownership of a column delegate, so the table is given as its parent.
    auto* markers = new DuplicateMarkersDelegate(m_table);
    m_table->setItemDelegateForColumn(DuplicateCopiesModel::markersColumn, markers);
    connect(markers, &DuplicateMarkersDelegate::quickLookRequested, this,
            [this](const QString& path) { setQuickLookPath(path.toStdString()); });
    connect(markers, &DuplicateMarkersDelegate::revealRequested, this,
            [this](const QString& path) { m_app.revealInFileManager({path.toStdString()}); });
    column->addWidget(m_table, 1);
}

// Defined here, where BackgroundWork is a complete type, as unique_ptr needs that to delete it.
DuplicateGroupDetail::~DuplicateGroupDetail() = default;

// The early return matters because the preview window reports its path back through this method: a
// path already set does not present the window again.
void DuplicateGroupDetail::setQuickLookPath(std::optional<std::string> path) {
    if (path == m_quickLookPath) return;
    m_quickLookPath = std::move(path);
    presentQuickLook();
}

void DuplicateGroupDetail::presentQuickLook() {
    // The window steps through all copies of the group, in table order.
    std::vector<std::string> shown;
    if (m_quickLookPath && m_copies->group()) {
        for (const kestrune::DuplicateCandidate& file : m_copies->group()->files) shown.push_back(file.path);
    }
    // Stepping to another copy goes through setQuickLookPath(), so the stored path follows the
    // window. The last callback clears the path directly, without presenting again. If the path
    // stayed set, a later request for the same copy would meet the equality test and do nothing.
    PreviewWindow::present(
        this, m_quickLookPath, shown, [this](const std::string& path) { setQuickLookPath(path); },
        [this] { m_quickLookPath.reset(); });
}

// The icon is 64 pixels in a label of 110, which centres it.
void DuplicateGroupDetail::showIcon(const std::string& path) {
    m_preview->setPixmap(IconCache::shared().icon(path).pixmap(64, 64));
}

// Has two parts: the texts and the table are refreshed on every call, while the preview starts
// over only when the hash differs. Equal hashes mean equal contents, so after a removal the
// thumbnail already shown still fits. The group needs at least one file.
void DuplicateGroupDetail::setGroup(const kestrune::DuplicateGroup& group) {
    const std::string& first = group.files.front().path;
    m_name->setText(singleLineName(text(PathUtilities::lastPathComponent(first))));
    m_copiesLine->setText(tr("%n identical copies · %1 each", nullptr, static_cast<int>(group.copyCount())).arg(bytes(group.size)));
    m_frees->setText(tr("Removing extra copies frees up to %1 (logical).").arg(bytes(group.reclaimableBytes())));
    // Shows the first 16 characters of the hash to keep the line short; substr() takes fewer if
    // the hash is shorter.
    m_digest->setText(QStringLiteral("SHA-256 ") + text(group.hash.substr(0, 16)) + QStringLiteral("…"));
    m_hardLinks->setVisible(!group.hardLinkedPaths.empty());
    m_hardLinks->setText(tr("%Ln additional hard links share storage with these files and were not counted.", nullptr,
                            static_cast<int>(group.hardLinkedPaths.size())));
    // Must come before any call to presentQuickLook(), which collects the paths to step through
    // from the table's group.
    m_copies->setGroup(group);
    if (group.hash == m_shownHash) {
        if (m_quickLookPath) presentQuickLook();  // a copy may have left the group
        return;
    }
    setQuickLookPath(std::nullopt);  // another group: the preview of a copy of the last one closes

    // A new group: the icon until its first file's thumbnail arrives.
    m_shownHash = group.hash;
    // Stays false while the icon stands in, and also if no thumbnail can be made.
    m_hasPreview = false;
    showIcon(first);
    // Asks for twice the label's side in device pixels, so the image is scaled down later and not
    // up: 220 at a scale of 1, 440 at a scale of 2.
    const qreal scale = devicePixelRatioF();
    const QSize pixels(static_cast<int>(220 * scale), static_cast<int>(220 * scale));
    // The work captures its own copy of the path, since "first" refers into the caller's group,
    // which may be gone by the time it runs. It does not touch the widget; that is left to the
    // second function.
    m_work->run([first, pixels](std::stop_token) { return thumbnailImage(first, pixels); },
                [this, hash = group.hash, scale](std::optional<QImage> image) {
                    // Drops a late result: if group B was chosen while A's thumbnail was loading,
                    // m_shownHash is B's by now and A's image must not replace its preview. An
                    // empty image leaves the icon in place.
                    if (hash != m_shownHash || !image) return;
                    // At a scale of 2, an image of 400 by 200 becomes 220 by 110 device pixels.
                    QPixmap pixmap = QPixmap::fromImage(
                        image->scaled(QSize(110, 110) * scale, Qt::KeepAspectRatio, Qt::SmoothTransformation));
                    // Tells Qt these are device pixels, so the same image takes 110 by 55 in the
                    // layout. Without it, it would count as 220 wide and be cut off by the label.
                    pixmap.setDevicePixelRatio(scale);
                    m_preview->setPixmap(pixmap);
                    // Set before the signal goes out, so that a listener already finds the new
                    // state.
                    m_hasPreview = true;
                    emit previewLoaded();
                });
}

}  // namespace stellwick
