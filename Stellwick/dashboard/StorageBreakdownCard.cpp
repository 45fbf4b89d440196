/*
 * Shows a scan's bytes by file category as a ring with a legend, and details of the chosen
 * category below. Changes of tree or size setting reach loadSlices, which has the slices computed
 * on a pool thread and installs them on the GUI thread unless the generation has moved on. Ring
 * and legend report clicks and hovers to the card, which owns the selection. A new selection runs
 * rebuild, which pushes slices, colours and selection back into the children; a hover changes the
 * centre label alone.
 */
#include "Stellwick/dashboard/StorageBreakdownCard.hpp"

#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/dashboard/DashboardWidgets.hpp"
#include "Stellwick/dashboard/TypeDetail.hpp"
#include "Stellwick/views/ChartColors.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

QString bytes(std::int64_t count) {
    return QString::fromStdString(kestrune::ByteFormat::string(count));
}

QString kindName(kestrune::FileCategory category) {
    return QString::fromStdString(category.displayName());
}

// One row of the legend: the whole row takes clicks and the pointer.
class LegendRow final : public QFrame {
public:
    LegendRow(StorageBreakdownCard& card, const TypeSlice& slice, const QColor& colour, std::int64_t total)
        : m_card(card), m_category(slice.category) {
        setObjectName(QStringLiteral("legendRow"));
        setProperty("category", QString::fromUtf8(slice.category.rawValue().data(),
                                                  static_cast<qsizetype>(slice.category.rawValue().size())));
        setCursor(Qt::PointingHandCursor);
        // tr fills %Ln from the count, and the single arg call fills the other three places in one
        // pass, so a percent sign inside a name is not substituted again.
        setToolTip(tr("%1: %2, %3, %Ln items. Click to see them.", nullptr, static_cast<int>(slice.count))
                       .arg(kindName(slice.category), bytes(slice.bytes), shareText(slice.bytes, total)));
        setAccessibleName(kindName(slice.category));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(5, 2, 5, 2);
        layout->setSpacing(6);
        auto* dot = new QLabel;
        QPixmap pixmap(8, 8);
        pixmap.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is handed to the label; a pixmap
            // should not be copied while it is being painted on.
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(QRectF(0, 0, 8, 8));
        }
        dot->setPixmap(pixmap);
        layout->addWidget(dot);
        auto* name = dashboardLabel(kindName(slice.category), DashboardText::callout);
        name->setObjectName(QStringLiteral("legendName"));
        layout->addWidget(name);
        layout->addStretch(1);
        layout->addSpacing(4);
        layout->addWidget(dashboardLabel(bytes(slice.bytes), DashboardText::callout, true));
    }

    [[nodiscard]] kestrune::FileCategory category() const { return m_category; }

    // Called on every rebuild, as rows outlive a change of selection. With nothing selected no row
    // is faded; with a selection, all rows but the chosen one are.
    void setSelection(std::optional<kestrune::FileCategory> selected) {
        m_isSelected = selected == m_category;
        setAccessibleDescription(m_isSelected ? tr("Selected") : QString());
        if (selected && !m_isSelected) {
            auto* fade = new QGraphicsOpacityEffect(this);
            fade->setOpacity(0.5);
            setGraphicsEffect(fade);
        } else {
            // The widget owns its effect: passing null deletes the fade, and installing a new one
            // deletes the one before.
            setGraphicsEffect(nullptr);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        if (m_isSelected) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor fill = accentColor();
            fill.setAlphaF(0.15F);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()), 4, 4);
        }
        QFrame::paintEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The release goes to the row that was pressed even if the pointer has left it, so
        // dragging off the row cancels the click.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
        // A click on the selected row clears the selection. The rebuild this starts keeps the
        // rows, because the slices are unchanged, so the row survives its own handler.
        m_card.setSelected(m_card.selected() == m_category ? std::nullopt : std::optional(m_category));
    }
    void enterEvent(QEnterEvent*) override { m_card.setHovered(m_category); }
    void leaveEvent(QEvent*) override {
        // Clears the hover only while it is still this row's, so one already set for another
        // category is kept.
        if (m_card.hovered() == m_category) m_card.setHovered(std::nullopt);
    }

private:
    StorageBreakdownCard& m_card;  // owns the row through its layout
    kestrune::FileCategory m_category;
    bool m_isSelected = false;
};

}  // namespace

