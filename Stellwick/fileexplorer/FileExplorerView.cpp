/*
 * Builds the File Explorer screen: a toolbar above the folder tree, the file table with its path
 * bar and status line, and the inspector. Navigation, filter and search input becomes calls on
 * ExplorerModel, whose change signals lead back to refresh, which sets the widgets from the
 * model's current state. Renaming and previewing follow the same loop: the model holds the path
 * concerned, and a change to it updates the matching window. Trash requests go to a confirmation
 * instead of the model. No folder is opened during construction; that waits until the screen is
 * shown.
 */
#include "Stellwick/fileexplorer/FileExplorerView.hpp"

#include <QActionGroup>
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

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/fileexplorer/ExplorerModel.hpp"
#include "Stellwick/fileexplorer/FileExplorerSymbols.hpp"
#include "Stellwick/fileexplorer/FileTableModel.hpp"
#include "Stellwick/fileexplorer/FileTableView.hpp"
#include "Stellwick/fileexplorer/FolderNavigation.hpp"
#include "Stellwick/fileexplorer/InspectorView.hpp"
#include "Stellwick/views/PreviewWindow.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/views/TrashConfirmation.hpp"

namespace stellwick {

namespace {

QLabel* secondaryLabel(const QString& text = {}) {
    auto* label = new QLabel(text);
    // Plain text keeps characters such as "<" in a message or file name from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    return label;
}

}  // namespace

// Builds the widgets first, then connects the model's signals, and fills in the state last. The
// model and the application are held by reference, so both must outlive the view.
FileExplorerView::FileExplorerView(AppModel& app, ExplorerModel& model, QWidget* parent)
    : QWidget(parent), m_app(app), m_model(model) {
    setObjectName(QStringLiteral("explorer"));
    m_trash = new TrashConfirmation(app, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* toolbar = new QToolBar;
    toolbar->setObjectName(QStringLiteral("explorerToolbar"));
    toolbar->setIconSize(QSize(16, 16));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    column->addWidget(toolbar);

    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("explorerSplit"));
    // Keeps a drag of the handle from shrinking a pane to nothing; the inspector is hidden only
    // through its toolbar button.
    split->setChildrenCollapsible(false);
    split->setHandleWidth(1);
    m_tree = new FolderTreeSidebar(app, model);
    m_tree->setMinimumWidth(180);
    m_tree->setMaximumWidth(340);
    split->addWidget(m_tree);
    QWidget* centre = makeCentre();
    centre->setMinimumWidth(420);
    split->addWidget(centre);
    m_inspector = new InspectorView(app, model);
    m_inspector->setMinimumWidth(220);
    m_inspector->setMaximumWidth(360);
    split->addWidget(m_inspector);
    split->setStretchFactor(0, 0);
    // Only the centre has a stretch factor, so it takes up the width gained or lost when the
    // window is resized, while the side panes keep theirs as far as their limits allow.
    split->setStretchFactor(1, 1);
    split->setStretchFactor(2, 0);
    split->setSizes({220, 700, 260});
    column->addWidget(split, 1);
    // The toolbar was placed in the column first but is filled only now, because its inspector
    // button connects to m_inspector, which has to exist by then.
    makeToolbar(toolbar);

    // One action in the model may emit several of these signals, so refresh can run repeatedly and
    // must depend on nothing but the current state. Qt runs slots in the order of connection; the
    // table is built earlier, so whatever it connects in its constructor runs before refresh reads
    // its rows.
    for (auto signal : {&ExplorerModel::itemsChanged, &ExplorerModel::searchResultsChanged,
                        &ExplorerModel::isSearchingChanged, &ExplorerModel::errorMessageChanged,
                        &ExplorerModel::historyChanged, &ExplorerModel::currentPathChanged,
                        &ExplorerModel::selectionChanged, &ExplorerModel::categoryFilterChanged}) {
        connect(&m_model, signal, this, &FileExplorerView::refresh);
    }
    connect(&m_model, &ExplorerModel::renamingPathChanged, this, &FileExplorerView::presentRename);
    connect(&m_model, &ExplorerModel::quickLookPathChanged, this, &FileExplorerView::presentQuickLook);
    // These signals change which files are shown or their order, so an open preview is handed a
    // new list to step through. Without a preview path nothing is done.
    for (auto signal : {&ExplorerModel::itemsChanged, &ExplorerModel::searchResultsChanged,
                        &ExplorerModel::sortOrderChanged, &ExplorerModel::categoryFilterChanged}) {
        connect(&m_model, signal, this, [this] {
            if (m_model.quickLookPath()) presentQuickLook();  // the list of shown files changed
        });
    }
    // The table's own trash requests take the same confirmation as the toolbar button in
    // trashSelection.
    connect(m_table, &FileTableView::trashRequested, this,
            [this](std::vector<std::string> paths) { m_trash->ask(std::move(paths)); });
    // No signal has arrived yet, so this call sets the initial state. It touches toolbar actions
    // and centre widgets alike and therefore has to come after both are made.
    refresh();
}

// Builds the middle pane and returns it without a parent; the splitter takes ownership when it is
// added. It also creates the table and labels that refresh and emptyText use, so it has to run
// before either.
QWidget* FileExplorerView::makeCentre() {
    auto* centre = new QWidget;
    auto* column = new QVBoxLayout(centre);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_pathBar = new PathBar(m_app, m_model);
    column->addWidget(m_pathBar);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: palette(mid);"));
    column->addWidget(line);

    m_content = new QStackedWidget;
    m_table = new FileTableView(m_app, m_model);
    m_empty = secondaryLabel();
    m_empty->setObjectName(QStringLiteral("emptyState"));
    m_empty->setAlignment(Qt::AlignCenter);
    // The layout sits on the viewport, not on the table itself, so the message is centred over the
    // row area and leaves the header free.
    auto* overlay = new QVBoxLayout(m_table->viewport());
    overlay->addWidget(m_empty, 0, Qt::AlignCenter);
    // The order of the pages matters: the table is index 0 and the locked page added below is
    // index 1, and both refresh and isLocked rely on these numbers.
    m_content->addWidget(m_table);

    auto* locked = new QWidget;
    locked->setObjectName(QStringLiteral("lockedFolder"));
    auto* lockedColumn = new QVBoxLayout(locked);
    lockedColumn->addStretch(1);
    auto* icon = new QLabel;
    icon->setPixmap(explorerIcon(QStringLiteral("lock")).pixmap(40, 40));
    icon->setAlignment(Qt::AlignCenter);
    lockedColumn->addWidget(icon);
    auto* title = new QLabel(tr("Can’t Open Folder"));
    QFont big = title->font();
    // Scales the inherited size instead of fixing one, so the title follows the desktop font: 10
    // points become 14.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    title->setFont(big);
    title->setAlignment(Qt::AlignCenter);
    lockedColumn->addWidget(title);
    m_lockedMessage = secondaryLabel();
    m_lockedMessage->setAlignment(Qt::AlignCenter);
    // The text is the model's error message, whose length is not known here, so it has to be able
    // to wrap.
    m_lockedMessage->setWordWrap(true);
    lockedColumn->addWidget(m_lockedMessage);
    auto* grant = new QPushButton(tr("Grant Access…"));
    grant->setObjectName(QStringLiteral("grantAccess"));
    connect(grant, &QPushButton::clicked, this, &FileExplorerView::grantAccess);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(grant);
    buttonRow->addStretch(1);
    lockedColumn->addLayout(buttonRow);
    lockedColumn->addStretch(1);
    m_content->addWidget(locked);
    column->addWidget(m_content, 1);

    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 4, 10, 4);
    m_status = secondaryLabel();
    m_status->setObjectName(QStringLiteral("statusText"));
    QFont caption = m_status->font();
    // The caption font is shared by the status text and the search label, so both ends of the bar
    // match: 10 points become 9.
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    m_status->setFont(caption);
    row->addWidget(m_status);
    row->addStretch(1);
    m_spinner = secondaryLabel(tr("Searching…"));
    m_spinner->setObjectName(QStringLiteral("searchSpinner"));
    m_spinner->setFont(caption);
    row->addWidget(m_spinner);
    column->addWidget(bar);
    return centre;
}

