/*
 * Lists the latest journal records with a way to undo them. The card rebuilds its rows whenever
 * the model reports that the recent operations changed, and each row keeps its own copy of its
 * record. Whether a row offers "Undo" depends on the disk rather than the journal, so it is
 * checked at construction and again after a paint, through a queued call. Undo requests and the
 * jump to Recovery go to the model; the card does not alter its rows itself but waits for the
 * change signal.
 */
#include "Stellwick/dashboard/RecentOperationsCard.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/dashboard/DashboardWidgets.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/views/ElidedLabel.hpp"

namespace stellwick {
namespace {

constexpr std::size_t shownRecords = 6;

// Recolours a symbol through its alpha: the shape is copied onto a transparent pixmap, then
// SourceIn replaces the colour where the shape is opaque. An icon that yields no pixmap at this
// size comes back untinted.
QIcon tinted(const QIcon& icon, const QColor& colour, int size) {
    QPixmap pixmap = icon.pixmap(size, size);
    if (pixmap.isNull()) return icon;
    QPixmap result(pixmap.size());
    // Without the same ratio, a 28-pixel pixmap meant for 14 points would be drawn at the wrong
    // scale in the result.
    result.setDevicePixelRatio(pixmap.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), colour);
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(result);
}

}  // namespace

QString operationSymbol(kestrune::FileOperationKind kind) {
    using kestrune::FileOperationKind;
    // There is no default case, so a compiler that checks enum switches can point out a new kind;
    // a value outside the list falls through to the plain document symbol.
    switch (kind) {
        case FileOperationKind::copy: return QStringLiteral("doc.on.doc");
        case FileOperationKind::move: return QStringLiteral("arrow.right.doc.on.clipboard");
        case FileOperationKind::rename: return QStringLiteral("pencil");
        case FileOperationKind::trash: return QStringLiteral("trash");
        case FileOperationKind::createFolder: return QStringLiteral("folder.badge.plus");
        case FileOperationKind::restore: return QStringLiteral("arrow.uturn.backward");
        case FileOperationKind::cloudDelete: return QStringLiteral("icloud.slash");
    }
    return QStringLiteral("doc");
}

QString operationDetail(const kestrune::FileOperationRecord& record) {
    using kestrune::FileOperationStatus;
    // The status is looked at before the paths: an undone move reads "Undone" although it still
    // has a destination. A successful record shows its destination behind an arrow, or its source
    // path when it has none.
    if (record.status == FileOperationStatus::undone) return QObject::tr("Undone");
    if (record.status == FileOperationStatus::failed) {
        return record.message ? QString::fromStdString(*record.message) : QObject::tr("Failed");
    }
    if (record.destinationPath) return QStringLiteral("→ ") + QString::fromStdString(*record.destinationPath);
    return QString::fromStdString(record.sourcePath);
}

OperationRow::OperationRow(AppModel& model, kestrune::FileOperationRecord record, QWidget* parent)
    : QWidget(parent), m_model(model), m_record(std::move(record)) {
    setObjectName(QStringLiteral("operationRow"));
    // The message wins over the path here whatever the status, so a long failure text that is
    // shortened in the row can be read whole.
    setToolTip(plainToolTip(QString::fromStdString(m_record.message.value_or(m_record.sourcePath))));
    const bool failed = m_record.status == kestrune::FileOperationStatus::failed;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel;
    const QIcon symbol = symbolIcon(operationSymbol(m_record.kind));
    const QColor tint = failed ? QColor(255, 59, 48) : palette().color(QPalette::PlaceholderText);
    icon->setPixmap(tinted(symbol, tint, 14).pixmap(14, 14));
    icon->setFixedWidth(16);
    icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Lets the failed state be read from the widget without comparing colours.
    icon->setProperty("failed", failed);
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    // The kind and the name are filled in by a single arg call, so a file name containing "%1" or
    // "%2" stays as it is.
    auto* title = middleElidedLabel(
        tr("%1: %2").arg(QString::fromStdString(kestrune::title(m_record.kind)),
                         singleLineName(QString::fromStdString(kestrune::PathUtilities::lastPathComponent(m_record.sourcePath)))),
        DashboardText::callout);
    title->setObjectName(QStringLiteral("operationTitle"));
    auto* detail = middleElidedLabel(operationDetail(m_record), DashboardText::caption2, true);
    detail->setObjectName(QStringLiteral("operationDetail"));
    texts->addWidget(title);
    texts->addWidget(detail);
    layout->addLayout(texts, 1);

    // Only the time of day is shown, in local time and the locale's short form; the date is not
    // part of the row.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_record.date.time_since_epoch()).count());
    auto* time = dashboardLabel(QLocale().toString(when.time(), QLocale::ShortFormat), DashboardText::caption, true);
    layout->addWidget(time, 0, Qt::AlignTop);
    m_undo = new QPushButton(tr("Undo"));
    m_undo->setObjectName(QStringLiteral("undoOperation"));
    QFont small = m_undo->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_undo->setFont(small);
    // Passes the row's own record as a batch of one, so this undoes that record alone, unlike the
    // card's button for the last operation.
    connect(m_undo, &QPushButton::clicked, this, [this] { m_model.undo({m_record}); });
    layout->addWidget(m_undo, 0, Qt::AlignTop);
    // Set after the button was added to the layout, which made the row its parent; shown earlier
    // it would open as a window.
    m_undo->setVisible(kestrune::FileOperationService::recoveryStatus(m_record) == kestrune::RecoveryStatus::available);
}

