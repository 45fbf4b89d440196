/*
 * Decides which notices apply to the current scan and shows them as widgets that follow the root
 * model. Two free functions reduce the model's state to one enum value each, and the freshness and
 * Full Disk Access banners turn that value into visibility, text and buttons; the undo bar reads
 * the model's offer directly. Clicks change only the model, the settings or the Full Disk Access
 * banner's own flag, and each widget redraws its state in update(), which runs once in the
 * constructor and again on the connected signals.
 */
#include "Stellwick/shell/Banners.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <set>
#include <string>

#include "Kestrune/scanning/ScanTree.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"

namespace stellwick {
namespace {

// A plain child widget does not paint its own Window colour, so the fill has to be switched on
// along with the palette change. The palette is copied first, which keeps the other colour roles
// as they were.
void tint(QWidget& widget, const QColor& colour) {
    widget.setAutoFillBackground(true);
    QPalette colours = widget.palette();
    colours.setColor(QPalette::Window, colour);
    widget.setPalette(colours);
}

// Plain text keeps a folder name such as "<b>x" literal. The expanding width together with word
// wrap lets a long message use the row before it breaks.
QLabel* textLabel() {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

}  // namespace

// The order of the checks is the priority. A running scan silences them all, since its result will
// replace the tree they speak about. With three changed folders and requiresFullRescan set, the
// answer is fullRescanNeeded and the count of three is not shown.
FreshnessNotice freshnessNotice(const AppModel& model) {
    if (!model.tree() || model.isScanning()) return FreshnessNotice::none;
    if (model.rootUnavailable()) return FreshnessNotice::rootUnavailable;
    // Says why a full rescan is asked for when the reason is the watch limit.
    if (!model.pendingChanges().unfollowedDirectories.empty()) return FreshnessNotice::changesNotFollowed;
    if (model.pendingChanges().requiresFullRescan) return FreshnessNotice::fullRescanNeeded;
    if (!model.pendingChanges().changedDirectories.empty()) return FreshnessNotice::foldersChanged;
    return FreshnessNotice::none;
}

// The rescan case is tested before the issue count and the dismissal, so an earlier "Not Now" does
// not suppress it. During a scan that first test fails and the later ones decide: five issues, not
// dismissed and not granted gives grant, while any one of zero issues, a dismissal or granted
// access gives none.
FullDiskAccessNotice fullDiskAccessNotice(const AppModel& model, bool sandboxed) {
    if (!model.tree() || sandboxed) return FullDiskAccessNotice::none;
    if (model.scanLimitedByFullDiskAccess() && !model.isScanning()) return FullDiskAccessNotice::rescan;
    if (model.tree()->issueCount() < 1) return FullDiskAccessNotice::none;
    if (model.settings().dismissedFullDiskAccess()) return FullDiskAccessNotice::none;
    if (model.fullDiskAccessGranted()) return FullDiskAccessNotice::none;
    return FullDiskAccessNotice::grant;
}

// --- ScanFreshnessBanner -------------------------------------------------------------

ScanFreshnessBanner::ScanFreshnessBanner(AppModel& model, QWidget* parent) : QFrame(parent), m_model(model) {
    setObjectName(QStringLiteral("scanFreshnessBanner"));
    tint(*this, QColor(255, 247, 217));  // yellow at 15 % over the window
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    m_icon = new QLabel;
    m_text = textLabel();
    m_refresh = new QPushButton(tr("Refresh"));
    layout->addWidget(m_icon);
    layout->addWidget(m_text, 1);
    layout->addWidget(m_refresh);
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_model.applyPendingChanges(); });
    // The braced list deduces a single pointer type, so a signal can join this loop only if its
    // signature matches the others. Every signal that can change freshnessNotice() has to be
    // connected, or the banner goes stale.
    for (auto signal : {&AppModel::treeChanged, &AppModel::scanStateChanged, &AppModel::rootUnavailableChanged,
                        &AppModel::pendingChangesChanged}) {
        connect(&model, signal, this, &ScanFreshnessBanner::update);
    }
    update();
}