// Fills the toolbar and keeps the actions whose enabled state refresh updates. Must run after
// m_inspector is created and before the first refresh.
void FileExplorerView::makeToolbar(QToolBar* toolbar) {
    m_back = toolbar->addAction(explorerIcon(QStringLiteral("chevron.left")), tr("Back"), &m_model, &ExplorerModel::goBack);
    m_forward = toolbar->addAction(explorerIcon(QStringLiteral("chevron.right")), tr("Forward"), &m_model,
                                   &ExplorerModel::goForward);
    m_up = toolbar->addAction(explorerIcon(QStringLiteral("arrow.up")), tr("Enclosing Folder"), this,
                              &FileExplorerView::goToEnclosingFolder);
    toolbar->addSeparator();

    m_filter = new QToolButton;
    m_filter->setObjectName(QStringLiteral("filterMenu"));
    m_filter->setText(tr("Filter"));
    m_filter->setToolTip(tr("Filter"));
    m_filter->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_filter);
    menu->addSection(tr("Show"));
    auto* group = new QActionGroup(menu);
    // Adds one exclusive filter choice; an empty category stands for all items. The lambda's
    // captures are copies, so the connections made inside stay valid after this function returns.
    auto addChoice = [this, menu, group](const QString& title, const QIcon& icon,
                                         std::optional<kestrune::FileCategory> category) {
        QAction* action = menu->addAction(icon, title);
        action->setCheckable(true);
        action->setActionGroup(group);
        action->setChecked(m_model.categoryFilter() == category);
        // Listens to triggered, which only the user's choice emits. The setChecked call below
        // emits toggled at most, so following the model does not set the filter a second time.
        connect(action, &QAction::triggered, this, [this, category] { m_model.setCategoryFilter(category); });
        connect(&m_model, &ExplorerModel::categoryFilterChanged, action,
                [this, action, category] { action->setChecked(m_model.categoryFilter() == category); });
    };
    addChoice(tr("All Items"), {}, std::nullopt);
    for (kestrune::FileCategory category : kestrune::FileCategory::allCases) {
        // The symbol name is passed with its length, so it need not end in a zero byte.
        addChoice(QString::fromStdString(category.displayName()),
                  explorerIcon(QString::fromUtf8(category.symbolName().data(),
                                                 static_cast<qsizetype>(category.symbolName().size()))),
                  category);
    }
    menu->addSeparator();
    QAction* hidden = menu->addAction(tr("Show Hidden Files"));
    hidden->setObjectName(QStringLiteral("showHiddenFiles"));
    hidden->setCheckable(true);
    // Set before the connection is made, so showing the stored value neither writes the setting
    // back nor reloads the folder.
    hidden->setChecked(m_app.settings().showHiddenFiles());
    connect(hidden, &QAction::toggled, this, [this](bool on) {
        // The setting is stored before the reload, so that the new listing can already take it
        // into account.
        m_app.settings().setShowHiddenFiles(on);
        m_model.reload();
    });
    m_filter->setMenu(menu);
    toolbar->addWidget(m_filter);

    QAction* newFolder = toolbar->addAction(explorerIcon(QStringLiteral("folder.badge.plus")), tr("New Folder"),
                                            &m_model, &ExplorerModel::newFolder);
    newFolder->setObjectName(QStringLiteral("newFolder"));
    m_trashAction = toolbar->addAction(explorerIcon(QStringLiteral("trash")), tr("Move to Trash"), this,
                                       &FileExplorerView::trashSelection);
    m_trashAction->setObjectName(QStringLiteral("trashButton"));
    m_trashAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Backspace), QKeySequence::Delete});
    m_trashAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    toolbar->addAction(explorerIcon(QStringLiteral("arrow.clockwise")), tr("Reload"), &m_model, &ExplorerModel::reload);
    QAction* inspector = toolbar->addAction(explorerIcon(QStringLiteral("sidebar.right")), tr("Inspector"));
    inspector->setObjectName(QStringLiteral("inspectorToggle"));
    inspector->setCheckable(true);
    inspector->setChecked(true);
    connect(inspector, &QAction::toggled, m_inspector, &QWidget::setVisible);

    // An empty widget that expands takes up the free width and pushes the search field to the
    // right end.
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("explorerSearch"));
    m_search->setPlaceholderText(tr("Search in folder"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(220);
    // The clear button also goes through textChanged, so emptying the field reaches search with an
    // empty text and ends the result list.
    connect(m_search, &QLineEdit::textChanged, &m_model, &ExplorerModel::search);
    // Return repeats a search whose text is unchanged, for which textChanged is not emitted.
    connect(m_search, &QLineEdit::returnPressed, this, [this] { m_model.search(m_search->text()); });
    toolbar->addWidget(m_search);
}

// Recomputes everything from the model instead of reacting to a particular signal, so it may be
// called at any time after construction and any number of times.
void FileExplorerView::refresh() {
    const bool locked = m_model.errorMessage().has_value();
    m_content->setCurrentIndex(locked ? 1 : 0);
    // Only a locked folder has a message to show; otherwise the old text stays on the page that is
    // not visible.
    if (locked) m_lockedMessage->setText(*m_model.errorMessage());
    m_status->setText(statusText());
    m_spinner->setVisible(m_model.isSearching());
    m_empty->setText(emptyText());
    m_empty->setVisible(!emptyText().isEmpty());
    m_back->setEnabled(!m_model.backStack().empty());
    m_forward->setEnabled(!m_model.forwardStack().empty());
    // The test for an open folder comes first, because the path may only be read when there is
    // one. The root has no enclosing folder, so "/" disables the button as well.
    m_up->setEnabled(m_model.currentPath() && *m_model.currentPath() != "/");
    m_trashAction->setEnabled(!m_model.selection().empty());
    m_filter->setIcon(explorerIcon(m_model.categoryFilter() ? QStringLiteral("line.3.horizontal.decrease.circle.fill")
                                                            : QStringLiteral("line.3.horizontal.decrease.circle")));
}

// The count follows the category filter while selectedItems ignores it, so the two values can
// cover different rows.
QString FileExplorerView::statusText() const {
    return fileStatusText(m_model.visibleItems().size(), m_model.selectedItems());
}

// The order of the tests decides the message. Rows on screen need none, even during a search. A
// running search comes before the result check, so "No matches" does not appear while the walk may
// still find something.
QString FileExplorerView::emptyText() const {
    if (!m_table->itemModel().rows().empty()) return {};
    if (m_model.isSearching()) return tr("Searching…");
    if (m_model.searchResults()) return tr("No matches");
    return tr("Empty folder");
}

// Reads the page on display, so the answer is as recent as the last refresh, not as the model's
// error message.
bool FileExplorerView::isLocked() const { return m_content->currentIndex() == 1; }

void FileExplorerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    openInitialFolder();
}

