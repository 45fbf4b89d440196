/*
 * Shows the duplicate search as a toolbar above a stack of pages, from choosing a folder through
 * progress to the list of groups. Signals from the app and the duplicates model drive it:
 * updateContent gathers the facts, contentFor turns them into one page, and ensurePage builds that
 * page the first time it is needed. User actions go the other way, as calls on the model, whose
 * signals then refresh the widgets. The update methods return early or skip widgets that don't
 * exist yet, so they may run before a page is built, and ensurePage runs them again once it is.
 */
#include "Stellwick/duplicates/DuplicateFinderView.hpp"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/duplicates/CompareLocationsSheet.hpp"
#include "Stellwick/duplicates/CrossLocationModel.hpp"
#include "Stellwick/duplicates/DuplicateGroupViews.hpp"
#include "Stellwick/duplicates/DuplicateOptionsControls.hpp"
#include "Stellwick/duplicates/DuplicateReviewSheet.hpp"
#include "Stellwick/duplicates/DuplicatesModel.hpp"
#include "Stellwick/duplicates/SimilarPhotosModel.hpp"
#include "Stellwick/duplicates/SimilarPhotosSheet.hpp"
#include "Stellwick/views/ElidedLabel.hpp"
#include "Stellwick/views/PanelSplit.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

using kestrune::DuplicateScanProgress;
using kestrune::DuplicateSelectionStrategy;

// Reads the bytes as UTF-8. Bytes that aren't valid UTF-8 are replaced on the way, so the result
// is for showing, and paths keep their std::string form wherever they are compared or handed back
// to the model.
QString text(const std::string& value) { return QString::fromStdString(value); }
QString bytes(std::int64_t value) { return text(kestrune::ByteFormat::string(value)); }
// Writes the number with the locale's digit grouping, so 1234567 reads 1,234,567 in an English
// locale.
QString grouped(std::int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }
// The number that picks a text's singular or plural form.
int countForm(std::int64_t value) { return static_cast<int>(std::min<std::int64_t>(value, INT_MAX)); }

// Fixed colours that don't follow the palette: orange for the note on a stale result, red for the
// warning that a group would lose its last copy.
const QColor orange(0xe6, 0x7e, 0x00);
const QColor red(0xd7, 0x33, 0x2f);

// A QLabel guesses by default whether its text is rich text. Folder names end up in these labels,
// so the format is pinned to plain text and a folder called "<b>x</b>" shows just those
// characters.
QLabel* plainLabel(const QString& value = {}) {
    auto* label = new QLabel(value);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Takes its grey from a palette role and not from a fixed colour, so it follows a change of theme.
// The scale multiplies the label's own font size: at 0.85, a 13 point font becomes 11.05 points.
QLabel* secondaryLabel(const QString& value = {}, double scale = 1.0) {
    auto* label = plainLabel(value);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (scale != 1.0) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * scale);
        label->setFont(font);
    }
    return label;
}

QPushButton* prominentButton(const QString& title) {
    auto* button = new QPushButton(title);
    // Being the default lets Return press the button where a dialog hosts it, and gives it the
    // style's default look. The results page switches this off again for its review button.
    button->setDefault(true);
    // The accent only while it can be clicked: disabled, it keeps the
    // palette's disabled look like any other button.
    QPalette palette = button->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Button, accentColor());
        palette.setColor(group, QPalette::ButtonText, Qt::white);
    }
    button->setPalette(palette);
    return button;
}

// A real push button that only looks like a link, so it keeps keyboard focus and the clicked
// signal that a label would lack.
QPushButton* linkButton(const QString& title) {
    auto* button = new QPushButton(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, accentColor());
    button->setPalette(palette);
    return button;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: #d8d8dc;"));
    line->setFixedHeight(1);
    return line;
}

// A page whose parts stand in a column in the middle of the screen.
QWidget* centredPage(const QString& name, const std::vector<QWidget*>& parts, int spacing) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* outer = new QVBoxLayout(page);
    // This stretch and its twin below the column share the spare height equally: a page 600 high
    // with a column of 200 leaves 200 above and 200 below.
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(spacing);
    // The alignment keeps each part at its own width and centres it; without it the layout would
    // stretch buttons and bars across the page. Adding a part also hands its ownership to the
    // page.
    for (QWidget* part : parts) column->addWidget(part, 0, Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch(1);
    return page;
}

// The empty-state look: a large symbol, a title, a description and actions.
QWidget* emptyState(const QString& name, const QString& symbol, const QString& title, QLabel* description,
                    QWidget* actions) {
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(symbol).pixmap(48, 48));
    auto* heading = plainLabel(title);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.5);
    font.setBold(true);
    heading->setFont(font);
    // The label comes from the caller, which may keep a pointer to it and set its text later, as
    // the page without duplicates does. It is styled here and then belongs to the page through its
    // holder.
    description->setForegroundRole(QPalette::PlaceholderText);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    description->setFixedWidth(440);
    // A layout asks a wrapped label for its height at the whole page's width;
    // held in a row, it is asked at its own 440 points and shows every line.
    auto* holder = new QWidget;
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(description);
    return centredPage(name, {icon, heading, holder, actions}, 10);
}

QProgressBar* indeterminateBar() {
    auto* bar = new QProgressBar;
    // An equal minimum and maximum of 0 is Qt's sign for a busy bar, which moves without claiming
    // a share of the work done.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(240);
    return bar;
}

}  // namespace

// --- Pure rules -------------------------------------------------------------------------------

