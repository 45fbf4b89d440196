#include <gtest/gtest.h>

#include <signal.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Kestrune/organizer/OrganizationRule.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/PreferencesStore.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"
#include "tests/support/qt/PrivateBus.hpp"

namespace stellwick::testing {
namespace {

using kestrune::testing::exists;
using kestrune::testing::makeFolders;
using kestrune::testing::TemporaryDirectory;
using kestrune::testing::writeFile;

// Homes with the XDG folders of a user who has not used the application yet,
// a session bus of their own, and child processes started on them.
class QuitSignalsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(bus.address().isEmpty()); }

    // A new home and its folders below `name`.
    [[nodiscard]] std::string makeHome(const std::string& name) {
        for (const char* folder : {"home", "config", "data", "cache", "state"}) makeFolders(root / (name + "/" + folder));
        return root / name;
    }
    [[nodiscard]] static std::string databaseFolder(const std::string& base) {
        return base + "/data/org.stellwick.Stellwick";
    }

    void start(QProcess& process, const std::string& base, const QString& program, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(base + "/home"));
        for (const auto& [variable, folder] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
                                              std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_STATE_HOME", "state"}}) {
            environment.insert(QString::fromLatin1(variable), QString::fromStdString(base + "/" + folder));
        }
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
    }

    // Whether the next start on `base` reads automation as on.
    [[nodiscard]] static bool automationStoredOn(const std::string& base) {
        PreferencesStore preferences(QString::fromStdString(base + "/config/org.stellwick.Stellwick/preferences.json"));
        return AppSettings(preferences).automationEnabled();
    }

    TemporaryDirectory root;
    PrivateBus bus;
};

// Waits for a line of the child's output; false when it ended or the time is up.
bool waitForLine(QProcess& process, const QByteArray& line) {
    QByteArray output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (process.state() == QProcess::NotRunning && process.bytesAvailable() == 0) return false;
        process.waitForReadyRead(200);
        output += process.readAllStandardOutput();
        if (output.split('\n').contains(line)) return true;
    }
    return false;
}

// The application ended from outside (a logout, a service manager, Ctrl+C in
// its terminal) goes through its quit and ends well.
TEST_F(QuitSignalsTest, TheApplicationEndsThroughItsQuitOnEachSignal) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string base = makeHome(std::to_string(signal));
        QProcess app;
        start(app, base, QStringLiteral(STELLWICK_APP_BINARY), {});
        // Its database is opened once the handlers are in place.
        ASSERT_TRUE(waitUntil([&] { return exists(databaseFolder(base) + "/Storage.sqlite"); }));
        ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), signal), 0);
        ASSERT_TRUE(app.waitForFinished(60000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << app.readAllStandardError().toStdString();
        EXPECT_EQ(app.exitCode(), 0);
    }
}

// Automation switched on in Settings while four files wait in the folder of
// an automatic rule: whatever ends the application while the question is
// open, even with a window that will not close running its own event loop
// over it, or a kill that no handler sees, the next start finds automation
// off and the files where they were.
TEST_F(QuitSignalsTest, EndedWhileTheAutomationQuestionIsOpenTheNextStartHasAutomationOff) {
    struct Ending {
        const char* name;
        int signal;
        bool nested;  // a window that will not close runs its own event loop over the question
        bool handled;
    };
    const std::vector<Ending> endings{
        {"SIGTERM", SIGTERM, false, true},
        {"SIGINT", SIGINT, false, true},
        {"SIGHUP", SIGHUP, false, true},
        {"SIGTERM in a dialog's own loop", SIGTERM, true, true},
        {"SIGKILL", SIGKILL, false, false},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        const std::string base = makeHome(ending.name);
        const std::string in = makeFolders(base + "/home/In");
        const std::string out = base + "/home/Out";
        std::vector<std::string> files;
        for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
            files.push_back(writeFile(in + "/" + name, name));
            std::filesystem::last_write_time(files.back(),
                                             std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
        }
        kestrune::OrganizationRule rule;
        rule.name = "Into Out";
        rule.sourceFolders = {in};
        rule.action = kestrune::RuleAction::moveTo(out);
        rule.runsAutomatically = true;
        {
            makeFolders(databaseFolder(base));
            auto store = kestrune::StorageStore::open(databaseFolder(base) + "/Storage.sqlite");
            ASSERT_TRUE(store.has_value());
            ASSERT_TRUE((*store)->saveRules({rule}).has_value());
        }

        QProcess app;
        QStringList arguments{QString::fromStdString(base + "/home")};
        if (ending.nested) arguments << QStringLiteral("nested");
        start(app, base, QStringLiteral(STELLWICK_QUIT_SIGNALS_CHILD), arguments);
        ASSERT_TRUE(waitForLine(app, "asked")) << app.readAllStandardError().toStdString();
        EXPECT_FALSE(automationStoredOn(base));
        ASSERT_EQ(::kill(static_cast<pid_t>(app.processId()), ending.signal), 0);
        ASSERT_TRUE(app.waitForFinished(60000));
        if (ending.handled) {
            EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << app.readAllStandardError().toStdString();
            EXPECT_EQ(app.exitCode(), 0);
        } else {
            EXPECT_EQ(app.exitStatus(), QProcess::CrashExit);
        }
        EXPECT_FALSE(automationStoredOn(base));
        for (const std::string& file : files) EXPECT_TRUE(exists(file)) << file;
        EXPECT_FALSE(exists(out));
    }
}

}  // namespace
}  // namespace stellwick::testing
