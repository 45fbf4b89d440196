/*
 * Decides which volumes are short of space and shows them in an orange strip above the cards. The
 * decision is a plain function of the volume list and three settings; the overload taking the
 * model only gathers those inputs. The banner repeats the decision whenever the volumes or one of
 * the settings change, replaces its lines, and hides itself when the result is empty. Its button
 * switches the main selection to Smart Cleanup.
 */
#include "Stellwick/dashboard/LowSpaceBanner.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/volumes/LowSpaceMonitor.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/dashboard/DashboardWidgets.hpp"

namespace stellwick {
namespace {

// Decimal gigabytes: a setting of 20 means 20,000,000,000 bytes. The largest setting whose product
// still fits in 64 bits is 9,223,372,036.
constexpr std::int64_t bytesPerGB = 1'000'000'000;
const QColor orange(255, 149, 0);

}  // namespace

std::vector<kestrune::VolumeInfo> lowSpaceVolumes(const std::vector<kestrune::VolumeInfo>& volumes, bool alerts,
                                                  bool allVolumes, std::int64_t thresholdGB) {
    std::vector<kestrune::VolumeInfo> low;
    if (!alerts) return low;
    for (const kestrune::VolumeInfo& volume : volumes) {
        const bool watched = allVolumes ? !volume.isNetwork : volume.isRootVolume;
        // Without a positive capacity there is nothing to judge the free space against, so the
        // volume is left out rather than reported as full.
        if (!watched || volume.totalCapacity < 1) continue;
        // A setting too large for bytes counts as the largest threshold, not a wrapped negative one.
        const std::int64_t threshold =
            thresholdGB < 1 ? kestrune::LowSpaceMonitor::defaultThreshold(volume.totalCapacity)
            : thresholdGB > std::numeric_limits<std::int64_t>::max() / bytesPerGB
                ? std::numeric_limits<std::int64_t>::max()
                : thresholdGB * bytesPerGB;
        // Strictly below: a volume with exactly the threshold free is not listed.
        if (volume.availableCapacity < threshold) low.push_back(volume);
    }
    return low;
}

std::vector<kestrune::VolumeInfo> lowSpaceVolumes(const AppModel& model) {
    const AppSettings& settings = model.settings();
    return lowSpaceVolumes(model.volumes(), settings.lowSpaceAlerts(), settings.lowSpaceAllVolumes(),
                           settings.lowSpaceThresholdGB());
}

LowSpaceBanner::LowSpaceBanner(AppModel& model, QWidget* parent) : QFrame(parent), m_model(model) {
    setObjectName(QStringLiteral("lowSpaceBanner"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    auto* icon = new QLabel;
    QPixmap symbol = symbolIcon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(16, 16);
    // SourceIn keeps the symbol's alpha and replaces its colour. The painter must be gone before
    // the pixmap is handed to the label, hence the inner scope; a null pixmap cannot be painted
    // on.
    if (!symbol.isNull()) {
        QPainter painter(&symbol);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(symbol.rect(), orange);
    }
    icon->setPixmap(symbol);
    layout->addWidget(icon, 0, Qt::AlignTop);
    m_lines = new QVBoxLayout;
    m_lines->setSpacing(2);
    layout->addLayout(m_lines, 1);
    auto* cleanup = new QPushButton(tr("Smart Cleanup"));
    cleanup->setObjectName(QStringLiteral("openSmartCleanup"));
    connect(cleanup, &QPushButton::clicked, this, [this] { m_model.setSelection(SidebarSection::cleanup); });
    layout->addWidget(cleanup, 0, Qt::AlignTop);
    connect(&model, &AppModel::volumesChanged, this, &LowSpaceBanner::rebuild);
    const AppSettings& settings = model.settings();
    // The braces deduce one member-pointer type, so a signal added here must have the same
    // signature as the others.
    for (auto signal : {&AppSettings::lowSpaceAlertsChanged, &AppSettings::lowSpaceAllVolumesChanged,
                        &AppSettings::lowSpaceThresholdGBChanged}) {
        connect(&settings, signal, this, &LowSpaceBanner::rebuild);
    }
    // Needs m_lines, and also settles whether the banner starts out hidden.
    rebuild();
}

void LowSpaceBanner::rebuild() {
    clearLayout(m_lines);
    const std::vector<kestrune::VolumeInfo> low = lowSpaceVolumes(m_model);
    for (const kestrune::VolumeInfo& volume : low) {
        // Both values go in with one arg call, so a volume whose name contains "%2" keeps it
        // instead of having the size put there.
        auto* line = dashboardLabel(tr("“%1” is low on space: %2 free.")
                                        .arg(QString::fromStdString(volume.name),
                                             QString::fromStdString(kestrune::ByteFormat::string(volume.availableCapacity))));
        line->setObjectName(QStringLiteral("lowSpaceLine"));
        line->setWordWrap(true);
        m_lines->addWidget(line);
    }
    // The constructor gets here too, when the banner may still lack a parent and a plain show()
    // would open a window.
    showWhen(this, !low.empty());
}

void LowSpaceBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = orange;
    fill.setAlphaF(0.12F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

}  // namespace stellwick