DuplicateFinderView::Content DuplicateFinderView::contentFor(const ContentFacts& facts) {
    // The order of these tests is the rule, and the first match wins. A folder waiting for its
    // scan hides even a finished result, and a running search hides the previous one. A waiting
    // folder without a scan in progress falls through: with a tree, no search running and no
    // result, that gives the start page.
    if (facts.pendingScope && facts.scanning) return Content::pendingScan;
    if (!facts.hasTree && facts.restoring) return Content::loadingScan;
    if (!facts.hasTree) return Content::chooseFolder;
    if (facts.running) return Content::progress;
    if (!facts.hasResult) return Content::start;
    if (!facts.hasGroups) return Content::noGroups;
    // Reached only with a tree, a result and at least one group, which is why updateContent may
    // take the first group without checking again.
    return Content::results;
}

DuplicateFinderView::OptionButtons DuplicateFinderView::optionButtons(bool differFromDefaults, bool hasResult,
                                                                      bool running, bool changedSinceLastRun) {
    // Works on plain values, so the rule stands apart from the widgets. Without a result the
    // search can start even if no option changed; with one, it needs a change since the last run.
    // For example, a result with unchanged options leaves the button disabled, and changing one
    // enables it as "Apply and Find Again". A running search disables it in both cases.
    OptionButtons buttons;
    buttons.saveEnabled = differFromDefaults;
    buttons.findTitle = hasResult ? tr("Apply and Find Again") : tr("Find Duplicates");
    buttons.findEnabled = !running && (!hasResult || changedSinceLastRun);
    return buttons;
}

QString DuplicateFinderView::displayName(const std::optional<std::string>& path) {
    // Without a path the titles still need a noun, so "Scanning %1…" becomes "Scanning Folder…".
    // The root is answered separately as "/", and any other path is cut down to its last
    // component.
    if (!path) return tr("Folder");
    if (*path == "/") return QStringLiteral("/");
    return text(kestrune::PathUtilities::lastPathComponent(*path));
}

QString DuplicateFinderView::stageTitle(DuplicateScanProgress::Stage stage) {
    // There is no default case, so a compiler that checks switches over enums can point out a
    // stage added later. A value outside the listed stages gives an empty title.
    switch (stage) {
        case DuplicateScanProgress::Stage::grouping: return tr("Grouping files by size…");
        case DuplicateScanProgress::Stage::sampling: return tr("Comparing content samples…");
        case DuplicateScanProgress::Stage::hashing: return tr("Verifying with SHA-256…");
        case DuplicateScanProgress::Stage::done: return tr("Done");
    }
    return {};
}

// --- The screen ---------------------------------------------------------------------------------