void OperationRow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Outside the paint: showing or hiding the button lays the row out again.
    if (m_judging) return;
    // Several paints before the event loop gets round to the call share one judgement. The call is
    // bound to the row and is dropped if the row is deleted first.
    m_judging = true;
    QMetaObject::invokeMethod(this, &OperationRow::judgeUndo, Qt::QueuedConnection);
}

void OperationRow::judgeUndo() {
    // Cleared before the check, so the repaint that a changed button causes may queue another
    // judgement. That one finds nothing to change, and the cycle ends.
    m_judging = false;
    const bool available =
        kestrune::FileOperationService::recoveryStatus(m_record) == kestrune::RecoveryStatus::available;
    // isVisibleTo asks about the button's own state; isVisible would also be false while the
    // Dashboard is off screen. Calling setVisible just on a change avoids needless layout work.
    if (m_undo->isVisibleTo(this) != available) m_undo->setVisible(available);
}

RecentOperationsCard::RecentOperationsCard(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("recentOperations"));
    // rebuild fills this column, so it has to exist before the first call.
    m_body = cardBody(*this, tr("Recent File Operations"), QStringLiteral("clock.arrow.circlepath"), 8);
    connect(&model, &AppModel::recentOperationsChanged, this, &RecentOperationsCard::rebuild);
    rebuild();
}

void RecentOperationsCard::rebuild() {
    // May run while a click on one of these buttons is still being handled; clearLayout defers the
    // deletion, so the clicked button outlives its handler.
    clearLayout(m_body);
    const auto& records = m_model.recentOperations();
    if (records.empty()) {
        auto* hint = dashboardLabel(tr("Copies, moves, renames and trashed items appear here."), DashboardText::body, true);
        hint->setObjectName(QStringLiteral("noOperations"));
        hint->setWordWrap(true);
        m_body->addWidget(hint);
    }
    // Nine records give six rows, two give two; with none the loop adds nothing below the hint.
    const std::size_t count = std::min(records.size(), shownRecords);
    for (std::size_t index = 0; index < count; ++index) m_body->addWidget(new OperationRow(m_model, records[index]));
    auto* actions = new QWidget;
    auto* layout = new QHBoxLayout(actions);
    layout->setContentsMargins(0, 4, 0, 0);
    if (!m_model.lastUndoableRecords().empty()) {
        auto* undoLast = new QPushButton(tr("Undo Last Operation"));
        undoLast->setObjectName(QStringLiteral("undoLastOperation"));
        // Read afresh at the click: the journal may have changed since the card was drawn.
        connect(undoLast, &QPushButton::clicked, this, [this] { m_model.undo(m_model.lastUndoableRecords()); });
        layout->addWidget(undoLast);
    }
    // The stretch separates undo on the left from recovery on the right. It also counts as one
    // item of the layout, which the check below depends on.
    layout->addStretch(1);
    if (!records.empty()) {
        auto* open = new QPushButton(tr("Open Recovery"));
        open->setObjectName(QStringLiteral("openRecovery"));
        open->setFlat(true);
        open->setCursor(Qt::PointingHandCursor);
        QPalette colours = open->palette();
        colours.setColor(QPalette::ButtonText, accentColor());
        open->setPalette(colours);
        connect(open, &QPushButton::clicked, this, [this] { m_model.setSelection(SidebarSection::recovery); });
        layout->addWidget(open);
    }
    // More than the stretch means at least one button was added. Otherwise the holder, which has
    // no parent yet, is deleted directly so that no empty strip is left under the hint.
    if (layout->count() > 1) {
        m_body->addWidget(actions);
    } else {
        delete actions;
    }
}

}  // namespace stellwick
