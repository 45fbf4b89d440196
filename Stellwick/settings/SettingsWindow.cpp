#include "Stellwick/settings/SettingsWindow.hpp"

#include <QPointer>
#include <QVBoxLayout>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/settings/SettingsView.hpp"

namespace stellwick {
namespace {

// The one open settings window; the model knows no views.
QPointer<SettingsWindow> openWindow;

}  // namespace

SettingsWindow::SettingsWindow(AppModel& model) : QWidget(nullptr, Qt::Window), m_model(model) {
    setObjectName(QStringLiteral("settingsWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Settings"));
    setFixedSize(width, height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SettingsView(model);
    layout->addWidget(m_view);
}

SettingsWindow* SettingsWindow::of(const AppModel& model) {
    return openWindow && &openWindow->m_model == &model ? openWindow.data() : nullptr;
}

SettingsWindow* SettingsWindow::present(AppModel& model) {
    SettingsWindow* window = of(model);
    if (!window) {
        delete openWindow;  // one of a model that is gone
        window = new SettingsWindow(model);
        openWindow = window;
        // A window outliving its model would hold a dangling reference.
        connect(&model, &QObject::destroyed, window, [window] { delete window; });
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace stellwick
