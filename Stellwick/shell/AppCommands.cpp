/*
 * Builds the application's menus over one model and keeps the state-dependent items in step with
 * it. The constructor makes the actions through add, which files them under an object name, then
 * connects model signals to update and runs it once. From then on update looks actions up by name
 * and recomputes titles and enabled states from what the model reports at that moment. A triggered
 * action reads the model or the shown analyzer afresh, so it acts on current state and not on what
 * was true when the menu was last updated.
 */
#include "Stellwick/shell/AppCommands.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

#include "Kestrune/scanning/ScanTree.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/DuplicateSearch.hpp"
#include "Stellwick/app/EditingCommands.hpp"
#include "Stellwick/app/SidebarSection.hpp"
#include "Stellwick/diskexplorer/AnalyzerSectionModel.hpp"
#include "Stellwick/settings/SettingsWindow.hpp"

namespace stellwick {

// The kind comes from the first record and stands for the whole batch. Three records whose first
// kind is titled "Move" give "Undo Move (3 items)", one gives "Undo Move", and none gives the
// generic title.
QString undoCommandTitle(const std::vector<kestrune::FileOperationRecord>& records) {
    if (records.empty()) return QObject::tr("Undo File Operation");
    const QString kind = QString::fromStdString(kestrune::title(records.front().kind));
    if (records.size() == 1) return QObject::tr("Undo %1").arg(kind);
    // tr replaces %n with the count and picks the plural form; %1 is left for arg to fill
    // afterwards.
    return QObject::tr("Undo %1 (%n items)", nullptr, static_cast<int>(records.size())).arg(kind);
}

// The menu bar is the QObject parent, so it deletes this object with itself, and the connections
// that use this as context end at that point.
AppCommands::AppCommands(AppModel& model, QMenuBar& menuBar) : QObject(&menuBar), m_model(model) {
    // Read once: the sections and shortcut keys of the Go menu are fixed when the menus are built.
    const bool sandboxed = model.environment().sandboxed;

    QMenu* file = menuBar.addMenu(tr("&File"));
    connect(add(file, "menu.scanFolder", tr("Scan Folder…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)),
            &QAction::triggered, this, [this] { m_model.chooseFolderAndScan(); });
    connect(add(file, "menu.newFolder", tr("New Folder"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)),
            &QAction::triggered, this, &AppCommands::newFolder);
    file->addSeparator();
    connect(add(file, "menu.getInfo", tr("Get Info"), QKeySequence(Qt::CTRL | Qt::Key_I)), &QAction::triggered,
            this, [this] { showInfo(m_model); });
    file->addSeparator();
    // The desktop has no application menu: the settings window and leaving live in the File menu.
    QAction* settings = add(file, "menu.settings", tr("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // On macOS Qt moves an item with this role into the application menu; the quit role below
    // works the same way.
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, [this] { SettingsWindow::present(m_model); });
    QAction* quit = add(file, "menu.quit", tr("Quit"), QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    connect(quit, &QAction::triggered, this, [] { QCoreApplication::quit(); });

    QMenu* edit = menuBar.addMenu(tr("&Edit"));
    // Undo and Redo of text go to the field being edited.
    connect(add(edit, "menu.undoText", tr("Undo"), QKeySequence::Undo), &QAction::triggered, this,
            [] { sendStandardEditAction("undo"); });
    connect(add(edit, "menu.redoText", tr("Redo"), QKeySequence::Redo), &QAction::triggered, this,
            [] { sendStandardEditAction("redo"); });
    edit->addSeparator();
    // The title here holds only until the first update. The records are fetched on the click, so
    // the newest undoable ones are used.
    connect(add(edit, "menu.undoFileOperation", undoCommandTitle({}), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Z)),
            &QAction::triggered, this, [this] { m_model.undo(m_model.lastUndoableRecords()); });
    edit->addSeparator();
    // This table, the titles and the keys are matched by position: index 3 joins menu.moveHere,
    // "Move Item Here" and Ctrl+Alt+V. A new command needs an entry in all three at the same
    // place, and a higher loop bound.
    const std::pair<const char*, FileEditCommand> fileEdits[] = {
        {"menu.cut", FileEditCommand::cut},
        {"menu.copy", FileEditCommand::copy},
        {"menu.paste", FileEditCommand::paste},
        {"menu.moveHere", FileEditCommand::moveHere},
    };
    const QString editTitles[] = {tr("Cut"), tr("Copy"), tr("Paste"), tr("Move Item Here")};
    const QKeySequence editKeys[] = {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_C),
                                     QKeySequence(Qt::CTRL | Qt::Key_V),
                                     QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V)};
    for (std::size_t index = 0; index < 4; ++index) {
        // Copied out so that the lambda holds its own value; the table is gone once the
        // constructor returns.
        const FileEditCommand command = fileEdits[index].second;
        connect(add(edit, fileEdits[index].first, editTitles[index], editKeys[index]), &QAction::triggered, this,
                [this, command] { performFileEdit(m_model, command); });
    }
    connect(add(edit, "menu.selectAll", tr("Select All"), QKeySequence(Qt::CTRL | Qt::Key_A)), &QAction::triggered,
            this, [] { sendStandardEditAction("selectAll"); });

    QMenu* scan = menuBar.addMenu(tr("&Scan"));
    connect(add(scan, "menu.rescan", tr("Rescan"), QKeySequence(Qt::CTRL | Qt::Key_R)), &QAction::triggered, this,
            [this] { m_model.applyPendingChanges(); });
    // One action serves both directions. The click asks the model which applies, while update sets
    // the matching text.
    connect(add(scan, "menu.pauseScan", tr("Pause Scan"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)),
            &QAction::triggered, this, [this] {
                if (m_model.isPaused()) {
                    m_model.resumeScan();
                } else {
                    m_model.pauseScan();
                }
            });
    connect(add(scan, "menu.stopScan", tr("Stop Scan"), QKeySequence(Qt::CTRL | Qt::Key_Period)), &QAction::triggered,
            this, [this] { m_model.cancelScan(); });
    scan->addSeparator();
    connect(add(scan, "menu.findDuplicates", tr("Find Duplicates"), {}), &QAction::triggered, this, [this] {
        // There may be no search to run, in which case the click does nothing.
        if (DuplicateSearch* search = duplicateSearch(m_model)) search->findDuplicatesInScope();
    });

    m_go = menuBar.addMenu(tr("&Go"));
    for (SidebarSection section : visibleSidebarSections(sandboxed)) {
        // A section without a key still gets its item, only without a shortcut. A key of "1"
        // becomes Ctrl+1.
        const QString key = shortcutKey(section, sandboxed).value_or(QString());
        QAction* item = add(m_go, "menu.go." + rawValue(section), title(section),
                            key.isEmpty() ? QKeySequence() : QKeySequence(QStringLiteral("Ctrl+") + key));
        connect(item, &QAction::triggered, this, [this, section] { m_model.setSelection(section); });
    }
    m_go->addSeparator();
    connect(add(m_go, "menu.back", tr("Back"), QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)), &QAction::triggered,
            this, [this] {
                if (AnalyzerModel* analyzer = analyzerWhenShown()) analyzer->goBack();
            });
    connect(add(m_go, "menu.forward", tr("Forward"), QKeySequence(Qt::CTRL | Qt::Key_BracketRight)),
            &QAction::triggered, this, [this] {
                if (AnalyzerModel* analyzer = analyzerWhenShown()) analyzer->goForward();
            });
    connect(add(m_go, "menu.enclosingFolder", tr("Enclosing Folder"), QKeySequence(Qt::CTRL | Qt::Key_Up)),
            &QAction::triggered, this, [this] {
                if (AnalyzerModel* analyzer = analyzerWhenShown()) analyzer->goUp();
            });

    QMenu* help = menuBar.addMenu(tr("&Help"));
    connect(add(help, "menu.welcome", tr("Welcome to %1").arg(appDisplayName()), {}), &QAction::triggered, this,
            [this] { m_model.setShowWelcome(true); });
    // Created without text, because the title names the selected section and is filled in by
    // update.
    connect(add(help, "menu.sectionHelp", {}, QKeySequence(Qt::CTRL | Qt::Key_Question)), &QAction::triggered, this,
            [this] { m_model.setShowSectionHelp(true); });

    // The braced list needs its signals to have one and the same type, so a signal with other
    // parameters has to be connected separately.
    for (auto signal : {&AppModel::selectionChanged, &AppModel::treeChanged, &AppModel::scanStateChanged,
                        &AppModel::isPausedChanged, &AppModel::recentOperationsChanged}) {
        connect(&model, signal, this, &AppCommands::update);
    }
    // Must stay after the last add: update dereferences the actions it looks up, and a name not
    // yet added would yield null.
    update();
}

// The menu owns the action; m_actions only keeps pointers for lookup. The name is the key that
// action searches for, so it has to be unique and match the one used in update.
QAction* AppCommands::add(QMenu* menu, const QString& name, const QString& text, const QKeySequence& shortcut) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    m_actions.push_back(action);
    return action;
}

