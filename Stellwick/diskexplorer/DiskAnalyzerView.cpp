/*
 * Builds the Disk Explorer screen as a stack of pages and keeps its widgets in step with the host
 * and the model. Controls write to the host or the model, and the signals of those two lead back
 * to the refresh methods, which set what the widgets show. The widest path is refreshTree: it
 * takes the host's tree, refreshes the panels, replaces the chart if needed, then runs
 * refreshPreview and refreshState, which picks the page and ends in refreshToolbar. Widgets must
 * therefore exist before the first signal is connected. Renames and moves to the Trash each go
 * through one dialog, and the work itself is handed to the host.
 */
#include "Stellwick/diskexplorer/DiskAnalyzerView.hpp"

#include <QActionGroup>
#include <QPointer>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <QResizeEvent>

#include <algorithm>
#include <chrono>
#include <functional>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerPanels.hpp"
#include "Stellwick/diskexplorer/ChartView.hpp"
#include "Stellwick/diskexplorer/DiskExplorerHost.hpp"
#include "Stellwick/diskexplorer/EntryContextMenu.hpp"
#include "Stellwick/diskexplorer/FolderTableView.hpp"
#include "Stellwick/diskexplorer/SunburstView.hpp"
#include "Stellwick/diskexplorer/TreemapView.hpp"
#include "Stellwick/views/InlinePreview.hpp"
#include "Stellwick/views/PreviewWindow.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/views/TrashConfirmation.hpp"

namespace stellwick {

namespace {

// Holds the pixel width of the table, the first pane of the split. The splitterMoved handler
// writes it and placeSplit reads it, where 0 means the divider was never dragged.
const QString panelWidthKey = QStringLiteral("panelWidth.analyzer");

// The toolbar's search field: 220 px wide where there is room, narrower before the toolbar
// would push it out of reach in a narrow window.
class SearchField final : public QLineEdit {
public:
    SearchField() {
        setMinimumWidth(120);
        setMaximumWidth(220);
    }
    // The hint asks for the full 220 pixels and the minimum of 120 is how far a layout may shrink
    // it. The height stays the line edit's own, so it follows font and style.
    QSize sizeHint() const override { return {220, QLineEdit::sizeHint().height()}; }
};

// The split of table and chart, placed again by its owner each time its width changes.
class TableChartSplit final : public QSplitter {
public:
    explicit TableChartSplit(std::function<void()> onResize)
        : QSplitter(Qt::Horizontal), m_onResize(std::move(onResize)) {}

protected:
    // The base class lays out the panes first, so the sizes set by the callback are the ones that
    // stay. A change of height alone does not call it.
    void resizeEvent(QResizeEvent* event) override {
        QSplitter::resizeEvent(event);
        if (event->oldSize().width() != width() && m_onResize) m_onResize();
    }

private:
    std::function<void()> m_onResize;
};

// The line is returned without a parent; the layout it is added to hands it to a widget, which
// then owns it.
QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    line->setFixedHeight(1);
    return line;
}

}  // namespace

