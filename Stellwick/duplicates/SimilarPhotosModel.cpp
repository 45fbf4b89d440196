/*
 * Searches the current scan tree for look-alike photos on a worker, holds the groups and marks
 * that come back, and turns the marks into a batch for the Trash. Starting, cancelling or
 * refreshing raises m_generation, and a result carrying an older number is dropped. State changes
 * go through setters that emit a signal only when the value differs, so views can follow the
 * signals alone. A removal is planned on a worker from copies, then its outcome is folded back
 * into the groups, the marks and the removal summary.
 */
#include "Stellwick/duplicates/SimilarPhotosModel.hpp"

#include <QUuid>

#include <algorithm>
#include <map>
#include <utility>

#include "Kestrune/fileops/ExpectedItemState.hpp"
#include "Kestrune/fileops/FileOperationRequest.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/Background.hpp"

namespace stellwick {
namespace {

using kestrune::SimilarPhoto;
using kestrune::SimilarPhotoGroup;

// What goes to the Trash: the marked photos of every series that still
// has an unchanged unmarked photo to keep.
struct RemovalPlan {
    // One request for each distinct path, in path order.
    std::vector<kestrune::FileOperationRequest> requests;
    // Size and modification date as the scan saw them; a photo without a date gets no entry.
    std::map<std::string, kestrune::ExpectedItemState> expected;
    std::int64_t skippedGroups = 0;
};

// Reads each kept candidate's status, so it runs on a worker.
RemovalPlan planRemoval(const std::vector<SimilarPhotoGroup>& groups, const std::set<std::string>& selection) {
    RemovalPlan plan;
    // These pointers refer into `groups`, which outlives them because the caller holds it for the
    // whole call.
    std::vector<const SimilarPhoto*> removals;
    for (const SimilarPhotoGroup& group : groups) {
        std::vector<const SimilarPhoto*> marked;
        for (const SimilarPhoto& photo : group.photos) {
            if (selection.contains(photo.path)) marked.push_back(&photo);
        }
        // A group without marks has nothing to remove, so it does not count as skipped.
        if (marked.empty()) continue;
        // The selection is tested first, so a marked photo's status is not read, and the reading
        // ends at the first unchanged photo. With A unmarked and B and C marked, an unchanged A
        // sends B and C on; a changed A holds both back and adds one to skippedGroups.
        const bool keepsOne = std::any_of(group.photos.begin(), group.photos.end(), [&](const SimilarPhoto& photo) {
            return !selection.contains(photo.path) && photo.isUnchanged();
        });
        if (keepsOne) {
            removals.insert(removals.end(), marked.begin(), marked.end());
        } else {
            ++plan.skippedGroups;
        }
    }
    // The set merges a path that occurs in several groups, so it is not requested twice.
    std::set<std::string> paths;
    for (const SimilarPhoto* photo : removals) {
        paths.insert(photo->path);
        if (photo->modified) plan.expected.try_emplace(photo->path, photo->path, photo->size, *photo->modified);
    }
    for (const std::string& path : paths) {
        plan.requests.push_back(kestrune::FileOperationRequest{kestrune::FileOperationRequest::Trash{path}});
    }
    return plan;
}

}  // namespace

SimilarPhotosModel::SimilarPhotosModel(AppModel& app)
    : SectionModel(app, SectionModelKind::similarPhotos), m_work(std::make_unique<BackgroundWork>(this)) {
    // The refresh Find Again asked for has ended: search the tree it made.
    // One that failed or was stopped left the tree as it was; nothing to search.
    connect(&app, &AppModel::scanStateChanged, this, [this] {
        // The signal also fires for scans nobody here waits for, and while the awaited one is
        // still running; both are ignored.
        if (!m_searchAfterRefresh || this->app().isScanning()) return;
        // If the old tree has been freed, lock() gives null, which still differs from a new tree.
        const bool refreshed = m_searchAfterRefresh->lock() != this->app().tree();
        m_searchAfterRefresh.reset();
        if (refreshed) {
            start();
        } else {
            setRunning(false);
            setProgress({});
        }
    });
}

SimilarPhotosModel::~SimilarPhotosModel() { m_work->shutdown(); }

// Marks hold paths only, so the sizes are looked up in the groups; without groups the sum is 0.
std::int64_t SimilarPhotosModel::selectedBytes() const {
    std::int64_t bytes = 0;
    if (!m_groups) return bytes;
    for (const SimilarPhotoGroup& group : *m_groups) {
        for (const SimilarPhoto& photo : group.photos) {
            if (m_selection.contains(photo.path)) bytes += photo.size;
        }
    }
    return bytes;
}

void SimilarPhotosModel::setGroups(std::optional<std::vector<SimilarPhotoGroup>> groups) {
    // No value and an empty vector are different here: the first means no finished search, the
    // second a search that found nothing.
    if (groups == m_groups) return;
    m_groups = std::move(groups);
    emit groupsChanged();
}

void SimilarPhotosModel::setSelection(std::set<std::string> selection) {
    if (selection == m_selection) return;
    m_selection = std::move(selection);
    emit selectionChanged();
}

void SimilarPhotosModel::setRunning(bool running) {
    // When a refresh leads on to a search, the flag is already true, so views get no second
    // signal.
    if (running == m_isRunning) return;
    m_isRunning = running;
    emit runningChanged();
}

void SimilarPhotosModel::setLastRemoval(std::optional<Removal> removal) {
    if (removal == m_lastRemoval) return;
    m_lastRemoval = removal;
    emit lastRemovalChanged();
}

void SimilarPhotosModel::setProgress(Progress progress) {
    if (progress == m_progress) return;
    m_progress = progress;
    emit progressChanged();
}

// A running search counts as up to date, so asking again does not restart it. The weak pointer
// locks to null once its tree is freed, which makes the groups stale even if a new tree reuses the
// address.
bool SimilarPhotosModel::needsSearch() const {
    if (m_isRunning) return false;
    return !m_groups || m_searchedTree.lock() != app().tree();
}

void SimilarPhotosModel::start() {
    const TreePtr tree = app().tree();
    if (!tree) return;
    if (m_searchStop) m_searchStop->request_stop();
    const quint64 generation = ++m_generation;
    // Recorded now rather than when the result arrives, because the application may replace its
    // tree during the search.
    m_searchedTree = tree;
    m_searchAfterRefresh.reset();
    setLastRemoval(std::nullopt);
    // Running is set before the groups are cleared, so a view that reacts to groupsChanged sees a
    // search in progress and not an empty result.
    setRunning(true);
    setGroups(std::nullopt);
    setSelection({});
    setProgress({});
    const std::weak_ptr<GuiPoster> poster = m_work->poster();
    // The captured `tree` is a shared pointer and keeps the scan alive for the worker even if the
    // application drops it.
    m_searchStop = m_work->run(
        [this, tree, generation, poster, library = app().library()](std::stop_token stop) {
            const kestrune::SimilarPhotoFinder finder(library);
            // Reports come every 16 photos from this thread; a report of a
            // search that was replaced or stopped meanwhile is dropped.
            const auto report = [this, generation, poster](std::int64_t done, std::int64_t total) {
                if (const auto target = poster.lock()) {
                    target->post([this, generation, done, total] {
                        // A search that has finished keeps its generation, so m_isRunning is what
                        // stops a late report from changing the progress.
                        if (generation == m_generation && m_isRunning) setProgress({done, total});
                    });
                }
            };
            return finder.find(*tree, report, stop);
        },
        [this, generation](std::vector<SimilarPhotoGroup> found) {
            if (generation != m_generation) return;  // cancelled or replaced: whoever did it set the state
            m_searchStop.reset();
            std::set<std::string> marked;
            for (const SimilarPhotoGroup& group : found) {
                // Counting from 1 leaves the first photo unmarked: a group of three gets two
                // marks. The paths are copied before `found` is moved away below.
                for (std::size_t index = 1; index < group.photos.size(); ++index) marked.insert(group.photos[index].path);
            }
            setGroups(std::move(found));
            setSelection(std::move(marked));
            // Comes last, so whoever sees the search end finds the groups and marks in place.
            setRunning(false);
        });
}

void SimilarPhotosModel::findAgain() {
    // Photos the application already knows were added or changed would
    // otherwise be searched for as the scan last saw them.
    const kestrune::FileSystemChangeSet& pending = app().pendingChanges();
    const TreePtr tree = app().tree();
    // While a scan is under way no refresh is begun, and the search runs on the tree as it stands.
    if (tree && !app().isScanning() && !app().isLiveScan() &&
        (pending.requiresFullRescan || !pending.changedDirectories.empty())) {
        // Drops the result of a search still running, which would otherwise replace the groups
        // during the refresh.
        ++m_generation;
        if (m_searchStop) m_searchStop->request_stop();
        m_searchStop.reset();
        // Shown as searching; the groups stay until the search replaces
        // them, so a refresh that fails leaves them as they were.
        setLastRemoval(std::nullopt);
        setRunning(true);
        setProgress({});
        // Set before the refresh begins, because the scan state may change inside that call. If
        // the handler has dealt with it by then, this is empty and the check below starts no
        // second search.
        m_searchAfterRefresh = std::weak_ptr<const kestrune::ScanTree>(tree);
        app().applyPendingChanges();
        // A refresh that could not start leaves the scan as it is.
        if (!app().isScanning() && m_searchAfterRefresh) start();
        return;
    }
    start();
}

void SimilarPhotosModel::cancel() {
    // Without this, the end of a pending refresh would start the search that was just cancelled.
    // The refresh itself is not stopped here.
    m_searchAfterRefresh.reset();
    ++m_generation;
    if (m_searchStop) m_searchStop->request_stop();
    m_searchStop.reset();
    setRunning(false);
    setProgress({});
}

void SimilarPhotosModel::toggle(const std::string& path, const std::vector<SimilarPhoto>& group) {
    std::set<std::string> selection = m_selection;
    if (selection.erase(path) == 0) {
        const auto unmarked = std::count_if(group.begin(), group.end(),
                                            [&](const SimilarPhoto& photo) { return !selection.contains(photo.path); });
        // The photo to be marked is still counted as unmarked, hence two. With three photos and
        // two marked the count is 1, and the last one cannot be marked.
        if (unmarked < 2) return;  // every series keeps a photo
        selection.insert(path);
    }
    setSelection(std::move(selection));
}

void SimilarPhotosModel::keepPhotos(const std::string& folder) {
    if (!m_groups) return;
    std::set<std::string> selection = m_selection;
    // The exact parent folder: a photo in a subfolder is elsewhere.
    const auto inFolder = [&](const SimilarPhoto& photo) {
        return kestrune::PathUtilities::parentPath(photo.path) == folder;
    };
    for (const SimilarPhotoGroup& group : *m_groups) {
        // Groups without a photo in the folder keep their marks; in the others at least one photo
        // ends up unmarked. For /a/1, /a/2 and /b/3 with folder /a, only /b/3 is marked.
        if (std::none_of(group.photos.begin(), group.photos.end(), inFolder)) continue;
        for (const SimilarPhoto& photo : group.photos) {
            if (inFolder(photo)) {
                selection.erase(photo.path);
            } else {
                selection.insert(photo.path);
            }
        }
    }
    setSelection(std::move(selection));
}

void SimilarPhotosModel::trash(std::function<void()> done) {
    // Copies, so the worker never reads members that the user may change meanwhile.
    const std::vector<SimilarPhotoGroup> groups = m_groups.value_or(std::vector<SimilarPhotoGroup>{});
    m_work->run([groups, selection = m_selection](std::stop_token) { return planRemoval(groups, selection); },
                [this, done](RemovalPlan plan) {
                    const std::int64_t skippedGroups = plan.skippedGroups;
                    app().performBatch(
                        std::move(plan.requests), std::move(plan.expected), false,
                        [this, skippedGroups, done](const kestrune::BatchOperationResult& result) {
                            // An alert that is already showing is left in place.
                            if (skippedGroups > 0 && !app().alert()) {
                                app().setAlert(AppAlert{
                                    QUuid::createUuid(), tr("Some Photos Were Kept"),
                                    tr("In %Ln groups, the photos you chose to keep are missing or changed since the "
                                       "scan, so nothing in those groups was moved to the Trash. Scan again to "
                                       "review them.",
                                       nullptr, static_cast<int>(skippedGroups)),
                                    {}});
                            }
                            // Photos whose move failed are not in this set, so they stay listed
                            // and marked.
                            std::set<std::string> moved;
                            for (const auto& outcome : result.succeededOutcomes()) moved.insert(outcome.sourcePath);
                            if (!moved.empty()) {
                                Removal removal;
                                removal.photos = static_cast<std::int64_t>(moved.size());
                                static const std::vector<SimilarPhotoGroup> none;
                                // Counts the size of a path once even if several groups list it.
                                std::set<std::string> counted;
                                for (const SimilarPhotoGroup& group : m_groups ? *m_groups : none) {
                                    for (const SimilarPhoto& photo : group.photos) {
                                        if (moved.contains(photo.path) && counted.insert(photo.path).second) {
                                            removal.bytes += photo.size;
                                        }
                                    }
                                }
                                // Set while the moved photos are still in the groups: the sizes
                                // come from there, and a view that sees the last group vanish
                                // already knows why.
                                setLastRemoval(removal);
                            }
                            // Starts from the present marks, not those captured when the removal
                            // began, so changes made in between survive.
                            std::set<std::string> selection = m_selection;
                            for (const std::string& path : moved) selection.erase(path);
                            setSelection(std::move(selection));
                            if (m_groups) {
                                std::vector<SimilarPhotoGroup> remaining;
                                for (SimilarPhotoGroup group : *m_groups) {
                                    std::erase_if(group.photos,
                                                  [&](const SimilarPhoto& photo) { return moved.contains(photo.path); });
                                    // A single photo has nothing left to compare with. If A, B and
                                    // C lose B the group stays with two; if they lose B and C it
                                    // goes.
                                    if (group.photos.size() >= 2) remaining.push_back(std::move(group));
                                }
                                setGroups(std::move(remaining));
                            }
                            // Runs after the state is updated, also when nothing was moved.
                            if (done) done();
                        });
                });
}

}  // namespace stellwick
