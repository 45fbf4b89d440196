#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

#include "Kestrune/fileops/FileOperationRecord.hpp"

class QAction;
class QMenu;
class QMenuBar;

namespace stellwick {

class AnalyzerModel;
class AppModel;

// The title of the undo command for the records the next undo would take back.
[[nodiscard]] QString undoCommandTitle(const std::vector<kestrune::FileOperationRecord>& records);

// The menus of the main window: File, Edit, Scan, Go and Help with their
// shortcuts (Ctrl where the desktop's own convention is the Command key).
// Every command acts on the root model and holds no state of its own; titles
// and enabled states are recomputed whenever a property they read changes.
// Actions are named ("menu.cut", "menu.go.analyzer", ...) for tests. GUI thread.
class AppCommands final : public QObject {
    Q_OBJECT
public:
    AppCommands(AppModel& model, QMenuBar& menuBar);

    [[nodiscard]] QAction* action(const QString& name) const;
    [[nodiscard]] QMenu* goMenu() const { return m_go; }
    // Recomputes every title and enabled state.
    void update();

private:
    QAction* add(QMenu* menu, const QString& name, const QString& text, const QKeySequence& shortcut);
    AnalyzerModel* analyzerWhenShown();
    void followAnalyzer(AnalyzerModel* analyzer);
    void newFolder();

    AppModel& m_model;
    QMenu* m_go = nullptr;
    std::vector<QAction*> m_actions;
    QPointer<AnalyzerModel> m_followedAnalyzer;
    bool m_followsDuplicates = false;
};

}  // namespace stellwick
