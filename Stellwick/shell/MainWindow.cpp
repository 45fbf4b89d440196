/*
 * Builds the main window and keeps its screen, titles, alert box and undo bar in step with the
 * root model. The constructor lays out the sidebar beside a column of header, progress, banners
 * and the screen area, then connects the model's signals and calls the same handlers once for the
 * state that already exists. A selection change replaces the screen widget and then recomputes the
 * heading and status line. Alerts run both ways: the model's alert opens a box, and finishing the
 * box clears that alert in the model.
 */
#include "Stellwick/shell/MainWindow.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/duplicates/DuplicatesModel.hpp"
#include "Stellwick/fileexplorer/FileInfoSheet.hpp"
#include "Stellwick/history/HistoryModel.hpp"
#include "Stellwick/shell/AppCommands.hpp"
#include "Stellwick/shell/Banners.hpp"
#include "Stellwick/shell/SectionHelp.hpp"
#include "Stellwick/shell/SectionScreens.hpp"
#include "Stellwick/shell/SidebarView.hpp"
#include "Stellwick/shell/WelcomeView.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

QString shownPath(const AppModel& model, const std::string& path) {
    return QString::fromStdString(kestrune::PathUtilities::abbreviatingHome(path, model.home()));
}

}  // namespace

// Builds the line under the heading for the selected section, treating no selection as the
// dashboard. Sections that do not depend on the scan are answered first, so they work without a
// tree. An empty result makes updateTitles() hide the label.
QString statusLine(AppModel& model) {
    const SidebarSection section = model.selection().value_or(SidebarSection::dashboard);
    switch (section) {
        case SidebarSection::organizer: return QObject::tr("Each rule works on its own folders");
        case SidebarSection::history: {
            const auto root = model.history().selectedRoot();
            return root ? QObject::tr("Scans of %1").arg(shownPath(model, *root)) : QString();
        }
        case SidebarSection::uninstaller:
        case SidebarSection::recovery:
        case SidebarSection::settings: return {};
        default: break;
    }
    const auto& tree = model.tree();
    if (!tree) return model.isScanning() ? QObject::tr("Scanning…") : QObject::tr("No folder scanned yet");
    // "rescanning" only for a new scan of the shown root; the first scan of
    // another folder names that folder while the earlier tree is shown.
    QString suffix;
    if (model.isRescanning()) {
        suffix = QObject::tr(" · rescanning…");
    } else if (model.isScanning()) {
        // The scan's root is standardized before it is compared with the tree's root, as two
        // spellings of one folder would otherwise look like different folders. With /a on show and
        // /b being scanned, the suffix is " · scanning /b…".
        const std::string scanned = kestrune::PathUtilities::standardize(model.scanState().root);
        suffix = scanned == tree->rootPath() ? QObject::tr(" · scanning…")
                                             : QObject::tr(" · scanning %1…").arg(shownPath(model, scanned));
    }
    if (section == SidebarSection::duplicates) {
        // "Checking" only while a search runs; "Checked" once one found what the folder holds.
        const std::string scope = model.duplicates().scopePath().value_or(tree->rootPath());
        // The cast gives null when the section's model is of another type, and the line then falls
        // back to "Scanned:". A result counts as "Checked" only if it belongs to the folder named
        // in the line, so changing the folder after a search drops that claim.
        const auto* finder = dynamic_cast<const DuplicatesModel*>(&model.duplicates());
        if (finder && finder->isRunning()) return QObject::tr("Checking %1%2").arg(shownPath(model, scope), suffix);
        if (finder && finder->result() && finder->resultScope() == scope) {
            return QObject::tr("Checked %1%2").arg(shownPath(model, scope), suffix);
        }
        return QObject::tr("Scanned: %1%2").arg(shownPath(model, scope), suffix);
    }
    if (section == SidebarSection::analyzer) {
        const auto focus = model.analyzer().focusIndex();
        // The index is checked against the current tree before its path is read. With 500 entries,
        // 1 to 499 are looked up, while 0, 500 or no focus fall through to the scanned root.
        if (focus && *focus > 0 && *focus < tree->entryCount()) {
            const std::string focused = tree->path(*focus);
            if (focused != tree->rootPath()) {
                return QObject::tr("Viewing %1%2").arg(shownPath(model, focused), suffix);
            }
        }
        return QObject::tr("Scanned: %1%2").arg(shownPath(model, tree->rootPath()), suffix);
    }
    const std::int64_t size =
        model.settings().useAllocatedSize() ? tree->root().allocatedSize : tree->root().logicalSize;
    // All three values go into a single arg() call, so a path that itself contains "%2" is not
    // filled in by a later replacement.
    return QObject::tr("Scanned: %1 · %2%3")
        .arg(shownPath(model, tree->rootPath()), QString::fromStdString(kestrune::ByteFormat::string(size)), suffix);
}