DiskAnalyzerView::DiskAnalyzerView(DiskExplorerHost& host, AnalyzerModel& model, QWidget* parent)
    : QWidget(parent), m_host(host), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_states = new QStackedWidget;
    layout->addWidget(m_states);

    // refreshState uses the State value as the page index, so the pages must be added in the order
    // of the enum: explorer 0, scanning 1, failed 2, needsScan 3.
    m_states->addWidget(makeExplorerContent());
    m_states->addWidget(makePlaceholder(QStringLiteral("analyzer"), tr("Scanning…"),
                                        tr("Results appear when the scan finishes."), {}));
    auto* tryAgain = new QPushButton(tr("Try Again"));
    tryAgain->setObjectName(QStringLiteral("tryAgain"));
    // The root is read at the click, not when the button is made, so it is the root of the scan
    // that has just failed.
    connect(tryAgain, &QPushButton::clicked, this, [this] { m_host.startScan(m_host.scanRoot()); });
    auto* another = new QPushButton(tr("Choose Another Folder…"));
    connect(another, &QPushButton::clicked, this, [this] { m_host.chooseFolderAndScan(); });
    // The description label is kept because its text, the host's failure message, is only known
    // when refreshState shows this page.
    m_states->addWidget(makePlaceholder(QStringLiteral("scanError"), tr("Scan Failed"), QString(),
                                        {tryAgain, another}, &m_failureMessage));
    m_scanFolder = new QPushButton(tr("Scan Folder…"));
    m_scanFolder->setObjectName(QStringLiteral("scanFolderButton"));
    m_scanFolder->setDefault(true);
    connect(m_scanFolder, &QPushButton::clicked, this, [this] { m_host.chooseFolderAndScan(); });
    m_states->addWidget(makePlaceholder(QStringLiteral("analyzer"), QString(), QString(), {m_scanFolder},
                                        &m_needsScanMessage, &m_needsScanTitle));

    connect(&m_host, &DiskExplorerHost::treeChanged, this, &DiskAnalyzerView::refreshTree);
    connect(&m_host, &DiskExplorerHost::scanStateChanged, this, &DiskAnalyzerView::refreshState);
    connect(&m_host, &DiskExplorerHost::settingsChanged, this, [this] {
        refreshTree();  // sizes, palette and chart style
    });
    // Both signals have the same member pointer type, which is what lets one loop connect them.
    // History decides Back and Forward, the focus decides Enclosing Folder.
    for (auto signal : {&AnalyzerModel::historyChanged, &AnalyzerModel::focusChanged}) {
        connect(&m_model, signal, this, &DiskAnalyzerView::refreshToolbar);
    }
    connect(&m_model, &AnalyzerModel::highlightCategoryChanged, this, [this] {
        m_highlightBanner->refresh();
        m_highlightDivider->setVisible(m_model.highlightCategory().has_value());
    });
    connect(&m_model, &AnalyzerModel::basketChanged, this, [this] {
        m_basketBar->refresh();
        m_basketDivider->setVisible(!m_model.basket().empty());
    });
    connect(&m_model, &AnalyzerModel::selectionChanged, this, &DiskAnalyzerView::refreshPreview);
    // An open preview window steps through the selection, so a new selection has to be presented
    // again. Without a quick look path nothing is open and nothing may pop up.
    connect(&m_model, &AnalyzerModel::selectionChanged, this, [this] {
        if (m_model.quickLookPath()) presentQuickLook();
    });
    connect(&m_model, &AnalyzerModel::showPreviewChanged, this, &DiskAnalyzerView::refreshPreview);
    connect(&m_model, &AnalyzerModel::renamingPathChanged, this, &DiskAnalyzerView::presentRenameSheet);
    connect(&m_model, &AnalyzerModel::quickLookChanged, this, &DiskAnalyzerView::presentQuickLook);
    // The comparison leaves the field alone when the text came from typing, since setText would
    // move the cursor to the end. It matters only for changes made elsewhere, such as a search
    // cleared by the model.
    connect(&m_model, &AnalyzerModel::searchTextChanged, this, [this] {
        if (m_search->text() != m_model.searchText()) m_search->setText(m_model.searchText());
    });
    // The first pass fills every panel and builds the first chart, as m_chart is still null here.
    refreshTree();
}

// Equal stretches above and below centre the heading, text and button row. The label pointers are
// optional outputs for callers that change the wording later. The buttons become children of the
// page through the layout.
QWidget* DiskAnalyzerView::makePlaceholder(const QString& objectName, const QString& title,
                                           const QString& description, const std::vector<QPushButton*>& buttons,
                                           QLabel** descriptionLabel, QLabel** titleLabel) {
    auto* page = new QWidget;
    page->setObjectName(objectName);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* heading = new QLabel(title);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    if (titleLabel) *titleLabel = heading;
    auto* text = new QLabel(description);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    // Failure messages may hold file names, which must not be read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    column->addWidget(text);
    if (descriptionLabel) *descriptionLabel = text;
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons) row->addWidget(button);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    return page;
}