DuplicateFinderView::DuplicateFinderView(AppModel& app, QWidget* parent)
    : QWidget(parent), m_app(app), m_model(dynamic_cast<DuplicatesModel&>(app.duplicates())) {
    // The toolbar has to exist before the first updateContent at the end, because that call sets
    // its actions. The model is bound by a reference cast above, which throws std::bad_cast if the
    // app's duplicates section is of another type.
    setObjectName(QStringLiteral("duplicates"));
    setAccessibleName(QStringLiteral("duplicates"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    makeToolbar();
    column->addWidget(m_toolbar);
    // One place per Content, in its order; each page is made when first shown.
    m_pages = new QStackedWidget;
    // The placeholders give each Content value a fixed slot, so its number can serve as the page
    // index. This relies on Content::results being the last value: one added after it would have
    // no slot.
    for (int index = 0; index <= static_cast<int>(Content::results); ++index) m_pages->addWidget(new QWidget);
    column->addWidget(m_pages, 1);
    // The undo bar floats over the bottom edge of the screen, where the
    // selection's controls are: while it shows, they keep clear of it.
    m_undoRoom = addUndoRoom(column, &m_app, &AppModel::undoOfferChanged,
                             [&app = m_app] { return app.undoOffer().has_value(); });

    // These app signals can change which page belongs on screen: a tree arriving or going, a scan
    // starting or ending, and the last scan being restored.
    for (auto signal : {&AppModel::treeChanged, &AppModel::scanStateChanged, &AppModel::isRestoringScanChanged}) {
        connect(&m_app, signal, this, &DuplicateFinderView::updateContent);
    }
    // Qt calls slots in the order they were connected, so updateContent has already chosen the
    // page when this runs. It keeps the number of scanned files moving while the pending page
    // stays up.
    connect(&m_app, &AppModel::scanStateChanged, this, &DuplicateFinderView::updatePending);
    // The scope's name appears on several pages, so each place that may show it is refreshed along
    // with the choice of page.
    connect(&m_model, &DuplicatesModel::scopeChanged, this, [this] {
        updateContent();
        updatePending();
        updateStart();
        updateSummary();
    });
    connect(&m_model, &DuplicatesModel::isRunningChanged, this, [this] {
        updateContent();
        updateToolbar();
        updateProgress();
    });
    connect(&m_model, &DuplicatesModel::progressChanged, this, &DuplicateFinderView::updateProgress);
    connect(&m_model, &DuplicatesModel::resultChanged, this, [this] {
        // The list's rows first: its reset clears the selection made below.
        if (m_groups) m_groups->reload();
        // On the first result this builds the page, and it may choose the first group, which comes
        // back through selectedGroupIDChanged. The row and the detail are set last, once the page
        // and the groups they refer to are in place.
        updateContent();
        updateToolbar();
        updateSummary();
        updateBottomBar();
        selectListRow();
        updateDetail();
    });
    connect(&m_model, &DuplicatesModel::resultIsStaleChanged, this, &DuplicateFinderView::updateSummary);
    connect(&m_model, &DuplicatesModel::selectionChanged, this, &DuplicateFinderView::updateBottomBar);
    // Runs both for a click in the list and for a choice made in code, which keeps the highlighted
    // row and the detail beside it on the same group.
    connect(&m_model, &DuplicatesModel::selectedGroupIDChanged, this, [this] {
        selectListRow();
        updateDetail();
    });
    connect(&m_model, &DuplicatesModel::strategyChanged, this, &DuplicateFinderView::updateBottomBar);
    connect(&m_model, &DuplicatesModel::preferredFoldersChanged, this, &DuplicateFinderView::updatePreferredMenu);
    // No signal has arrived yet, so the first page is chosen by hand.
    updateContent();
}

// Replaces the placeholder in one slot with the real page, once per page. The page then stays in
// the stack, so later visits find its widgets and their state as they were.
void DuplicateFinderView::ensurePage(Content content) {
    const auto index = static_cast<std::size_t>(content);
    if (m_built[index]) return;
    m_built[index] = true;
    QWidget* made = nullptr;
    switch (content) {
        case Content::pendingScan: made = makePendingPage(); break;
        case Content::loadingScan: made = makeLoadingPage(); break;
        case Content::chooseFolder: made = makeChooseFolderPage(); break;
        case Content::progress: made = makeProgressPage(); break;
        case Content::start: made = makeStartPage(); break;
        case Content::noGroups: made = makeNoGroupsPage(); break;
        case Content::results: made = makeResultsPage(); break;
    }
    QWidget* placeholder = m_pages->widget(static_cast<int>(index));
    // The new page goes in before the placeholder is taken out, so the other slots end up where
    // they were. For slot 2, the placeholder moves to 3 and the later pages move up by one;
    // removing it brings them back down.
    m_pages->insertWidget(static_cast<int>(index), made);
    m_pages->removeWidget(placeholder);
    delete placeholder;
    // The new page missed the signals sent before it existed, so every part is filled from the
    // model now. The updates whose widgets are still missing do nothing.
    updatePending();
    updateProgress();
    updateStart();
    updateSummary();
    updateBottomBar();
    updatePreferredMenu();
    selectListRow();
    updateDetail();
}

// Builds the toolbar and the options popover together, because the popover is placed under one of
// the toolbar's buttons. Visibility and enabled state are left to updateToolbar.
void DuplicateFinderView::makeToolbar() {
    m_toolbar = new QToolBar;
    m_toolbar->setObjectName(QStringLiteral("duplicatesToolbar"));
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* spacer = new QWidget;
    // The expanding spacer takes the free width and pushes the actions to the right edge.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    const auto add = [this](const QString& symbol, const QString& title, const QString& help, const QString& id) {
        QAction* action = m_toolbar->addAction(symbolIcon(symbol), title);
        action->setToolTip(help);
        action->setObjectName(id);
        // The toolbar makes its own button for an action, and that button doesn't take over the
        // action's object name. It is named separately so it can be found by the same id, also
        // through accessibility.
        if (QWidget* button = m_toolbar->widgetForAction(action)) {
            button->setObjectName(id);
            button->setAccessibleName(id);
        }
        return action;
    };
    m_chooseAction = add(QStringLiteral("folder.badge.questionmark"), tr("Choose Folder…"),
                         tr("Check a different folder for duplicates"), QStringLiteral("chooseDuplicateFolderButton"));
    connect(m_chooseAction, &QAction::triggered, this, &DuplicateFinderView::chooseFolder);
    m_optionsAction = add(QStringLiteral("slider.horizontal.3"), tr("Options"),
                          tr("Hidden files, minimum size and file types"), QStringLiteral("duplicateOptionsButton"));
    connect(m_optionsAction, &QAction::triggered, this, &DuplicateFinderView::showOptions);
    m_compareAction = add(QStringLiteral("externaldrive.badge.checkmark"), tr("Compare Locations…"),
                          tr("Find the same files across several folders or drives"),
                          QStringLiteral("compareLocationsButton"));
    connect(m_compareAction, &QAction::triggered, this, &DuplicateFinderView::showCompareLocations);
    m_similarAction = add(QStringLiteral("photo.on.rectangle"), tr("Similar Photos…"),
                          tr("Find photos that look alike but aren’t identical"), QStringLiteral("similarPhotosButton"));
    connect(m_similarAction, &QAction::triggered, this, &DuplicateFinderView::showSimilarPhotos);
    m_findAgainAction = add(QStringLiteral("arrow.clockwise"), tr("Find Again"), tr("Find Again"),
                            QStringLiteral("findDuplicatesAgain"));
    connect(m_findAgainAction, &QAction::triggered, &m_model, &DuplicatesModel::findAgain);

    // The options popover hangs from the Options button.
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("duplicateOptionsPopover"));
    m_popover->setFrameShape(QFrame::StyledPanel);
    auto* content = new QVBoxLayout(m_popover);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(12);
    content->addWidget(new DuplicateOptionsControls(m_model, true, false), 0, Qt::AlignHCenter);
    auto* session = secondaryLabel(tr("These options are for this session only. To save them as your preference, set "
                                      "them in Settings."),
                                   0.85);
    session->setWordWrap(true);
    session->setAlignment(Qt::AlignHCenter);
    session->setFixedWidth(280);
    content->addWidget(session, 0, Qt::AlignHCenter);
    m_saveDefaults = new QPushButton(tr("Save as Default Options"));
    m_saveDefaults->setObjectName(QStringLiteral("saveDuplicateDefaults"));
    m_saveDefaults->setToolTip(tr("Make these options the defaults in Settings"));
    connect(m_saveDefaults, &QPushButton::clicked, &m_model, &DuplicatesModel::saveOptionsAsDefaults);
    content->addWidget(m_saveDefaults, 0, Qt::AlignHCenter);
    m_popoverFind = prominentButton(tr("Find Duplicates"));
    m_popoverFind->setObjectName(QStringLiteral("applyDuplicateOptions"));
    connect(m_popoverFind, &QPushButton::clicked, this, [this] {
        // The popover closes first, so it isn't left hanging over the screen when the search
        // changes the page.
        m_popover->hide();
        m_model.findAgain();
    });
    content->addWidget(m_popoverFind, 0, Qt::AlignHCenter);
    // Works out all the button states together, because a change of options, defaults, result or
    // running state can affect more than one of them.
    const auto updateButtons = [this] {
        const auto buttons = optionButtons(m_model.optionsDifferFromDefaults(), m_model.result().has_value(),
                                           m_model.isRunning(), m_model.optionsChangedSinceLastRun());
        m_saveDefaults->setEnabled(buttons.saveEnabled);
        m_popoverFind->setText(buttons.findTitle);
        m_popoverFind->setEnabled(buttons.findEnabled);
    };
    for (auto signal : {&DuplicatesModel::optionsChanged, &DuplicatesModel::defaultOptionsChanged,
                        &DuplicatesModel::lastRunOptionsChanged, &DuplicatesModel::resultChanged,
                        &DuplicatesModel::isRunningChanged}) {
        // With the popover as context, these connections end when it is destroyed, and its buttons
        // aren't touched after that.
        connect(&m_model, signal, m_popover, updateButtons);
    }
    updateButtons();
}

