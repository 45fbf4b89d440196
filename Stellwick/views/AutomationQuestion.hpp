#pragma once

#include <QObject>
#include <QPointer>

class QMessageBox;
class QWidget;

namespace stellwick {

class AppSettings;

// Asks AppSettings::automationQuestion over the window of `owner` (the
// screen with the automation switch, or the organizer's) while it is set,
// and hands the answer back; closed in any other way, the answer is no. The
// question outlives no screen: another screen showing it asks again.
class AutomationQuestion final : public QObject {
    Q_OBJECT
public:
    AutomationQuestion(AppSettings& settings, QWidget* owner);
    ~AutomationQuestion() override;

private:
    void show();

    AppSettings& m_settings;
    QWidget* m_owner;
    QPointer<QMessageBox> m_box;
};

}  // namespace stellwick