// Builds the page from top to bottom and stores the widgets that are refreshed later. The enabled
// and checked states of the toolbar are not set here but by refreshToolbar and refreshPreview,
// which run at the end of the constructor.
QWidget* DiskAnalyzerView::makeExplorerContent() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("analyzer"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The section's toolbar items and its search field.
    auto* toolbar = new QToolBar;
    toolbar->setObjectName(QStringLiteral("analyzerToolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_back = toolbar->addAction(tr("‹ Back"), this, [this] { m_model.goBack(); });
    m_back->setObjectName(QStringLiteral("analyzerBack"));
    m_forward = toolbar->addAction(tr("Forward ›"), this, [this] { m_model.goForward(); });
    m_forward->setObjectName(QStringLiteral("analyzerForward"));
    m_up = toolbar->addAction(tr("Enclosing Folder"), this, [this] { m_model.goUp(); });
    m_up->setObjectName(QStringLiteral("analyzerUp"));
    m_up->setToolTip(tr("Zoom out to the enclosing folder"));
    QAction* newFolderItem = toolbar->addAction(tr("New Folder"), this, [this] {
        const auto tree = m_model.tree();
        if (!tree) return;
        // Only a single selected item can say where the folder goes. A selection of {7} passes 7,
        // while an empty one or {7, 9} passes nothing and leaves the choice to folderForNewItem.
        const std::optional<std::int32_t> target =
            m_model.selection().size() == 1 ? std::optional(*m_model.selection().begin()) : std::nullopt;
        newFolder(tree->path(m_model.folderForNewItem(target)));
    });
    newFolderItem->setObjectName(QStringLiteral("analyzerNewFolder"));
    newFolderItem->setToolTip(tr("Create a folder inside the selected folder, or here if none is selected"));
    toolbar->addSeparator();
    // The group is exclusive, so checking one style unchecks the other. The handlers use
    // triggered, which setChecked does not emit, so refreshToolbar can set the checks without
    // calling back into the host.
    auto* styles = new QActionGroup(this);
    m_treemapStyle = toolbar->addAction(tr("Treemap"));
    m_sunburstStyle = toolbar->addAction(tr("Sunburst"));
    for (QAction* style : {m_treemapStyle, m_sunburstStyle}) {
        style->setCheckable(true);
        style->setToolTip(tr("Show the folder as a treemap or a sunburst"));
        styles->addAction(style);
    }
    m_treemapStyle->setObjectName(QStringLiteral("chartStyleTreemap"));
    m_sunburstStyle->setObjectName(QStringLiteral("chartStyleSunburst"));
    connect(m_treemapStyle, &QAction::triggered, this, [this] {
        m_host.setShowsSunburst(false);
        // The preview takes the chart's place, so picking a style also switches it off. This holds
        // for the style already checked too: clicking it still emits triggered and brings the
        // chart back.
        m_model.setShowPreview(false);
    });
    connect(m_sunburstStyle, &QAction::triggered, this, [this] {
        m_host.setShowsSunburst(true);
        m_model.setShowPreview(false);
    });
    toolbar->addSeparator();
    m_previewToggle = toolbar->addAction(tr("Preview"));
    m_previewToggle->setObjectName(QStringLiteral("inlinePreviewToggle"));
    m_previewToggle->setCheckable(true);
    connect(m_previewToggle, &QAction::triggered, this, [this](bool on) { m_model.setShowPreview(on); });

    // The view is the menu's parent because QToolButton::setMenu does not take ownership.
    auto* viewMenu = new QMenu(tr("View"), this);
    viewMenu->setObjectName(QStringLiteral("analyzerViewMenu"));
    QMenu* highlight = viewMenu->addMenu(tr("Highlight Type"));
    auto* highlightGroup = new QActionGroup(highlight);
    QAction* none = highlight->addAction(tr("None"), this, [this] { m_model.setHighlightCategory(std::nullopt); });
    none->setCheckable(true);
    // "None" must join the group first: the check marks below are set by position, with this
    // action at 0.
    highlightGroup->addAction(none);
    highlight->addSeparator();
    for (const auto category : kestrune::FileCategory::allCases) {
        QAction* choice = highlight->addAction(QString::fromStdString(kestrune::FileCategory(category).displayName()),
                                               this, [this, category] { m_model.setHighlightCategory(category); });
        choice->setCheckable(true);
        highlightGroup->addAction(choice);
    }
    // The marks are set as the menu opens, so nothing has to update them while it is closed.
    // Action i stands for allCases[i - 1], so action 1 is the first category; this relies on the
    // order of the loop above.
    connect(highlight, &QMenu::aboutToShow, this, [this, highlightGroup] {
        const QList<QAction*> choices = highlightGroup->actions();
        const auto current = m_model.highlightCategory();
        choices[0]->setChecked(!current);
        for (qsizetype i = 1; i < choices.size(); ++i) {
            choices[i]->setChecked(current && *current == kestrune::FileCategory::allCases[static_cast<std::size_t>(i - 1)]);
        }
    });
    QMenu* depth = viewMenu->addMenu(tr("Chart Depth"));
    depth->setObjectName(QStringLiteral("chartDepthMenu"));
    auto* depthGroup = new QActionGroup(depth);
    for (int levels = 1; levels <= 5; ++levels) {
        QAction* choice = depth->addAction(tr("%n levels", nullptr, levels), this,
                                           [this, levels] { m_model.setTreemapDepth(levels); });
        choice->setCheckable(true);
        depthGroup->addAction(choice);
    }
    // Action i stands for i + 1 levels, so a depth of 3 checks choices[2]. A new range in the loop
    // above has to keep starting at 1.
    connect(depth, &QMenu::aboutToShow, this, [this, depthGroup] {
        const QList<QAction*> choices = depthGroup->actions();
        for (qsizetype i = 0; i < choices.size(); ++i) choices[i]->setChecked(m_model.treemapDepth() == i + 1);
    });
    viewMenu->addSeparator();
    m_sizeOnDisk = viewMenu->addAction(tr("Size on Disk"));
    m_sizeOnDisk->setCheckable(true);
    connect(m_sizeOnDisk, &QAction::triggered, this, [this](bool on) { m_host.setUseAllocatedSize(on); });
    auto* viewButton = new QToolButton;
    viewButton->setObjectName(QStringLiteral("analyzerView"));
    viewButton->setText(tr("View"));
    viewButton->setMenu(viewMenu);
    viewButton->setPopupMode(QToolButton::InstantPopup);
    viewButton->setToolTip(
        tr("Highlight a file type, set the chart depth, or switch between disk size and file size"));
    toolbar->addWidget(viewButton);
    m_rescan = toolbar->addAction(tr("Rescan"), this, [this] { m_host.applyPendingChanges(); });
    m_rescan->setObjectName(QStringLiteral("analyzerRescan"));
    // An empty widget that expands takes the spare width and pushes the search field to the right
    // end.
    auto* stretch = new QWidget;
    stretch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(stretch);
    m_search = new SearchField;
    m_search->setObjectName(QStringLiteral("analyzerSearch"));
    m_search->setPlaceholderText(tr("Search this scan"));
    m_search->setClearButtonEnabled(true);
    // A screen made again (the section shown again) shows the search that
    // still filters the list.
    m_search->setText(m_model.searchText());
    // textEdited is not emitted by setText, so text restored above or copied from the model does
    // not start another search.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model.setSearchText(text);
        m_model.search(text);
    });
    toolbar->addWidget(m_search);
    column->addWidget(toolbar);
    column->addWidget(divider());

    m_liveBanner = new LiveScanBanner;
    column->addWidget(m_liveBanner);
    m_breadcrumbs = new BreadcrumbBar(m_host, m_model);
    column->addWidget(m_breadcrumbs);
    column->addWidget(divider());

    auto trashPaths = [this](const std::vector<std::string>& paths) { requestTrash(paths); };
    // The callback uses m_split and m_table, so both must be set before the split gets its first
    // resize.
    m_split = new TableChartSplit([this] { placeSplit(); });
    // A pane dragged past its minimum stops there instead of collapsing. A collapsed table would
    // also store a width of 0, which placeSplit takes for unset.
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    m_table = new FolderTableView(m_host, m_model);
    m_table->setMinimumWidth(tableMinimumWidth);
    m_table->setTrashRequest(trashPaths);
    m_table->setNewFolderRequest([this](const std::string& folder) { newFolder(folder); });
    m_split->addWidget(m_table);

    auto* chartPane = new QWidget;
    chartPane->setMinimumWidth(chartMinimumWidth);
    auto* pane = new QVBoxLayout(chartPane);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(0);
    m_highlightBanner = new HighlightBanner(m_host, m_model);
    pane->addWidget(m_highlightBanner);
    m_highlightDivider = divider();
    pane->addWidget(m_highlightDivider);
    // The preview and the current chart share this layout and refreshPreview shows one of them at
    // a time. rebuildChart adds each new chart to it.
    m_chartHolder = new QVBoxLayout;
    m_chartHolder->setContentsMargins(0, 0, 0, 0);
    m_preview = new InlinePreview;
    m_preview->hide();
    m_chartHolder->addWidget(m_preview);
    // The preview was added while the holder had no parent widget; this call makes it a child of
    // the chart pane.
    pane->addLayout(m_chartHolder, 1);
    pane->addWidget(divider());
    m_selectionDetail = new SelectionDetail(m_host, m_model);
    m_selectionDetail->setTrashRequest(trashPaths);
    pane->addWidget(m_selectionDetail);
    m_split->addWidget(chartPane);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 1);
    // splitterMoved is emitted when the handle is moved but not by setSizes, so the widths
    // placeSplit works out are not stored as the user's choice.
    connect(m_split, &QSplitter::splitterMoved, this, [this] {
        m_host.storeNumber(panelWidthKey, m_split->sizes().value(0));
    });
    column->addWidget(m_split, 1);

    m_basketDivider = divider();
    column->addWidget(m_basketDivider);
    m_basketBar = new BasketBar(m_model, [this] { requestTrash(m_model.basketRoots()); });
    column->addWidget(m_basketBar);
    // The undo bar floats over the bottom edge of the screen; while it shows,
    // the screen's own content keeps clear of it.
    m_undoRoom = addUndoRoom(column, &m_host, &DiskExplorerHost::undoOfferChanged,
                             [&host = m_host] { return host.showsUndoOffer(); });
    // All four start hidden. refreshTree then sets the dividers from the basket and the highlight,
    // and refreshes the bar and the banner.
    m_basketDivider->hide();
    m_basketBar->hide();
    m_highlightBanner->hide();
    m_highlightDivider->hide();
    return content;
}