void DuplicateFinderView::showOptions() {
    // The width is needed below for centring, so the size is settled before the position is worked
    // out. With the middle of the button at x 600 and a popover 320 wide, the left edge lands at
    // 440. If the toolbar has no button for the action, the popover is centred on the top edge of
    // this view.
    m_popover->adjustSize();
    QWidget* button = m_toolbar->widgetForAction(m_optionsAction);
    QPoint below = button ? button->mapToGlobal(QPoint(button->width() / 2, button->height()))
                          : mapToGlobal(QPoint(width() / 2, 0));
    below.rx() -= m_popover->width() / 2;
    m_popover->move(below);
    m_popover->show();
}

void DuplicateFinderView::showCompareLocations() {
    // The section model is fetched on the click, not in the constructor. The reference cast throws
    // std::bad_cast if the kind and the class don't match.
    auto& model = dynamic_cast<CrossLocationModel&>(m_app.sectionModel(SectionModelKind::crossLocation));
    presentCompareLocationsSheet(m_app, model, this);
}

void DuplicateFinderView::showSimilarPhotos() {
    auto& model = dynamic_cast<SimilarPhotosModel&>(m_app.sectionModel(SectionModelKind::similarPhotos));
    presentSimilarPhotosSheet(m_app, model, this);
}

void DuplicateFinderView::showReview() {
    // While a sheet is held here, a further request does nothing, so two reviews can't work on the
    // same selection. The sheet is opened without blocking, which is why what follows a removal
    // hangs on its accepted signal.
    if (m_review) return;
    m_review = new DuplicateReviewSheet(m_app, m_model, this);
    // After the removal the keyboard goes on in the list, on the group now chosen,
    // not wherever the closing sheet would hand it (the sidebar, once the
    // review button it came from is disabled).
    connect(m_review, &QDialog::accepted, this, [this] {
        // The removal may have taken the last group and with it the results page, so the list gets
        // the focus only if its page is the one showing.
        if (m_list && m_list->isVisibleTo(this)) m_list->setFocus(Qt::OtherFocusReason);
    });
    m_review->open();
}

void DuplicateFinderView::chooseFolder() { m_model.chooseFolderAndFind(); }

QWidget* DuplicateFinderView::makePendingPage() {
    m_pendingTitle = plainLabel();
    m_pendingTitle->setObjectName(QStringLiteral("pendingScanTitle"));
    m_pendingFiles = secondaryLabel();
    m_pendingFiles->setObjectName(QStringLiteral("pendingScanFiles"));
    auto* note = secondaryLabel(tr("Duplicates are checked when the scan finishes."));
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelPendingScan"));
    connect(cancel, &QPushButton::clicked, this, [this] {
        // The waiting folder is dropped before the scan is stopped, so whatever reacts to the end
        // of the scan no longer finds a folder waiting for its duplicate check.
        m_model.setPendingScope(std::nullopt);
        m_app.cancelScan();
    });
    return centredPage(QStringLiteral("duplicates.pendingScan"),
                       {indeterminateBar(), m_pendingTitle, m_pendingFiles, note, cancel}, 12);
}

QWidget* DuplicateFinderView::makeLoadingPage() {
    return centredPage(QStringLiteral("duplicates.loading"), {indeterminateBar(), plainLabel(tr("Loading last scan…"))},
                       12);
}

QWidget* DuplicateFinderView::makeChooseFolderPage() {
    auto* choose = prominentButton(tr("Choose Folder…"));
    choose->setObjectName(QStringLiteral("chooseDuplicateFolder"));
    connect(choose, &QPushButton::clicked, this, &DuplicateFinderView::chooseFolder);
    return emptyState(QStringLiteral("duplicates.chooseFolder"), QStringLiteral("doc.on.doc"),
                      tr("Find Duplicate Files"),
                      plainLabel(tr("Choose a folder to check. It’s scanned first, then compared file by file.")),
                      choose);
}

