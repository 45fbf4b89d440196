#pragma once

#include <QWidget>

#include <optional>

#include "Kestrune/organizer/OrganizationRule.hpp"
#include "Stellwick/organizer/RuleForm.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace stellwick {

class AppModel;
class OrganizerModel;

// The form of one stored rule and its command row: the form is filled from
// the rule once, compared with what was last loaded or saved, published to
// the organizer as its pending edit while it differs, and saved on request
// or, when complete, on leaving. The screen makes one editor per rule.
class RuleEditor final : public QWidget {
    Q_OBJECT
public:
    using Rule = kestrune::OrganizationRule;

    RuleEditor(AppModel& app, OrganizerModel& organizer, Rule rule, QWidget* parent = nullptr);

    [[nodiscard]] const Rule& rule() const { return m_rule; }
    // The stored rule changed (saved, switched on or off): an unchanged form
    // takes it as what it was loaded from.
    void setRule(const Rule& rule);

    [[nodiscard]] const RuleForm& form() const { return m_form; }
    [[nodiscard]] Rule editedRule() const { return m_form.editedRule(m_rule); }
    [[nodiscard]] bool hasChanges() const;
    [[nodiscard]] bool isValid() const { return m_form.isValid(); }
    [[nodiscard]] bool isLoaded() const { return m_loaded; }

    void load();
    // Stores the form as the rule when it is complete; does nothing otherwise.
    void save();
    // The editor leaves the screen: complete changes are saved, others dropped.
    void leave();
    // The user declined to let the rule run automatically: the switch shows
    // the stored rule again, while other edits stay as they are.
    void showStoredAutomaticSwitch();

    void offerOpenAtLoginIfNeeded();
    void turnOnOpenAtLogin();

protected:
    void showEvent(QShowEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeForm();
    QWidget* makeCommandRow();
    void rebuildSources();
    void rebuildConditions();
    QWidget* makeConditionRow(const EditableCondition& row);
    void showForm();
    void formEdited();
    void syncPendingEdit();
    void refreshCommands();
    void refreshAutomaticNote();
    void fitHeight();
    void chooseDestination();
    void addSourceFolder();

    // The form's area: at least this high, and at most the form's height up
    // to the upper limit; it scrolls beyond.
    static constexpr int minimumFormHeight = 180;
    static constexpr int maximumFormHeight = 480;

    AppModel& m_app;
    OrganizerModel& m_organizer;
    Rule m_rule;
    RuleForm m_form;
    bool m_loaded = false;
    std::optional<Rule> m_baseline;
    std::optional<Rule> m_lastEdited;
    bool m_filling = false;

    QScrollArea* m_scroll = nullptr;
    QWidget* m_formWidget = nullptr;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_automatic = nullptr;
    QLabel* m_automationNote = nullptr;
    QVBoxLayout* m_sources = nullptr;
    QCheckBox* m_recursive = nullptr;
    QVBoxLayout* m_conditions = nullptr;
    QLabel* m_conditionsCaption = nullptr;
    QComboBox* m_action = nullptr;
    QLineEdit* m_folder = nullptr;
    QPushButton* m_choose = nullptr;
    QLineEdit* m_template = nullptr;
    QLineEdit* m_subfolder = nullptr;
    QLabel* m_tokens = nullptr;
    QLabel* m_nameProblem = nullptr;
    QWidget* m_dateRow = nullptr;
    QComboBox* m_dateFormat = nullptr;
    QCheckBox* m_useCreation = nullptr;

    QLabel* m_statusIcon = nullptr;
    QLabel* m_statusText = nullptr;
    QPushButton* m_turnOn = nullptr;
    QPushButton* m_revert = nullptr;
    QPushButton* m_save = nullptr;
    QMessageBox* m_offer = nullptr;
};

}  // namespace stellwick
