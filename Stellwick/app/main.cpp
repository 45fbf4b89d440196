/*
 * Names the application before building the main window, then runs the event loop; the window,
 * declared later, is destroyed before the QApplication it needs.
 */
#include <QApplication>

#include "Stellwick/shell/MainWindow.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Stellwick"));
    QApplication::setOrganizationDomain(QStringLiteral("stellwick.org"));
    QApplication::setDesktopFileName(QStringLiteral("org.stellwick.Stellwick"));
    stellwick::MainWindow window;
    window.show();
    return QApplication::exec();
}