QWidget* DuplicateFinderView::makeProgressPage() {
    // updateProgress takes this label's existence as proof that the bar and the value label exist
    // too, so the three have to be made together.
    m_progressTitle = plainLabel();
    m_progressTitle->setObjectName(QStringLiteral("duplicateProgressTitle"));
    m_progressBar = new QProgressBar;
    m_progressBar->setObjectName(QStringLiteral("duplicateProgress"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedWidth(360);
    m_progressValue = secondaryLabel();
    m_progressValue->setObjectName(QStringLiteral("duplicateProgressValue"));
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelDuplicateSearch"));
    connect(cancel, &QPushButton::clicked, &m_model, &DuplicatesModel::cancel);
    return centredPage(QStringLiteral("duplicates.progress"), {m_progressTitle, m_progressBar, m_progressValue, cancel},
                       12);
}

QWidget* DuplicateFinderView::makeStartPage() {
    auto* actions = new QWidget;
    auto* column = new QVBoxLayout(actions);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new DuplicateOptionsControls(m_model, true, false), 0, Qt::AlignHCenter);
    // The title stays empty here because it names the folder; updateStart fills it as soon as
    // ensurePage has put the page in place, and again when the scope changes.
    m_findButton = prominentButton(QString());
    m_findButton->setObjectName(QStringLiteral("findDuplicates"));
    m_findButton->setAccessibleName(QStringLiteral("findDuplicates"));
    connect(m_findButton, &QPushButton::clicked, &m_model, &DuplicatesModel::start);
    column->addWidget(m_findButton, 0, Qt::AlignHCenter);
    auto* another = linkButton(tr("Choose Another Folder…"));
    another->setObjectName(QStringLiteral("chooseDuplicateFolder"));
    connect(another, &QPushButton::clicked, this, &DuplicateFinderView::chooseFolder);
    column->addWidget(another, 0, Qt::AlignHCenter);
    return emptyState(QStringLiteral("duplicates.start"), QStringLiteral("doc.on.doc"), tr("Find Duplicate Files"),
                      plainLabel(tr("Files are compared by size, then by content samples, and confirmed with a full "
                                    "SHA-256 hash. Cloud-only files are skipped so nothing is downloaded.")),
                      actions);
}

QWidget* DuplicateFinderView::makeNoGroupsPage() {
    auto* actions = new QWidget;
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    auto* again = new QPushButton(tr("Scan Again"));
    again->setObjectName(QStringLiteral("scanDuplicatesAgain"));
    connect(again, &QPushButton::clicked, &m_model, &DuplicatesModel::findAgain);
    auto* another = new QPushButton(tr("Choose Another Folder…"));
    another->setObjectName(QStringLiteral("chooseDuplicateFolder"));
    connect(another, &QPushButton::clicked, this, &DuplicateFinderView::chooseFolder);
    row->addWidget(again);
    row->addWidget(another);
    // Filled by updateStart with the number of files checked, once the page is in place.
    m_noGroupsText = plainLabel();
    m_noGroupsText->setObjectName(QStringLiteral("noDuplicatesText"));
    return emptyState(QStringLiteral("duplicates.noGroups"), QStringLiteral("checkmark.seal"), tr("No Duplicates Found"),
                      m_noGroupsText, actions);
}

// Builds the summary, the list with its detail, and the bottom bar. The update methods test
// members such as m_summary, m_list and m_strategy to learn whether this page exists, so they are
// all set in this one pass.
QWidget* DuplicateFinderView::makeResultsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("duplicates.results"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* summary = new QWidget;
    summary->setObjectName(QStringLiteral("duplicateSummary"));
    m_summary = new QHBoxLayout(summary);
    m_summary->setContentsMargins(12, 12, 12, 12);
    m_summary->setSpacing(24);
    column->addWidget(summary);
    column->addWidget(divider());

    m_groups = new DuplicateGroupListModel(m_model, this);
    m_list = new QListView;
    m_list->setObjectName(QStringLiteral("duplicateGroups"));
    m_list->setAccessibleName(QStringLiteral("duplicateGroups"));
    // The model comes before the connection to the selection model below, because setModel gives
    // the view a new selection model and a connection to the earlier one would stay silent.
    m_list->setModel(m_groups);
    m_list->setItemDelegate(new DuplicateGroupDelegate(m_list));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Carries a click or an arrow key to the model as the group's hash, which still identifies the
    // group when rows move. The model's answer reaches selectListRow, which blocks signals while
    // it sets the row, so the two don't call each other in a circle. An invalid index means no row
    // is current, and the model's choice is left alone.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!current.isValid()) return;
        m_model.setSelectedGroupID(current.data(DuplicateGroupListModel::hashRole).toString().toStdString());
    });

    m_detailPane = new QStackedWidget;
    auto* placeholder = secondaryLabel(tr("Select a group to review its copies."));
    placeholder->setObjectName(QStringLiteral("duplicateDetailPlaceholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    // The placeholder has to be added first and the detail second, since updateDetail switches
    // between them as pages 0 and 1.
    m_detailPane->addWidget(placeholder);
    m_detail = new DuplicateGroupDetail(m_app, m_model);
    m_detailPane->addWidget(m_detail);
    column->addWidget(new PanelSplit(m_app.preferences(), "panelWidth.duplicates", PanelSplitLimits::duplicates(), m_list,
                                     m_detailPane),
                      1);
    column->addWidget(divider());

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("duplicateBottomBar"));
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::AlternateBase);
    // Two rows: the auto-select controls, then what is selected with the
    // warning and the removal, so that each keeps its whole width in the
    // smallest window.
    auto* rows = new QVBoxLayout(bar);
    rows->setContentsMargins(10, 8, 10, 8);
    rows->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    rows->addLayout(row);
    auto* autoLabel = plainLabel(tr("Auto-select"));
    m_strategy = new QComboBox;
    m_strategy->setObjectName(QStringLiteral("duplicateStrategy"));
    autoLabel->setBuddy(m_strategy);
    for (const DuplicateSelectionStrategy strategy : kestrune::allDuplicateSelectionStrategies) {
        // The strategy travels as the item's data, so the box can list the strategies in any order
        // without its row numbers having to match the enum.
        m_strategy->addItem(text(kestrune::title(strategy)), static_cast<int>(strategy));
    }
    auto* strategyBox = new QWidget;
    auto* strategyRow = new QHBoxLayout(strategyBox);
    strategyRow->setContentsMargins(0, 0, 0, 0);
    strategyRow->addWidget(autoLabel);
    strategyRow->addWidget(m_strategy, 1);
    // Unlike currentIndexChanged, activated is sent for a choice by the user and not for one set
    // in code, so showing the model's strategy doesn't set it again.
    connect(m_strategy, &QComboBox::activated, this, [this](int index) {
        m_model.setStrategy(static_cast<DuplicateSelectionStrategy>(m_strategy->itemData(index).toInt()));
    });
    row->addWidget(strategyBox);
    m_preferred = new QToolButton;
    m_preferred->setObjectName(QStringLiteral("preferredFolders"));
    m_preferred->setPopupMode(QToolButton::InstantPopup);
    // The menu starts empty and is filled by updatePreferredMenu. InstantPopup opens it on a plain
    // press, as the button has no action of its own.
    m_preferred->setMenu(new QMenu(m_preferred));
    row->addWidget(m_preferred);
    auto* apply = new QPushButton(tr("Apply"));
    apply->setObjectName(QStringLiteral("applyAutoSelect"));
    connect(apply, &QPushButton::clicked, &m_model, &DuplicatesModel::autoSelect);
    row->addWidget(apply);
    auto* clear = new QPushButton(tr("Clear Selection"));
    clear->setObjectName(QStringLiteral("clearDuplicateSelection"));
    connect(clear, &QPushButton::clicked, this, [this] { m_model.setSelection({}); });
    row->addWidget(clear);
    row->addStretch(1);
    row = new QHBoxLayout;
    row->setSpacing(12);
    rows->addLayout(row);
    auto* violationBox = new QWidget;
    auto* violationRow = new QHBoxLayout(violationBox);
    violationRow->setContentsMargins(0, 0, 0, 0);
    auto* violationIcon = new QLabel;
    violationIcon->setPixmap(symbolIcon(QStringLiteral("exclamationmark.octagon")).pixmap(16, 16));
    // Elided, whole in its tooltip, where the bar is narrow.
    m_violation = new ElidedLabel(tr("Each group must keep at least one copy"), Qt::ElideRight);
    m_violation->setObjectName(QStringLiteral("duplicateViolation"));
    QPalette warning = m_violation->palette();
    warning.setColor(QPalette::WindowText, red);
    m_violation->setPalette(warning);
    violationRow->addWidget(violationIcon);
    violationRow->addWidget(m_violation, 1);
    row->addWidget(violationBox);
    row->addStretch(1);
    m_selectedText = plainLabel();
    m_selectedText->setObjectName(QStringLiteral("duplicateSelectionText"));
    row->addWidget(m_selectedText);
    // The title holds an ampersand, which a button would otherwise take as the mark of a keyboard
    // shortcut and not show.
    m_reviewButton = prominentButton(escapedMnemonic(tr("Review & Move to Trash…")));
    m_reviewButton->setObjectName(QStringLiteral("reviewDuplicates"));
    m_reviewButton->setAccessibleName(QStringLiteral("reviewDuplicates"));
    // Takes back the default set by prominentButton, so the accent colour stays but the button
    // isn't the default for Return.
    m_reviewButton->setDefault(false);
    connect(m_reviewButton, &QPushButton::clicked, this, &DuplicateFinderView::showReview);
    row->addWidget(m_reviewButton);
    column->addWidget(bar);
    return page;
}

