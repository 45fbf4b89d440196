/*
 * Builds the cleanup screen and keeps it in step with the app and cleanup models. A click writes
 * to a model or asks it for work; the models' signals then call the refresh methods, which read
 * the present state again and redraw their own part. The constructor must build the toolbar and
 * the results page before the first refresh, since the refreshes use those widgets unchecked.
 * While the list is changed from code, m_rebuildingList keeps it from writing the category back to
 * the model.
 */
#include "Stellwick/cleanup/SmartCleanupView.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Kestrune/cleanup/CleanupReview.hpp"
#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/cleanup/CategoryHeader.hpp"
#include "Stellwick/cleanup/CategoryItemsTable.hpp"
#include "Stellwick/cleanup/CleanupCloud.hpp"
#include "Stellwick/cleanup/CleanupModel.hpp"
#include "Stellwick/cleanup/CleanupReviewSheet.hpp"
#include "Stellwick/cleanup/CleanupTexts.hpp"
#include "Stellwick/cleanup/FilterBar.hpp"
#include "Stellwick/views/ElidedLabel.hpp"
#include "Stellwick/views/PanelSplit.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

using kestrune::CleanupCategory;

// The row's category as an int. The "See Also" rows carry no value under this role, so
// QVariant::isValid() tells category rows from the others.
constexpr int categoryRole = Qt::UserRole + 1;

// Returned without a parent; the layout it is added to gives it one, and with that an owner.
QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: #d8d8dc"));
    return line;
}

// One row of the category list: symbol and title, then the item count.
QWidget* categoryRow(CleanupCategory category, std::size_t count) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(6, 2, 8, 2);
    line->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(categoryIcon(category).pixmap(16, 16));
    line->addWidget(icon);
    line->addWidget(new QLabel(categoryTitle(category)), 1);
    // An empty category shows a dash rather than 0.
    auto* number = plainLabel(count > 0 ? QString::number(static_cast<qlonglong>(count)) : QStringLiteral("—"), true);
    number->setObjectName(QStringLiteral("cleanupCategoryCount"));
    line->addWidget(number);
    return row;
}

}  // namespace

