#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Stellwick/app/AppModel.hpp"
#include "tests/support/TestSupport.hpp"

namespace stellwick::testing {

// Processes Qt events until `condition` holds or the time is up; its last answer.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Starts a scan of `root` through the model and waits until it is the current
// tree and recorded; false when it did not get there in time.
bool scanAndWait(AppModel& model, const std::string& root);

// Writes a file into `folder` as another program would, and waits until the
// watcher has reported it. The kernel reports changes in the order they were
// made, so every report of what changed before is in by then too.
bool changeOutsideAndWaitForItsReport(AppModel& model, const std::string& folder);

// Starts a scan through `start` and holds it, paused, until its first live
// snapshot is shown: a snapshot is built on a thread of its own, so a scan
// left to run may end before any lands. The model needs a live snapshot
// interval of 0. False when the scan ended first or did not get there in time.
bool holdScanUntilShownLive(AppModel& model, const std::function<void()>& start);

// A whole application environment inside one temporary folder: a home folder,
// preferences, database, caches and the desktop Trash, so a model never
// touches the user's own. The folder panel answers from `chosenFolders`
// (none: cancelled) and records what it was asked.
class AppFixture {
public:
    AppFixture();

    [[nodiscard]] AppEnvironment environment();
    // The same with the home's own places (homesLibrary()) and so the
    // desktop Trash inside the home (home/.local/share/Trash, made with its
    // files and info folders).
    [[nodiscard]] AppEnvironment environmentWithTrashInHome();
    // A model on this environment, after its start-up restore has finished.
    [[nodiscard]] std::unique_ptr<AppModel> makeModel();

    [[nodiscard]] std::string home() const { return m_root / "home"; }
    [[nodiscard]] std::string databaseFolder() const { return m_root / "data/org.stellwick.Stellwick"; }
    [[nodiscard]] std::string trashFolder() const { return m_root / "data/Trash"; }
    // The user's places of environment(): the home, and the data, config,
    // cache and state homes beside it (data holds the Trash).
    [[nodiscard]] kestrune::UserLibrary library() const;
    // The home's own places: data, config, cache and state homes at their
    // defaults below the home.
    [[nodiscard]] kestrune::UserLibrary homesLibrary() const;
    // The store edition's container Library; absent until a test makes it.
    [[nodiscard]] std::string containerLibrary() const { return m_root / "container/Data/Library"; }
    [[nodiscard]] QString preferencesPath() const;
    [[nodiscard]] std::string path(std::string_view relative) const { return m_root / relative; }
    // A small tree, home/Projects: notes.txt, app/main.cpp and app/build/out.o. Its path.
    std::string makeProjects();

    std::deque<std::optional<std::string>> chosenFolders;
    struct PanelRequest {
        QString prompt;
        QString message;
        std::optional<std::string> startFolder;
    };
    std::vector<PanelRequest> panelRequests;
    // What the file manager was asked to show, and what was opened with the desktop.
    std::vector<std::vector<std::string>> revealed;
    std::vector<std::string> opened;

private:
    kestrune::testing::TemporaryDirectory m_root;
};

}  // namespace stellwick::testing