// --- Updates ---------------------------------------------------------------------------------------

void DuplicateFinderView::updateContent() {
    ContentFacts facts;
    facts.pendingScope = m_model.pendingScope().has_value();
    facts.scanning = m_app.isScanning();
    facts.hasTree = m_app.tree() != nullptr;
    facts.restoring = m_app.isRestoringScan();
    facts.running = m_model.isRunning();
    facts.hasResult = m_model.result().has_value();
    // The result is looked into only when there is one; the order of the two conditions keeps an
    // empty optional from being read.
    facts.hasGroups = facts.hasResult && !m_model.result()->groups.empty();
    m_content = contentFor(facts);
    // Has to come before the switch of pages, or the stack would show the empty placeholder on a
    // first visit.
    ensurePage(m_content);
    m_pages->setCurrentIndex(static_cast<int>(m_content));
    updateToolbar();
    updateStart();
    // The first group is chosen when the results appear and none is chosen.
    const bool results = m_content == Content::results;
    if (results && !m_resultsShown && !m_model.selectedGroupID()) {
        m_model.setSelectedGroupID(m_model.result()->groups.front().hash);
    }
    // Remembers whether the results were already showing, so the first group is chosen on arrival
    // and not on every later update. If the choice is cleared while the page stays up, it remains
    // cleared until the results are left and shown again.
    m_resultsShown = results;
}

