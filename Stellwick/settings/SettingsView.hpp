#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace stellwick {

class AppModel;

// Size steppers move by a fixed step and never go below one step; a value
// off the step grid keeps its remainder until it would fall below one step.
// Stepping up saturates instead of overflowing.
[[nodiscard]] std::int64_t sizeStepUp(std::int64_t value, std::int64_t step);
[[nodiscard]] std::int64_t sizeStepDown(std::int64_t value, std::int64_t step);
// Day steppers stay within their closed range.
[[nodiscard]] std::int64_t dayStep(std::int64_t value, std::int64_t delta, std::int64_t minimum, std::int64_t maximum);

// A label with − and + buttons over a 64-bit value that lives elsewhere: the
// buttons report the stepped value, and `show` sets what is displayed.
class StepperRow final : public QWidget {
    Q_OBJECT
public:
    using Step = std::function<std::int64_t(std::int64_t)>;
    StepperRow(Step down, Step up, QWidget* parent = nullptr);

    void show(std::int64_t value, const QString& text);
    [[nodiscard]] std::int64_t value() const { return m_value; }
    [[nodiscard]] QPushButton* downButton() const { return m_down; }
    [[nodiscard]] QPushButton* upButton() const { return m_up; }

signals:
    void stepped(std::int64_t value);

private:
    Step m_downStep;
    Step m_upStep;
    std::int64_t m_value = 0;
    QLabel* m_label;
    QPushButton* m_down;
    QPushButton* m_up;
};

// The login item's toggle with its caption, the approval note and the text of
// a failed change. Shows the status the autostart entry has, read again when
// the rows appear and whenever the application becomes active.
class OpenAtLoginToggle final : public QWidget {
    Q_OBJECT
public:
    explicit OpenAtLoginToggle(AppModel& model, QWidget* parent = nullptr);

    // Turns the login item on or off as a click on the toggle does.
    void change(bool enabled);
    [[nodiscard]] const std::optional<QString>& error() const { return m_error; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update();

    AppModel& m_model;
    std::optional<QString> m_error;
    QCheckBox* m_toggle;
    QWidget* m_approval;
    QLabel* m_errorLabel;
};

// The one settings form: General, Smart Cleanup thresholds, Duplicate Finder,
// Protected folders, Automation, Folder access, Data and privacy, About. Every
// control writes its setting the moment it changes; two instances over one
// model show the same values.
class SettingsView final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(AppModel& model, QWidget* parent = nullptr);

    void addProtectedFolder();
    void removeProtectedFolder(const std::string& path);
    // Asks first; the journal is emptied only when the user agrees.
    void confirmClearHistory();
    void clearOperationHistory();
    void revealDataFolder();

private:
    void rebuildProtectedFolders();
    void rebuildFolderAccess();

    AppModel& m_model;
    QVBoxLayout* m_protectedRows = nullptr;
    QVBoxLayout* m_accessRows = nullptr;
};

// The language the interface is shown in, named in that language.
[[nodiscard]] QString currentLanguageName();

}  // namespace stellwick
