#include "Stellwick/shell/Application.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <utility>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/BackgroundLaunch.hpp"
#include "Stellwick/app/DesktopNotifications.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

const QString busName = QStringLiteral("org.stellwick.Stellwick");
const QString objectPath = QStringLiteral("/org/stellwick/Stellwick");

}  // namespace

Application::Application(AppModel& model, bool launchedAtLogin, QObject* parent)
    : QObject(parent),
      m_model(model),
      m_launchedAtLogin(launchedAtLogin),
      m_trayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {
    m_trayMenu = std::make_unique<QMenu>();
    m_tray = new QSystemTrayIcon(symbolIcon(QStringLiteral("internaldrive")), this);
    m_tray->setContextMenu(m_trayMenu.get());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) showMainWindow();
    });
    connect(&model.settings(), &AppSettings::showMenuBarChanged, this, &Application::updateTray);
    connect(&model, &AppModel::volumesChanged, this, &Application::updateTray);
    // Clicking a notification brings the application forward.
    connect(&model.notifications(), &DesktopNotifications::activated, this, [this] { showMainWindow(); });
    updateTray();
    showMainWindow();
    closeWindowsAfterLoginLaunch();
}

Application::~Application() {
    delete m_window;
}

void Application::showMainWindow() {
    // A closed window is already on its way out (it deletes itself on close):
    // reusing it would show a window that vanishes on the next turn.
    if (m_window && !m_window->isVisible()) {
        m_window->deleteLater();
        m_window.clear();
    }
    if (!m_window) {
        m_window = new MainWindow(m_model);
        m_window->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

QString Application::trayLabel() const {
    for (const auto& volume : m_model.volumes()) {
        if (volume.isRootVolume) {
            return tr("%1 free").arg(QString::fromStdString(kestrune::ByteFormat::string(volume.availableCapacity)));
        }
    }
    return appDisplayName();
}

void Application::setTrayAvailability(std::function<bool()> available) {
    m_trayAvailable = std::move(available);
    updateTray();
}

void Application::updateTray() {
    const bool shown = m_model.settings().showMenuBar();
    rebuildTrayMenu();
    m_tray->setToolTip(trayLabel());
    m_tray->setVisible(shown);
    // With the tray icon the application keeps running without a window; a
    // start at login keeps running anyway, for its monitors. A desktop without
    // a tray shows no icon, and a process kept running then would be out of
    // reach once its window is closed.
    QApplication::setQuitOnLastWindowClosed(!(shown && m_trayAvailable()) && !m_launchedAtLogin);
}

void Application::closeWindowsAfterLoginLaunch() {
    if (!m_launchedAtLogin || m_model.environment().sandboxed) return;
    // The entry as it is now: one that waits for approval or was removed keeps the windows.
    m_model.backgroundLaunch().refresh();
    if (m_model.backgroundLaunch().status() != BackgroundLaunch::Status::enabled) return;
    // On the next turn, once the windows have been shown.
    QTimer::singleShot(0, this, [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->isWindow() && window->windowType() == Qt::Window) window->close();
        }
    });
}

void Application::rebuildTrayMenu() {
    m_trayMenu->clear();
    for (const auto& volume : m_model.volumes()) {
        auto* line = m_trayMenu->addAction(
            tr("%1: %2 free of %3")
                .arg(escapedMnemonic(QString::fromStdString(volume.name)),
                     QString::fromStdString(kestrune::ByteFormat::string(volume.availableCapacity)),
                     QString::fromStdString(kestrune::ByteFormat::string(volume.totalCapacity))));
        line->setEnabled(false);
    }
    m_trayMenu->addSeparator();
    connect(m_trayMenu->addAction(tr("Open %1").arg(appDisplayName())), &QAction::triggered, this,
            &Application::showMainWindow);
    connect(m_trayMenu->addAction(tr("Quit")), &QAction::triggered, qApp, &QApplication::quit);
}

bool Application::claimSingleInstance(Application& application) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return true;  // no session bus: nothing to share
    if (bus.registerService(busName)) {
        bus.registerObject(objectPath, &application, QDBusConnection::ExportScriptableSlots);
        return true;
    }
    if (bus.interface() && bus.interface()->isServiceRegistered(busName)) {
        const QDBusMessage call = QDBusMessage::createMethodCall(busName, objectPath, busName,
                                                                 QStringLiteral("showMainWindow"));
        bus.call(call, QDBus::Block, 3000);
        return false;
    }
    return true;
}

}  // namespace stellwick