// Show events can arrive many times, for example after switching screens; an open folder is left
// alone. Otherwise the first remembered folder opens, or the home folder when none is remembered.
void FileExplorerView::openInitialFolder() {
    if (m_model.currentPath()) return;
    const auto& remembered = m_app.authorizedFolders();
    m_model.navigate(remembered.empty() ? m_app.home() : remembered.front().path, std::nullopt, true);
}

void FileExplorerView::goToEnclosingFolder() {
    const std::optional<std::string> open = m_model.currentPath();
    if (!open || *open == "/") return;
    // Selects the folder being left in its parent's listing: from /a/b this opens /a with /a/b
    // selected. The path is a local copy, so it stays valid while navigate replaces the open
    // folder.
    m_model.navigate(kestrune::PathUtilities::parentPath(*open), *open, true);
}

void FileExplorerView::grantAccess() {
    const auto chosen = m_app.chooseFolder(tr("Allow"), tr("Grant access to this folder."), m_model.currentPath());
    // No choice leaves the locked page as it is. The chosen folder is opened whichever it is, and
    // need not be the one that failed.
    if (chosen) m_model.navigate(*chosen, std::nullopt, true);
}

void FileExplorerView::trashSelection() {
    if (m_model.selection().empty()) return;
    // Hands over a copy, so a later change of selection does not alter what was asked about. The
    // paths come from a set and so arrive in string order, not in table order.
    m_trash->ask(std::vector<std::string>(m_model.selection().begin(), m_model.selection().end()));
}