// Widgets first, then the connections, then one call of each refresh for the state that was there
// before the signals were connected. The requests for new work come last, so that whatever they
// signal finds the screen complete.
SmartCleanupView::SmartCleanupView(AppModel& app, QWidget* parent)
    : QWidget(parent), m_app(app), m_model(cleanupModel(app)) {
    setObjectName(QStringLiteral("cleanup"));
    setAccessibleName(tr("Smart Cleanup"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());
    column->addWidget(divider());

    m_content = new QStackedWidget;
    m_needsScan = new NeedsScanView(app, tr("Smart Cleanup works on scan results. Scan a folder or drive to begin."));
    m_working = new QWidget;
    m_working->setObjectName(QStringLiteral("cleanupWorking"));
    auto* workingColumn = new QVBoxLayout(m_working);
    auto* spinner = new QProgressBar;
    // Equal ends put the bar in Qt's busy state, which moves without claiming any progress.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(200);
    m_workingText = plainLabel(QString());
    m_workingText->setObjectName(QStringLiteral("cleanupWorkingText"));
    m_workingText->setAlignment(Qt::AlignCenter);
    workingColumn->addStretch(1);
    workingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    workingColumn->addWidget(m_workingText);
    workingColumn->addStretch(1);
    m_results = makeResults();
    m_content->addWidget(m_needsScan);
    m_content->addWidget(m_working);
    m_content->addWidget(m_results);
    column->addWidget(m_content, 1);
    // The undo bar floats over the bottom edge of the screen, where the
    // selection's buttons are: while it shows, they keep clear of it.
    m_undoRoom = addUndoRoom(column, &m_app, &AppModel::undoOfferChanged,
                             [&app = m_app] { return app.undoOffer().has_value(); });

    // The ticked items are read from the model again too, so the bottom bar follows the results as
    // well as the selection.
    connect(&m_model, &CleanupModel::resultsChanged, this, [this] {
        rebuildCategories();
        chooseContent();
        refreshBottomBar();
    });
    // The scope decides whether "See Also" is listed, which text the spinner page has and whether
    // the banner shows, so the list is rebuilt even if the results stay the same.
    connect(&m_model, &CleanupModel::cloudRootChanged, this, [this] {
        rebuildCategories();
        chooseContent();
        refreshBottomBar();
    });
    connect(&m_model, &CleanupModel::selectedCategoryChanged, this, &SmartCleanupView::showCategory);
    connect(&m_model, &CleanupModel::selectionChanged, this, &SmartCleanupView::refreshBottomBar);
    connect(&m_model, &CleanupModel::isAnalyzingChanged, this,
            [this] { m_reanalyze->setEnabled(!m_model.isAnalyzing()); });
    // Candidates may arrive while the review sheet is still open; showSheets then returns, and is
    // called again when that sheet has finished.
    connect(&m_model, &CleanupModel::cloudDeleteCandidatesChanged, this, &SmartCleanupView::showSheets);
    connect(&app, &AppModel::treeChanged, this, [this] {
        chooseContent();
        // A new or restored scan is analysed when nothing is shown yet.
        std::optional<kestrune::ScanTree::Clock::time_point> date;
        if (m_app.tree()) date = m_app.tree()->scanDate();
        // The scan date stands for the scan: a tree change that keeps the date starts no analysis.
        // Losing the tree counts as a change too, from a date to none, so that a later tree is
        // seen as new.
        if (date != m_treeDate) {
            m_treeDate = date;
            if (m_model.results().empty()) m_model.analyzeIfNeeded();
        }
    });
    connect(&app, &AppModel::scanStateChanged, this, [this] { m_chooseFolder->setEnabled(!m_app.isScanning()); });
    connect(&app, &AppModel::trashBytesChanged, this, &SmartCleanupView::refreshBottomBar);
    connect(&app, &AppModel::recentOperationsChanged, this, [this] {
        std::optional<kestrune::Uuid> newest;
        if (!m_app.recentOperations().empty()) newest = m_app.recentOperations().front().id;
        // The Trash is measured again only when the newest entry is another one, or when the list
        // becomes empty or stops being so. Changes further down the list leave the size alone.
        if (newest != m_newestOperation) {
            m_newestOperation = newest;
            m_app.refreshTrashSize();
        }
    });
    connect(&app, &AppModel::isRestoringScanChanged, this, &SmartCleanupView::chooseContent);

    // Remember what is there now, or the first signal about the same scan or operation would be
    // taken for news.
    if (m_app.tree()) m_treeDate = m_app.tree()->scanDate();
    if (!m_app.recentOperations().empty()) m_newestOperation = m_app.recentOperations().front().id;
    m_chooseFolder->setEnabled(!m_app.isScanning());
    m_reanalyze->setEnabled(!m_model.isAnalyzing());
    rebuildCategories();
    chooseContent();
    showCategory();
    refreshBottomBar();

    // Being shown: analyse if needed, then the Trash's size and the simulators.
    m_model.analyzeIfNeeded();
    m_app.refreshTrashSize();
    m_model.refreshUnavailableSimulators();
}

QWidget* SmartCleanupView::makeToolbar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("cleanup.toolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    row->addStretch(1);
    m_chooseFolder = new QPushButton(symbolIcon(QStringLiteral("folder.badge.questionmark")), tr("Choose Folder…"));
    m_chooseFolder->setObjectName(QStringLiteral("cleanupChooseFolder"));
    m_chooseFolder->setToolTip(tr("Scan a different folder to clean up"));
    connect(m_chooseFolder, &QPushButton::clicked, this, [this] {
        // The dialog starts at the scanned root when there is a tree. Cancelling it gives no
        // folder, and both the scope and the scan stay as they are.
        std::optional<std::string> start;
        if (m_app.tree()) start = m_app.tree()->rootPath();
        const auto folder = m_app.chooseFolder(tr("Scan"), tr("Choose a folder or drive to clean up."), start);
        if (!folder) return;
        // Leave the cloud scope before scanning: chooseContent shows the cloud banner as long as a
        // root is set.
        m_model.setCloudRoot(std::nullopt);
        m_app.startScan(*folder);
    });
    row->addWidget(m_chooseFolder);
    row->addWidget(new CleanupScopePicker(m_app, m_model));
    m_reanalyze = new QPushButton(symbolIcon(QStringLiteral("arrow.clockwise")), tr("Re-analyze"));
    m_reanalyze->setObjectName(QStringLiteral("cleanupReanalyze"));
    connect(m_reanalyze, &QPushButton::clicked, this, [this] {
        // Drop the cloud tree the model holds before asking for the analysis, so that analyze()
        // begins without it.
        m_model.setCloudTree(nullptr);
        m_model.analyze();
    });
    row->addWidget(m_reanalyze);
    return bar;
}

QWidget* SmartCleanupView::makeResults() {
    auto* results = new QWidget;
    auto* column = new QVBoxLayout(results);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_banner = plainLabel(QString(), true);
    m_banner->setObjectName(QStringLiteral("cloudCleanupBanner"));
    m_banner->setWordWrap(true);
    m_banner->setContentsMargins(12, 8, 12, 8);
    // A label does not paint its palette's Window colour by itself; without this the tint set
    // below would not show.
    m_banner->setAutoFillBackground(true);
    QPalette tint = m_banner->palette();
    QColor blue(0x00, 0x7a, 0xff);
    blue.setAlphaF(0.08);
    tint.setColor(QPalette::Window, blue);
    m_banner->setPalette(tint);
    m_bannerDivider = divider();
    column->addWidget(m_banner);
    column->addWidget(m_bannerDivider);

    m_categories = new QListWidget;
    m_categories->setObjectName(QStringLiteral("cleanupCategories"));
    m_categories->setAccessibleName(tr("Categories"));
    m_categories->setSelectionMode(QAbstractItemView::SingleSelection);
    // Runs for changes made by code as well as by the user, so the flag is tested first. The item
    // is null when the list has no current row, and a "See Also" row has no category to pass on.
    // The model's signal then brings showCategory, which updates the detail side.
    connect(m_categories, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (m_rebuildingList || !item) return;
        const QVariant category = item->data(categoryRole);
        if (category.isValid()) m_model.setSelectedCategory(static_cast<CleanupCategory>(category.toInt()));
    });

    auto* detail = new QWidget;
    detail->setMinimumWidth(520);
    auto* detailColumn = new QVBoxLayout(detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    m_detail = new QStackedWidget;
    auto* choose = plainLabel(tr("Choose a category."), true);
    choose->setObjectName(QStringLiteral("cleanupChooseCategory"));
    choose->setAlignment(Qt::AlignCenter);
    // Must be added first: showCategory picks these pages by index, 0 for this hint and 1 for the
    // category's column.
    m_detail->addWidget(choose);
    // Stays empty until a category is chosen; showCategory puts the header, filter bar and table
    // into it and takes them out again.
    m_categoryColumn = new QWidget;
    m_categoryLayout = new QVBoxLayout(m_categoryColumn);
    m_categoryLayout->setContentsMargins(0, 0, 0, 0);
    m_categoryLayout->setSpacing(0);
    m_detail->addWidget(m_categoryColumn);
    detailColumn->addWidget(m_detail, 1);
    detailColumn->addWidget(divider());

    auto* bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("cleanupBottomBar"));
    // Two rows: the Trash, then what is selected with its buttons, so that
    // the selection keeps its whole text in the smallest window.
    auto* rows = new QVBoxLayout(bottom);
    rows->setContentsMargins(10, 8, 10, 8);
    rows->setSpacing(6);
    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    rows->addLayout(bar);
    m_trash = plainLabel(QString(), true);
    m_trash->setObjectName(QStringLiteral("cleanupTrashSize"));
    m_trash->setToolTip(tr("Space is freed when the Trash is emptied"));
    bar->addWidget(m_trash);
    auto* openTrash = new QPushButton(tr("Open Trash"));
    openTrash->setObjectName(QStringLiteral("cleanupOpenTrash"));
    connect(openTrash, &QPushButton::clicked, this, [this] { m_app.openTrash(); });
    bar->addWidget(openTrash);
    bar->addStretch(1);
    // The same pointer now stands for the second row; the first one already belongs to rows.
    bar = new QHBoxLayout;
    bar->setSpacing(8);
    rows->addLayout(bar);
    // Cut with "…" and shown whole as a tooltip only when even its own row
    // is too narrow, never clipped mid-letter.
    m_summary = new ElidedLabel(QString(), Qt::ElideRight);
    m_summary->setObjectName(QStringLiteral("cleanupSelectionSummary"));
    bar->addWidget(m_summary, 1);
    m_clear = new QPushButton(tr("Clear Selection"));
    m_clear->setObjectName(QStringLiteral("cleanupClearSelection"));
    // Only the model is changed here; the summary and the buttons follow through selectionChanged.
    connect(m_clear, &QPushButton::clicked, this, [this] { m_model.setSelection({}); });
    bar->addWidget(m_clear);
    m_reviewButton = new QPushButton(tr("Review Selected…"));
    m_reviewButton->setObjectName(QStringLiteral("reviewCleanup"));
    m_reviewButton->setDefault(true);
    connect(m_reviewButton, &QPushButton::clicked, this, &SmartCleanupView::openReview);
    bar->addWidget(m_reviewButton);
    detailColumn->addWidget(bottom);

    column->addWidget(new PanelSplit(m_app.preferences(), "panelWidth.cleanup", PanelSplitLimits::cleanup(),
                                     m_categories, detail),
                      1);
    return results;
}

