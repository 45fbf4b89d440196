#include <gtest/gtest.h>

#include "Stellwick/app/BackgroundLaunch.hpp"
#include "tests/support/TestSupport.hpp"

namespace stellwick {
namespace {

TEST(BackgroundLaunch, TheAutostartEntryIsWrittenHiddenButNeverDeleted) {
    kestrune::testing::TemporaryDirectory folder;
    const std::string entry = folder / "config/autostart/org.stellwick.Stellwick.desktop";
    BackgroundLaunch launch(QString::fromStdString(entry), "/opt/My \"Apps\"/Stellwick", false);
    EXPECT_EQ(launch.status(), BackgroundLaunch::Status::notRegistered);

    int changes = 0;
    QObject::connect(&launch, &BackgroundLaunch::statusChanged, [&] { ++changes; });
    EXPECT_EQ(launch.setEnabled(true), std::nullopt);
    EXPECT_EQ(launch.status(), BackgroundLaunch::Status::enabled);
    const std::string text = kestrune::testing::readFile(entry);
    EXPECT_NE(text.find("Exec=\"/opt/My \\\"Apps\\\"/Stellwick\"\n"), std::string::npos) << text;

    EXPECT_EQ(launch.setEnabled(false), std::nullopt);
    EXPECT_EQ(launch.status(), BackgroundLaunch::Status::notRegistered);
    EXPECT_TRUE(kestrune::testing::exists(entry));
    EXPECT_NE(kestrune::testing::readFile(entry).find("Hidden=true"), std::string::npos);
    EXPECT_EQ(changes, 2);

    // A sandboxed run never reads or writes the entry.
    const std::string other = folder / "sandboxed.desktop";
    BackgroundLaunch sandboxed(QString::fromStdString(other), "/bin/true", true);
    EXPECT_EQ(sandboxed.setEnabled(true), std::nullopt);
    EXPECT_EQ(sandboxed.status(), BackgroundLaunch::Status::notRegistered);
    EXPECT_FALSE(kestrune::testing::exists(other));
}

}  // namespace
}  // namespace stellwick
