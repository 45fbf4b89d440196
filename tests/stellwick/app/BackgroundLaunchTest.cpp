/*
 * Exercises the desktop entry that starts the program at login, and the arguments that mark such a
 * start. The first two tests write real files in a temporary folder, switch the entry on and off
 * with setEnabled and compare status with what is on disk. Status depends on two things, the entry
 * and the program its Exec line names, so the tests create, remove and restore that program
 * between calls. The last test touches no files and feeds argument lists to isLoginLaunch.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <filesystem>

#include "Stellwick/app/BackgroundLaunch.hpp"
#include "tests/support/TestSupport.hpp"

namespace stellwick {
namespace {

// A program whose path needs every kind of quoting an Exec line has.
std::string makeProgram(kestrune::testing::TemporaryDirectory& folder) {
    const std::string program = kestrune::testing::makeFolders(folder / "My \"Apps\" $HOME 100% \\ `x`") + "/Stellwick";
    kestrune::testing::writeFile(program, "#!/bin/sh\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program;
}

TEST(BackgroundLaunch, TheAutostartEntryIsWrittenHiddenButNeverDeleted) {
    kestrune::testing::TemporaryDirectory folder;
    const std::string entry = folder / "config/autostart/org.stellwick.Stellwick.desktop";
    // The test creates neither config nor autostart, so setEnabled(true) has to make the folders
    // above the entry as well. The last argument says whether the run is sandboxed.
    BackgroundLaunch launch(QString::fromStdString(entry), "/opt/My \"Apps\"/Stellwick", false);
    EXPECT_EQ(launch.status(), BackgroundLaunch::Status::notRegistered);

    int changes = 0;
    QObject::connect(&launch, &BackgroundLaunch::statusChanged, [&] { ++changes; });
    EXPECT_EQ(launch.setEnabled(true), std::nullopt);
    // Worked through for one quote: the path's " becomes \" by Exec quoting and \\" in the file,
    // which the literal below has to spell with five backslashes.
    const std::string text = kestrune::testing::readFile(entry);
    // Exec quoting first, then the key file's escaping doubles each backslash.
    EXPECT_NE(text.find("Exec=\"/opt/My \\\\\"Apps\\\\\"/Stellwick\" --login-launch\n"), std::string::npos) << text;
    // That program does not exist: the entry starts nothing.
    EXPECT_EQ(launch.status(), BackgroundLaunch::Status::notFound);

    EXPECT_EQ(launch.setEnabled(false), std::nullopt);
    EXPECT_EQ(launch.status(), BackgroundLaunch::Status::notRegistered);
    // The file must stay: a hidden entry in the user's own autostart folder also switches off a
    // system-wide entry of the same name, which a deleted one could not do.
    EXPECT_TRUE(kestrune::testing::exists(entry));
    EXPECT_NE(kestrune::testing::readFile(entry).find("Hidden=true"), std::string::npos);
    // One change from notRegistered to notFound, one back again.
    EXPECT_EQ(changes, 2);

    // A sandboxed run never reads or writes the entry.
    const std::string other = folder / "sandboxed.desktop";
    BackgroundLaunch sandboxed(QString::fromStdString(other), "/bin/true", true);
    EXPECT_EQ(sandboxed.setEnabled(true), std::nullopt);
    EXPECT_EQ(sandboxed.status(), BackgroundLaunch::Status::notRegistered);
    EXPECT_FALSE(kestrune::testing::exists(other));
}

TEST(BackgroundLaunch, TheEntryReadsBackTheProgramItWroteAndNoticesWhenItIsGone) {
    kestrune::testing::TemporaryDirectory folder;
    const std::string program = makeProgram(folder);
    const std::string entry = folder / "autostart/org.stellwick.Stellwick.desktop";
    BackgroundLaunch launch(QString::fromStdString(entry), QString::fromStdString(program), false);
    ASSERT_EQ(launch.setEnabled(true), std::nullopt);
    // Enabled needs a full round trip: if reading undid one escape too few or too many, the path
    // would name no existing file and the status would be notFound.
    EXPECT_EQ(launch.status(), BackgroundLaunch::Status::enabled) << kestrune::testing::readFile(entry);

    // Another instance reads the same entry the same way.
    BackgroundLaunch reader(QString::fromStdString(entry), QStringLiteral("/elsewhere"), false);
    // The reader was built with /elsewhere, so this answer can only come from the program named in
    // the entry.
    EXPECT_EQ(reader.status(), BackgroundLaunch::Status::enabled);

    std::filesystem::remove(program);
    // Removing the program leaves the entry itself unchanged, so the status is asked to look at
    // the disk again.
    launch.refresh();
    EXPECT_EQ(launch.status(), BackgroundLaunch::Status::notFound);
    // Turning it on again writes this program afresh.
    kestrune::testing::writeFile(program, "#!/bin/sh\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    ASSERT_EQ(launch.setEnabled(true), std::nullopt);
    EXPECT_EQ(launch.status(), BackgroundLaunch::Status::enabled);
}

TEST(BackgroundLaunch, OnlyTheMarkerArgumentMakesALoginLaunch) {
    // The marker counts at any place after the first argument, and only as an exact match.
    const struct {
        QStringList arguments;
        bool loginLaunch;
    } cases[] = {
        {{QStringLiteral("/usr/bin/Stellwick")}, false},
        {{QStringLiteral("/usr/bin/Stellwick"), QStringLiteral("--login-launch")}, true},
        {{QStringLiteral("/usr/bin/Stellwick"), QStringLiteral("-platform"), QStringLiteral("xcb"),
          QStringLiteral("--login-launch")},
         true},
        {{QStringLiteral("--login-launch")}, false},  // the program's own name is no argument
        {{QStringLiteral("/usr/bin/Stellwick"), QStringLiteral("--login-launch=no")}, false},
        {{}, false},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(BackgroundLaunch::isLoginLaunch(item.arguments), item.loginLaunch) << item.arguments.join(' ').toStdString();
    }
}

}  // namespace
}  // namespace stellwick
