// Entry point of the UI test programs: a QApplication on the offscreen
// platform (unless QT_QPA_PLATFORM names another) with the application's
// look and English texts, then GoogleTest. The offscreen screen is the one
// the program's build names: a desktop's (1600 by 1000, as scripts/run's
// Xvfb), or a small laptop's for the main window's first size.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/shell/SectionRegistry.hpp"

int main(int argc, char** argv) {
    // A bare "offscreen" (scripts/sanitize-thread's) gets the screen too.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::string_view(platform) == "offscreen") {
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" STELLWICK_TEST_SCREEN, 1);
    }
    QApplication application(argc, argv);
    // Named as the application names itself, not after the test program.
    QApplication::setApplicationDisplayName(QStringLiteral("Stellwick"));
    stellwick::installAppTranslations();
    // The look of the application itself, so screenshots show what users see.
    stellwick::applyAppLook(application);
    stellwick::registerSectionModels();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
