#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "Stellwick/shell/MainWindow.hpp"

class QMenu;
class QSystemTrayIcon;

namespace stellwick {

class AppModel;
class MainWindow;

// The application's scenes around the one root model: the main window, and
// the tray icon with its menu while "showMenuBar" is on. While the tray icon
// shows, closing the last window keeps the application running; without a
// tray on the desktop it cannot show, so closing the window quits. A start at
// login with the login item enabled closes the windows right after they were
// shown and keeps running without them. GUI thread.
class Application final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.stellwick.Stellwick")
public:
    // `launchedAtLogin`: this process was started by the login item.
    explicit Application(AppModel& model, bool launchedAtLogin = false, QObject* parent = nullptr);
    ~Application() override;

    // Opens the main window again when it was closed, else brings it to the front.
    Q_SCRIPTABLE void showMainWindow();
    [[nodiscard]] MainWindow* mainWindow() const { return m_window; }
    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return m_tray; }
    [[nodiscard]] bool launchedAtLogin() const { return m_launchedAtLogin; }

    // The tray icon's tooltip: the startup volume's free space, else the name.
    [[nodiscard]] QString trayLabel() const;

    // Whether the desktop has a tray to show the icon in; the platform's
    // answer unless replaced (tests).
    void setTrayAvailability(std::function<bool()> available);

    // Claims the session bus name of the application. False when another
    // instance holds it; that instance was then asked to show its window.
    static bool claimSingleInstance(Application& application);

private:
    void updateTray();
    void rebuildTrayMenu();
    void closeWindowsAfterLoginLaunch();

    AppModel& m_model;
    const bool m_launchedAtLogin;
    QPointer<MainWindow> m_window;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QMenu> m_trayMenu;
    std::function<bool()> m_trayAvailable;
};

}  // namespace stellwick