// Divides the width without the handle between table and chart. It runs on each change of width,
// so it starts from the stored or natural table width each time, not from the current sizes.
void DiskAnalyzerView::placeSplit() {
    const int available = m_split->width() - m_split->handleWidth();
    // Before the split has been laid out there may be no width to divide.
    if (available <= 0) return;
    // std::clamp needs its upper bound to be no smaller than its lower. With 700 available the
    // chart would leave 320, which is raised to the table's 420.
    const int widest = std::max(tableMinimumWidth, available - chartMinimumWidth);
    int table = 0;
    if (const double stored = m_host.storedNumber(panelWidthKey); stored > 0) {
        table = static_cast<int>(stored);  // where the user put the divider
    } else {
        // Every column whole where the chart can spare it; a wider window widens both.
        const int full = m_table->fullWidth();
        // With 1200 available and columns needing 600, 220 are left after the chart's 380; half
        // goes to the table, giving 710 and a chart of 490. When nothing is left over, the table
        // starts from its full width and is limited below.
        table = full + std::max(0, available - full - chartMinimumWidth) / 2;
    }
    // A stored width is limited for display but not rewritten. A stored 900 shows as 820 when 1200
    // are available and returns once the window is wide enough.
    table = std::clamp(table, tableMinimumWidth, widest);
    m_split->setSizes({table, available - table});
}

