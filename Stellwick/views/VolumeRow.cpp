/*
 * Builds two small widgets: a row that shows a volume's icon, name, usage bar and free space,
 * filled in its constructor, and a button that opens the Trash and tells its size in the tooltip.
 * The button does not measure anything itself. It asks the model to refresh the size when first
 * shown, when the front entry of the recent operations changes and when the application becomes
 * active, and it rewrites the tooltip on the model's trashBytesChanged signal.
 */
#include "Stellwick/views/VolumeRow.hpp"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

QString bytes(std::int64_t count) { return QString::fromStdString(kestrune::ByteFormat::string(count)); }

}  // namespace

VolumeRow::VolumeRow(const kestrune::VolumeInfo& volume, QWidget* parent) : QWidget(parent), m_volume(volume) {
    setObjectName(QStringLiteral("volumeRow"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(4);

    auto* label = new QHBoxLayout;
    label->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(QString::fromStdString(volume.symbolName())).pixmap(16, 16));
    auto* name = new QLabel(QString::fromStdString(volume.name));
    name->setObjectName(QStringLiteral("volumeName"));
    name->setTextFormat(Qt::PlainText);
    label->addWidget(icon);
    label->addWidget(name, 1);
    stack->addLayout(label);

    auto* bar = new UsageBar(usedFraction(), 5);
    stack->addWidget(bar);

    auto* free = new QLabel(freeText(volume));
    free->setObjectName(QStringLiteral("volumeFree"));
    free->setTextFormat(Qt::PlainText);
    free->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = free->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    free->setFont(caption);
    stack->addWidget(free);

    setAccessibleName(tr("%1, %2 free of %3")
                          .arg(QString::fromStdString(volume.name), bytes(volume.availableCapacity),
                               bytes(volume.totalCapacity)));
    // The sidebar row beneath takes the clicks, the tooltip and the context menu.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double VolumeRow::usedFraction() const {
    // The bar follows the available capacity that counts purgeable space as free.
    if (m_volume.totalCapacity < 1) return 0;
    // With 1000 in total and 250 available, 750 are used and the result is 0.75, where the bar
    // turns orange. More available than total would give a negative number, so that counts as 0.
    std::int64_t used = m_volume.totalCapacity - m_volume.availableCapacity;
    if (used < 1) used = 0;
    return std::clamp(static_cast<double>(used) / static_cast<double>(m_volume.totalCapacity), 0.0, 1.0);
}

QString VolumeRow::freeText(const kestrune::VolumeInfo& volume) {
    return tr("%1 free of %2").arg(bytes(volume.availableCapacity), bytes(volume.totalCapacity));
}

TrashButton::TrashButton(AppModel& model, QWidget* parent) : QToolButton(parent), m_model(model) {
    setObjectName(QStringLiteral("sidebarTrash"));
    setText(tr("Trash"));
    setAccessibleName(tr("Trash"));
    setIcon(symbolIcon(QStringLiteral("trash")));
    setIconSize(QSize(20, 20));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setMinimumSize(34, 30);
    // Set once by hand, since the signal below covers later changes only.
    setToolTip(helpText(model.trashBytes()));
    connect(this, &QToolButton::clicked, &model, &AppModel::openTrash);
    connect(&model, &AppModel::trashBytesChanged, this, [this] { setToolTip(helpText(m_model.trashBytes())); });
    // Noted before connecting, so a change signal that leaves this operation in front asks for no
    // refresh.
    if (!model.recentOperations().empty()) m_newestOperation = model.recentOperations().front().id;
    connect(&model, &AppModel::recentOperationsChanged, this, &TrashButton::recentOperationsChanged);
    // The cast gives null without a GUI application, and then no activation hook is made.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) m_model.refreshTrashSize();
        });
    }
}

QString TrashButton::helpText(std::optional<std::int64_t> trashBytes) {
    // Only an unknown size drops the figure; a known size of 0 is still shown.
    if (!trashBytes) return tr("Open the Trash in File Manager.");
    return tr("Open the Trash in File Manager (%1). The space is freed when the Trash is emptied.")
        .arg(bytes(*trashBytes));
}

void TrashButton::showEvent(QShowEvent* event) {
    QToolButton::showEvent(event);
    // Later shows skip the request; activation and new operations ask for the size again.
    if (m_measuredOnShow) return;
    m_measuredOnShow = true;
    m_model.refreshTrashSize();
}

void TrashButton::recentOperationsChanged() {
    std::optional<kestrune::Uuid> newest;
    if (!m_model.recentOperations().empty()) newest = m_model.recentOperations().front().id;
    // Compares front entries only: a changed list with the same front entry is ignored, while one
    // that became empty counts as a change, since an empty optional never equals an id.
    if (newest == m_newestOperation) return;
    m_newestOperation = newest;
    m_model.refreshTrashSize();
}

}  // namespace stellwick