// Maps a point to the slice under it, using the layout paintEvent draws: clockwise from twelve
// o'clock, in slice order. Gives none for the hole, for points beyond the ring and when the slices
// hold no bytes.
std::optional<kestrune::FileCategory> ringCategoryAt(QPointF point, QSizeF size,
                                                     const std::vector<TypeSlice>& slices) {
    const double radius = std::min(size.width(), size.height()) / 2;
    const double dx = point.x() - size.width() / 2;
    const double dy = point.y() - size.height() / 2;
    const double distance = std::hypot(dx, dy);
    // The band that takes the pointer is a little wider than the painted one, which runs from 0.6
    // to 0.9 of the radius, or to 1.0 when selected. In a 150 pixel ring it spans distances from
    // 39 to 75.
    if (distance > radius || distance < 0.52 * radius) return std::nullopt;
    // Swapping the arguments and negating dy, as y grows downwards, puts zero at the top and makes
    // clockwise positive. Three o'clock gives pi/2; nine o'clock gives -pi/2, which the next line
    // turns into 3*pi/2.
    double angle = std::atan2(dx, -dy);
    if (angle < 0) angle += 2 * std::numbers::pi;
    double total = 0;
    for (const TypeSlice& slice : slices) total += static_cast<double>(slice.bytes);
    if (total <= 0 || slices.empty()) return std::nullopt;
    // Turns the angle into a byte position along the slices. With slices of 50, 30 and 20 bytes,
    // nine o'clock is 0.75 * 100 = 75; the running sums are 50 and 80, so the second slice is hit.
    const double target = angle / (2 * std::numbers::pi) * total;
    double sum = 0;
    for (const TypeSlice& slice : slices) {
        sum += static_cast<double>(slice.bytes);
        if (target <= sum) return slice.category;
    }
    // Reached if rounding leaves the target just above the final sum; the point then belongs to
    // the last slice.
    return slices.back().category;
}

// --- TypeRing -------------------------------------------------------------------------------------

TypeRing::TypeRing(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("typeRing"));
    setFixedSize(150, 150);
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(150);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
}

void TypeRing::setSlices(std::vector<TypeSlice> slices, std::vector<QColor> colours) {
    m_slices = std::move(slices);
    m_colours = std::move(colours);
    update();
}

// Starts the old sector shrinking while the new one grows. The early return matters because the
// card calls this on every rebuild, and an unchanged selection must not replay the animation.
void TypeRing::setSelected(std::optional<kestrune::FileCategory> selected) {
    if (selected == m_selected) return;
    m_previous = m_selected;
    m_selected = selected;
    m_progress = 0;
    // start does nothing on a running animation, so a quick second selection needs the stop to
    // begin again from 0.
    m_animation->stop();
    m_animation->start();
}

void TypeRing::setCentre(const QString& title, const QString& value, const QString& share) {
    m_title = title;
    m_value = value;
    m_share = share;
    update();
}

void TypeRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double radius = std::min(width(), height()) / 2.0;
    double total = 0;
    for (const TypeSlice& slice : m_slices) total += static_cast<double>(slice.bytes);
    if (total <= 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 18));
        // The path's default odd-even fill leaves the inner ellipse empty, so two ellipses make a
        // ring.
        QPainterPath ring;
        ring.addEllipse(centre, radius * 0.9, radius * 0.9);
        ring.addEllipse(centre, radius * 0.6, radius * 0.6);
        painter.drawPath(ring);
    }
    double start = 90;  // degrees, Qt's zero is three o'clock and positive is anticlockwise
    for (std::size_t index = 0; index < m_slices.size(); ++index) {
        const TypeSlice& slice = m_slices[index];
        const double span = static_cast<double>(slice.bytes) / total * 360;
        double outer = 0.9;
        // Both sectors move over the same tenth of the radius: at progress 0.5 each reaches 0.95,
        // and at 1 the new one is at 1.0 and the old one back at 0.9.
        if (m_selected == slice.category) outer = 0.9 + 0.1 * m_progress;
        else if (m_previous == slice.category) outer = 1.0 - 0.1 * m_progress;
        const double outerRadius = radius * outer;
        const double innerRadius = radius * 0.6;
        // One point between sectors, measured along the inner edge.
        const double inset = std::min(span / 2, 0.5 / innerRadius * 180 / std::numbers::pi);
        const double from = start - inset;
        const double sweep = -(span - 2 * inset);
        QPainterPath sector;
        // arcTo draws a line from the current position to the arc's start, so the path must first
        // be moved there, or the sector would trail a line from the origin.
        sector.arcMoveTo(QRectF(centre.x() - outerRadius, centre.y() - outerRadius, 2 * outerRadius, 2 * outerRadius),
                         from);
        sector.arcTo(QRectF(centre.x() - outerRadius, centre.y() - outerRadius, 2 * outerRadius, 2 * outerRadius), from,
                     sweep);
        // Runs back along the inner edge to the starting angle. arcTo adds the straight side
        // between the two arcs, and closing the path adds the other.
        sector.arcTo(QRectF(centre.x() - innerRadius, centre.y() - innerRadius, 2 * innerRadius, 2 * innerRadius),
                     from + sweep, -sweep);
        sector.closeSubpath();
        // Colours match slices by position; a slice without one falls back to grey.
        QColor colour = index < m_colours.size() ? m_colours[index] : QColor(Qt::gray);
        if (m_selected && m_selected != slice.category) colour.setAlphaF(0.3F);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPath(sector);
        // Advances by the full span, not the inset one, so the gaps do not add up and the sectors
        // stay in line with ringCategoryAt.
        start -= span;
    }
    // The centre label, 80 wide.
    const QRectF label(centre.x() - 40, centre.y() - 30, 80, 60);
    QFont font = this->font();
    const QFontMetricsF metrics(font);
    QFont titleFont = font;
    titleFont.setPointSizeF(font.pointSizeF() * 0.85);
    QFont valueFont = font;
    valueFont.setPointSizeF(font.pointSizeF() * 0.95);
    QFont shareFont = font;
    shareFont.setPointSizeF(font.pointSizeF() * 0.78);
    // An empty share marks the total, as updateCentre passes one only for a category. It switches
    // the title's weight and colour and drops the third line.
    const bool focused = !m_share.isEmpty();
    titleFont.setWeight(focused ? QFont::DemiBold : QFont::Normal);
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double valueHeight = QFontMetricsF(valueFont).height();
    const double shareHeight = focused ? QFontMetricsF(shareFont).height() : 0;
    // Centres the block vertically, counting one point between lines: two gaps with a share, one
    // without.
    double y = centre.y() - (titleHeight + valueHeight + shareHeight + (focused ? 2 : 1)) / 2;
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    painter.setFont(titleFont);
    painter.setPen(focused ? palette().color(QPalette::WindowText) : secondary);
    painter.drawText(QRectF(label.left(), y, label.width(), titleHeight), Qt::AlignCenter,
                     QFontMetricsF(titleFont).elidedText(m_title, Qt::ElideRight, label.width()));
    y += titleHeight + 1;
    painter.setFont(valueFont);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(label.left(), y, label.width(), valueHeight), Qt::AlignCenter, m_value);
    y += valueHeight + 1;
    if (focused) {
        painter.setFont(shareFont);
        painter.setPen(secondary);
        painter.drawText(QRectF(label.left(), y, label.width(), shareHeight), Qt::AlignCenter, m_share);
    }
}

void TypeRing::mouseReleaseEvent(QMouseEvent* event) {
    // A release in the hole or outside the ring still emits, with none, which the card takes as
    // clearing the selection.
    if (event->button() == Qt::LeftButton) emit clickedAt(ringCategoryAt(event->position(), size(), m_slices));
}

void TypeRing::mouseMoveEvent(QMouseEvent* event) {
    emit hoveredOver(ringCategoryAt(event->position(), size(), m_slices));
}

void TypeRing::leaveEvent(QEvent*) {
    // No move event follows once the pointer is outside, so the hover has to be cleared here.
    emit hoveredOver(std::nullopt);
}

// --- StorageBreakdownCard ------------------------------------------------------------------------------

