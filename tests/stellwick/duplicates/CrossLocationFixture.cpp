/*
 * Builds what the comparison tests run on: files with known contents and dates, an application
 * model over them, and optionally a separate ext4 drive. The setup writes and dates the files
 * before it makes the application, and the helpers then start a model operation and wait for it to
 * end. The drive is made by running mkfs.ext4 and mount, and a failure is kept as text so that a
 * test can skip itself with the reason.
 */
#include "tests/stellwick/duplicates/CrossLocationFixture.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <ctime>

// POSIX leaves this declaration to the program; the child gets the same environment as the test.
extern char** environ;

namespace stellwick::testing {
namespace {

using kestrune::testing::makeFolders;
using kestrune::testing::writeFile;

// Runs a program found in $PATH with its arguments, no shell between; its
// exit status (-1 when it did not run) and what it wrote.
int runProgram(const std::vector<std::string>& arguments, std::string& output) {
    int pipeEnds[2];
    // Close-on-exec drops both pipe ends in the child, while the duplicates on its standard output
    // and error stay open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    std::vector<char*> argv;
    // The pointers borrow from arguments, which outlives the call; the cast is there because
    // posix_spawnp takes non-const pointers.
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // The parent's write end is closed by now, so read can reach the end once the child's copies
    // close. Reading comes before waitpid because a child that fills the pipe would otherwise
    // block while the parent waits for it.
    int exitStatus = -1;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t count = 0;
        while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) output.append(buffer, count);
        int status = 0;
        // A child ended by a signal has no exit status and leaves -1.
        if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) exitStatus = WEXITSTATUS(status);
    }
    ::close(pipeEnds[0]);
    return exitStatus;
}

}  // namespace

void setModified(const std::string& path, long seconds) {
    // Sets access and modification time alike, with zero nanoseconds.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

LoopDrive::LoopDrive(const std::string& folder, const std::string& mountPoint) : m_mountPoint(mountPoint) {
    const std::string image = folder + "/drive.img";
    const int fd = ::open(image.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    // 16 << 20 is 16,777,216 bytes, or 16 MiB.
    if (fd < 0 || ::ftruncate(fd, 16 << 20) != 0) {  // sparse
        m_whyNot = "the image could not be made";
        if (fd >= 0) ::close(fd);
        return;
    }
    ::close(fd);
    // -F makes mkfs.ext4 accept a plain file where it expects a block device.
    if (runProgram({"mkfs.ext4", "-q", "-F", image}, m_whyNot) != 0) {
        m_whyNot = "mkfs.ext4 failed: " + m_whyNot;
        return;
    }
    makeFolders(mountPoint);
    if (runProgram({"mount", "-o", "loop", image, mountPoint}, m_whyNot) != 0) {
        m_whyNot = "mounting a loop image is not permitted here: " + m_whyNot;
        return;
    }
    m_mounted = true;
}

LoopDrive::~LoopDrive() {
    // The loop device goes with the mount (mount sets it to clear itself).
    if (m_mounted && ::umount(m_mountPoint.c_str()) != 0) ::umount2(m_mountPoint.c_str(), MNT_DETACH);
}

void CrossLocationFixture::SetUp() {
    photos = makeFolders(at("Photos"));
    backup = makeFolders(at("Backup"));
    trip = makeFolders(at("Photos/Trip"));
    const std::string beach(30'000, 'b');
    const std::string notes(5'000, 'n');
    // Indexes 0 and 2 are the beach pair, 1 and 3 the notes pair; the lower index is the Photos
    // copy.
    originals = {writeFile(photos + "/beach.jpg", beach), writeFile(trip + "/notes.txt", notes),
                 writeFile(backup + "/beach copy.jpg", beach), writeFile(backup + "/Notes/notes.txt", notes)};
    writeFile(backup + "/lone.txt", std::string(7'000, 'x'));
    writeFile(photos + "/other.txt", std::string(7'000, 'y'));
    // Photos' copies are 1,000,000 seconds older than Backup's, so the oldest-copy rule has a
    // definite answer.
    setModified(originals[0], 1'000'000);
    setModified(originals[1], 1'000'000);
    setModified(originals[2], 2'000'000);
    setModified(originals[3], 2'000'000);
    app = fixture.makeModel();
    crossLocation = dynamic_cast<CrossLocationModel*>(&app->sectionModel(SectionModelKind::crossLocation));
    ASSERT_NE(crossLocation, nullptr) << "the comparison model is registered";
}

void CrossLocationFixture::add(const std::string& path) {
    // The answer is queued first because model().add takes it from the folder panel.
    fixture.chosenFolders.push_back(path);
    bool done = false;
    model().add([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    QCoreApplication::processEvents();  // widgets added to a shown layout appear on the next turn
}

void CrossLocationFixture::compareAndWait() {
    model().compare();
    // Also returns when compare() started nothing, so a caller expecting a result has to check for
    // one.
    ASSERT_TRUE(waitUntil([&] { return !model().isRunning(); }));
}

void CrossLocationFixture::trashAndWait() {
    bool done = false;
    model().trash([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
}

}  // namespace stellwick::testing