// A live scan keeps one key while its trees change, so the chart object survives each update. A
// finished scan is told apart by its date in microseconds. With neither, the key is just the
// hyphen and the palette.
QString DiskAnalyzerView::chartIdentityKey() const {
    QString key;
    if (m_host.isLiveScan()) {
        key = QStringLiteral("live");
    } else if (m_tree) {
        key = QString::number(std::chrono::duration_cast<std::chrono::microseconds>(
                                  m_tree->scanDate().time_since_epoch())
                                  .count());
    }
    return key + QLatin1Char('-') + m_host.paletteName();
}

// Takes the host's tree, which may be null, before anything that reads m_tree. The preview comes
// after the chart because a new chart must be hidden again while a preview is showing.
void DiskAnalyzerView::refreshTree() {
    m_tree = m_host.tree();
    m_table->refresh();
    m_breadcrumbs->refresh();
    m_selectionDetail->refresh();
    m_basketBar->refresh();
    m_basketDivider->setVisible(!m_model.basket().empty());
    m_highlightBanner->refresh();
    m_highlightDivider->setVisible(m_model.highlightCategory().has_value());
    const QString key = chartIdentityKey();
    // The style is not part of the key, so it is compared on its own. After this line m_chart is
    // never null; a chart that was kept is only repainted.
    if (!m_chart || key != m_chartKey || m_chartIsSunburst != m_host.showsSunburst()) rebuildChart();
    m_chart->update();
    refreshPreview();
    refreshState();
}