StorageBreakdownCard::StorageBreakdownCard(AppModel& model, std::optional<kestrune::FileCategory> selected,
                                           bool loadSynchronously, QWidget* parent)
    : QWidget(parent), m_model(model), m_loadSynchronously(loadSynchronously), m_selected(selected) {
    setObjectName(QStringLiteral("storageByType"));
    m_body = cardBody(*this, tr("Storage by Type"), QStringLiteral("chart.pie"), 10);
    m_placeholder = dashboardLabel({}, DashboardText::body, true);
    m_placeholder->setObjectName(QStringLiteral("storageByTypePlaceholder"));
    m_placeholder->setWordWrap(true);
    m_body->addWidget(m_placeholder);
    m_chart = new QWidget;
    auto* chartRow = new QHBoxLayout(m_chart);
    chartRow->setContentsMargins(0, 0, 0, 0);
    chartRow->setSpacing(16);
    m_ring = new TypeRing;
    chartRow->addWidget(m_ring, 0, Qt::AlignVCenter);
    m_legend = new QVBoxLayout;
    m_legend->setSpacing(1);
    chartRow->addLayout(m_legend, 1);
    m_body->addWidget(m_chart);
    m_divider = new QFrame;
    static_cast<QFrame*>(m_divider)->setFrameShape(QFrame::HLine);
    m_divider->setForegroundRole(QPalette::Mid);
    m_body->addWidget(m_divider);
    connect(m_ring, &TypeRing::clickedAt, this, [this](std::optional<kestrune::FileCategory> category) {
        // Clicking the selected sector again clears the selection, as does a click that hit no
        // sector.
        setSelected(category && category == m_selected ? std::nullopt : category);
    });
    connect(m_ring, &TypeRing::hoveredOver, this, &StorageBreakdownCard::setHovered);
    for (auto signal : {&AppModel::treeChanged, &AppModel::isRestoringScanChanged}) {
        connect(&model, signal, this, &StorageBreakdownCard::loadSlices);
    }
    connect(&model.settings(), &AppSettings::useAllocatedSizeChanged, this, &StorageBreakdownCard::loadSlices);
    // A palette change leaves the slices valid, so it needs a rebuild but no new computation.
    connect(&model.settings(), &AppSettings::chartPaletteChanged, this, &StorageBreakdownCard::rebuild);
    rebuild();
}

// Identifies a result by scan date, entry count and size setting, the values loadSlices compares
// to tell whether the installed slices still fit.
StorageBreakdownCard::SlicesKey StorageBreakdownCard::currentKey() const {
    const TreePtr& tree = m_model.tree();
    if (!tree) return {std::nullopt, 0, m_model.settings().useAllocatedSize()};
    return {tree->scanDate(), tree->entryCount(), m_model.settings().useAllocatedSize()};
}

void StorageBreakdownCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadSlices();
}

void StorageBreakdownCard::loadSlices() {
    const TreePtr tree = m_model.tree();
    if (!tree) {
        // Moves the generation on so that a worker still busy with the former tree cannot install
        // its slices into the emptied card.
        ++m_generation;
        m_loading = false;
        m_loadedKey.reset();
        m_slices.clear();
        m_selected.reset();
        rebuild();
        return;
    }
    const SlicesKey key = currentKey();
    if (m_loadedKey == key) return;
    const std::uint64_t generation = ++m_generation;
    m_loading = true;
    QPointer<StorageBreakdownCard> card(this);
    // The captured TreePtr keeps the tree alive while the worker reads it, even if the model
    // switches to another one meanwhile.
    QThreadPool::globalInstance()->start([card, generation, tree, key] {
        std::vector<TypeSlice> slices = computeSlices(*tree, key.allocated);
        // Hands the result to the GUI thread through qApp, because the card may be destroyed
        // before the call runs. The card is looked at only there, so its generation needs no lock.
        QMetaObject::invokeMethod(
            qApp,
            [card, generation, key, slices = std::move(slices)]() mutable {
                // Only the newest key's result is installed.
                if (!card || generation != card->m_generation) return;
                card->m_loading = false;
                card->m_loadedKey = key;
                card->m_slices = std::move(slices);
                const auto& current = card->m_slices;
                // A category can vanish with a new tree. The selection is dropped before rebuild,
                // which would otherwise fade every row and sector for a category that is not on
                // show.
                if (card->m_selected && std::none_of(current.begin(), current.end(), [&](const TypeSlice& slice) {
                        return slice.category == *card->m_selected;
                    })) {
                    card->m_selected.reset();
                }
                card->rebuild();
            },
            Qt::QueuedConnection);
    });
    // Does not wait for the worker: slices already there stay on screen until the new ones replace
    // them.
    rebuild();
}

std::int64_t StorageBreakdownCard::total() const {
    std::int64_t sum = 0;
    for (const TypeSlice& slice : m_slices) sum += slice.bytes;
    return sum;
}

