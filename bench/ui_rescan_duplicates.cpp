// The application's duplicate search after a rescan: scans DIR in a whole
// AppModel (its home and data in a temporary folder) and lets the search that
// follows every full scan run, then scans DIR again and lets the second search
// run, with the digests the first one kept. Each search is timed from the
// moment it starts until its result is shown, and its processor time is the
// whole process's in that span (the application's other work after a scan,
// such as saving the scan and analysing it for cleanup, runs beside it in
// both). Prints
//
//   "<first s> <second s> <second/first> <first cpu s> <second cpu s> <second/first cpu> <groups> <grouped files> <reused digests>"
//
// and ends with status 1 when a scan or search fails, 3 when the second
// search did not find exactly the first one's groups.
//
//   ui_rescan_duplicates DIR

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/AppTranslations.hpp"
#include "Stellwick/duplicates/DuplicatesModel.hpp"
#include "Stellwick/shell/SectionRegistry.hpp"
#include "bench/BenchEnvironment.hpp"
#include "bench/ProcessMeasures.hpp"
#include "bench/TemporaryFolder.hpp"

namespace {

using bench::Clock;
using bench::processorSeconds;
using bench::secondsSince;

struct Search {
    double seconds = 0;
    double processor = 0;
    std::vector<std::vector<std::string>> groups;  // each group's hash, then its paths
};

std::vector<std::vector<std::string>> groupsOf(const kestrune::DuplicateScanResult& result) {
    std::vector<std::vector<std::string>> groups;
    for (const kestrune::DuplicateGroup& group : result.groups) {
        std::vector<std::string> described{group.hash};
        for (const kestrune::DuplicateCandidate& file : group.files) described.push_back(file.path);
        described.insert(described.end(), group.hardLinkedPaths.begin(), group.hardLinkedPaths.end());
        groups.push_back(std::move(described));
    }
    return groups;
}

struct Application {
    Application() {
        base = bench::temporaryFolder("stellwick-rescan-dupes-bench");
        stellwick::AppEnvironment environment = benchEnvironment(base);
        std::filesystem::create_directories(environment.home);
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
    // its result is shown. False when the scan or the search failed.
    std::optional<Search> scanAndSearch(const std::string& root) {
        Search search;
        Clock::time_point start;
        double processorAtStart = 0;
        bool ended = false;
        const QMetaObject::Connection running =
            QObject::connect(&duplicates(), &stellwick::DuplicatesModel::isRunningChanged, [&] {
                if (duplicates().isRunning()) {
                    start = Clock::now();
                    processorAtStart = processorSeconds();
                } else {
                    search.seconds = secondsSince(start);
                    search.processor = processorSeconds() - processorAtStart;
                    ended = true;
                    QCoreApplication::quit();
                }
            });
        const QMetaObject::Connection failed =
            QObject::connect(model.get(), &stellwick::AppModel::alertChanged, [] { QCoreApplication::exit(1); });
        QTimer::singleShot(0, [&] {
            auto* waiter = new QTimer(model.get());
            waiter->setInterval(5);
            QObject::connect(waiter, &QTimer::timeout, [&, waiter] {
                if (model->isRestoringScan()) return;
                waiter->stop();
                waiter->deleteLater();
                model->startScan(root);
            });
            waiter->start();
        });
        // A scan that fails without a word never starts its search: an hour
        // is far past any search measured here.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        watchdog.start(std::chrono::hours(1));
        const int status = QApplication::exec();
        QObject::disconnect(running);
        QObject::disconnect(failed);
        if (status != 0 || !ended || !duplicates().result()) return std::nullopt;
        search.groups = groupsOf(*duplicates().result());
        return search;
    }

    std::string base;
    std::unique_ptr<stellwick::AppModel> model;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_rescan_duplicates DIR\n");
        return 2;
    }
    const std::string root = std::filesystem::absolute(argv[1]).lexically_normal().string();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    stellwick::installAppTranslations();
    stellwick::registerSectionModels();
    Application app;
    const std::optional<Search> first = app.scanAndSearch(root);
    if (!first) {
        std::fprintf(stderr, "ui_rescan_duplicates: the first scan or search failed\n");
        return 1;
    }
    const std::optional<Search> second = app.scanAndSearch(root);
    if (!second) {
        std::fprintf(stderr, "ui_rescan_duplicates: the second scan or search failed\n");
        return 1;
    }
    if (second->groups != first->groups || first->groups.empty()) {
        std::fprintf(stderr, "ui_rescan_duplicates: the second search found %zu groups, the first %zu, not the same\n",
                     second->groups.size(), first->groups.size());
        return 3;
    }
    std::size_t grouped = 0;
    for (const auto& group : first->groups) grouped += group.size() - 1;
    std::printf("%.3f %.3f %.4f %.3f %.3f %.4f %zu %zu %zu\n", first->seconds, second->seconds,
                second->seconds / first->seconds, first->processor, second->processor,
                second->processor / first->processor, first->groups.size(), grouped, app.duplicates().reusedDigests());
    return 0;
}