void DiskAnalyzerView::refreshPreview() {
    const std::optional<std::string> path = m_model.previewPath();
    m_previewToggle->setEnabled(path.has_value());
    m_previewToggle->setChecked(m_model.showPreview());
    m_previewToggle->setToolTip(path ? tr("Preview the selected file in place of the chart")
                                     : tr("Select a file to preview it here"));
    // The switch can stay on while the selection has nothing to preview. The chart then comes back
    // and the button is disabled but still checked, so the preview returns with the next suitable
    // file.
    const bool showing = m_model.showPreview() && path;
    // The path is set before the preview is shown, so it does not appear with the previous file.
    if (showing) m_preview->setPath(*path);
    m_preview->setVisible(showing);
    if (m_chart) m_chart->setVisible(!showing);
}

// Replaces the chart and records the key and style it was built for, which refreshTree compares
// next time. Deleting the old widget also removes it from the holder layout.
void DiskAnalyzerView::rebuildChart() {
    delete m_chart;
    m_chart = nullptr;
    m_chartKey = chartIdentityKey();
    m_chartIsSunburst = m_host.showsSunburst();
    auto trashPaths = [this](const std::vector<std::string>& paths) { requestTrash(paths); };
    // The builder runs long after this method returns, so it holds trashPaths by value. It reads
    // m_tree when the menu opens, not when the chart was built, and adds nothing without a tree.
    auto menu = [this, trashPaths](QMenu& menu, const std::vector<std::int32_t>& indices) {
        if (m_tree) {
            fillEntryContextMenu(menu, m_host, m_model, *m_tree, indices, trashPaths,
                                 [this](const std::string& folder) { newFolder(folder); });
        }
    };
    // The menu builder is set through this pointer because m_chart is a plain QWidget.
    ChartView* chart = nullptr;
    if (m_chartIsSunburst) {
        chart = new SunburstView(m_model, m_tree, m_host.chartColors());
    } else {
        chart = new TreemapView(m_model, m_tree, m_host.chartColors());
    }
    chart->setEntryMenuBuilder(menu);
    m_chart = chart;
    m_chart->setMinimumHeight(260);
    m_chartHolder->addWidget(m_chart);
}

// A tree outranks the scan phase: a rescan or a failure while a tree is held stays on the explorer
// page. The tree is the one refreshTree last took, so the other pages appear only when that was
// null.
void DiskAnalyzerView::refreshState() {
    using Phase = DiskExplorerHost::ScanPhase;
    if (m_tree) {
        m_state = State::explorer;
    } else if (m_host.scanPhase() == Phase::scanning) {
        m_state = State::scanning;
    } else if (m_host.scanPhase() == Phase::failed) {
        m_state = State::failed;
        m_failureMessage->setText(m_host.scanFailure());
    } else {
        m_state = State::needsScan;
        // While the last scan is read back from its cache there is nothing to ask for yet.
        const bool restoring = m_host.isRestoringScan();
        m_needsScanTitle->setText(restoring ? tr("Loading last scan…") : tr("No Scan Yet"));
        m_needsScanMessage->setText(
            restoring ? QString()
                      : tr("Disk Explorer works on scan results. Scan a folder or drive to begin."));
        m_scanFolder->setVisible(!restoring);
    }
    m_states->setCurrentIndex(static_cast<int>(m_state));
    m_liveBanner->setVisible(m_host.isLiveScan());
    m_liveBanner->refresh();
    refreshToolbar();
}

