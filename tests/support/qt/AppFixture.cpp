/*
 * Builds a closed-off application environment in a temporary folder, and drives a model in it
 * through scans and outside changes. The constructor lays out the folders and a made-up mount
 * table, environment() points the model's settings at them, and makeModel() starts a model there.
 * The waiting helpers rest on waitUntil, which runs the Qt event loop on the calling thread, so a
 * model's queued signals arrive while a test waits. Panel, file manager and desktop requests go to
 * callbacks that record them in the fixture.
 */
#include "tests/support/qt/AppFixture.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <stdexcept>

namespace stellwick::testing {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The condition is asked once more when time is up, so a change that came in between the
        // last check and the clock reading still counts.
        if (timer.elapsed() > timeout.count()) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A short sleep keeps the loop from spinning when no events are waiting.
        QThread::msleep(2);
    }
    return true;
}

bool scanAndWait(AppModel& model, const std::string& root) {
    bool finished = false;
    // Connected before the scan starts, so even a signal sent from within startScan is seen. The
    // lambda writes to a local by reference, hence the disconnect before returning: a later scan
    // would otherwise write to a dead variable.
    const auto connection = QObject::connect(&model, &AppModel::scanFinished, [&] { finished = true; });
    model.startScan(root);
    const bool done = waitUntil([&] { return finished; });
    QObject::disconnect(connection);
    return done && model.tree() != nullptr && !model.isScanning();
}

bool changeOutsideAndWaitForItsReport(AppModel& model, const std::string& folder) {
    kestrune::testing::writeFile(folder + "/outside.txt", "outside");
    return waitUntil([&] { return model.pendingChanges().changedDirectories.contains(folder); });
}

bool holdScanUntilShownLive(AppModel& model, const std::function<void()>& start) {
    start();
    // Held before the scanner takes up its first folder, or at the next one.
    model.pauseScan();
    // Three states end this wait: a live snapshot is already shown, the scan reports itself
    // paused, or it is over. Without the last one, a scan that finished before the pause took hold
    // would use up the whole time-out.
    const auto held = [&] { return model.isLiveScan() || model.scanState().progress.isPaused || !model.isScanning(); };
    if (!waitUntil(held)) return false;
    if (!model.isLiveScan() && model.isScanning()) {
        // One folder more: taking it up starts a snapshot unless one is on its
        // way already, and the scanner is held again at the next folder, so
        // the scan cannot end before the snapshot lands.
        model.resumeScan();
        model.pauseScan();
    }
    // The wait also ends when the scan does, so the last check is what turns a scan that ended
    // without a live snapshot into false.
    return waitUntil([&] { return model.isLiveScan() || !model.isScanning(); }) && model.isLiveScan();
}

AppFixture::AppFixture() {
    kestrune::testing::makeFolders(home());
    kestrune::testing::makeFolders(m_root / "data");
    kestrune::testing::makeFolders(m_root / "cache");
    // One volume, the root file system, 500 GB with 200 GB free: the machine's own mounts never show.
    kestrune::testing::writeFile(m_root / "system/mountinfo",
                                 "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
                                 "27 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n");
    kestrune::testing::makeFolders(m_root / "system/sys");
    kestrune::testing::makeFolders(m_root / "system/dev/disk");
}

QString AppFixture::preferencesPath() const {
    return QString::fromStdString(m_root / "config/org.stellwick.Stellwick/preferences.json");
}

std::string AppFixture::makeProjects() {
    const std::string root = path("home/Projects");
    // The sizes differ so that totals tell the folders apart: build holds 40000 bytes, app 52000
    // with main.cpp, and the whole tree 57000.
    kestrune::testing::writeFile(root + "/notes.txt", std::string(5000, 'n'));
    kestrune::testing::writeFile(root + "/app/main.cpp", std::string(12000, 'c'));
    kestrune::testing::writeFile(root + "/app/build/out.o", std::string(40000, 'o'));
    return root;
}