// This name hides QWidget::update(), so calling it here refreshes the contents rather than
// requesting a repaint. The unavailable case returns early with its own icon and no Refresh
// button; the remaining cases break and share the last two lines, which also bring the button back
// after it was hidden.
void ScanFreshnessBanner::update() {
    const FreshnessNotice notice = freshnessNotice(m_model);
    setVisible(notice != FreshnessNotice::none);
    switch (notice) {
        case FreshnessNotice::none: return;
        case FreshnessNotice::rootUnavailable:
            m_icon->setPixmap(symbolIcon(QStringLiteral("externaldrive.badge.xmark")).pixmap(16, 16));
            m_text->setText(tr("This location is unavailable (drive disconnected or folder moved). Showing the last "
                               "saved scan."));
            m_refresh->hide();
            return;
        case FreshnessNotice::changesNotFollowed: {
            // freshnessNotice() yields this case only for a non-empty set, which is what allows
            // begin() to be dereferenced below. The set is ordered, so the folder named is the
            // first in string order and does not jump about between updates.
            const std::set<std::string>& folders = m_model.pendingChanges().unfollowedDirectories;
            const QString first = QString::fromStdString(*folders.begin());
            m_text->setText(folders.size() == 1
                                ? tr("Changes in “%1” aren’t followed: the system’s limit of watched folders is "
                                     "reached. Raise fs.inotify.max_user_watches to follow them.")
                                      .arg(first)
                                : tr("Changes in %n folders aren’t followed, “%1” among them: the system’s limit "
                                     "of watched folders is reached. Raise fs.inotify.max_user_watches to follow "
                                     "them.",
                                     nullptr, static_cast<int>(folders.size()))
                                      .arg(first));
            break;
        }
        case FreshnessNotice::fullRescanNeeded:
            m_text->setText(tr("Files changed since this scan. A full rescan is needed for accurate sizes."));
            break;
        case FreshnessNotice::foldersChanged:
            m_text->setText(tr("Files changed in %n folders since this scan.", nullptr,
                                 static_cast<int>(m_model.pendingChanges().changedDirectories.size())));
            break;
    }
    m_icon->setPixmap(symbolIcon(QStringLiteral("arrow.triangle.2.circlepath")).pixmap(16, 16));
    m_refresh->show();
}

// --- FullDiskAccessBanner -----------------------------------------------------------------

FullDiskAccessBanner::FullDiskAccessBanner(AppModel& model, QWidget* parent) : QFrame(parent), m_model(model) {
    setObjectName(QStringLiteral("fullDiskAccessBanner"));
    tint(*this, QColor(230, 242, 255));  // blue at 10 % over the window
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    m_icon = new QLabel;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_text = textLabel();
    m_hint = textLabel();
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(m_text);
    texts->addWidget(m_hint);
    m_primary = new QPushButton;
    m_notNow = new QPushButton(tr("Not Now"));
    layout->addWidget(m_icon);
    layout->addLayout(texts, 1);
    layout->addWidget(m_primary);
    layout->addWidget(m_notNow);
    connect(m_primary, &QPushButton::clicked, this, [this] {
        // The notice is worked out again at the click, so the action fits the model's present
        // state. The rescan branch starts from the root of the tree on show.
        if (fullDiskAccessNotice(m_model, m_model.environment().sandboxed) == FullDiskAccessNotice::rescan) {
            if (m_model.tree()) m_model.startScan(m_model.tree()->rootPath());
        } else if (!m_openedSettings) {
            m_openedSettings = true;
            update();
        } else {
            QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
            QCoreApplication::quit();
        }
    });
    // The bar is not hidden here: the setting's change signal, connected below, leads to update(),
    // which then gets none from fullDiskAccessNotice().
    connect(m_notNow, &QPushButton::clicked, this, [this] { m_model.settings().setDismissedFullDiskAccess(true); });
    for (auto signal : {&AppModel::treeChanged, &AppModel::scanStateChanged, &AppModel::fullDiskAccessGrantedChanged}) {
        connect(&model, signal, this, &FullDiskAccessBanner::update);
    }
    connect(&model.settings(), &AppSettings::dismissedFullDiskAccessChanged, this, &FullDiskAccessBanner::update);
    update();
}