void DiskAnalyzerView::refreshToolbar() {
    m_back->setEnabled(!m_model.backStack().empty());
    m_forward->setEnabled(!m_model.forwardStack().empty());
    // Index 0 is the top of the tree, with no enclosing folder to go to.
    m_up->setEnabled(m_model.focusIndex() != 0);
    m_treemapStyle->setChecked(!m_host.showsSunburst());
    m_sunburstStyle->setChecked(m_host.showsSunburst());
    m_sizeOnDisk->setChecked(m_host.useAllocatedSize());
    m_rescan->setEnabled(m_host.scanPhase() != DiskExplorerHost::ScanPhase::scanning && !m_host.rootUnavailable());
}

// MARK: new folder and rename

void DiskAnalyzerView::newFolder(const std::string& parent) {
    // The answer may arrive after the screen is gone; the QPointer is null by then and the
    // callback does nothing.
    QPointer<DiskAnalyzerView> self(this);
    m_host.createFolder(parent, [self](const std::optional<std::string>& path) {
        if (!self || !path) return;
        // The host answers after updating the tree, so the new folder can usually be looked up and
        // selected. The rename goes by path, so it starts even when the lookup finds nothing.
        if (const auto tree = self->m_model.tree()) {
            if (const auto index = tree->index(*path)) self->m_model.selectFromChart(*index);
        }
        self->m_model.setRenamingPath(*path);  // a new folder goes straight into the rename sheet
    });
}

void DiskAnalyzerView::commitRename(const std::string& path, const QString& name) {
    // Clearing the path comes first, so the sheet closes even if the name is then turned down. For
    // an item called "notes", an entry of " notes " trims to the same name and nothing is renamed.
    m_model.setRenamingPath(std::nullopt);
    const std::string newName = name.trimmed().toStdString();
    const std::string oldName = kestrune::PathUtilities::lastPathComponent(path);
    // The field showed the name decoded: left as shown, a name that is not UTF-8 keeps its bytes.
    if (newName.empty() || newName == oldName || newName == QString::fromStdString(oldName).toStdString()) return;
    QPointer<DiskAnalyzerView> self(this);
    m_host.rename(path, newName, [self](const std::optional<std::string>& renamed) {
        if (!self || !renamed) return;
        if (const auto tree = self->m_model.tree()) {
            if (const auto index = tree->index(*renamed)) self->m_model.selectFromChart(*index);
        }
    });
}

// Follows the model's renaming path: none closes the sheet, a path opens one. The buttons do not
// close it themselves; they clear the path, and the model's signal leads back here.
void DiskAnalyzerView::presentRenameSheet() {
    const std::optional<std::string> path = m_model.renamingPath();
    if (!path) {
        closeRenameSheet(m_renameSheet);
        return;
    }
    // A sheet already open stays with the item it was opened for.
    if (m_renameSheet) return;
    m_renameSheet = makeRenameSheet(this);
    // These object names are an agreement with makeRenameSheet. findChild returns null for a name
    // it does not find, so a name has to change in both places.
    auto* field = m_renameSheet->findChild<QLineEdit*>(QStringLiteral("renameField"));
    field->setText(QString::fromStdString(kestrune::PathUtilities::lastPathComponent(*path)));
    auto* cancel = m_renameSheet->findChild<QPushButton*>(QStringLiteral("renameCancel"));
    auto* rename = m_renameSheet->findChild<QPushButton*>(QStringLiteral("renameCommit"));
    // The handlers keep their own copy, so the rename applies to the item this sheet was opened
    // for whatever the model's path is by then.
    const std::string renaming = *path;
    auto commit = [this, field, renaming] { commitRename(renaming, field->text()); };
    connect(rename, &QPushButton::clicked, this, commit);
    connect(field, &QLineEdit::returnPressed, this, commit);
    connect(cancel, &QPushButton::clicked, this, [this] { m_model.setRenamingPath(std::nullopt); });
    // Closing the sheet in any way ends the rename.
    connect(m_renameSheet, &QDialog::rejected, this, [this] { m_model.setRenamingPath(std::nullopt); });
    // open() shows the sheet and returns at once, so the lines after it run while it is up.
    // Selecting the whole name lets typing replace it.
    m_renameSheet->open();
    field->selectAll();
    field->setFocus();
}

