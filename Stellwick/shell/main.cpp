#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/app/BackgroundLaunch.hpp"
#include "Stellwick/shell/Application.hpp"
#include "Stellwick/shell/MainWindow.hpp"
#include "Stellwick/shell/QuitSignals.hpp"
#include "Stellwick/shell/SectionRegistry.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Before the models, so that it outlives them: a signal ends the app as Quit does.
    stellwick::QuitSignals quitSignals;
    stellwick::installAppTranslations();
    QApplication::setApplicationName(QStringLiteral("Stellwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Stellwick"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    QApplication::setOrganizationDomain(QStringLiteral("stellwick.org"));
    QApplication::setDesktopFileName(QStringLiteral("org.stellwick.Stellwick"));

    const bool launchedAtLogin = stellwick::BackgroundLaunch::isLoginLaunch(QCoreApplication::arguments());
    // A second start hands over to the running instance before doing any work;
    // a start at login finds it running already and leaves it as it is.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString busName = QStringLiteral("org.stellwick.Stellwick");
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(busName)) {
        if (launchedAtLogin) return 0;
        bus.call(QDBusMessage::createMethodCall(busName, QStringLiteral("/org/stellwick/Stellwick"), busName,
                                                QStringLiteral("showMainWindow")),
                 QDBus::Block, 3000);
        return 0;
    }

    stellwick::applyAppLook(application);
    stellwick::registerSectionModels();
    stellwick::AppModel model(stellwick::AppEnvironment::standard());
    stellwick::Application scenes(model, launchedAtLogin);
    if (!stellwick::Application::claimSingleInstance(scenes)) return 0;
    return QApplication::exec();
}