void StorageBreakdownCard::setSelected(std::optional<kestrune::FileCategory> selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    rebuild();
}

// Skips rebuild on purpose, since neither the fading nor the detail depends on the hover.
void StorageBreakdownCard::setHovered(std::optional<kestrune::FileCategory> hovered) {
    m_hovered = hovered;
    updateCentre();
}

void StorageBreakdownCard::updateCentre() {
    // The hover wins over the selection, so the label shows the category under the pointer and
    // returns to the selected one when the pointer leaves. A focus without a slice falls through
    // to the total.
    const std::optional<kestrune::FileCategory> focus = m_hovered ? m_hovered : m_selected;
    const std::int64_t sum = total();
    for (const TypeSlice& slice : m_slices) {
        if (focus && slice.category == *focus) {
            m_ring->setCentre(kindName(slice.category), bytes(slice.bytes), shareText(slice.bytes, sum));
            return;
        }
    }
    m_ring->setCentre(tr("Total"), bytes(sum), {});
}

void StorageBreakdownCard::rebuild() {
    const TreePtr& tree = m_model.tree();
    if (!tree) {
        m_placeholder->setText(m_model.isRestoringScan() ? tr("Loading last scan…")
                                                         : tr("Scan a folder to see which kinds of files use the most space."));
        m_placeholder->show();
        m_chart->hide();
        m_divider->hide();
        if (m_detail) {
            m_detail->hide();
            // Deletion waits for the event loop, so the detail is hidden first to vanish at once,
            // and the pointer is cleared so that later rebuilds do not use it.
            m_detail->deleteLater();
            m_detail = nullptr;
        }
        return;
    }
    // In synchronous mode an empty card computes its slices in place. Moving the generation on
    // then makes a result still under way in a worker fall away instead of being installed a
    // second time.
    if (m_slices.empty() && m_loadSynchronously) {
        m_slices = computeSlices(*tree, m_model.settings().useAllocatedSize());
        m_loadedKey = currentKey();
        ++m_generation;
        m_loading = false;
    }
    m_placeholder->hide();
    m_chart->show();
    const ChartPalette palette = m_model.settings().chartPalette();
    std::vector<QColor> colours;
    for (const TypeSlice& slice : m_slices) colours.push_back(categoryColor(palette, slice.category));
    m_ring->setSlices(m_slices, colours);
    m_ring->setSelected(m_selected);
    const std::int64_t sum = total();
    // The rows stay while their slices and colours do: a row made anew under the
    // pointer would take its hover from wherever it was first shown.
    if (m_legendSlices != m_slices || m_legendColours != colours) {
        clearLayout(m_legend);
        for (std::size_t index = 0; index < m_slices.size(); ++index) {
            m_legend->addWidget(new LegendRow(*this, m_slices[index], colours[index], sum));
        }
        m_legendSlices = m_slices;
        m_legendColours = colours;
    }
    // Kept rows have to be told of a new selection too, so this runs whether or not they were made
    // afresh.
    for (int index = 0; index < m_legend->count(); ++index) {
        if (auto* row = dynamic_cast<LegendRow*>(m_legend->itemAt(index)->widget())) row->setSelection(m_selected);
    }
    updateCentre();

    const auto slice = std::find_if(m_slices.begin(), m_slices.end(),
                                    [&](const TypeSlice& s) { return m_selected && s.category == *m_selected; });
    // A selection can be set before its slices have arrived; until then no slice matches and the
    // detail stays away, while the selection itself is kept.
    const bool showDetail = slice != m_slices.end();
    // A detail lists entries of one tree only: a different tree gets a new detail.
    if (m_detail && (!showDetail || m_detail->tree() != tree)) {
        m_detail->hide();
        // The detail's own callback can lead here through setSelected, so deleting it directly
        // could destroy it while its code is still running.
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    m_divider->setVisible(showDetail);
    if (!showDetail) return;
    if (!m_detail) {
        m_detail = new TypeDetail(m_model, tree, *slice, sum, m_loadSynchronously, [this] { setSelected(std::nullopt); });
        m_body->addWidget(m_detail);
    } else {
        // Same tree, so the open detail is kept and merely given the new slice and total, for
        // instance after the size setting changed.
        m_detail->setSlice(*slice, sum);
    }
}

}  // namespace stellwick
