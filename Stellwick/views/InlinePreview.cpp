/*
 * Paints the preview of one file. setPath() drops the old picture and repaints at once, then hands
 * the decoding to BackgroundWork; the result handler stores the image, repaints and emits
 * imageLoaded(). paintEvent() draws the fallback whenever m_image is empty, so it shows while
 * decoding as well as for files that give no picture.
 */
#include "Stellwick/views/InlinePreview.hpp"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QPainter>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/Background.hpp"
#include "Stellwick/views/Thumbnail.hpp"

namespace stellwick {

InlinePreview::InlinePreview(QWidget* parent)
    : QWidget(parent), m_work(std::make_unique<BackgroundWork>(this)) {
    setObjectName(QStringLiteral("inlinePreview"));
    setMinimumHeight(260);
}

InlinePreview::~InlinePreview() = default;

void InlinePreview::setPath(const std::string& path) {
    if (path == m_path) return;  // an unchanged item never reloads
    m_path = path;
    m_image.reset();
    update();
    // The limit is in device pixels: at a ratio of 2 it becomes 2048 by 2048, which keeps the
    // picture sharp.
    const QSize size = QSize(1024, 1024) * devicePixelRatioF();
    // The work captures copies and not the widget, so it shares no state with the GUI thread.
    m_work->run([path, size](std::stop_token) { return thumbnailImage(path, size); },
                [this, path](std::optional<QImage> image) {
                    if (path != m_path) return;  // another file was chosen meanwhile
                    m_image = std::move(image);
                    update();
                    emit imageLoaded();
                });
}

void InlinePreview::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = QRectF(rect()).adjusted(12, 12, -12, -12);
    if (m_image) {
        QSizeF shown = QSizeF(m_image->size()) / m_image->devicePixelRatio();
        // Bounding by the picture's own size prevents enlarging: in an 800 by 600 area, 1600 by
        // 800 shrinks to 800 by 400, while 400 by 200 stays as it is.
        shown.scale(area.size().boundedTo(shown), Qt::KeepAspectRatio);
        const QRectF target(area.center().x() - shown.width() / 2, area.center().y() - shown.height() / 2,
                            shown.width(), shown.height());
        painter.drawImage(target, *m_image);
        return;
    }
    // No picture: the kind's icon and the name, as a file manager shows what it cannot preview.
    const QString name = QString::fromStdString(m_path).section(QLatin1Char('/'), -1);
    const QIcon icon = QFileIconProvider().icon(QFileIconProvider::File);
    const QRect iconRect(static_cast<int>(area.center().x()) - 48, static_cast<int>(area.center().y()) - 64, 96, 96);
    icon.paint(&painter, iconRect);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(area.left(), iconRect.bottom() + 8, area.width(), 40), Qt::AlignHCenter | Qt::TextWordWrap,
                     name);
}

}  // namespace stellwick