// Picks the page from the scope, the tree and the results. With neither tree nor cloud root the
// invitation wins, even over results. Otherwise any results are shown, so an analysis that runs
// while old results remain does not bring back the spinner. With a cloud root and no results yet,
// the spinner page names that cloud.
void SmartCleanupView::chooseContent() {
    const auto& root = m_model.cloudRoot();
    if (!m_app.tree() && !root) {
        m_content->setCurrentWidget(m_needsScan);
    } else if (!m_model.results().empty()) {
        m_content->setCurrentWidget(m_results);
    } else {
        m_workingText->setText(root ? tr("Looking through %1…").arg(m_model.cloudRootName(*root))
                                    : tr("Analyzing scan results…"));
        m_content->setCurrentWidget(m_working);
    }
    // The banner is part of the results page, so setting it visible shows it only while that page
    // is the current one.
    m_banner->setVisible(root.has_value());
    m_bannerDivider->setVisible(root.has_value());
    if (root) {
        const QString name = m_model.cloudRootName(*root);
        // One arg() call fills all three places marked %1.
        m_banner->setText(tr("Cleaning up %1. These items use space in your %1 account; files kept only in the cloud "
                             "are listed without being downloaded. Anything %1 won’t put in the Trash can be deleted "
                             "after a separate confirmation.")
                              .arg(name));
    }
}