// Returns the first action with this name, or null when there is none.
QAction* AppCommands::action(const QString& name) const {
    for (QAction* action : m_actions) {
        if (action->objectName() == name) return action;
    }
    return nullptr;
}

// Null unless the analyzer section is selected and its model is an AnalyzerSectionModel. An empty
// selection compares unequal to the section, so it gives null too.
AnalyzerModel* AppCommands::analyzerWhenShown() {
    if (m_model.selection() != SidebarSection::analyzer) return nullptr;
    auto* section = dynamic_cast<AnalyzerSectionModel*>(&m_model.analyzer());
    return section ? &section->analyzer() : nullptr;
}

void AppCommands::followAnalyzer(AnalyzerModel* analyzer) {
    // Runs on each update, so an analyzer already followed must be skipped; otherwise connections
    // would pile up and one change would run update many times over. Null, when another section is
    // shown, keeps the followed one, so coming back to it connects nothing twice.
    if (!analyzer || analyzer == m_followedAnalyzer) return;
    m_followedAnalyzer = analyzer;
    for (auto signal : {&AnalyzerModel::selectionChanged, &AnalyzerModel::historyChanged, &AnalyzerModel::focusChanged}) {
        connect(analyzer, signal, this, &AppCommands::update);
    }
}

// Takes no hint about which signal fired and recomputes everything, so it can be called at any
// time and repeatedly.
void AppCommands::update() {
    const bool analyzerShown = m_model.selection() == SidebarSection::analyzer;
    const bool withTree = m_model.tree() != nullptr;
    const bool explorerWithTree = analyzerShown && withTree;
    AnalyzerModel* analyzer = analyzerWhenShown();
    followAnalyzer(analyzer);

    action("menu.newFolder")->setEnabled(explorerWithTree);
    action("menu.getInfo")->setEnabled(explorerWithTree);
    action("menu.moveHere")->setEnabled(explorerWithTree);

    // Read once, so that the title and the enabled state describe the same records.
    const auto undoable = m_model.lastUndoableRecords();
    QAction* undo = action("menu.undoFileOperation");
    undo->setText(undoCommandTitle(undoable));
    undo->setEnabled(!undoable.empty());

    // Rescan needs a tree and no running scan, while Pause and Stop need a running one. Disabling
    // an action also turns off its shortcut.
    action("menu.rescan")->setEnabled(withTree && !m_model.isScanning());
    QAction* pause = action("menu.pauseScan");
    pause->setText(m_model.isPaused() ? tr("Resume Scan") : tr("Pause Scan"));
    pause->setEnabled(m_model.isScanning());
    action("menu.stopScan")->setEnabled(m_model.isScanning());
    // Reading the condition makes the duplicates model once there is a tree.
    const DuplicateSearch* search = withTree ? duplicateSearch(m_model) : nullptr;
    // The flag makes this connection happen once, on the first update that sees a tree, since
    // update runs many times.
    if (withTree && !m_followsDuplicates) {
        m_followsDuplicates = true;
        connect(&m_model.duplicates(), &SectionModel::busyChanged, this, &AppCommands::update);
    }
    action("menu.findDuplicates")->setEnabled(search && !search->isSearchRunning());

    action("menu.back")->setEnabled(analyzer && !analyzer->backStack().empty());
    action("menu.forward")->setEnabled(analyzer && !analyzer->forwardStack().empty());
    // Focus index 0 counts as having no enclosing folder: at index 7 the item is enabled, at 0 it
    // is not.
    action("menu.enclosingFolder")->setEnabled(analyzer && withTree && analyzer->focusIndex() != 0);

    // With nothing selected the title falls back to the dashboard's.
    const SidebarSection section = m_model.selection().value_or(SidebarSection::dashboard);
    action("menu.sectionHelp")->setText(tr("How %1 Works").arg(title(section)));
}

