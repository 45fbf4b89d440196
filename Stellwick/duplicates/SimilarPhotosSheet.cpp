/*
 * Shows the groups held by SimilarPhotosModel in a dialog, as rows of thumbnail tiles that are
 * clicked to mark or keep a photo. Clicks only call the model; its signals then bring the tiles,
 * pages and footer up to date. Rows are built when they come near the visible area, and a tile
 * asks for its picture when it is painted. The loader decodes on its own threads and announces
 * each path, which repaints that tile. The sheet owns the loader, and the tiles hold references to
 * it, so the groups view must be destroyed first.
 */
#include "Stellwick/duplicates/SimilarPhotosSheet.hpp"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolTip>
#include <QVBoxLayout>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/views/InlinePreview.hpp"
#include "Stellwick/views/PreviewWindow.hpp"
#include "Stellwick/views/Thumbnail.hpp"
#include "Stellwick/duplicates/CompareLocationsSheet.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

using kestrune::PathUtilities::lastPathComponent;
using kestrune::PathUtilities::parentPath;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A tile's frame: the thumbnail's 150 × 120 and the three lines under it.
constexpr int tileWidth = 150;
constexpr int thumbnailHeight = 120;
constexpr int tileSpacing = 10;
// Used at both sides of a strip, and also above the first and below the last row of the canvas.
constexpr int rowPadding = 14;
// Both the tile row's bottom margin and stripHeight use this, so the strip has room for what the
// layout takes.
constexpr int rowBottom = 16;
// Gap after each row's divider; part of the pitch that places the rows.
constexpr int entrySpacing = 16;
// Thumbnails are asked for at twice the tile's frame.
constexpr QSize thumbnailPoints(300, 240);

// Returned without a parent; the layout it is added to gives it one, which then owns it.
QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A line of text in `font` with room below: the font's height rounds its
// descent, and in small sizes an underscore ("IMG_2100.jpg") falls on the
// row below it and would be cut off.
int lineBoxHeight(const QFont& font) { return QFontMetrics(font).height() + 2; }

}  // namespace

// For /Photos/Trip/IMG_1.jpg, marked, this gives "IMG_1.jpg in Trip, will be removed". All three
// values go into one arg() call, so a file name that contains "%2" is not taken for a placeholder.
QString photoTileAccessibleLabel(const kestrune::SimilarPhoto& photo, bool marked) {
    return QObject::tr("%1 in %2, %3")
        .arg(qs(lastPathComponent(photo.path)), qs(lastPathComponent(parentPath(photo.path))),
             marked ? QObject::tr("will be removed") : QObject::tr("kept"));
}

// --- Thumbnails ------------------------------------------------------------------------------

PhotoThumbnailLoader::PhotoThumbnailLoader(QSize decodeSize, QSize shownSize, QObject* parent)
    : QObject(parent), m_decodeSize(decodeSize), m_shownSize(shownSize) {
    // At most three decodes run at once and further requests queue. The pool belongs to this
    // loader, so the destructor can empty it and wait without touching other work.
    m_pool.setMaxThreadCount(3);
}

// A result already queued for this object but not yet delivered is discarded by Qt along with the
// object.
PhotoThumbnailLoader::~PhotoThumbnailLoader() {
    m_pool.clear();        // decodes not started yet are dropped
    m_pool.waitForDone();  // those running post to this object, so they end first
}