// Width and height are limited separately, and the minimum is applied last, so it wins on a screen
// that is too small. If 738 pixels of height remain after the frame, a taller default is cut to
// 738, unless the minimum height is greater.
QSize firstWindowSize(const QRect& available, const QMargins& frame) {
    const QSize room = available.size().shrunkBy(frame);
    return mainWindowDefaultSize.boundedTo(room).expandedTo(mainWindowMinimumSize);
}

MainWindow::MainWindow(AppModel& model, QWidget* parent) : QMainWindow(parent), m_model(model) {
    setObjectName(QStringLiteral("main"));
    setMinimumSize(mainWindowMinimumSize);
    // A screen no larger than the default would put the bottom (the sidebar's
    // Scan button) under the screen's edge once a title bar is added.
    const QScreen* shownOn = screen();
    resize(shownOn ? firstWindowSize(shownOn->availableGeometry()) : mainWindowDefaultSize);

    m_sidebar = new SidebarView(model);
    m_sidebar->setMinimumWidth(260);
    m_sidebar->setMaximumWidth(340);

    auto* detail = new QWidget;
    detail->setObjectName(QStringLiteral("detail"));
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 10, 16, 8);
    auto* headerLayout = new QVBoxLayout;
    headerLayout->setSpacing(2);
    headerRow->addLayout(headerLayout, 1);
    headerRow->addWidget(new SectionHelpButton(model), 0, Qt::AlignTop);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("windowTitle"));
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("statusLine"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setForegroundRole(QPalette::PlaceholderText);
    headerLayout->addWidget(m_title);
    headerLayout->addWidget(m_status);
    // The progress view and banners come between header and screens; a hidden one takes no room,
    // and the screen area, with the only stretch, absorbs the difference.
    column->addWidget(header);
    column->addWidget(new ScanProgressView(model));
    column->addWidget(new ScanFreshnessBanner(model));
    column->addWidget(new FullDiskAccessBanner(model));
    m_screenArea = new QWidget;
    m_screenArea->setObjectName(QStringLiteral("screens"));
    m_screenLayout = new QVBoxLayout(m_screenArea);
    m_screenLayout->setContentsMargins(0, 0, 0, 0);
    // The undo bar floats over the screens outside their layout, so this filter is what tells the
    // window to place it again when the area changes.
    m_screenArea->installEventFilter(this);
    column->addWidget(m_screenArea, 1);
    m_undoBar = new UndoOfferBar(model, m_screenArea);

    auto* splitter = new QSplitter;
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(m_sidebar);
    splitter->addWidget(detail);
    // Only the detail side stretches, so extra window width goes there and the sidebar keeps its
    // width within 260 to 340.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({270, 1010});
    setCentralWidget(splitter);
    new AppCommands(model, *menuBar());
    installWelcomeTour(model, *this);
    presentFileInfoSheets(model, this);

    // Connected before updateTitles() because slots run in connection order: on a selection change
    // the new screen, and any model it creates, must exist before the status line is read.
    connect(&model, &AppModel::selectionChanged, this, &MainWindow::showSelection);
    for (auto signal : {&AppModel::treeChanged, &AppModel::scanStateChanged, &AppModel::selectionChanged}) {
        connect(&model, signal, this, &MainWindow::updateTitles);
    }
    connect(&model.settings(), &AppSettings::useAllocatedSizeChanged, this, &MainWindow::updateTitles);
    if (auto* history = qobject_cast<HistoryModel*>(&model.history())) {
        connect(history, &HistoryModel::selectedRootChanged, this, &MainWindow::updateTitles);
    }
    connect(&model, &AppModel::alertChanged, this, &MainWindow::showAlert);
    // The bar connected its own update() to this signal when it was constructed, so it is already
    // shown or hidden by the time placeUndoBar() tests its visibility.
    connect(&model, &AppModel::undoOfferChanged, this, &MainWindow::placeUndoBar);
    showSelection();
    updateTitles();
    showAlert();
}

