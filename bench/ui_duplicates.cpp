// The Duplicate Finder over a large result.
//
//   ui_duplicates --generate HOME GROUPS  writes GROUPS pairs of identical small
//                                         files into HOME/Documents/pairs
//   ui_duplicates --model HOME [TOGGLES]  scans HOME/Documents/pairs in a whole
//                                         AppModel whose home is HOME and lets the
//                                         search run, then prints:
//       "model <groups> <selected> <search s> <publish ms> <toggle median us> <toggle max us>
//        <longest GUI-thread block during the search ms>"
//   ui_duplicates --screen HOME [PICKS]   the same search, then the section's screen
//                                         opened a second time (--screen-cold: the first):
//       "screen <groups> <built ms> <show to first paint ms> <select a group median ms> <max ms>"
//
// The AppModel runs offscreen with its data in a temporary folder; the copies
// lie in the user's Documents, so the automatic selection picks one of each pair. The publish time is the
// model's own reading, from the search's end on its worker until the result
// and its selection are shown. A 1 ms timer on the GUI thread measures the
// longest stretch in which that thread did not run while the search ran.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/duplicates/DuplicateFinderView.hpp"
#include "Stellwick/duplicates/DuplicateGroupViews.hpp"
#include "Stellwick/duplicates/DuplicatesModel.hpp"
#include "Stellwick/shell/SectionRegistry.hpp"
#include "bench/ProcessMeasures.hpp"
#include "bench/TemporaryFolder.hpp"

namespace {

using bench::Clock;
using bench::secondsSince;

std::string pairsFolder(const std::string& home) { return home + "/Documents/pairs"; }

int generate(const std::string& home, long groups) {
    const std::string root = pairsFolder(home);
    ::mkdir(home.c_str(), 0755);
    ::mkdir((home + "/Documents").c_str(), 0755);
    if (::mkdir(root.c_str(), 0755) != 0) return 1;
    std::string folder;
    for (long group = 0; group < groups; ++group) {
        if (group % 1000 == 0) {
            folder = root + "/" + std::to_string(group / 1000);
            ::mkdir(folder.c_str(), 0755);
            ::mkdir((folder + "/a").c_str(), 0755);
            ::mkdir((folder + "/b").c_str(), 0755);
        }
        // Sizes spread over 2,000 values; the group's number makes the bytes its own.
        std::string contents(200 + static_cast<std::size_t>(group % 2000), 'd');
        const std::string number = std::to_string(group);
        contents.replace(0, number.size(), number);
        for (const char* side : {"/a/", "/b/"}) {
            const std::string path = folder + side + number + ".dat";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0 || ::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
                return 1;
            }
            ::close(fd);
        }
    }
    std::printf("generated %ld groups in %s\n", groups, root.c_str());
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A whole application in a temporary home; its base folder is removed at the end.
struct Application {
    explicit Application(const std::string& home) {
        base = bench::temporaryFolder("stellwick-dupes-bench");
        stellwick::AppEnvironment environment;
        environment.home = home;
        environment.preferencesPath = QString::fromStdString(base + "/preferences.json");
        environment.databaseFolder = base + "/data";
        environment.cachesBase = base + "/cache";
        environment.trashLocations.dataHome = base + "/data";
        environment.library = kestrune::UserLibrary(
            environment.home, {base + "/data", base + "/config", base + "/cache", base + "/state"});
        environment.watchVolumes = false;
        environment.fatal = [](const QString&) { std::exit(1); };
        model = std::make_unique<stellwick::AppModel>(std::move(environment));
        model->settings().setLiveScanUpdates(false);
        model->settings().setWatchForChanges(false);
    }
    ~Application() {
        model.reset();
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
    stellwick::DuplicatesModel& duplicates() { return dynamic_cast<stellwick::DuplicatesModel&>(model->duplicates()); }

    // Scans `root`; the search follows by itself. Runs the event loop until
    // the result is shown and gives the search's time and the longest block.
    bool scanAndSearch(const std::string& root, double& searchSeconds, qint64& longestBlock) {
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(1);
        bool searching = false;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 gap = sinceTick.restart();
            if (searching) longestBlock = std::max(longestBlock, gap);
        });
        Clock::time_point start;
        QObject::connect(&duplicates(), &stellwick::DuplicatesModel::isRunningChanged, [&] {
            if (duplicates().isRunning()) {
                searching = true;
                start = Clock::now();
                sinceTick.restart();
            } else if (duplicates().result()) {
                searchSeconds = secondsSince(start);
                searching = false;
                QCoreApplication::quit();
            }
        });
        QTimer::singleShot(0, [&] {
            auto* waiter = new QTimer(model.get());
            waiter->setInterval(5);
            QObject::connect(waiter, &QTimer::timeout, [&, waiter] {
                if (model->isRestoringScan()) return;
                waiter->stop();
                sinceTick.start();
                ticker.start();
                model->startScan(root);
            });
            waiter->start();
        });
        QApplication::exec();
        ticker.stop();
        return duplicates().result().has_value();
    }