AppEnvironment AppFixture::environmentWithTrashInHome() {
    const std::string dataHome = kestrune::testing::makeFolders(home() + "/.local/share");
    kestrune::testing::makeFolders(dataHome + "/Trash/files");
    kestrune::testing::makeFolders(dataHome + "/Trash/info");
    AppEnvironment made = environment();
    // The Trash location and the library change together, so both name the same data home;
    // everything else stays as environment() set it.
    made.trashLocations.dataHome = dataHome;
    made.library = homesLibrary();
    return made;
}

kestrune::UserLibrary AppFixture::homesLibrary() const {
    return kestrune::UserLibrary(home(), kestrune::StandardFolders::defaultBaseFolders(home())).resolved();
}

kestrune::UserLibrary AppFixture::library() const {
    // The constructor makes the data and cache folders, but not config or state.
    const kestrune::StandardFolders::BaseFolders base{m_root / "data", m_root / "config", m_root / "cache",
                                                      m_root / "state"};
    return kestrune::UserLibrary(home(), base).resolved();
}

// Three of the callbacks set below capture this, so the fixture must outlive every model made from
// the result.
AppEnvironment AppFixture::environment() {
    AppEnvironment environment;
    environment.home = home();
    environment.preferencesPath = preferencesPath();
    environment.databaseFolder = databaseFolder();
    environment.cachesBase = m_root / "cache";
    environment.trashLocations.dataHome = m_root / "data";
    environment.library = library();
    environment.autostartEntry = QString::fromStdString(m_root / "config/autostart/org.stellwick.Stellwick.desktop");
    environment.appStoreContainer = containerLibrary();
    environment.watchVolumes = false;
    environment.volumeSources = kestrune::VolumeService::Sources{};
    environment.volumeSources->mountTablePath = m_root / "system/mountinfo";
    environment.volumeSources->sysRoot = m_root / "system/sys";
    environment.volumeSources->devDiskRoot = m_root / "system/dev/disk";
    environment.volumeSources->fileSystemSpace = [](const std::string& path) -> std::optional<kestrune::FileSystemSpace> {
        // Only the root has a size; any other path, such as "/home", gets no answer.
        if (path != "/") return std::nullopt;
        return kestrune::FileSystemSpace{500'000'000'000, 200'000'000'000};
    };
    // No bus listens there: the desktop's session bus is never reached from a test.
    environment.desktopConfigFolders = {m_root / "config"};
    environment.desktopDataFolders = {m_root / "data"};
    environment.notificationBusAddress = QString::fromStdString("unix:path=" + (m_root / "no-bus"));
    environment.chooseFolder = [this](const QString& prompt, const QString& message,
                                      const std::optional<std::string>& start) -> std::optional<std::string> {
        // Recorded before answering, so cancelled requests are listed too. Answers are used up in
        // order, and an empty optional in the queue cancels just that one request.
        panelRequests.push_back({prompt, message, start});
        if (chosenFolders.empty()) return std::nullopt;
        auto answer = chosenFolders.front();
        chosenFolders.pop_front();
        return answer;
    };
    environment.revealInFileManager = [this](const std::vector<std::string>& paths) {
        revealed.push_back(paths);
        return true;
    };
    environment.openWithDesktop = [this](const std::string& path, const std::function<void(bool)>& done) {
        opened.push_back(path);
        // Success is reported at once, before this call returns, with nothing really opened.
        done(true);
    };
    // Throwing makes a fatal error end the test with its message.
    environment.fatal = [](const QString& message) { throw std::runtime_error(message.toStdString()); };
    return environment;
}

std::unique_ptr<AppModel> AppFixture::makeModel() {
    auto model = std::make_unique<AppModel>(environment());
    // The wait delivers the events the restore needs to finish; after the default 20 seconds it
    // throws, and the unique_ptr frees the model.
    if (!waitUntil([&] { return !model->isRestoringScan(); })) throw std::runtime_error("restore did not finish");
    return model;
}

}  // namespace stellwick::testing