// Never waits: it returns the finished picture, or nothing after making sure a decode has been
// asked for. The caller asks again once `loaded` names the path.
std::optional<QPixmap> PhotoThumbnailLoader::thumbnail(const QString& path) {
    const auto found = m_done.constFind(path);
    if (found != m_done.constEnd()) return *found;
    // Painting asks repeatedly, so a path being decoded is not queued twice. A failed one is not
    // tried again for as long as this loader lives.
    if (m_failed.contains(path) || m_pending.contains(path)) return std::nullopt;
    m_pending.insert(path);
    // The worker gets copies of the path and sizes and produces a QImage; the QPixmap is made
    // later on the loader's own thread, since pixmaps belong to the GUI thread.
    m_pool.start([this, path, decodeSize = m_decodeSize, shownSize = m_shownSize] {
        std::optional<QImage> image = thumbnailImage(path.toStdString(), decodeSize);
        // Only shrinks, never enlarges. With a shown size of 150 × 120, a 300 × 200 image becomes
        // 150 × 100.
        if (image && (image->width() > shownSize.width() || image->height() > shownSize.height())) {
            image = image->scaled(shownSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        // Queued to the loader's thread, so m_pending, m_done and m_failed are touched only there
        // and need no lock.
        QMetaObject::invokeMethod(
            this,
            [this, path, image = std::move(image)] {
                m_pending.remove(path);
                if (image) {
                    m_done.insert(path, QPixmap::fromImage(*image));
                } else {
                    m_failed.insert(path);
                }
                // Sent after a failure too, and only once the result is stored, so a repaint in
                // response finds the path settled.
                emit loaded(path);
            },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

// --- A tile ----------------------------------------------------------------------------------------

PhotoTile::PhotoTile(AppModel& app, SimilarPhotosModel& model, PhotoThumbnailLoader& loader,
                     kestrune::SimilarPhoto photo, std::vector<kestrune::SimilarPhoto> group, QWidget* parent)
    : QWidget(parent), m_app(app), m_model(model), m_loader(loader), m_photo(std::move(photo)),
      m_group(std::move(group)), m_path(qs(m_photo.path)), m_name(qs(lastPathComponent(m_photo.path))),
      m_folder(qs(parentPath(m_photo.path))),
      m_shownFolder(qs(kestrune::PathUtilities::abbreviatingHome(parentPath(m_photo.path), app.home()))),
      m_size(qs(kestrune::ByteFormat::string(m_photo.size))), m_icon(IconCache::shared().icon(m_photo.path).pixmap(48, 48)) {
    // The size depends only on the font, which lets the view place rows before their tiles exist.
    setFixedSize(tileWidth, tileHeight(font()));
    // Without tracking, move events arrive only while a button is held, and event() could not
    // change the cursor on hover.
    setMouseTracking(true);
    // Takes the mark from the model, so a tile made long after the search starts out right.
    refresh();
}

// Adds up the picture, name, folder and status lines with gaps of 3; the status line is at least
// 18 high for its buttons. With line boxes of 17 and 15 this is 120 + 3 + 17 + 3 + 15 + 3 + 18 =
// 179. folderRect and statusTop repeat the same steps and must change with it.
int PhotoTile::tileHeight(const QFont& font) {
    const QFont small = sheetstyle::caption(font);
    const QFont smaller = sheetstyle::caption(small);
    return thumbnailHeight + 3 + lineBoxHeight(small) + 3 + lineBoxHeight(smaller) + 3 +
           std::max(lineBoxHeight(smaller), 18);
}

QSize PhotoTile::sizeHint() const { return {tileWidth, tileHeight(font())}; }

// Asks the model each time, whereas m_marked is the state the tile last took over for drawing.
// refresh() compares the two.
bool PhotoTile::isMarked() const { return m_model.selection().contains(m_photo.path); }

QString PhotoTile::statusText() const { return m_marked ? tr("Remove") : tr("Keep"); }

QRect PhotoTile::thumbnailRect() const { return {0, 0, tileWidth, thumbnailHeight}; }

QRect PhotoTile::folderRect() const {
    const QFont small = sheetstyle::caption(font());
    const int top = thumbnailHeight + 3 + lineBoxHeight(small) + 3;
    return {0, top, tileWidth, lineBoxHeight(sheetstyle::caption(small))};
}

// QRect::bottom() is the last row inside the rectangle, so 1 is added before the gap of 3. A
// folder line at 143 with height 15 has its bottom at 157, and the status row starts at 161.
int PhotoTile::statusTop() const { return folderRect().bottom() + 1 + 3; }

// The status row, centred: status, size, then the two buttons.
QRect PhotoTile::revealRect() const { return {tileWidth - 18 - 4, statusTop(), 18, 18}; }
// One button width and a gap of 4 to the left of the reveal button: that one starts at 150 - 18 -
// 4 = 128, this one at 106.
QRect PhotoTile::quickLookRect() const { return revealRect().translated(-18 - 4, 0); }

void PhotoTile::refresh() {
    const bool marked = isMarked();
    // Set before the early return, so that the constructor's call names the tile even when the
    // mark has not changed.
    setAccessibleName(photoTileAccessibleLabel(m_photo, marked));
    // Each selection change refreshes all made tiles, so those whose mark is the same skip the
    // repaint.
    if (marked == m_marked) return;
    m_marked = marked;
    update();
}

void PhotoTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half of the outline's width of 3, so that the stroke, centred on this edge, is not
    // cut off at the tile's border.
    const QRectF frame = QRectF(thumbnailRect()).adjusted(1.5, 1.5, -1.5, -1.5);
    // Asking is what starts the decode, so only painted tiles load.
    if (auto picture = m_loader.thumbnail(m_path)) {
        // The loader scaled the picture in device pixels, so it needs the ratio to be measured in
        // the tile's units. A 300 × 200 picture at ratio 2 is 150 × 100; fitted into the 147 × 117
        // frame it becomes 147 × 98 and is centred there.
        picture->setDevicePixelRatio(devicePixelRatioF());
        const QSizeF logical = QSizeF(picture->size()) / picture->devicePixelRatio();
        const QSizeF fitted = logical.scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center().x() - fitted.width() / 2, frame.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, *picture, QRectF(picture->rect()));
    } else {
        // Stands in until the decode ends, and for good if it fails. The rectangle's centre is
        // (74, 59), so a 48 × 48 icon starts at (51, 36), with equal room on opposite sides.
        painter.drawPixmap(thumbnailRect().center() - QPoint(23, 23), m_icon);
    }
    if (m_marked) {
        QPainterPath outline;
        outline.addRoundedRect(frame, 6, 6);
        painter.setPen(QPen(sheetstyle::removeColor(), 3));
        painter.drawPath(outline);
    }

    const QFont small = sheetstyle::caption(font());
    const QFont smaller = sheetstyle::caption(small);
    const QColor text = palette().color(QPalette::WindowText);
    painter.setFont(small);
    painter.setPen(text);
    const QRect nameRect(0, thumbnailHeight + 3, tileWidth, lineBoxHeight(small));
    // Shortened in the middle, so the start of the name and its extension stay readable.
    painter.drawText(nameRect, Qt::AlignCenter, QFontMetrics(small).elidedText(m_name, Qt::ElideMiddle, tileWidth));

    const QRect folder = folderRect();
    const int iconSide = QFontMetrics(smaller).height();
    // Shortened from the left, because the innermost folder tells the copies apart best.
    const QString shownFolder =
        QFontMetrics(smaller).elidedText(m_shownFolder, Qt::ElideLeft, tileWidth - iconSide - 4);
    // Icon, gap and text are centred as one block. With an icon of 13 and a text of 80 the block
    // is 96 wide and starts at 27.
    const int folderWidth = iconSide + 3 + QFontMetrics(smaller).horizontalAdvance(shownFolder);
    const int folderLeft = (tileWidth - folderWidth) / 2;
    symbolIcon(QStringLiteral("folder")).paint(&painter, QRect(folderLeft, folder.top() + 1, iconSide, iconSide));
    painter.setFont(smaller);
    painter.setPen(sheetstyle::secondaryColor());
    painter.drawText(QRect(folderLeft + iconSide + 3, folder.top(), folderWidth, folder.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, shownFolder);

    QFont semibold = smaller;
    semibold.setWeight(QFont::DemiBold);
    const QString status = statusText();
    // Measured in the semibold font it is drawn with, since the size text is placed right after
    // it.
    const int statusWidth = QFontMetrics(semibold).horizontalAdvance(status);
    const int sizeWidth = QFontMetrics(smaller).horizontalAdvance(m_size);
    const int rowWidth = statusWidth + 6 + sizeWidth + 6 + 18 + 4 + 18;
    const int left = (tileWidth - rowWidth) / 2;
    const QRect row(left, statusTop(), rowWidth, 18);
    painter.setFont(semibold);
    painter.setPen(m_marked ? sheetstyle::removeColor() : sheetstyle::keepColor());
    painter.drawText(QRect(row.left(), row.top(), statusWidth, row.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     status);
    painter.setFont(smaller);
    painter.setPen(sheetstyle::secondaryColor());
    painter.drawText(QRect(row.left() + statusWidth + 6, row.top(), sizeWidth, row.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, m_size);
    // Painted in the same rectangles that the click, tooltip and cursor tests use, so picture and
    // target cannot drift apart.
    symbolIcon(QStringLiteral("eye")).paint(&painter, quickLookRect().adjusted(1, 1, -1, -1));
    symbolIcon(QStringLiteral("magnifyingglass")).paint(&painter, revealRect().adjusted(1, 1, -1, -1));
}

void PhotoTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    if (thumbnailRect().contains(at)) {
        // The model gets the whole group, so it can refuse to mark the last photo kept. The tile
        // does not redraw here; an accepted change comes back through selectionChanged.
        m_model.toggle(m_photo.path, m_group);
    } else if (quickLookRect().contains(at)) {
        emit quickLookRequested(m_photo.path);
    } else if (revealRect().contains(at)) {
        m_app.revealInFileManager({m_photo.path});
    }
}

bool PhotoTile::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const QPoint at = static_cast<QHelpEvent*>(event)->pos();
        QString tip;
        // The full path, since the painted folder is abbreviated and may be shortened.
        if (folderRect().contains(at)) tip = m_folder;
        if (quickLookRect().contains(at)) tip = tr("Preview");
        if (revealRect().contains(at)) tip = tr("Reveal in File Manager");
        // Over the picture or the name there is no tip, and one still showing from another spot is
        // hidden.
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
        }
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const bool pointing = thumbnailRect().contains(at) || quickLookRect().contains(at) || revealRect().contains(at);
        // The hand appears over exactly the three areas that react to a click. The event then goes
        // on to QWidget as usual.
        setCursor(pointing ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    return QWidget::event(event);
}

// Builds the menu without showing it. The tile is its parent, but it deletes itself as soon as it
// closes, so callers must not keep the pointer.
QMenu* PhotoTile::makeContextMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::string folder = parentPath(m_photo.path);
    menu->addAction(isMarked() ? tr("Keep This Photo") : tr("Remove This Photo"), this,
                    [this] { m_model.toggle(m_photo.path, m_group); });
    // An ampersand in a folder name would be read as a menu shortcut, hence the escaping. The
    // action holds its own copy of `folder`, because it runs after this method has returned.
    QAction* keepFolder = menu->addAction(tr("Keep Photos in “%1”").arg(escapedMnemonic(qs(lastPathComponent(folder)))), this,
                                          [this, folder] { m_model.keepPhotos(folder); });
    keepFolder->setToolTip(tr("Keep every copy in this folder and tick the copies elsewhere"));
    // QMenu does not show its actions' tooltips unless told to.
    menu->setToolTipsVisible(true);
    menu->addSeparator();
    menu->addAction(tr("Preview"), this, [this] { emit quickLookRequested(m_photo.path); });
    menu->addAction(tr("Reveal in File Manager"), this, [this] { m_app.revealInFileManager({m_photo.path}); });
    return menu;
}

// popup() returns at once, and the menu's actions run later from the event loop.
void PhotoTile::contextMenuEvent(QContextMenuEvent* event) { makeContextMenu()->popup(event->globalPos()); }

// --- The groups -----------------------------------------------------------------------------------

namespace {

// The same for every row, so a row's position follows from its index alone. With tiles of 179 and
// a scroll bar of 14 a strip is 179 + 16 + 14 = 209 high.
int stripHeight(const QWidget& sample) {
    // The tiles, the padding under them, and room for the sideways scroll bar.
    return PhotoTile::tileHeight(sample.font()) + rowBottom + sample.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

}  // namespace

PhotoGroupsView::PhotoGroupsView(AppModel& app, SimilarPhotosModel& model, PhotoThumbnailLoader& loader,
                                 QWidget* parent)
    : QScrollArea(parent), m_app(app), m_model(model), m_loader(loader) {
    setObjectName(QStringLiteral("similarPhotoGroups"));
    setFrameShape(QFrame::NoFrame);
    // Only the single strips scroll sideways; this area scrolls up and down.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_canvas = new QWidget;
    setWidget(m_canvas);
    // The canvas has no layout and must keep the height that rebuild() gives it, which includes
    // rows not made yet.
    setWidgetResizable(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PhotoGroupsView::makeVisibleRows);
    connect(&model, &SimilarPhotosModel::selectionChanged, this, &PhotoGroupsView::refreshMarks);
    connect(&model, &SimilarPhotosModel::groupsChanged, this, &PhotoGroupsView::rebuild);
    connect(&loader, &PhotoThumbnailLoader::loaded, this, [this](const QString& path) {
        // The path may have no tile any more, if the groups were replaced during the decode;
        // value() then gives null.
        if (PhotoTile* tile = m_tiles.value(path)) tile->update();
    });
    // The model may already hold groups from an earlier search, for which no signal will come.
    rebuild();
}

void PhotoGroupsView::rebuild() {
    // Cleared before the rows are deleted, because the tiles it points to go with them.
    m_tiles.clear();
    for (QWidget* row : m_rows) delete row;
    // One slot for each group; null means the row has not been made yet.
    m_rows.assign(m_model.groups() ? m_model.groups()->size() : 0, nullptr);
    const int pitch = stripHeight(*this) + 1 + entrySpacing;
    // Gives the scroll bar its full range before any row exists. Three rows at a pitch of 226 need
    // 2 × 14 + 3 × 226 = 706.
    m_canvas->resize(viewport()->width(), 2 * rowPadding + static_cast<int>(m_rows.size()) * pitch);
    makeVisibleRows();
}

void PhotoGroupsView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    m_canvas->resize(viewport()->width(), m_canvas->height());
    // No layout manages the rows, so their width has to follow the viewport by hand.
    for (QWidget* row : m_rows) {
        if (row) row->resize(viewport()->width(), row->height());
    }
    // A taller viewport can uncover rows that have not been made.
    makeVisibleRows();
}

// Fills the empty slots in and near the visible range. It may be called at any time: rows already
// made are skipped, and they stay until the next rebuild() even when scrolled away.
void PhotoGroupsView::makeVisibleRows() {
    if (!m_model.groups() || m_rows.empty()) return;
    const int height = stripHeight(*this);
    const int pitch = height + 1 + entrySpacing;
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    // One row beyond each edge, so a short scroll finds its tiles made.
    const int first = std::max(0, (top - rowPadding) / pitch - 1);
    // With a pitch of 226, a scroll position of 500 and a viewport of 400, first is 486 / 226 - 1
    // = 1 and last is 886 / 226 + 1 = 4, in whole numbers, limited to the rows there are.
    const int last = std::min(static_cast<int>(m_rows.size()) - 1, (bottom - rowPadding) / pitch + 1);
    for (int index = first; index <= last; ++index) {
        if (m_rows[index]) continue;
        const auto& group = (*m_model.groups())[index];
        auto* entry = new QWidget(m_canvas);
        auto* entryColumn = new QVBoxLayout(entry);
        entryColumn->setContentsMargins(0, 0, 0, 0);
        entryColumn->setSpacing(0);
        auto* strip = new QScrollArea;
        strip->setFrameShape(QFrame::NoFrame);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        strip->setFixedHeight(height);
        auto* tiles = new QWidget;
        auto* row = new QHBoxLayout(tiles);
        row->setContentsMargins(rowPadding, 0, rowPadding, rowBottom);
        row->setSpacing(tileSpacing);
        for (const auto& photo : group.photos) {
            // Each tile takes a copy of its whole group, which it passes to toggle() for the rule
            // that one photo stays.
            auto* tile = new PhotoTile(m_app, m_model, m_loader, photo, group.photos);
            connect(tile, &PhotoTile::quickLookRequested, this, &PhotoGroupsView::quickLookRequested);
            m_tiles.insert(QString::fromStdString(photo.path), tile);
            row->addWidget(tile, 0, Qt::AlignTop);
        }
        // Keeps the tiles of a short group together at the left instead of spread across the
        // strip.
        row->addStretch(1);
        strip->setWidget(tiles);
        strip->setWidgetResizable(true);
        entryColumn->addWidget(strip);
        entryColumn->addWidget(divider());
        // The strip and its divider of 1 make up the height; the rest of the pitch stays empty
        // below.
        entry->setGeometry(0, rowPadding + index * pitch, viewport()->width(), height + 1);
        // A child added to a parent that is already visible stays hidden until it is shown.
        entry->show();
        m_rows[index] = entry;
    }
}

void PhotoGroupsView::refreshMarks() {
    // Rows not made yet need nothing here, since their tiles read the marks when they are
    // constructed.
    for (PhotoTile* tile : std::as_const(m_tiles)) tile->refresh();
}

int PhotoGroupsView::madeRowCount() const {
    return static_cast<int>(std::count_if(m_rows.begin(), m_rows.end(), [](QWidget* row) { return row != nullptr; }));
}

// Walks the rows instead of m_tiles, so the tiles come in the order of the groups. Rows not made
// yet contribute none.
std::vector<PhotoTile*> PhotoGroupsView::tiles() const {
    std::vector<PhotoTile*> tiles;
    for (QWidget* row : m_rows) {
        if (!row) continue;
        for (PhotoTile* tile : row->findChildren<PhotoTile*>()) tiles.push_back(tile);
    }
    return tiles;
}

// --- The sheet ------------------------------------------------------------------------------------------

SimilarPhotosSheet::SimilarPhotosSheet(AppModel& app, SimilarPhotosModel& model, QWidget* parent)
    : QDialog(parent), m_app(app), m_model(model) {
    setObjectName(QStringLiteral("similarPhotos"));
    setWindowTitle(tr("Similar Photos"));
    setAccessibleName(tr("Similar Photos"));
    setFixedSize(860, 620);
    // Made before the groups view, which takes a reference to it. The sizes are in device pixels:
    // at a ratio of 2, photos are decoded for 600 × 480 and kept at up to 300 × 240.
    m_loader = std::make_unique<PhotoThumbnailLoader>(thumbnailPoints * devicePixelRatio(),
                                                      QSize(tileWidth, thumbnailHeight) * devicePixelRatio());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    auto* title = sheetstyle::label(tr("Similar Photos"), {}, false);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto* about = sheetstyle::label(tr("Camera photos taken within two minutes that look alike, such as bursts. "
                                       "Red-outlined photos will be removed; the largest is kept by default. "
                                       "Right-click a photo to keep everything in its folder."),
                                    sheetstyle::secondaryColor());
    about->setFont(sheetstyle::caption(about->font()));
    about->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addSpacing(40);
    header->addWidget(about, 1);
    column->addLayout(header);
    column->addWidget(divider());

    // Holds four pages, of which refreshState() picks one.
    m_states = new QStackedWidget;
    m_progressPage = new QWidget;
    auto* progress = new QVBoxLayout(m_progressPage);
    progress->setSpacing(8);
    progress->addStretch(1);
    m_progressBar = new QProgressBar;
    m_progressBar->setFixedWidth(300);
    m_progressBar->setTextVisible(false);
    m_progressText = sheetstyle::label(QString(), sheetstyle::secondaryColor(), false);
    m_progressText->setAlignment(Qt::AlignCenter);
    progress->addWidget(m_progressBar, 0, Qt::AlignHCenter);
    progress->addWidget(m_progressText, 0, Qt::AlignHCenter);
    progress->addStretch(1);
    m_groups = new PhotoGroupsView(app, model, *m_loader);
    connect(m_groups, &PhotoGroupsView::quickLookRequested, this,
            [this](const std::string& path) { showQuickLook(path); });
    m_emptyPage = sheetstyle::contentUnavailableView(
        QStringLiteral("photo.on.rectangle"), tr("No Similar Photos"),
        tr("No camera photos in this scan look alike. Only photos with a capture date are compared, so artwork, "
           "exports and screenshots are left out."));
    // Its description is left empty here and filled in by refreshState() once a removal is known.
    m_movedPage = sheetstyle::contentUnavailableView(QStringLiteral("trash"), tr("Moved to the Trash"), QString());
    m_movedPage->setObjectName(QStringLiteral("similarPhotosMoved"));
    m_states->addWidget(m_progressPage);
    m_states->addWidget(m_groups);
    m_states->addWidget(m_emptyPage);
    m_states->addWidget(m_movedPage);
    column->addWidget(m_states, 1);
    // What the last removal moved, under the groups still left to review.
    m_removalNote = sheetstyle::label(QString(), sheetstyle::secondaryColor());
    m_removalNote->setObjectName(QStringLiteral("similarPhotosRemovalNote"));
    m_removalNote->setContentsMargins(14, 6, 14, 6);
    column->addWidget(m_removalNote);
    column->addWidget(divider());

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(10, 10, 10, 10);
    m_footer = sheetstyle::label(QString(), {}, false);
    m_close = new QPushButton(tr("Close"));
    // Push buttons in a QDialog are auto-default, so Return could press one. This is turned off
    // for all three buttons.
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &SimilarPhotosSheet::reject);
    m_trash = new QPushButton(tr("Move to Trash…"));
    m_trash->setObjectName(QStringLiteral("trashSimilarPhotos"));
    m_trash->setAutoDefault(false);
    connect(m_trash, &QPushButton::clicked, this, &SimilarPhotosSheet::askToConfirm);
    m_findAgain = new QPushButton(tr("Find Again"));
    m_findAgain->setObjectName(QStringLiteral("findSimilarPhotosAgain"));
    m_findAgain->setAutoDefault(false);
    connect(m_findAgain, &QPushButton::clicked, &m_model, &SimilarPhotosModel::findAgain);
    footer->addWidget(m_footer);
    footer->addStretch(1);
    footer->addWidget(m_findAgain);
    footer->addWidget(m_close);
    footer->addWidget(m_trash);
    column->addLayout(footer);

    // A change of state can alter the page, the note and the footer, while marks touch only the
    // footer and reports only the bar. This keeps the frequent progress reports from redoing the
    // rest.
    connect(&model, &SimilarPhotosModel::runningChanged, this, &SimilarPhotosSheet::refreshState);
    connect(&model, &SimilarPhotosModel::groupsChanged, this, &SimilarPhotosSheet::refreshState);
    connect(&model, &SimilarPhotosModel::progressChanged, this, &SimilarPhotosSheet::refreshProgress);
    connect(&model, &SimilarPhotosModel::selectionChanged, this, &SimilarPhotosSheet::refreshFooter);
    connect(&model, &SimilarPhotosModel::lastRemovalChanged, this, &SimilarPhotosSheet::refreshState);
    // The model exists before the sheet and may already hold results, so the first state is read
    // directly.
    refreshState();
    refreshProgress();
}

SimilarPhotosSheet::~SimilarPhotosSheet() {
    delete m_groups;  // its tiles borrow the loader, which goes with the members
    m_groups = nullptr;
}

// needsSearch() is false during a search, so showing the sheet again does not restart one, and
// groups that still match the scan are shown at once.
void SimilarPhotosSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Groups of an earlier scan, or from before photos were removed or put
    // back, would offer what is no longer there.
    if (m_model.needsSearch()) m_model.start();
}

// The Close button and Escape both end here. A search under way is cancelled, while finished
// groups and marks stay in the model for the next time the sheet opens.
void SimilarPhotosSheet::reject() {
    m_model.cancel();
    showQuickLook(std::nullopt);
    QDialog::reject();
}

QString similarPhotosRemovalText(const SimilarPhotosModel::Removal& removal) {
    return QObject::tr("Moved %Ln photos (%1) to the Trash. To put them back, close this window and choose Undo, or "
                       "restore them from the Trash.",
                       nullptr, static_cast<int>(removal.photos))
        .arg(QString::fromStdString(kestrune::ByteFormat::string(removal.bytes)));
}

void SimilarPhotosSheet::refreshState() {
    const auto& removal = m_model.lastRemoval();
    const bool hasGroups = m_model.groups() && !m_model.groups()->empty();
    // Tested first, because Find Again keeps the old groups while the scan is refreshed, and they
    // must not be offered meanwhile.
    if (m_model.isRunning()) {
        m_states->setCurrentWidget(m_progressPage);
    } else if (hasGroups) {
        m_states->setCurrentWidget(m_groups);
    } else if (removal) {
        // Not "no similar photos": the user just moved the last of them.
        m_states->setCurrentWidget(m_movedPage);
    } else {
        m_states->setCurrentWidget(m_emptyPage);
    }
    // The same text serves the moved page, shown when no group is left, and the note under the
    // remaining groups. Without a removal both are emptied.
    const QString moved = removal ? similarPhotosRemovalText(*removal) : QString();
    if (auto* description = m_movedPage->findChild<QLabel*>(QStringLiteral("contentUnavailableDescription"))) {
        description->setText(moved);
    }
    m_removalNote->setText(moved);
    m_removalNote->setVisible(removal && hasGroups && !m_model.isRunning());
    // The buttons depend on the running state as well, and runningChanged reaches the footer only
    // through here.
    refreshFooter();
}

void SimilarPhotosSheet::refreshProgress() {
    const auto progress = m_model.progress();
    // The maximum is at least 1, because a QProgressBar with the range 0 to 0 shows a busy
    // animation. Before the first report the range is 0 to 1 with the value 0, an empty bar. The
    // upper limit fits the 64-bit counts into the bar's int.
    m_progressBar->setRange(0, static_cast<int>(std::clamp<std::int64_t>(progress.total, 1, INT32_MAX)));
    m_progressBar->setValue(static_cast<int>(std::clamp<std::int64_t>(progress.done, 0, INT32_MAX)));
    const QLocale locale;
    m_progressText->setText(
        tr("Comparing %1 of %Ln photos…", nullptr, static_cast<int>(std::min<std::int64_t>(progress.total, INT32_MAX)))
            .arg(locale.toString(static_cast<qlonglong>(progress.done))));
}

void SimilarPhotosSheet::refreshFooter() {
    m_footer->setText(tr("%1 selected · %2")
                          .arg(m_model.selection().size())
                          .arg(qs(kestrune::ByteFormat::string(m_model.selectedBytes()))));
    // During a search the marks are cleared or about to be replaced, so nothing can be moved then.
    m_trash->setEnabled(!m_model.selection().empty() && !m_model.isRunning());
    m_findAgain->setEnabled(!m_model.isRunning() && m_app.tree() != nullptr);
}

void SimilarPhotosSheet::askToConfirm() {
    // Checked again here, so a call that does not come through the button cannot ask about zero
    // photos or interrupt a search.
    if (m_model.selection().empty() || m_model.isRunning()) return;
    // The box is made once and reused, so its button connection is made once too. The count
    // changes between uses, which is why the question is set below on each call.
    if (!m_confirmation) {
        m_confirmation = new QMessageBox(this);
        m_confirmation->setObjectName(QStringLiteral("similarPhotosConfirmation"));
        m_confirmation->setIcon(QMessageBox::Warning);
        m_confirmation->setTextFormat(Qt::PlainText);
        m_confirmation->setInformativeText(tr("These look alike but aren’t identical, so check them first. You can "
                                              "restore them with Undo or from the Trash."));
        auto* move = m_confirmation->addButton(tr("Move to Trash"), QMessageBox::DestructiveRole);
        move->setObjectName(QStringLiteral("confirmSimilarPhotosTrash"));
        auto* cancel = m_confirmation->addButton(QMessageBox::Cancel);
        // Return answers with Cancel: moving photos away takes a deliberate click.
        m_confirmation->setDefaultButton(cancel);
        m_confirmation->setEscapeButton(cancel);
        connect(m_confirmation, &QMessageBox::buttonClicked, this, [this, move](QAbstractButton* button) {
            if (button == move) confirmRemoval();
        });
    }
    m_confirmation->setText(tr("Move %Ln photos to the Trash?", nullptr, static_cast<int>(m_model.selection().size())));
    // Returns at once; the answer arrives through buttonClicked.
    m_confirmation->open();
}

void SimilarPhotosSheet::confirmRemoval() {
    if (m_confirmation) m_confirmation->hide();
    // No completion callback is needed, since the sheet follows the outcome through the model's
    // signals.
    m_model.trash();
}

void presentSimilarPhotosSheet(AppModel& app, SimilarPhotosModel& model, QWidget* parent) {
    auto* sheet = new SimilarPhotosSheet(app, model, parent);
    // The sheet frees itself when it closes. The model is only borrowed and has to outlive it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void SimilarPhotosSheet::showQuickLook(const std::optional<std::string>& path) {
    // One photo at a time: the sheet gives no list to step through.
    std::vector<std::string> shown;
    // Without a path the list stays empty, which is how reject() calls this when the sheet closes.
    if (path) shown.push_back(*path);
    PreviewWindow::present(this, path, shown, nullptr, nullptr);
}

}  // namespace stellwick
