#pragma once

#include <QListWidget>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

#include "Kestrune/foundation/Uuid.hpp"
#include "Kestrune/organizer/OrganizationRule.hpp"

class QLabel;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;

namespace stellwick {

class AppModel;
class OrganizerModel;
class PlanView;
class RuleEditor;

// The rule list: "My Rules" can be reordered by dragging within it; a click
// on empty space asks for no selection.
class RuleListWidget final : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;

    // Rows that wrap their text take the list's width and the height that needs.
    void fitWrappedRows();

signals:
    // A drag of the rule at `from` (its place in My Rules) to before `to`.
    void moveRequested(int from, int to);
    void emptySpaceClicked();

protected:
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// The File Organizer section: the rule list and the sample rules on the left;
// the selected rule's editor and the plan view on the right; the questions
// before a run, before deleting a rule and before leaving an unfinished one.
class OrganizerView final : public QWidget {
    Q_OBJECT
public:
    explicit OrganizerView(AppModel& app, QWidget* parent = nullptr);
    ~OrganizerView() override;

    [[nodiscard]] RuleEditor* editor() const { return m_editor; }
    [[nodiscard]] PlanView* planView() const { return m_planView; }
    [[nodiscard]] RuleListWidget* ruleList() const { return m_list; }
    // Shows the question before a run.
    void confirmRun();

    // The rule "Add Rule" adds.
    [[nodiscard]] static kestrune::OrganizationRule blankRule(const std::string& home);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitPlanHeight();
    QWidget* makeRulesPane();
    QWidget* makeRuleRow(const kestrune::OrganizationRule& rule);
    QWidget* makeSampleRow(const kestrune::OrganizationRule& sample);
    void rebuildList();
    void syncListSelection();
    void listSelectionChanged();
    void showEditor();
    void showQuestions();
    void showContextMenu(const QPoint& position);
    void duplicate(const kestrune::OrganizationRule& rule);
    void addSample(const kestrune::OrganizationRule& sample);

    AppModel& m_app;
    OrganizerModel& m_organizer;
    RuleListWidget* m_list = nullptr;
    QVBoxLayout* m_editorHost = nullptr;
    RuleEditor* m_editor = nullptr;
    QLabel* m_noSelection = nullptr;
    PlanView* m_planView = nullptr;
    QScrollArea* m_detail = nullptr;
    int m_planMinimumHeight = 0;
    std::vector<kestrune::OrganizationRule> m_samples;  // as listed
    bool m_syncing = false;
    QPointer<QMessageBox> m_runQuestion;
    QPointer<QMessageBox> m_deleteQuestion;
    QPointer<QMessageBox> m_unsavedQuestion;
    QPointer<QMessageBox> m_automaticQuestion;
    QPointer<QMessageBox> m_reviewQuestion;
};

}  // namespace stellwick