void DuplicateFinderView::updateToolbar() {
    // Actions that make no sense yet are hidden, and those that must wait for a running search are
    // disabled. Options and similar photos need a tree, while finding again needs a result.
    // Comparing locations depends on neither and isn't touched here.
    const bool hasTree = m_app.tree() != nullptr;
    m_chooseAction->setEnabled(!m_model.isRunning());
    m_optionsAction->setVisible(hasTree);
    m_similarAction->setVisible(hasTree);
    m_findAgainAction->setVisible(m_model.result().has_value());
    m_findAgainAction->setEnabled(!m_model.isRunning());
}

void DuplicateFinderView::updatePending() {
    // The scan reports its state whether or not the pending page was ever built, so a missing
    // title means there is nothing to update.
    if (!m_pendingTitle) return;
    m_pendingTitle->setText(tr("Scanning %1…").arg(displayName(m_model.pendingScope())));
    const ScanState& state = m_app.scanState();
    m_pendingFiles->setVisible(state.isScanning());
    m_pendingFiles->setText(tr("%Ln files", nullptr, static_cast<int>(state.progress.filesScanned)));
}

void DuplicateFinderView::updateProgress() {
    if (!m_progressTitle) return;
    const auto& progress = m_model.progress();
    // Before the first report, or with a total of 0, there is no share to work out and the
    // division below would have no meaning. The bar runs as busy under the title of the first
    // stage.
    if (!progress || progress->total < 1) {
        m_progressTitle->setText(stageTitle(DuplicateScanProgress::Stage::grouping));
        m_progressBar->setRange(0, 0);
        m_progressValue->hide();
        return;
    }
    m_progressTitle->setText(stageTitle(progress->stage));
    // The bar counts in thousandths, so totals beyond an int still fit.
    m_progressBar->setRange(0, 1000);
    // Multiplying as doubles avoids an integer overflow with large counts. 250 of 2000 gives 125.
    // The fraction is cut off, so 1999 of 2000 gives 999 and the bar fills only when everything is
    // processed.
    m_progressBar->setValue(static_cast<int>(1000.0 * static_cast<double>(progress->processed) /
                                             static_cast<double>(progress->total)));
    m_progressValue->setText(tr("%1 of %2").arg(grouped(progress->processed), grouped(progress->total)));
    m_progressValue->show();
}

void DuplicateFinderView::updateStart() {
    // The folder's name becomes part of a button title, so an ampersand in it must not turn into a
    // shortcut mark. The start page and the page without duplicates are built separately, so each
    // is tested on its own.
    if (m_findButton) m_findButton->setText(tr("Find Duplicates in %1").arg(escapedMnemonic(displayName(m_model.scope()))));
    if (m_noGroupsText && m_model.result()) {
        m_noGroupsText->setText(tr("Checked %Ln files. No byte-identical copies were found.", nullptr,
                                   static_cast<int>(m_model.result()->candidatesConsidered)));
    }
}