    std::string base;
    std::unique_ptr<stellwick::AppModel> model;
};

int runModel(const std::string& home, int toggles) {
    Application application(home);
    double searchSeconds = 0;
    qint64 longestBlock = 0;
    if (!application.scanAndSearch(pairsFolder(home), searchSeconds, longestBlock)) return 1;
    auto& duplicates = application.duplicates();
    const auto& groups = duplicates.result()->groups;
    std::vector<double> times;
    for (int i = 0; i < toggles; ++i) {
        const auto& group = groups[(static_cast<std::size_t>(i) * 7919) % groups.size()];
        const auto start = Clock::now();
        duplicates.toggle(group.files.front().path);
        (void)duplicates.selectedBytes();
        (void)duplicates.hasViolations();
        times.push_back(secondsSince(start) * 1e6);
    }
    const double publishMs = std::chrono::duration<double, std::milli>(duplicates.lastPublishDelay()).count();
    std::printf("model %zu %zu %.3f %.1f %.1f %.1f %lld\n", groups.size(), duplicates.selection().size(), searchSeconds, publishMs, median(times),
                *std::max_element(times.begin(), times.end()), static_cast<long long>(longestBlock));
    return 0;
}

// Notes the first paint a watched widget gets after it was armed.
class PaintWatch final : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(watched, event);
    }
};

double untilPainted(PaintWatch& watch, Clock::time_point start) {
    while (!watch.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return secondsSince(start) * 1000;
}

int runScreen(const std::string& home, int selections, bool warm) {
    Application application(home);
    double searchSeconds = 0;
    qint64 longestBlock = 0;
    if (!application.scanAndSearch(pairsFolder(home), searchSeconds, longestBlock)) return 1;
    const std::size_t groups = application.duplicates().result()->groups.size();

    // Fonts, styles, the icon theme and the file-type table load once per
    // process; in a session other screens have done so before the Duplicate
    // Finder is opened. The warm figure opens the section a second time.
    if (warm) {
        PaintWatch first;
        stellwick::DuplicateFinderView screen(*application.model);
        screen.installEventFilter(&first);
        screen.resize(1280, 760);
        screen.show();
        (void)untilPainted(first, Clock::now());
    }
    PaintWatch screenPaint;
    const auto start = Clock::now();
    stellwick::DuplicateFinderView screen(*application.model);
    const double built = secondsSince(start) * 1000;
    screen.installEventFilter(&screenPaint);
    screen.resize(1280, 760);
    screen.show();
    const double firstPaint = untilPainted(screenPaint, start);

    QListView* list = screen.groupList();
    PaintWatch detailPaint;
    screen.groupDetail()->installEventFilter(&detailPaint);
    std::vector<double> times;
    for (int i = 1; i <= selections; ++i) {
        const int row = static_cast<int>((static_cast<std::size_t>(i) * 7919) % groups);
        detailPaint.painted = false;
        const auto picked = Clock::now();
        list->selectionModel()->setCurrentIndex(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
        times.push_back(untilPainted(detailPaint, picked));
    }
    std::printf("screen %zu %.1f %.1f %.1f %.1f\n", groups, built, firstPaint, median(times),
                *std::max_element(times.begin(), times.end()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: ui_duplicates --generate DIR GROUPS | --model DIR [TOGGLES] | --screen DIR\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    const std::string root = argv[2];
    if (mode == "--generate") return argc == 4 ? generate(root, std::atol(argv[3])) : 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    stellwick::installAppTranslations();
    stellwick::registerSectionModels();
    if (mode == "--model") return runModel(root, argc > 3 ? std::atoi(argv[3]) : 1000);
    if (mode == "--screen") return runScreen(root, argc > 3 ? std::atoi(argv[3]) : 50, true);
    if (mode == "--screen-cold") return runScreen(root, argc > 3 ? std::atoi(argv[3]) : 50, false);
    return 2;
}