void MainWindow::showSelection() {
    const SidebarSection section = m_model.selection().value_or(SidebarSection::dashboard);
    // A screen's own view state starts from its defaults each time it is shown.
    if (m_screen) {
        m_screenLayout->removeWidget(m_screen);
        // Deleted later: the change may come from a control on that screen.
        m_screen->hide();
        m_screen->deleteLater();
    }
    m_screen = makeSectionScreen(section, m_model);
    m_screenLayout->addWidget(m_screen);
    // The Disk Explorer's model exists once its screen does; its shown folder
    // names the status line, as the Duplicate Finder's folder does.
    if (section == SidebarSection::analyzer || section == SidebarSection::duplicates) {
        SectionModel& shown = section == SidebarSection::analyzer ? m_model.analyzer() : m_model.duplicates();
        // The section models outlive a single screen, and this runs on each visit. The unique
        // connection stops updateTitles() from being called once per earlier visit for every
        // change.
        connect(&shown, &SectionModel::statusLineChanged, this, &MainWindow::updateTitles, Qt::UniqueConnection);
    }
    // The new screen was added to the same parent after the bar and would cover it; this raises
    // the bar again.
    placeUndoBar();
}

// Without a selection the heading is the application's name, although the screen and the status
// line treat that state as the dashboard.
void MainWindow::updateTitles() {
    const auto section = m_model.selection();
    const QString heading = section ? title(*section) : appDisplayName();
    setWindowTitle(heading);
    m_title->setText(heading);
    const QString line = statusLine(m_model);
    m_status->setText(line);
    m_status->setVisible(!line.isEmpty());
}

// Keeps at most one box, matched to the model's alert by id. A repeated signal for the same alert
// leaves the open box alone; a different or cleared alert takes the old box down first.
void MainWindow::showAlert() {
    const auto& alert = m_model.alert();
    if (m_alertBox) {
        if (alert && m_alertBox->property("alertID").toUuid() == alert->id) return;
        // Closing can emit finished, whose handler below sets m_alertBox to null. Disconnecting
        // first keeps the pointer valid for the deleteLater() that follows.
        m_alertBox->disconnect(this);
        m_alertBox->close();
        m_alertBox->deleteLater();
        m_alertBox = nullptr;
    }
    if (!alert) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("alert"));
    box->setProperty("alertID", alert->id);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(appDisplayName());
    box->setText(alert->title);
    box->setInformativeText(alert->message);
    // Messages carry file names: never let Qt read them as rich text.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(360);  // long paths wrap less
    }
    box->addButton(tr("OK"), QMessageBox::AcceptRole);
    // Copied into the click handler, because the model's alert may have been replaced or cleared
    // by the time the button is pressed.
    const std::vector<std::string> reveal = alert->revealPaths;
    if (!reveal.empty()) {
        auto* revealButton = box->addButton(tr("Reveal in File Manager"), QMessageBox::ActionRole);
        connect(revealButton, &QPushButton::clicked, this, [this, reveal] { m_model.revealInFileManager(reveal); });
    }
    const QUuid id = alert->id;
    // The id check keeps a late finish from clearing a newer alert. m_alertBox is reset before the
    // model changes, so a showAlert() set off by setAlert() finds no box to close.
    connect(box, &QMessageBox::finished, this, [this, box, id] {
        if (m_alertBox == box) m_alertBox = nullptr;
        box->deleteLater();
        if (m_model.alert() && m_model.alert()->id == id) m_model.setAlert(std::nullopt);
    });
    m_alertBox = box;
    // open() returns at once instead of blocking, so the outcome arrives through finished.
    box->open();
}

// Uses the same centring and 16-pixel gap as UndoOfferBar::update(), and the two must stay equal
// or the bar would jump on a resize. A hidden bar is skipped.
void MainWindow::placeUndoBar() {
    if (!m_undoBar || !m_undoBar->isVisible()) return;
    m_undoBar->adjustSize();
    m_undoBar->move((m_screenArea->width() - m_undoBar->width()) / 2,
                    m_screenArea->height() - m_undoBar->height() - 16);
    m_undoBar->raise();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_screenArea && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        placeUndoBar();
    }
    // The event is only observed: passing it on lets the screen area still handle its own resize
    // and layout.
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace stellwick