void DuplicateFinderView::updateSummary() {
    if (!m_summary) return;
    // The row is rebuilt from nothing each time. A layout item doesn't own its widget, so both are
    // deleted; for the stretch the widget is null, and deleting null does nothing. Without a
    // result the row stays empty.
    while (QLayoutItem* item = m_summary->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& result = m_model.result();
    if (!result) return;
    const QColor primary = palette().color(QPalette::WindowText);
    auto* folder = new Metric(tr("Folder"), displayName(m_model.resultScope()), primary);
    folder->setToolTip(plainToolTip(text(m_model.resultScope().value_or(std::string()))));
    m_summary->addWidget(folder);
    // Shown when the result was limited to certain file types. The names are sorted after
    // translation to text, so their order on screen doesn't depend on how the categories are
    // stored.
    if (const auto& categories = m_model.resultCategories()) {
        QStringList names;
        for (const auto& category : *categories) names << text(category.displayName());
        names.sort();
        m_summary->addWidget(new Metric(tr("Types"), names.join(tr(", ")), primary));
    }
    // The labels name their figures, so they take the figure's number: "1 Duplicate group".
    const auto groups = static_cast<std::int64_t>(result->groups.size());
    m_summary->addWidget(new Metric(tr("Duplicate groups", nullptr, countForm(groups)), grouped(groups), primary));
    m_summary->addWidget(new Metric(tr("Extra copies", nullptr, countForm(result->extraCopyCount())),
                                    grouped(result->extraCopyCount()), primary));
    m_summary->addWidget(new Metric(tr("Potential savings (logical)"), bytes(result->reclaimableBytes()), primary));
    // Pushes the notes to the right edge, away from the figures.
    m_summary->addStretch(1);

    auto* notes = new QWidget;
    notes->setObjectName(QStringLiteral("duplicateNotes"));
    auto* lines = new QVBoxLayout(notes);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    // Returns the label so that a caller can add to it, as the note on managed files does with its
    // tooltip. The notes below appear only when their count is above zero.
    const auto note = [&](const QString& value, const QString& name) {
        auto* label = secondaryLabel(value, 0.85);
        label->setObjectName(name);
        label->setAlignment(Qt::AlignRight);
        lines->addWidget(label, 0, Qt::AlignRight);
        return label;
    };
    if (m_model.resultIsStale()) {
        auto* stale = new QWidget;
        stale->setObjectName(QStringLiteral("duplicateStaleNote"));
        auto* row = new QHBoxLayout(stale);
        row->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel;
        icon->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle")).pixmap(12, 12));
        auto* label = plainLabel(tr("Files changed since this check"));
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
        QPalette colours = label->palette();
        // Colours the text of this one label and leaves the rest of its palette as it was.
        colours.setColor(QPalette::WindowText, orange);
        label->setPalette(colours);
        row->addWidget(icon);
        row->addWidget(label);
        lines->addWidget(stale, 0, Qt::AlignRight);
    }
    if (result->skippedCloudPlaceholders > 0) {
        note(tr("%Ln cloud-only files skipped", nullptr, static_cast<int>(result->skippedCloudPlaceholders)),
             QStringLiteral("noteCloud"));
    }
    if (result->skippedManagedFiles > 0) {
        note(tr("%Ln files managed by apps or developer tools skipped", nullptr, static_cast<int>(result->skippedManagedFiles)),
             QStringLiteral("noteManaged"))
            ->setToolTip(tr("Folders such as Pods, node_modules and DerivedData. Turn off “Skip files managed by apps "
                            "and developer tools” to include them."));
    }
    if (!result->changedDuringScan.empty()) {
        note(tr("%Ln files changed during the check and were excluded", nullptr, static_cast<int>(result->changedDuringScan.size())),
             QStringLiteral("noteChanged"));
    }
    if (!result->unreadable.empty()) {
        note(tr("%Ln files couldn’t be read", nullptr, static_cast<int>(result->unreadable.size())), QStringLiteral("noteUnreadable"));
    }
    m_summary->addWidget(notes);
}

void DuplicateFinderView::updateBottomBar() {
    if (!m_strategy) return;
    {
        // Shows the model's strategy without the box announcing a change. The inner braces end the
        // blocking right after that, so later choices by the user are heard again.
        const QSignalBlocker blocker(m_strategy);
        m_strategy->setCurrentIndex(m_strategy->findData(static_cast<int>(m_model.strategy())));
    }
    m_preferred->setVisible(m_model.strategy() == DuplicateSelectionStrategy::keepInPreferredFolders);
    const bool violations = m_model.hasViolations();
    // Hides the box around the warning, so the icon beside the text goes with it.
    m_violation->parentWidget()->setVisible(violations);
    m_selectedText->setText(
        tr("%1 selected · %2").arg(m_model.selection().size()).arg(bytes(m_model.selectedBytes())));
    // The review opens only for a selection that has something in it and leaves every group at
    // least one copy. A single group with all its copies ticked disables the button for the whole
    // selection.
    m_reviewButton->setEnabled(!m_model.selection().empty() && !violations);
}

void DuplicateFinderView::updatePreferredMenu() {
    if (!m_preferred) return;
    const auto& folders = m_model.preferredFolders();
    m_preferred->setText(tr("Preferred Folders (%1)").arg(folders.size()));
    QMenu* menu = m_preferred->menu();
    // The menu is made anew from the current folders, so no entry can be left behind for a folder
    // that is gone.
    menu->clear();
    for (const std::string& folder : folders) {
        QAction* remove = menu->addAction(tr("Remove %1").arg(escapedMnemonic(text(kestrune::PathUtilities::lastPathComponent(folder)))));
        remove->setData(text(folder));
        // Captures the stored path itself, not the shown name, since two folders in different
        // places may share a last component. The list is read afresh on the click, and std::erase
        // drops every entry equal to the path. Setting the list through the model brings the
        // change back here as a signal.
        connect(remove, &QAction::triggered, this, [this, folder] {
            auto kept = m_model.preferredFolders();
            std::erase(kept, folder);
            m_model.setPreferredFolders(std::move(kept));
        });
    }
    QAction* add = menu->addAction(tr("Add Folder…"));
    add->setObjectName(QStringLiteral("addPreferredFolder"));
    connect(add, &QAction::triggered, this, &DuplicateFinderView::addPreferredFolder);
}

void DuplicateFinderView::addPreferredFolder() {
    const auto folder = m_app.chooseFolder(tr("Prefer"), tr("Copies in this folder will be kept."), std::nullopt);
    // A cancelled panel gives no folder and leaves the list as it is.
    if (!folder) return;
    auto folders = m_model.preferredFolders();
    folders.push_back(*folder);
    m_model.setPreferredFolders(std::move(folders));
}

// Brings the list's row in line with the group chosen in the model. No choice, or an id that no
// longer matches a group, clears the row.
void DuplicateFinderView::selectListRow() {
    if (!m_list) return;
    const auto& id = m_model.selectedGroupID();
    const auto row = id ? m_model.groupIndex(*id) : std::nullopt;
    QItemSelectionModel* selection = m_list->selectionModel();
    // Holds back currentChanged, which would otherwise hand the same choice back to the model. The
    // view hears nothing either, so it is told to repaint below.
    const QSignalBlocker blocker(selection);
    if (!row) {
        selection->clear();
        return;
    }
    const QModelIndex index = m_groups->index(static_cast<int>(*row));
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_list->viewport()->update();
}

// Shows the chosen group's copies, or the placeholder when there is no choice or its group is gone
// from the result.
void DuplicateFinderView::updateDetail() {
    if (!m_detail) return;
    const auto& id = m_model.selectedGroupID();
    const auto row = id ? m_model.groupIndex(*id) : std::nullopt;
    if (!row) {
        m_detailPane->setCurrentIndex(0);
        return;
    }
    // The group is set before the pane is switched, so the detail doesn't come up with the copies
    // of the group shown before.
    m_detail->setGroup(m_model.result()->groups[*row]);
    m_detailPane->setCurrentIndex(1);
}

}  // namespace stellwick
