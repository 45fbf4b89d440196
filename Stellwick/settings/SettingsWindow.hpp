#pragma once

#include <QWidget>

namespace stellwick {

class AppModel;
class SettingsView;

// The settings window: the same form as the Settings section, at a fixed
// size, over the same model, so a change in either shows at once in the
// other. One window per model; it is deleted when closed. GUI thread.
class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 620;
    static constexpr int height = 600;

    // Opens the model's settings window, or brings the open one to the front.
    static SettingsWindow* present(AppModel& model);
    // The model's open settings window, if any.
    [[nodiscard]] static SettingsWindow* of(const AppModel& model);

    [[nodiscard]] SettingsView* view() const { return m_view; }

private:
    explicit SettingsWindow(AppModel& model);

    AppModel& m_model;
    SettingsView* m_view;
};

}  // namespace stellwick