// MARK: rename sheet

void FileExplorerView::presentRename() {
    // Runs whenever the model's renaming path changes: none closes the sheet, a path opens it or
    // refills the one already open.
    const std::optional<std::string> path = m_model.renamingPath();
    if (!path) {
        closeRenameSheet(m_renameSheet);
        return;
    }
    // The buttons are connected only when a sheet is made. Connecting again for a reused sheet
    // would commit one click several times.
    if (!m_renameSheet) {
        m_renameSheet = makeRenameSheet(this);
        // These object names must match the ones makeRenameSheet assigns; a lookup that finds
        // nothing returns null.
        auto* cancel = m_renameSheet->findChild<QPushButton*>(QStringLiteral("renameCancel"));
        auto* rename = m_renameSheet->findChild<QPushButton*>(QStringLiteral("renameCommit"));
        // Cancel only clears the model's path; the signal that follows leads back to
        // presentRename, which closes the sheet.
        connect(cancel, &QPushButton::clicked, this, [this] { m_model.setRenamingPath(std::nullopt); });
        connect(rename, &QPushButton::clicked, this, &FileExplorerView::commitRename);
        // Escape and the window's close button end the renaming too.
        connect(m_renameSheet, &QDialog::rejected, this, [this] { m_model.setRenamingPath(std::nullopt); });
    }
    // Done for a reused sheet too, so text typed for an earlier item does not carry over to this
    // one.
    auto* field = m_renameSheet->findChild<QLineEdit*>(QStringLiteral("renameField"));
    field->setText(QString::fromStdString(kestrune::PathUtilities::lastPathComponent(*path)));
    field->selectAll();
    m_renameSheet->show();
    field->setFocus();
}