void SmartCleanupView::rebuildCategories() {
    // Clearing the list and setting its current row both emit currentItemChanged; the flag keeps
    // those from reaching the model as the user's choice. It has to be reset on every way out, or
    // later clicks would be ignored.
    m_rebuildingList = true;
    // The rows' widgets leave at once (the list would only delete them later).
    for (int row = 0; row < m_categories->count(); ++row) {
        if (QWidget* widget = m_categories->itemWidget(m_categories->item(row))) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
    }
    m_categories->clear();
    for (const auto& result : m_model.results()) {
        auto* item = new QListWidgetItem(m_categories);
        item->setData(categoryRole, static_cast<int>(result.category));
        item->setData(Qt::AccessibleTextRole, categoryTitle(result.category));
        item->setToolTip(categorySummary(result.category));
        QWidget* row = categoryRow(result.category, result.items.size());
        // An item does not take its height from the widget placed on it, so it is set by hand: a
        // row that asks for 24 pixels gets 26.
        item->setSizeHint(QSize(0, row->sizeHint().height() + 2));
        m_categories->setItemWidget(item, row);
        // Clearing the list lost the current row, so it is marked again from the model.
        if (m_model.selectedCategory() == result.category) m_categories->setCurrentItem(item);
    }
    // The link to the duplicate finder is listed only outside a cloud scope.
    if (!m_model.cloudRoot()) {
        auto* heading = new QListWidgetItem(tr("See Also"), m_categories);
        // Without flags the heading can be neither selected nor used.
        heading->setFlags(Qt::NoItemFlags);
        QFont font = heading->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.9);
        heading->setFont(font);
        auto* link = new QListWidgetItem(m_categories);
        // Enabled but not selectable: the widget on the row can be used, yet the row is never
        // highlighted like a category.
        link->setFlags(Qt::ItemIsEnabled);
        auto* row = new DuplicateFinderRow(m_app);
        link->setSizeHint(QSize(0, row->sizeHint().height() + 2));
        m_categories->setItemWidget(link, row);
    }
    m_rebuildingList = false;
}