void FullDiskAccessBanner::update() {
    const FullDiskAccessNotice notice = fullDiskAccessNotice(m_model, m_model.environment().sandboxed);
    setVisible(notice != FullDiskAccessNotice::none);
    // The widgets keep their state between notices, so each branch has to set the hint, the
    // primary button and "Not Now" itself. A branch that left one out would show what the previous
    // notice had set.
    if (notice == FullDiskAccessNotice::rescan) {
        m_icon->setPixmap(symbolIcon(QStringLiteral("checkmark.shield")).pixmap(16, 16));
        m_text->setText(tr("Full Disk Access is on. Rescan to include the folders that were hidden before."));
        m_hint->hide();
        m_primary->setText(tr("Rescan"));
        m_notNow->hide();
    } else if (notice == FullDiskAccessNotice::grant) {
        m_icon->setPixmap(symbolIcon(QStringLiteral("lock.shield")).pixmap(16, 16));
        // The locale adds its own digit grouping, so 12345 reads "12,345" in US English. A tree is
        // present here because fullDiskAccessNotice() returns none without one.
        m_text->setText(QLocale().toString(static_cast<qlonglong>(m_model.tree()->issueCount())) +
                        tr(" items couldn’t be read, so totals may be low. Full Disk Access gives complete results."));
        m_hint->setText(tr("After turning it on, quit and reopen %1; the system applies it only after a restart.")
                            .arg(appDisplayName()));
        m_hint->setVisible(m_openedSettings);
        m_primary->setText(m_openedSettings ? tr("Quit & Reopen") : tr("Open Settings"));
        m_notNow->show();
    }
}

// --- UndoOfferBar -----------------------------------------------------------------------------

UndoOfferBar::UndoOfferBar(AppModel& model, QWidget* parent) : QFrame(parent), m_model(model) {
    setObjectName(QStringLiteral("undoOfferBar"));
    // Leaves the corners outside the rounded shape see-through; paintEvent() draws the only
    // background the bar has.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(12);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(QStringLiteral("trash")).pixmap(16, 16));
    m_text = new QLabel;
    m_text->setTextFormat(Qt::PlainText);
    auto* undo = new QPushButton(tr("Undo"));
    undo->setObjectName(QStringLiteral("undoOfferButton"));
    auto* dismiss = new QToolButton;
    dismiss->setIcon(symbolIcon(QStringLiteral("xmark")));
    dismiss->setAutoRaise(true);
    dismiss->setAccessibleName(tr("Dismiss"));
    dismiss->setObjectName(QStringLiteral("dismissUndoOffer"));
    layout->addWidget(icon);
    layout->addWidget(m_text);
    layout->addWidget(undo);
    layout->addWidget(dismiss);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 84));
    setGraphicsEffect(shadow);
    connect(undo, &QPushButton::clicked, this, [this] { m_model.acceptUndoOffer(); });
    // Clearing the offer in the model is what hides the bar, through undoOfferChanged and
    // update().
    connect(dismiss, &QToolButton::clicked, this, [this] { m_model.setUndoOffer(std::nullopt); });
    connect(&model, &AppModel::undoOfferChanged, this, &UndoOfferBar::update);
    update();
}

void UndoOfferBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 0, 30), 1));
    painter.setBrush(QColor(250, 250, 252, 245));
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget. A bar 40 high gives an area 39 high and a radius of 19.5, so both ends are half
    // circles.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
}

// The bar sits in no layout, so it sizes and places itself after each new message. In a parent of
// 1000 by 600, a bar of 300 by 40 goes to x = (1000 - 300) / 2 = 350 and y = 600 - 40 - 16 = 544.
// Without an offer it returns before reading the message.
void UndoOfferBar::update() {
    const auto& offer = m_model.undoOffer();
    setVisible(offer.has_value());
    if (!offer) return;
    m_text->setText(offer->message);
    adjustSize();
    if (parentWidget()) {
        move((parentWidget()->width() - width()) / 2, parentWidget()->height() - height() - 16);
        raise();
    }
}

}  // namespace stellwick