void DiskAnalyzerView::presentQuickLook() {
    // The window steps through the selected items that can be previewed, in
    // the order the table shows them; the list is only made while something
    // is shown.
    std::vector<std::string> shown;
    const auto tree = m_model.tree();
    if (m_model.quickLookPath() && tree) {
        for (const std::int32_t index : m_table->previewableSelection()) shown.push_back(tree->path(index));
    }
    // The callbacks only write to the model. Its quickLookChanged signal brings control back here,
    // and a path of none is passed on with an empty list.
    PreviewWindow::present(
        this, m_model.quickLookPath(), shown, [this](const std::string& path) { m_model.setQuickLookPath(path); },
        [this] { m_model.setQuickLookPath(std::nullopt); });
}

// MARK: Trash confirmation

void DiskAnalyzerView::requestTrash(std::vector<std::string> paths) {
    // What is already in a Trash is never moved there again, whoever asks.
    std::erase_if(paths, [this](const std::string& path) { return anyInTrash(m_host, {path}); });
    // One confirmation is open at a time. A request made meanwhile is dropped, so the list being
    // confirmed is the one the dialog describes.
    if (paths.empty() || m_confirmation) return;
    // The title and message below are made from the pending list, so it has to be filled first.
    m_pendingTrash = std::move(paths);
    m_confirmation = new QDialog(this);
    m_confirmation->setObjectName(QStringLiteral("trashConfirmation"));
    m_confirmation->setWindowTitle(tr("Move to Trash"));
    auto* column = new QVBoxLayout(m_confirmation);
    auto* text = new QLabel(trashConfirmationTitle(m_pendingTrash));
    text->setTextFormat(Qt::PlainText);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    column->addWidget(text);
    auto* message = new QLabel(trashConfirmationMessage(m_pendingTrash, m_host.cloudProviderNames(m_pendingTrash)));
    message->setObjectName(QStringLiteral("trashMessage"));
    message->setTextFormat(Qt::PlainText);  // paths are file names, never rich text
    message->setWordWrap(true);
    message->setMinimumWidth(360);
    column->addWidget(message);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelTrash"));
    // Return must not move anything: the safe answer is the default.
    cancel->setDefault(true);
    auto* confirm = new QPushButton(tr("Move to Trash"));
    confirm->setObjectName(QStringLiteral("confirmTrash"));
    // Buttons in a dialog are auto-default and would become the default when focused. With that
    // off, Return goes to Cancel even while this button has the focus.
    confirm->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] { closeConfirmation(false); });
    connect(confirm, &QPushButton::clicked, this, [this] { closeConfirmation(true); });
    // Escape and the window's close button arrive as rejected and count as Cancel.
    connect(m_confirmation, &QDialog::rejected, this, [this] { closeConfirmation(false); });
    m_confirmation->open();
}

// Every way out of the dialog ends here. Clearing the member first makes a second call return at
// the check, and lets a later request open a new dialog.
void DiskAnalyzerView::closeConfirmation(bool confirmed) {
    if (!m_confirmation) return;
    QDialog* dialog = m_confirmation;
    m_confirmation = nullptr;
    // The list is taken out before the host is called, so pendingTrash() is already empty if the
    // move leads back to this screen.
    std::vector<std::string> paths = std::move(m_pendingTrash);
    m_pendingTrash.clear();  // closing in any way empties the list
    dialog->hide();
    // This runs inside a signal of the dialog or one of its buttons, so deleting it at once would
    // destroy the sender while it is still emitting.
    dialog->deleteLater();
    // What each file is now, so a file that changes before the batch reaches it is left alone.
    if (confirmed) m_host.moveToTrash(paths, expectedStatesForTrash(paths));
}

}  // namespace stellwick