void AppCommands::newFolder() {
    AnalyzerModel* analyzer = analyzerWhenShown();
    const auto tree = m_model.tree();
    if (!analyzer || !tree) return;
    std::optional<AnalyzerModel::Index> selected;
    // Only a single selected item is passed on. With none or several selected, folderForNewItem
    // gets an empty value and chooses without one.
    if (analyzer->selection().size() == 1) selected = *analyzer->selection().begin();
    // Not checked for null, because analyzerWhenShown has just returned an analyzer through this
    // same cast.
    auto* section = dynamic_cast<AnalyzerSectionModel*>(&m_model.analyzer());
    // The callback may run after the analyzer is deleted; the QPointer is null by then, where a
    // plain pointer would dangle.
    QPointer<AnalyzerModel> target(analyzer);
    section->host().createFolder(tree->path(analyzer->folderForNewItem(selected)),
                                 [target](const std::optional<std::string>& path) {
                                     if (!target || !path) return;
                                     // The tree is asked for again because the one read before the
                                     // folder was created may not contain it. If the path is not
                                     // found, the selection stays as it is, but renaming still
                                     // starts.
                                     if (const auto current = target->tree()) {
                                         if (const auto index = current->index(*path)) target->selectFromChart(*index);
                                     }
                                     target->setRenamingPath(*path);  // straight into the rename sheet
                                 });
}

}  // namespace stellwick
