// Entry point of the UI test programs: a QApplication on the offscreen
// platform (set by CTest, defaulted here for direct runs) with the
// application's look and English texts, then GoogleTest.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/shell/SectionRegistry.hpp"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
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
