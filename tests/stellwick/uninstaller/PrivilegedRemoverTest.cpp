/*
 * Runs the built removal program on throwaway folders and checks what moved, who owns it
 * afterwards and what a failure tells the user. The fixture lays out a home with an empty Trash
 * for an unprivileged user; a test copies the baseline settings(), changes the field it is about
 * and usually goes through move(), which waits for the callback and returns its outcome. Where
 * pkexec matters, a shell script takes its place and records its arguments. Two tests need no
 * fixture: one maps exit statuses to failures, the other finds and ends a real child process
 * through /proc.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QObject>
#include <QTimeZone>

#include <filesystem>

#include "Kestrune/foundation/Log.hpp"
#include "Stellwick/uninstaller/PrivilegedRemover.hpp"
#include "Stellwick/uninstaller/RunningApplications.hpp"
#include "tests/support/MountedFileSystem.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/qt/AppFixture.hpp"

namespace stellwick::testing {
namespace {

using kestrune::testing::exists;
using kestrune::testing::makeFolders;
using kestrune::testing::readFile;
using kestrune::testing::writeFile;

// Differs from root, which runs the tests and so owns the files they write. A moved file that
// belongs to this id was therefore handed over by the program.
constexpr std::uint32_t user = kestrune::testing::unprivilegedId;

uid_t ownerOf(const std::string& path) {
    // lstat looks at a link itself, not at its target. A path that can't be read gives 0, root's
    // id, so a missing file fails a comparison with `user` instead of passing it.
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_uid : 0;
}

// The administrator's removal program as built, run directly (this test is
// root) on fixture folders, for a user whose Trash it is.
class PrivilegedRemoverTest : public ::testing::Test {
protected:
    // The root folder is opened to 0755 so that the unprivileged user can pass through it to the
    // home below. Every level of the home is listed, parents first, because chown and chmod act on
    // one folder at a time: naming only the deepest ones would leave root as the owner of those
    // between.
    void SetUp() override {
        ::chmod(root.path().c_str(), 0755);
        for (const char* folder : {"home", "home/.local", "home/.local/share", "home/.local/share/Trash",
                                   "home/.local/share/Trash/files", "home/.local/share/Trash/info"}) {
            makeFolders(root / folder);
            ::chown((root / folder).c_str(), user, user);
            ::chmod((root / folder).c_str(), 0700);
        }
    }
    // The baseline that tests copy and change. With an empty runner the program starts directly,
    // without pkexec, which works because the test is already root; tests about pkexec put a
    // runner of their own here.
    PrivilegedRemover::Settings settings() const {
        PrivilegedRemover::Settings settings;
        settings.runner = {};
        settings.program = STELLWICK_PRIVILEGED_REMOVAL;
        settings.home = root / "home";
        settings.trashFolder = root / "home/.local/share/Trash";
        settings.uid = user;
        return settings;
    }
    // A stand-in for pkexec: records its arguments (NUL-separated), then runs
    // them as pkexec would, saying which user asked.
    std::string standIn(const std::string& askingUid) const {
        // The shell's printf repeats its format for each argument, so every one ends in a NUL and
        // spaces or newlines inside it survive. "$@" passes the arguments on unsplit, and exec
        // puts the program in the shell's place, so its output and exit status reach the caller
        // unchanged.
        const std::string program = writeFile(root / "pkexec", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record() +
                                                                   "'\nexport PKEXEC_UID=" + askingUid +
                                                                   "\nexec \"$@\"\n");
        ::chmod(program.c_str(), 0755);
        return program;
    }
    std::string record() const { return root / "pkexec-arguments"; }
    // Splits the record at its NULs. It relies on the terminator after every argument, the last
    // included: the bytes "a\0b\0" give "a" and "b", and the loop ends when start reaches the
    // size, 4.
    std::vector<std::string> recorded() const {
        const std::string bytes = readFile(record());
        std::vector<std::string> arguments;
        for (std::size_t start = 0; start < bytes.size();) {
            const std::size_t end = bytes.find('\0', start);
            arguments.push_back(bytes.substr(start, end - start));
            start = end + 1;
        }
        return arguments;
    }
    // Turns the callback of moveToTrash into a return value. Without `given` the baseline
    // settings() apply; they can't be the default argument itself, since that may not call a
    // member function on this object. If no answer comes in time the test is marked as failed and
    // an empty outcome is returned, so callers must still check what they got.
    PrivilegedRemover::Outcome move(const std::vector<std::string>& paths,
                                    std::optional<PrivilegedRemover::Settings> given = std::nullopt) {
        std::optional<PrivilegedRemover::Outcome> outcome;
        PrivilegedRemover::moveToTrash(paths, given.value_or(settings()), &context,
                                       [&](PrivilegedRemover::Outcome result) {
            outcome = std::move(result);
        });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(PrivilegedRemover::Outcome{});
    }

    kestrune::testing::TemporaryDirectory root;
    QObject context;
};

TEST_F(PrivilegedRemoverTest, HostileNamesTravelAsArgumentsAndClashingNamesGetANumber) {
    // Each name would change meaning in a shell or an option parser: blanks, quotes, command
    // substitution, a wildcard, a backslash, a leading dash. Every file holds its own name as
    // content, so a moved file can be matched to its source. The plain "a" is there to clash with
    // the second one below.
    const std::vector<std::string> names = {"a b",  "it's", "say \"hi\"", "$(id)", "tick`id`",
                                            "star*", "back\\slash", "-rf", "a"};
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(writeFile(root / "system/one/" + name, name));
    paths.push_back(writeFile(root / "system/two/a", "second a"));
    paths.push_back(root / "system/gone");  // already gone: passed over

    auto throughPkexec = settings();
    throughPkexec.runner = {standIn(std::to_string(user))};
    const auto outcome = move(paths, throughPkexec);
    ASSERT_FALSE(outcome.failure) << outcome.failure->description().toStdString();
    // pkexec was given the program and every path as an argument of its own: no shell.
    const std::vector<std::string> arguments = recorded();
    // Five leading arguments, checked one by one below, then the paths: nine names, the second "a"
    // and the missing one make 11, so 16 in all. The missing path is still passed on; it is the
    // program that skips it.
    ASSERT_EQ(arguments.size(), 5 + paths.size());
    EXPECT_EQ(arguments[0], STELLWICK_PRIVILEGED_REMOVAL);
    EXPECT_EQ(arguments[1], std::to_string(user));
    EXPECT_EQ(arguments[2], root / "home/.local/share/Trash");
    EXPECT_EQ(arguments[3], root / "home");
    EXPECT_TRUE(arguments[4].starts_with("Removed by Stellwick ")) << arguments[4];
    EXPECT_EQ(std::vector<std::string>(arguments.begin() + 5, arguments.end()), paths);
    // Ten of the 11 paths were moved, as the missing one leaves no entry. The entries keep the
    // order of the request, which lets the loop below compare them by index.
    ASSERT_EQ(outcome.moved.size(), names.size() + 1);
    // All items of one run share a single folder inside the Trash's files folder, so the parent of
    // the first item's new place serves for the rest.
    const std::string staging = std::filesystem::path(outcome.moved.front().second).parent_path();
    EXPECT_EQ(std::filesystem::path(staging).parent_path(), root / "home/.local/share/Trash/files");
    EXPECT_TRUE(std::filesystem::path(staging).filename().string().starts_with("Removed by Stellwick "));
    for (std::size_t index = 0; index < names.size(); ++index) {
        EXPECT_EQ(outcome.moved[index].first, paths[index]);
        EXPECT_EQ(outcome.moved[index].second, staging + "/" + names[index]);
        EXPECT_FALSE(exists(paths[index])) << names[index];
        EXPECT_EQ(readFile(outcome.moved[index].second), names[index]);
    }
    // The first "a" kept its name in the staging folder, so the one from system/two gets the
    // number and neither overwrites the other.
    EXPECT_EQ(outcome.moved.back().second, staging + "/a 2");
    EXPECT_EQ(readFile(staging + "/a 2"), "second a");
    // Nothing the names spelled ran: no file was made from them anywhere else.
    EXPECT_FALSE(exists(root / "id"));
    // The Trash pairs files/NAME with info/NAME.trashinfo. Here NAME is the staging folder, so one
    // info file stands for the whole run and not for each item.
    const std::string info =
        root / "home/.local/share/Trash/info/" + std::filesystem::path(staging).filename().string() + ".trashinfo";
    EXPECT_TRUE(exists(info));
    // The staging folder, the items and the info file are the user's.
    EXPECT_EQ(ownerOf(staging), user);
    EXPECT_EQ(ownerOf(info), user);
    for (const auto& item : outcome.moved) EXPECT_EQ(ownerOf(item.second), user) << item.second;
}

// Without pkexec the user reads that the administrator tool is missing and
// which package gives it, not the system's bare words; nothing moves.
TEST_F(PrivilegedRemoverTest, AMissingAdministratorToolIsNamedWithItsPackage) {
    const std::string item = writeFile(root / "system/item", "x");
    const std::string notExecutable = writeFile(root / "not-executable/pkexec", "#!/bin/sh\nexit 0\n");
    ::chmod(notExecutable.c_str(), 0644);
    // Two ways to have no usable pkexec: no file at all, and a file whose mode 0644 doesn't let it
    // run. Both must end in the same failure kind, so the user gets the same advice.
    for (const std::string& runner : {root / "nowhere/pkexec", notExecutable}) {
        SCOPED_TRACE(runner);
        auto missing = settings();
        missing.runner = {runner, "--disable-internal-agent"};
        const auto outcome = move({item}, missing);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, PrivilegedRemover::Failure::Kind::noAdministratorTool);
        const QString description = outcome.failure->description();
        EXPECT_TRUE(description.contains("administrator tool pkexec is missing")) << description.toStdString();
        EXPECT_TRUE(description.contains("“pkexec” package")) << description.toStdString();
        EXPECT_TRUE(outcome.moved.empty());
        EXPECT_TRUE(exists(item));
    }
}

TEST_F(PrivilegedRemoverTest, ItemsAreNeverGivenToAnotherUserThanTheOneWhoAsked) {
    const std::string item = writeFile(root / "system/item", "x");
    auto askedByAnother = settings();
    askedByAnother.runner = {standIn("1000")};
    const auto outcome = move({item}, askedByAnother);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(outcome.failure->description(), "The items may be given only to the user who asked for their removal.");
    EXPECT_TRUE(outcome.moved.empty());
    EXPECT_EQ(readFile(item), "x");
    EXPECT_TRUE(std::filesystem::is_empty(root / "home/.local/share/Trash/files"));
}

TEST_F(PrivilegedRemoverTest, EverythingAlreadyGoneMovesNothingAndLeavesNoStagingFolder) {
    // The folder system was never made, so both paths are missing. That counts as success with an
    // empty list, and the staging folder must not be left behind as an empty entry in the Trash.
    const auto outcome = move({root / "system/gone", root / "system/gone too"});
    EXPECT_FALSE(outcome.failure) << outcome.failure->description().toStdString();
    EXPECT_TRUE(outcome.moved.empty());
    EXPECT_TRUE(std::filesystem::is_empty(root / "home/.local/share/Trash/files"));
}

TEST_F(PrivilegedRemoverTest, ATrashThatIsALinkOrAFileStopsTheProgramBeforeAnythingMoves) {
    for (const bool asLink : {true, false}) {
        SCOPED_TRACE(asLink ? "link" : "file");
        const std::string item = writeFile(root / "system/item", "x");
        const std::string trash = root / "home/.local/share/Trash";
        // Clears what stands at the Trash's path, since a link or a file can only be made where
        // nothing is. The parent folder stays for both rounds.
        std::filesystem::remove_all(trash);
        if (asLink) {
            makeFolders(root / "elsewhere");
            makeFolders(root / "home/.local/share");
            std::filesystem::create_directory_symlink(root / "elsewhere", trash);
        } else {
            writeFile(trash, "not a folder");
        }
        const auto outcome = move({item});
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, PrivilegedRemover::Failure::Kind::failed);
        EXPECT_EQ(outcome.failure->description(),
                  QString::fromStdString("The Trash folder " + trash +
                                         " is a link or not a folder; nothing was moved."));
        EXPECT_TRUE(outcome.moved.empty());
        EXPECT_TRUE(exists(item));
        if (asLink) {
            // An empty target shows that the link was not followed: no staging folder was made
            // through it, which checking the item alone would not reveal.
            EXPECT_TRUE(std::filesystem::is_empty(root / "elsewhere"));
        }
        // Takes away the link or file itself; for a link, remove() leaves the target folder alone.
        std::filesystem::remove(trash);
    }
}

TEST_F(PrivilegedRemoverTest, AMissingTrashIsMadeByTheUser) {
    // Only the Trash goes; the folder above it stays, so what is tested is the making of the Trash
    // and not of the whole path to it.
    kestrune::testing::removeTree(root / "home/.local/share/Trash");
    const std::string item = writeFile(root / "system/item", "x");
    // This test is the user here: the Trash it makes is its own.
    auto mine = settings();
    mine.uid = ::getuid();
    std::optional<PrivilegedRemover::Outcome> outcome;
    PrivilegedRemover::moveToTrash({item}, mine, &context,
                                   [&](PrivilegedRemover::Outcome result) { outcome = result; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_FALSE(outcome->failure) << outcome->failure->description().toStdString();
    ASSERT_EQ(outcome->moved.size(), 1u);
    EXPECT_EQ(readFile(outcome->moved.front().second), "x");
}

// Without our own removal program the user reads what is missing, where it
// was looked for and what to do, as for a missing pkexec; pkexec is never
// asked and nothing moves.
TEST_F(PrivilegedRemoverTest, AMissingRemovalProgramIsNamedWithWhatToDo) {
    const std::string item = writeFile(root / "system/item", "x");
    const std::string notExecutable = writeFile(root / "installed/stellwick-privileged-removal", "#!/bin/sh\nexit 0\n");
    ::chmod(notExecutable.c_str(), 0644);
    for (const std::string& program : {root / "nowhere/stellwick-privileged-removal", notExecutable}) {
        SCOPED_TRACE(program);
        auto missing = settings();
        missing.runner = {standIn(std::to_string(user))};
        missing.program = program;
        const auto outcome = move({item}, missing);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->kind, PrivilegedRemover::Failure::Kind::noRemovalProgram);
        const QString description = outcome.failure->description();
        const QString folder = QString::fromStdString(std::filesystem::path(program).parent_path());
        EXPECT_TRUE(description.contains("removal program stellwick-privileged-removal isn’t in " + folder))
            << description.toStdString();
        EXPECT_TRUE(description.contains("Reinstall Stellwick")) << description.toStdString();
        EXPECT_TRUE(description.contains("ask an administrator")) << description.toStdString();
        EXPECT_FALSE(exists(record())) << "pkexec was asked to run a program that is not there";
        EXPECT_TRUE(outcome.moved.empty());
        EXPECT_EQ(readFile(item), "x");
    }
}

// An item on a drive of its own goes to that drive's Trash, made by the
// program; what it moved is found there also when the run failed part-way.
TEST_F(PrivilegedRemoverTest, ItemsOnAnotherDriveAreFoundInThatDrivesTrashWhateverTheEnding) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root; CI runs the tests as root";
    // A tmpfs is a file system of its own, so the item on it lies on another device than the home,
    // which is what makes the drive's own Trash the right one.
    const kestrune::testing::MountedFileSystem drive(root / "drive", "tmpfs", "size=1m,mode=0755");
    ASSERT_TRUE(drive.isMounted());
    // The Trash at the top of a drive carries the user's id in its name, so the number here has to
    // agree with `user`.
    const std::string driveFiles = drive / ".Trash-65534/files";
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing part-way" : "done");
        const std::string onDrive = writeFile(drive / "Applications/Tool.AppImage", "tool");
        const std::string inHome = writeFile(root / "system/item", "x");
        // A path through a link is refused once the drive's item has moved.
        std::filesystem::create_directory_symlink(root / "system", root / "linked");
        // The order matters: the drive's item comes first, so in the failing round it has already
        // moved when the path through the link is refused. The outcome then holds a failure and
        // one moved item together, against two items and no failure in the other round.
        const auto outcome = move({onDrive, failing ? root / "linked/item" : inHome});
        std::filesystem::remove(root / "linked");
        EXPECT_EQ(outcome.failure.has_value(), failing);
        ASSERT_EQ(outcome.moved.size(), failing ? 1u : 2u);
        EXPECT_EQ(outcome.moved[0].first, onDrive);
        // Going up twice drops the file name and then the staging folder, whose name changes with
        // the time of the run.
        EXPECT_EQ(std::filesystem::path(outcome.moved[0].second).parent_path().parent_path(), driveFiles);
        EXPECT_EQ(readFile(outcome.moved[0].second), "tool");
        EXPECT_EQ(ownerOf(outcome.moved[0].second), user);
        if (!failing) {
            EXPECT_EQ(outcome.moved[1].first, inHome);
            EXPECT_EQ(std::filesystem::path(outcome.moved[1].second).parent_path().parent_path(),
                      root / "home/.local/share/Trash/files");
        }
        // The next run may have the same stamp: it must not find this one's items.
        kestrune::testing::removeTree(drive / ".Trash-65534");
        // Empties the two folders but keeps them, with the owner and mode that SetUp gave them.
        for (const char* folder : {"home/.local/share/Trash/files", "home/.local/share/Trash/info"}) {
            for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
                kestrune::testing::removeTree(entry.path());
            }
        }
    }
}

TEST_F(PrivilegedRemoverTest, RefusedPathsAndASandboxRunNothing) {
    std::optional<PrivilegedRemover::Outcome> outcome;
    const std::string item = writeFile(root / "system/item", "x");
    // The outcome is read right after the call, with no waiting, so a refusal must reach the
    // callback before remove() returns. One refused path stops the whole request: the failure
    // names `item`, though it is second in the list.
    PrivilegedRemover::remove({"/Library/LaunchDaemons/com.acme.job.plist", item}, settings(), &context,
                              [&](PrivilegedRemover::Outcome result) { outcome = std::move(result); });
    ASSERT_TRUE(outcome && outcome->failure);
    EXPECT_EQ(*outcome->failure, PrivilegedRemover::Failure::notAllowed(item));
    EXPECT_TRUE(outcome->failure->description().endsWith(QString::fromStdString(" won’t remove " + item +
                                                                                " with admin rights.")));
    EXPECT_TRUE(exists(item));

    auto sandboxed = settings();
    // The list is empty and the call still fails, so the sandbox is looked at before the question
    // whether there is anything to do. The same empty list succeeds below, outside a sandbox.
    sandboxed.sandboxed = true;
    outcome.reset();
    PrivilegedRemover::remove({}, sandboxed, &context, [&](PrivilegedRemover::Outcome result) { outcome = result; });
    ASSERT_TRUE(outcome && outcome->failure);
    EXPECT_EQ(outcome->failure->description(), "Not available in this version.");

    outcome.reset();
    // Nothing to remove is a success with nothing moved, not a failure.
    PrivilegedRemover::remove({}, settings(), &context, [&](PrivilegedRemover::Outcome result) { outcome = result; });
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->failure);
    EXPECT_TRUE(outcome->moved.empty());
}

TEST(PrivilegedRemoverValues, ExitStatusesBecomeFailures) {
    using Kind = PrivilegedRemover::Failure::Kind;
    struct Case {
        int status;
        QString error;
        Kind kind;
        QString description;
    };
    const QString longLine(900, QLatin1Char('x'));
    using Failure = PrivilegedRemover::Failure;
    // Status 127 stands for several endings, so the text decides between them: refused, no agent,
    // or no authority. For other statuses the program's own text is shown, trimmed, without blank
    // lines and cut to three lines, so six lines with a blank one among them become
    // "one\ntwo\nthree". A single line of 900 characters is cut to 600, and an empty text gets a
    // general sentence.
    const std::vector<Case> cases = {
        {126, "Error executing command as another user: Request dismissed", Kind::cancelled,
         Failure::cancelled().description()},
        {127, "Error executing command as another user: Not authorized\n\nThis incident has been reported.",
         Kind::notAuthorized, Failure::notAuthorized().description()},
        {127, "Error executing command as another user: No authentication agent found.", Kind::noAuthenticationAgent,
         Failure::noAuthenticationAgent().description()},
        {127,
         "Error getting authority: Error initializing authority: Could not connect: No such file or directory",
         Kind::noAuthority, Failure::noAuthority().description()},
        {1, "", Kind::failed, "The items couldn’t be removed."},
        {1, "\n one\n\ntwo\nthree\nfour\nfive\n", Kind::failed, "one\ntwo\nthree"},
        {2, longLine, Kind::failed, longLine.left(600)},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so a line logged for an earlier one can't satisfy the
        // check below.
        kestrune::LogCapture log;
        const auto failure = PrivilegedRemover::failureForExit(c.status, c.error);
        EXPECT_EQ(failure.kind, c.kind) << c.status;
        EXPECT_EQ(failure.description(), c.description) << c.status;
        // pkexec's own words are kept in the log; the script's may hold paths.
        EXPECT_EQ(log.contains(c.error.simplified().toStdString()), c.status >= 126) << c.status;
    }
    // Each ending says something of its own, and what the user can do.
    EXPECT_NE(Failure::cancelled().description(), Failure::notAuthorized().description());
    EXPECT_TRUE(Failure::noAuthenticationAgent().description().contains("no authentication agent"));
    EXPECT_TRUE(Failure::notAuthorized().description().contains("ask an administrator"));
    // Without polkit, trying again cannot help: the text says what to install or start instead.
    EXPECT_TRUE(Failure::noAuthority().description().contains("polkit"));
    EXPECT_FALSE(Failure::noAuthority().description().contains("try again and enter"));
    // The time is written without colons, 14:15:02 as 141502, and goes no finer than a second, so
    // two quick runs can get the same stamp.
    EXPECT_EQ(PrivilegedRemover::stamp(QDateTime(QDate(2025, 3, 7), QTime(14, 15, 2), QTimeZone::utc())),
              "2025-03-07T141502");
}

TEST(RunningApplications, FindsAnAppImageByItsEnvironmentAndEndsItPolitely) {
    kestrune::testing::TemporaryDirectory root;
    const std::string image = writeFile(root / "Apps/Tool.AppImage", "x");
    // The child becomes a plain sleep with APPIMAGE set, so only its environment ties it to the
    // image. If exec fails, _exit ends the child at once and keeps it from running the rest of the
    // tests.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv("APPIMAGE", image.c_str(), 1);
        ::execl("/bin/sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    // Waiting is needed because the new environment shows in /proc only once exec has replaced the
    // child's program. The second path, which no process runs, must stay out of the result.
    EXPECT_TRUE(waitUntil([&] {
        return RunningApplications::runningPaths("/proc", ::getuid(), {image, root / "Apps/Other.AppImage"}) ==
               std::set<std::string>{image};
    }));
    EXPECT_EQ(RunningApplications::processesOf("/proc", ::getuid(), image), std::vector<pid_t>{child});
    // Another user's processes are never counted.
    EXPECT_TRUE(RunningApplications::processesOf("/proc", ::getuid() + 1, image).empty());

    // The result is the number of processes signalled, here the one child.
    EXPECT_EQ(RunningApplications::terminate("/proc", ::getuid(), image), 1);
    int status = 0;
    // Collects the child, so no zombie is left, and gives its status. Had the signal not come,
    // sleep would end by itself after 30 seconds with a normal exit, and the checks below would
    // fail rather than hang.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace stellwick::testing
