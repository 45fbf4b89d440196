/*
 * Lists the model's volumes in a card, each with its figures, a usage bar and a button that starts
 * a scan. The overview rebuilds its tiles from the model's list on volumesChanged, and each tile
 * keeps its own copy of its volume, which it hands back to the model on a click. Tiles follow
 * scanStateChanged by themselves, so a starting or ending scan only switches their buttons and
 * needs no rebuild.
 */
#include "Stellwick/dashboard/VolumesOverview.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/dashboard/DashboardWidgets.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

QString bytes(std::int64_t count) {
    return QString::fromStdString(kestrune::ByteFormat::string(count));
}

// The "External" capsule.
class Badge final : public QLabel {
public:
    explicit Badge(const QString& text) : QLabel(text) {
        setTextFormat(Qt::PlainText);
        QFont small = font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        setFont(small);
        setContentsMargins(5, 1, 5, 1);
        // Fixed both ways, so the row's layout cannot stretch the capsule beyond its text and
        // margins.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    // The painter lives in its own block so that it has ended before QLabel opens one on the same
    // widget; Qt allows one active painter per device. The capsule goes first, or it would cover
    // the text.
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 28));
            const qreal radius = height() / 2.0;
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        QLabel::paintEvent(event);
    }
};

}  // namespace

VolumeTileFigures VolumeTileFigures::of(const kestrune::VolumeInfo& volume) {
    // The order must match the fields used, free, total, fraction: the first three share a type,
    // so a swap would still compile.
    return {volume.usedCapacity(), volume.availableCapacity, volume.totalCapacity, volume.usedFraction()};
}

QString VolumeTileFigures::usageText() const {
    // One arg call with all three texts replaces the markers in a single pass, so inserted text is
    // not searched for markers again.
    return QObject::tr("%1 used · %2 free · %3 total").arg(bytes(used), bytes(free), bytes(total));
}

VolumeTile::VolumeTile(AppModel& model, kestrune::VolumeInfo volume, QWidget* parent)
    : QWidget(parent), m_model(model), m_volume(std::move(volume)) {
    // Read from m_volume from here on; the parameter has been moved from.
    const VolumeTileFigures figures = VolumeTileFigures::of(m_volume);
    const QString symbol = QString::fromStdString(m_volume.symbolName());
    setObjectName(QStringLiteral("volumeTile"));
    setAccessibleName(QString::fromStdString(m_volume.name) + QStringLiteral(", ") + figures.usageText());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("volumeSymbol"));
    icon->setProperty("symbol", symbol);
    icon->setPixmap(symbolIcon(symbol).pixmap(24, 24));
    icon->setFixedWidth(30);
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    auto* name = dashboardLabel(escapedMnemonic(QString::fromStdString(m_volume.name)));
    QFont medium = name->font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    // An explicit minimum takes the place of the label's own in the layout, so a long name can
    // shrink to 40 pixels instead of forcing the tile wider.
    name->setMinimumWidth(40);
    top->addWidget(name, 0);
    if (m_volume.isExternal()) {
        auto* badge = new Badge(tr("External"));
        badge->setObjectName(QStringLiteral("externalBadge"));
        top->addWidget(badge);
    }
    top->addStretch(1);
    auto* usage = dashboardLabel(figures.usageText(), DashboardText::callout, true);
    usage->setObjectName(QStringLiteral("volumeUsage"));
    top->addWidget(usage);
    lines->addLayout(top);
    auto* bar = new UsageBar(figures.fraction, 8);
    bar->setObjectName(QStringLiteral("volumeUsageBar"));
    lines->addWidget(bar);
    row->addLayout(lines, 1);

    m_scan = new QPushButton(tr("Scan"));
    m_scan->setObjectName(QStringLiteral("scanVolume"));
    row->addWidget(m_scan);
    connect(m_scan, &QPushButton::clicked, this, [this] { m_model.scanVolume(m_volume); });
    const auto follow = [this] { m_scan->setEnabled(!m_model.isScanning()); };
    // With the tile as context, Qt drops the connection when the tile is destroyed.
    connect(&m_model, &AppModel::scanStateChanged, this, follow);
    // The signal reports only later changes, so a tile made during a scan needs this call to start
    // with its button disabled.
    follow();
}

VolumesOverview::VolumesOverview(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* bodyLayout = cardBody(*this, tr("Storage Volumes"), QStringLiteral("internaldrive"), 12);
    m_tiles = new QVBoxLayout;
    m_tiles->setSpacing(12);
    bodyLayout->addLayout(m_tiles);
    connect(&model, &AppModel::volumesChanged, this, &VolumesOverview::rebuild);
    rebuild();
}

void VolumesOverview::rebuild() {
    // Cleared first, or each change of the list would add another set of tiles below the old one.
    clearLayout(m_tiles);
    if (m_model.volumes().empty()) {
        auto* none = dashboardLabel(tr("No volumes found."), DashboardText::body, true);
        none->setObjectName(QStringLiteral("noVolumes"));
        // Placed in the same layout as the tiles, so the next rebuild clears it too.
        m_tiles->addWidget(none);
        return;
    }
    for (const kestrune::VolumeInfo& volume : m_model.volumes()) m_tiles->addWidget(new VolumeTile(m_model, volume));
}

}  // namespace stellwick
