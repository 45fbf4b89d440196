// The App Uninstaller on a temporary home: the analysis of an AppImage whose
// data holds 100,000 files (`--folders N`: N folders of 1,000 files; 100
// unless given) (time to the first list and to the sizes, through the model
// as the screen drives it, with the longest stall of the GUI thread
// meanwhile), beside `du -s` over the same folders in the same run; and, with
// `--list`, the section's first paint over 500 installed applications and
// the cost of one keystroke in its search field. A `du` that fails, or
// reports other folders or other usage than the folders hold, refuses the
// whole run: a fast failure is never a fast run.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Kestrune/platform/ChildProcess.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/shell/SectionRegistry.hpp"
#include "Stellwick/uninstaller/UninstallerModel.hpp"
#include "Stellwick/uninstaller/UninstallerView.hpp"
#include "bench/BenchEnvironment.hpp"
#include "bench/SlowestEvent.hpp"
#include "bench/TemporaryFolder.hpp"

namespace {

using namespace stellwick;
using namespace std::chrono_literals;

// Missing parent folders are made first, because opening an output stream does not create them. An
// existing file of that name is replaced.
void writeFile(const std::string& path, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// Runs the GUI thread's event loop in slices of at most 5 ms until the condition holds, so timers
// fire and results queued from workers are delivered while waiting. There is no time limit: the
// condition must be one that the events being processed will bring about. The pause between slices
// also bounds how precisely an end found by polling can be timed.
void waitUntil(const std::function<bool()>& condition) {
    while (!condition()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// A type-2 AppImage: a 64-byte ELF header with the magic, then a squashfs
// image holding `identifier`.desktop.
void writeAppImage(const std::string& path, const std::string& identifier, const std::string& name) {
    // The parts are put together in a folder beside the target, which is removed once the finished
    // file is written.
    const std::string work = path + ".work";
    writeFile(work + "/root/" + identifier + ".desktop",
              "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=AppRun\n");
    // Packing the root folder itself puts the .desktop file at the top of the image. With
    // -noappend the tool writes a new image instead of adding to one already at that path.
    const auto made = kestrune::ChildProcess::run(
        {"mksquashfs", work + "/root", work + "/image", "-quiet", "-noappend", "-all-root", "-no-progress"}, 60s,
        1 << 20);
    if (!made.succeeded()) throw std::runtime_error("mksquashfs failed");
    std::string header(64, '\0');
    const unsigned char ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 'A', 'I', 2};
    // Overwrites the first 11 of the 64 bytes in place, so the header keeps its length and the
    // image appended below begins at offset 64.
    header.replace(0, sizeof ident, reinterpret_cast<const char*>(ident), sizeof ident);
    header[16] = 2;
    header[18] = 0x3E;
    header[20] = 1;
    header[52] = 64;
    header[54] = 56;
    header[58] = 64;
    std::ifstream image(work + "/image", std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
    writeFile(path, header + body);
    ::chmod(path.c_str(), 0755);
    std::filesystem::remove_all(work);
}

// A temporary home with a whole AppModel on it, whose uninstaller looks for applications and their
// data there instead of in the user's own folders. Each mode makes one Setup and keeps it for all
// its runs, so the model's state carries over from one run to the next.
struct Setup {
    std::string root;
    std::unique_ptr<AppModel> app;

    Setup() {
        root = bench::temporaryFolder("stellwick-bench-uninstaller");
        std::filesystem::create_directories(root + "/home/Applications");
        AppEnvironment environment = benchEnvironment(root);
        environment.notificationBusAddress = QStringLiteral("unix:path=/nonexistent/bus");
        app = std::make_unique<AppModel>(environment);
        // The restore of an earlier scan has to end first, or its work would run beside the
        // measured load.
        waitUntil([&] { return !app->isRestoringScan(); });
        // Starts from the standard places and replaces those that would lead out of the temporary
        // root. This must happen before the first load of applications, as the lists are checked
        // against exactly what the benchmark wrote.
        UninstallerPlaces places = UninstallerPlaces::standard(app->library(), false);
        places.applicationFolders = std::vector<std::string>{root + "/home/Applications"};
        // These are the folders under which analysis() writes the application's data, settings and
        // cache, so the two must be changed together.
        places.baseFolders = kestrune::StandardFolders::BaseFolders{root + "/home/.local/share", root + "/home/.config",
                                                                    root + "/home/.cache", root + "/home/.local/state"};
        places.systemLibrary = root + "/system/Library";
        places.installedIdentifiers = {};
        uninstaller().setPlaces(places);
    }
    ~Setup() {
        // The model goes before its folder, so that it is not still working on files while they
        // are being removed.
        app.reset();
        std::filesystem::remove_all(root);
    }
    UninstallerModel& uninstaller() { return static_cast<UninstallerModel&>(app->uninstaller()); }
    std::string home() const { return root + "/home"; }
};

// The longest time the GUI thread went without running its 1 ms timer.
class StallMeter {
public:
    // The timer can tick only while the event loop runs, so the gap between two ticks shows how
    // long the thread was kept from it. With ticks at 1, 2 and 14 ms the longest gap is 12 ms. An
    // idle thread still shows a small value, from the interval itself and the pauses in
    // waitUntil().
    StallMeter() {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start() {
        // The clock restarts at zero together with m_last, so the wait for the first tick counts
        // as a gap too, and nothing is left from the previous run.
        m_clock.start();
        m_last = 0;
        m_longest = 0;
        m_timer.start();
    }
    double stop() {
        m_timer.stop();
        // Nanoseconds to milliseconds.
        return static_cast<double>(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

double seconds(QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e9; }

// The returned 1 becomes the exit status of the program. Callers return it at once, which skips
// the summary but still runs the destructor of Setup.
int refuse(const std::string& why) {
    std::fprintf(stderr, "refused: %s\n", why.c_str());
    std::fprintf(stderr, "the run is refused: no summary, and the runs above are not to be quoted\n");
    return 1;
}

// What `du -s` should report for each path, in KiB: every entry under it
// read once here, an inode counted once across all of them, as du counts.
std::vector<std::int64_t> usageKiB(const std::vector<std::string>& paths) {
    // The device belongs to the key because inode numbers are unique only within one file system.
    // The set outlives the loop over the paths, so a file hard-linked under two of them counts for
    // the first one only; the paths must therefore come in the order du gets them.
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::int64_t> usage;
    for (const std::string& path : paths) {
        std::int64_t blocks = 0;
        const auto add = [&](const std::string& entry) {
            struct stat status {};
            // lstat() measures a symbolic link itself and not its target. An entry that cannot be
            // read adds nothing and is not marked as seen.
            if (::lstat(entry.c_str(), &status) == 0 && seen.insert({status.st_dev, status.st_ino}).second) {
                blocks += status.st_blocks;
            }
        };
        // The path's own blocks count as well, which covers a plain file and the folder's own
        // entry; the iterator below yields only what lies inside.
        add(path);
        std::error_code error;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) add(entry.path());
        }
        // st_blocks counts units of 512 bytes, so two make a KiB and an odd one is rounded up: 9
        // blocks give 5 KiB.
        usage.push_back((blocks + 1) / 2);
    }
    return usage;
}

// Why du's run does not count, if it does not: it must end with status 0
// and give each path, in order, with its usage within 1 %.
std::optional<std::string> duFault(const kestrune::ChildProcessResult& result, const std::vector<std::string>& paths,
                                   const std::vector<std::int64_t>& expected) {
    using Ending = kestrune::ChildProcessResult::Ending;
    // How the process ended is checked first, since an exit status means something only for a
    // process that exited by itself.
    if (result.ending == Ending::notStarted) return "du -s could not be started";
    if (result.ending != Ending::exited) return "du -s did not end by itself";
    if (result.exitStatus != 0) return "du -s ended with status " + std::to_string(result.exitStatus);
    std::istringstream lines(result.output);
    std::string line;
    for (std::size_t index = 0; index < paths.size(); ++index) {
        if (!std::getline(lines, line)) {
            return "du -s reported " + std::to_string(index) + " of " + std::to_string(paths.size()) + " folders";
        }
        const std::size_t tab = line.find('\t');
        // Stays -1 when there are no digits before the tab or the number overflows. The parse can
        // still stop exactly at the tab in those cases, and the tolerance check below then turns
        // the -1 down.
        std::int64_t kib = -1;
        // Without a tab, find() gives npos, the largest value, and the minimum keeps the pointer
        // inside the line.
        const char* end = line.data() + std::min(tab, line.size());
        if (tab == std::string::npos || std::from_chars(line.data(), end, kib).ptr != end ||
            line.substr(tab + 1) != paths[index]) {
            return "du -s reported \"" + line + "\" where " + paths[index] + " was expected";
        }
        // Integer form of the 1 % limit: for 4000 KiB expected, 4040 passes (40 * 100 is not above
        // 4000) and 4041 fails. Below 100 KiB the figures must be equal, as a difference of 1
        // already exceeds the limit.
        if (std::llabs(kib - expected[index]) * 100 > expected[index]) {
            return "du -s reported " + std::to_string(kib) + " KiB for " + paths[index] + ", which holds " +
                   std::to_string(expected[index]) + " KiB";
        }
    }
    if (std::getline(lines, line)) return "du -s reported more than the folders asked for: " + line;
    return std::nullopt;
}

// Times the selection of one heavy application through the model, then du over the components the
// model reported, and checks du against usageKiB() before a run's line is printed.
int analysis(int runs, int dataFolders) {
    Setup setup;
    const std::string identifier = "com.acme.Heavy";
    const std::string appPath = setup.home() + "/Applications/Heavy.AppImage";
    writeAppImage(appPath, identifier, "Heavy");
    const std::string data = setup.home() + "/.local/share/" + identifier;
    for (int folder = 0; folder < dataFolders; ++folder) {
        for (int file = 0; file < 1000; ++file) {
            // Sizes go from 100 to 1099 bytes within each folder.
            writeFile(data + "/d" + std::to_string(folder) + "/f" + std::to_string(file), std::string(100 + file, 'x'));
        }
    }
    writeFile(setup.home() + "/.config/" + identifier + "/settings", "s");
    writeFile(setup.home() + "/.cache/" + identifier + "/c", std::string(5000, 'c'));
    UninstallerModel& model = setup.uninstaller();
    model.loadApps();
    waitUntil([&] { return !model.isLoadingApps() && !model.apps().empty(); });
    std::vector<std::string> folders;

    std::printf("run  first-list-ms  sizes-ms  du-s-ms  longest-gui-stall-ms\n");
    StallMeter stall;
    bench::SlowestEvent slowestList;
    bench::SlowestEvent slowestSizes;
    bench::SlowestEvent slowestStall;
    for (int run = 0; run < runs; ++run) {
        // A fresh entry in the data folder changes its modification time, so
        // the measurer's cache of the previous run does not answer.
        writeFile(data + "/touch" + std::to_string(run), "t");
        ::sync();
        // Clearing the selection makes the one below a real change from the second run on, when
        // the application is still selected from the run before.
        model.setSelectedAppID(std::nullopt);
        QElapsedTimer timer;
        double firstList = -1;
        // The signal can come several times in a run; the first one with a report present sets the
        // time, and -1 marks it as not yet set. The lambda refers to locals of this run, so it is
        // disconnected before they go out of scope.
        auto connection = QObject::connect(&model, &UninstallerModel::reportChanged, [&] {
            if (firstList < 0 && model.report()) firstList = seconds(timer);
        });
        stall.start();
        timer.start();
        model.setSelectedAppID(appPath);
        waitUntil([&] { return model.report() && !model.isLoadingDetails() && !model.isMeasuring(); });
        // Taken before the wait for the signature check, so the sizes column leaves that check out
        // while the stall meter still covers it.
        const double sizes = seconds(timer);
        waitUntil([&] { return !model.isVerifyingSignature(); });
        const double longest = stall.stop();
        QObject::disconnect(connection);
        // Filled from the first report and kept, so each run gives du the same paths in the same
        // order.
        if (folders.empty()) {
            for (const auto& component : model.report()->components) folders.push_back(component.path);
        }
        std::vector<std::string> du{"du", "-s"};
        du.insert(du.end(), folders.begin(), folders.end());
        // Read before du's clock starts, so this walk is not part of its time.
        const std::vector<std::int64_t> expected = usageKiB(folders);
        QElapsedTimer duTimer;
        duTimer.start();
        const auto result = kestrune::ChildProcess::run(du, 120s, 1 << 20);
        const double duTime = seconds(duTimer);
        if (const auto fault = duFault(result, folders, expected)) return refuse(*fault);
        std::printf("%d  %.1f  %.1f  %.1f  %.1f\n", run + 1, firstList * 1000, sizes * 1000, duTime * 1000, longest);
        slowestList.add(firstList * 1000);
        slowestSizes.add(sizes * 1000);
        slowestStall.add(longest);
    }
    bench::printSlowest("first list", slowestList);
    bench::printSlowest("sizes", slowestSizes);
    bench::printSlowest("GUI stall", slowestStall);
    return 0;
}

// Times the section from making the view to its first paint with 500 applications, then single
// changes of the search text, each with the repaint it causes.
int list(int runs) {
    Setup setup;
    // 500 application bundles, each with its information list.
    for (int index = 0; index < 500; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "App %03d", index);
        const std::string identifier = "com.vendor" + std::to_string(index % 40) + ".App" + std::to_string(index);
        writeFile(setup.home() + "/Applications/" + name + ".app/Contents/Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
                  "<key>CFBundleName</key><string>" + name + "</string>"
                  "<key>CFBundleShortVersionString</key><string>1.0</string></dict></plist>\n");
    }
    UninstallerModel& model = setup.uninstaller();
    std::printf("run  first-paint-ms  keystroke-mean-ms  keystroke-max-ms\n");
    bench::SlowestEvent slowestPaint;
    bench::SlowestEvent slowestKeystroke;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto view = std::make_unique<UninstallerView>(*setup.app);
        view->resize(1100, 700);
        view->show();
        // This function never calls loadApps(), so the load has to come from making or showing the
        // view. The exact count keeps a partial list from ending the wait.
        waitUntil([&] { return !model.isLoadingApps() && model.apps().size() == 500; });
        QCoreApplication::processEvents();
        // repaint() paints before it returns, unlike update(), so the painting falls inside the
        // measured time.
        view->repaint();
        const double firstPaint = seconds(timer);
        // Found by object name, so a new name in the view has to be matched here.
        auto* search = view->findChild<QLineEdit*>(QStringLiteral("uninstallerSearch"));
        double total = 0;
        double longest = 0;
        const QString typed = QStringLiteral("app 1");
        // Types the five characters one by one and then deletes them: "a" up to "app 1" for index
        // 0 to 4, "app " down to the empty text for 5 to 9. The field is thus empty again at the
        // end of the run.
        for (int index = 0; index < typed.size() * 2; ++index) {
            QElapsedTimer key;
            key.start();
            if (index < typed.size()) {
                search->setText(typed.left(index + 1));
            } else {
                search->setText(typed.left(typed.size() * 2 - index - 1));
            }
            // The time covers what runs directly inside setText() and this repaint. No events are
            // processed in between, so work put off to a timer would not be counted.
            view->repaint();
            const double elapsed = seconds(key) * 1000;
            slowestKeystroke.add(elapsed);
            total += elapsed;
            longest = std::max(longest, elapsed);
        }
        std::printf("%d  %.1f  %.2f  %.2f\n", run + 1, firstPaint * 1000, total / (typed.size() * 2), longest);
        slowestPaint.add(firstPaint * 1000);
    }
    bench::printSlowest("first paint", slowestPaint);
    bench::printSlowest("keystroke", slowestKeystroke);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before the QApplication is made, which picks its platform plugin then. It
    // replaces a value already in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    stellwick::installAppTranslations();
    stellwick::registerSectionModels();
    int runs = 3;
    int dataFolders = 100;
    bool showList = false;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--runs" && index + 1 < argc) runs = std::atoi(argv[++index]);
        // Text that is not a number reads as 0 and is raised to 1, so the data folder holds at
        // least 1,000 files. An option given last without its value is ignored.
        if (argument == "--folders" && index + 1 < argc) dataFolders = std::max(1, std::atoi(argv[++index]));
        if (argument == "--list") showList = true;
    }
    // Setup lives inside the called function, so the model and its timers are gone before the
    // QApplication ends. The number of data folders has no effect on the list mode.
    return showList ? list(runs) : analysis(runs, dataFolders);
}