// Brings the list and the detail side in line with the model's category. The list part matters
// when the choice came from elsewhere than a click; the flag keeps it from being written back.
void SmartCleanupView::showCategory() {
    const auto category = m_model.selectedCategory();
    m_rebuildingList = true;
    for (int row = 0; row < m_categories->count(); ++row) {
        QListWidgetItem* item = m_categories->item(row);
        const QVariant data = item->data(categoryRole);
        if (category && data.isValid() && static_cast<CleanupCategory>(data.toInt()) == *category) {
            m_categories->setCurrentItem(item);
        }
    }
    m_rebuildingList = false;
    if (!category) {
        // Back to no category: the three views go and start afresh next time.
        delete m_header;
        delete m_filterBar;
        delete m_table;
        // A deleted widget's item leaves the layout by itself, so what remains is the divider.
        // takeAt hands the item over to the caller, which must delete both it and its widget.
        while (QLayoutItem* item = m_categoryLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // The null table is what makes the next chosen category build new views; the old pointers
        // would be dangling.
        m_header = nullptr;
        m_filterBar = nullptr;
        m_table = nullptr;
        m_detail->setCurrentIndex(0);
        return;
    }
    // The header, filter bar and table are made and deleted together, so the table's pointer
    // speaks for all three.
    if (!m_table) {
        m_header = new CategoryHeader(m_model, *category);
        m_filterBar = new FilterBar(m_app, m_model);
        m_table = new CategoryItemsTable(m_app, m_model, *category);
        m_categoryLayout->addWidget(m_header);
        m_categoryLayout->addWidget(m_filterBar);
        m_categoryLayout->addWidget(divider());
        m_categoryLayout->addWidget(m_table, 1);
    } else {
        // The views stay and keep their own state (sort, highlight, the extension text).
        m_header->setCategory(*category);
        m_table->setCategory(*category);
    }
    m_detail->setCurrentIndex(1);
}

// The count comes from the selection itself, the bytes from a review built over the selected
// items. That review is made anew on each call and serves only for its total.
void SmartCleanupView::refreshBottomBar() {
    const kestrune::CleanupReview review(m_model.selectedItems(), m_app.cloud());
    m_summary->setText(tr("%1 selected · %2")
                           .arg(static_cast<qlonglong>(m_model.selection().size()))
                           .arg(QString::fromStdString(kestrune::ByteFormat::string(review.totalLogical))));
    const auto trash = m_app.trashBytes();
    // While the size is not known the label is hidden rather than showing zero.
    m_trash->setVisible(trash.has_value());
    if (trash) {
        m_trash->setText(tr("Trash: %1").arg(QString::fromStdString(kestrune::ByteFormat::string(*trash))));
        // Keeps the layout from squeezing the label below its present text.
        m_trash->setMinimumWidth(m_trash->sizeHint().width());
    }
    const bool any = !m_model.selection().empty();
    m_clear->setEnabled(any);
    m_reviewButton->setEnabled(any);
}

void SmartCleanupView::openReview() {
    // One review at a time, and none for an empty selection, however this is called: the button's
    // disabled state does not guard the public method.
    if (m_showReview || m_model.selection().empty()) return;
    m_showReview = true;
    m_review = new CleanupReviewSheet(m_app, m_model, this);
    connect(m_review, &QDialog::finished, this, [this] {
        // The sheet is still emitting its own signal here, so it may only be deleted later. The
        // flag must be cleared before showSheets is called, which otherwise returns at once.
        m_review->deleteLater();
        m_review = nullptr;
        m_showReview = false;
        showSheets();
    });
    // open() returns immediately; what follows the review happens in the finished handler above.
    m_review->open();
}

// The cloud deletion sheet waits for the review sheet to close; dismissing
// it in any way forgets its items.
void SmartCleanupView::showSheets() {
    // Also ends the round after a dismissal: if emptying the candidates signals again, there is
    // nothing left to show.
    if (m_showReview || m_cloudSheet || m_model.cloudDeleteCandidates().empty()) return;
    m_cloudSheet = new CloudDeleteSheet(m_app, m_model, m_model.cloudDeleteCandidates(), this);
    connect(m_cloudSheet, &QDialog::finished, this, [this] {
        m_cloudSheet->deleteLater();
        m_cloudSheet = nullptr;
        // Without this the same items would bring the sheet up again at the next call of
        // showSheets.
        m_model.setCloudDeleteCandidates({});
    });
    m_cloudSheet->open();
}

}  // namespace stellwick