void FileExplorerView::commitRename() {
    // Takes a copy, since renamingPath returns a reference into the model and the model clears
    // that path while it handles the rename.
    const std::optional<std::string> path = m_model.renamingPath();
    if (!path || !m_renameSheet) return;
    // Trimming turns " notes.txt " into "notes.txt" and a name of spaces into an empty one, for
    // which the model renames nothing.
    const QString text = m_renameSheet->findChild<QLineEdit*>(QStringLiteral("renameField"))->text().trimmed();
    m_model.commitRename(*path, text.toStdString());
}

// MARK: Preview

void FileExplorerView::presentQuickLook() {
    // The window steps through the table's files (no folders) in table order;
    // the selection follows the item it shows.
    std::vector<std::string> shown;
    // Without a preview path the list stays empty, and present is still called so that it learns
    // there is nothing to show.
    if (m_model.quickLookPath()) {
        for (const kestrune::FileItem& item : m_model.visibleItems()) {
            if (!item.isDirectory) shown.push_back(item.path);
        }
    }
    PreviewWindow::present(
        this, m_model.quickLookPath(), shown,
        [this](const std::string& path) {
            // Stepping to another file moves the table's selection along. Setting the path then
            // leads back here through quickLookPathChanged, with the new file as the current one.
            m_model.setSelection({path});
            m_model.setQuickLookPath(path);
        },
        [this] { m_model.setQuickLookPath(std::nullopt); });
}

// The application hands out its explorer model as a more general type, hence the cast. The
// returned widget has no parent, so the caller has to take ownership; the fallback is a blank
// widget, not null.
QWidget* makeFileExplorerScreen(AppModel& app) {
    auto* model = dynamic_cast<ExplorerModel*>(&app.explorer());
    if (!model) return new QWidget;  // not reached: AppModel makes the File Explorer's model
    return new FileExplorerView(app, *model);
}

}  // namespace stellwick
