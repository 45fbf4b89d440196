/*
 * Keeps the state of a search for copies across several chosen locations and moves the selected
 * copies to the Trash. The locations feed a comparison on a worker, its groups feed a plan, and
 * the user's overrides laid over that plan give the selection trash() acts on. Plan and selection
 * are built on demand and cached, so a setter that changes one of their inputs drops them before
 * it emits its signal. Two counters, m_locationsGeneration and m_comparisonGeneration, number the
 * validations and comparisons in flight, and an answer that comes back with an outdated number is
 * thrown away.
 */
#include "Stellwick/duplicates/CrossLocationModel.hpp"

#include <QUuid>

#include <algorithm>
#include <exception>
#include <utility>
#include <variant>

#include "Kestrune/duplicates/DuplicateSelection.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/Background.hpp"

namespace stellwick {
namespace {

using kestrune::CrossLocationComparer::CompareResult;

// What a comparison worker hands back: a result, a stop, or why it failed.
struct ComparisonEnd {
    std::optional<kestrune::CrossLocationResult> result;
    std::optional<std::string> failure;  // none with a result or a stop
};

}  // namespace

CrossLocationModel::CrossLocationModel(AppModel& app)
    : SectionModel(app, SectionModelKind::crossLocation),
      m_probe(std::make_shared<kestrune::LiveVolumeIdentityProbe>()),
      m_work(std::make_unique<BackgroundWork>(this)) {
    // The cached plan was computed with the former folder list. Dropping it before the signal lets
    // a slot that calls selection() get one built from the new list.
    connect(&app.settings(), &AppSettings::protectedFoldersChanged, this, [this] {
        invalidatePlan();
        emit selectionChanged();
    });
}

// Runs in the destructor's body, so the members that the workers' callbacks reach through `this`
// still exist during the shutdown.
CrossLocationModel::~CrossLocationModel() { m_work->shutdown(); }

void CrossLocationModel::setVolumeIdentityProbe(std::shared_ptr<const kestrune::VolumeIdentityProbe> probe) {
    // A removal already under way holds its own shared pointer to the former probe, so replacing
    // it here affects later removals.
    m_probe = std::move(probe);
}

// --- Derived values -----------------------------------------------------------------

const std::vector<std::string>& CrossLocationModel::protectedFolders() const {
    return app().settings().protectedFolders();
}

std::vector<std::string> CrossLocationModel::locationPaths() const {
    std::vector<std::string> paths;
    for (const auto& location : m_locations) paths.push_back(location.path);
    return paths;
}

const kestrune::FileOwnershipClassifier& CrossLocationModel::ownershipClassifier() const {
    // Built on first use from the library and the current location paths. setLocations() resets
    // it, so a reference obtained earlier must not be kept across a change of locations.
    if (!m_classifier) m_classifier.emplace(app().library(), locationPaths());
    return *m_classifier;
}

const kestrune::CrossLocationSelection::Plan& CrossLocationModel::plan() const {
    if (m_plan) return *m_plan;
    // Takes the place of the groups while no result is held, so both planning calls below also
    // work without a comparison. Being static, it can be bound by reference.
    static const std::vector<kestrune::DuplicateGroup> noGroups;
    const auto& groups = m_result ? m_result->scan.groups : noGroups;
    // With a location to keep, the plan is made around that location. Without one it falls back to
    // the keepOldest strategy and leaves the plan's second part empty.
    if (m_keepLocation) {
        m_plan = kestrune::CrossLocationSelection::plan(groups, *m_keepLocation, protectedFolders(),
                                                        ownershipClassifier());
    } else {
        m_plan = kestrune::CrossLocationSelection::Plan{
            kestrune::DuplicateSelection::autoSelect(groups, kestrune::DuplicateSelectionStrategy::keepOldest, {},
                                                     protectedFolders(), ownershipClassifier()),
            {}};
    }
    return *m_plan;
}

const std::set<std::string>& CrossLocationModel::selection() const {
    if (m_selection) return *m_selection;
    // Works on a copy, so the plan itself stays as computed and clearing the overrides brings it
    // back. Example: a plan of {a, b} with the overrides a=false and c=true gives {b, c}.
    std::set<std::string> selection = plan().selection;
    for (const auto& [path, remove] : m_overrides) {
        if (remove) {
            selection.insert(path);
        } else {
            selection.erase(path);
        }
    }
    m_selection = std::move(selection);
    return *m_selection;
}

std::vector<kestrune::DuplicateCandidate> CrossLocationModel::selectedFiles() const {
    std::vector<kestrune::DuplicateCandidate> files;
    // Walks the result's groups rather than the selection, so the files come in group order and a
    // selected path that the result does not list adds nothing.
    if (!m_result) return files;
    const auto& chosen = selection();
    for (const auto& group : m_result->scan.groups) {
        for (const auto& file : group.files) {
            if (chosen.contains(file.path)) files.push_back(file);
        }
    }
    return files;
}

std::int64_t CrossLocationModel::selectedBytes() const {
    std::int64_t bytes = 0;
    for (const auto& file : selectedFiles()) bytes += file.size;
    return bytes;
}

bool CrossLocationModel::isRemovable(const std::string& path) const {
    // Both tests must pass: the path lies in no protected folder and its ownership is classed as
    // personal.
    return !kestrune::DuplicateSelection::isInsideAnyFolder(path, protectedFolders()) &&
           ownershipClassifier().classify(path).kind == kestrune::FileOwnership::Kind::personal;
}

bool CrossLocationModel::canSelect(const kestrune::DuplicateCandidate& candidate,
                                   const std::vector<kestrune::DuplicateCandidate>& files,
                                   const std::set<std::string>& selection) const {
    if (!isRemovable(candidate.path)) return false;
    // At least one other copy in the group has to stay unselected. Example: in a group of a, b and
    // c with b and c selected, a is refused; with just c selected, a is allowed because b remains.
    return std::any_of(files.begin(), files.end(), [&](const kestrune::DuplicateCandidate& other) {
        return other.path != candidate.path && !selection.contains(other.path);
    });
}

void CrossLocationModel::invalidatePlan() {
    // The selection is derived from the plan, so the two go together. Nothing is emitted here;
    // that is left to the caller.
    m_plan.reset();
    m_selection.reset();
}

// --- State changes -----------------------------------------------------------------------

void CrossLocationModel::setKeepLocation(std::optional<std::string> path) {
    if (path == m_keepLocation) return;
    m_keepLocation = std::move(path);
    // The overrides were choices made against the former plan, so they do not carry over to the
    // new one.
    m_overrides.clear();
    invalidatePlan();
    emit keepLocationChanged();
    emit selectionChanged();
}

void CrossLocationModel::setLocations(kestrune::LocationValidation validation) {
    m_locations = std::move(validation.accepted);
    m_rejected = std::move(validation.rejected);
    // The classifier was built from the former paths. The result and the kept location are left
    // alone here, so add() and remove() reset those themselves.
    m_classifier.reset();
    invalidatePlan();
    emit locationsChanged();
}

void CrossLocationModel::setResult(std::optional<kestrune::CrossLocationResult> result) {
    m_result = std::move(result);
    invalidatePlan();
    emit resultChanged();
    emit selectionChanged();
}

void CrossLocationModel::setProgress(std::optional<kestrune::DuplicateScanProgress> progress) {
    if (progress == m_progress) return;
    m_progress = progress;
    emit progressChanged();
}

void CrossLocationModel::setRunning(bool running) {
    if (running == m_isRunning) return;
    m_isRunning = running;
    emit runningChanged();
}

void CrossLocationModel::setTrashing(bool trashing) {
    if (trashing == m_isTrashing) return;
    m_isTrashing = trashing;
    // Shares its signal with setRunning(), so a listener to runningChanged hears about both kinds
    // of work.
    emit runningChanged();
}

void CrossLocationModel::setLastOutcome(std::optional<Outcome> outcome) {
    m_lastOutcome = std::move(outcome);
    emit outcomeChanged();
}

void CrossLocationModel::clearOverrides() {
    if (m_overrides.empty()) return;
    m_overrides.clear();
    // The plan does not depend on the overrides, so it stays cached and just the merged selection
    // is rebuilt.
    m_selection.reset();
    emit selectionChanged();
}

// --- Locations -------------------------------------------------------------------------------

// Validation reads each path's status and the mount table: a sleeping drive
// must not hold up the window, so it runs on a worker.
void CrossLocationModel::validate(std::vector<std::string> paths,
                                  std::function<void(kestrune::LocationValidation)> apply) {
    // Each call takes a new number, so the latest wins. Example: if two calls get 5 and 6, the
    // answer to 5 finds the counter at 6 and is dropped, even when it arrives last.
    const quint64 generation = ++m_locationsGeneration;
    m_work->run(
        [paths = std::move(paths)](std::stop_token) {
            return kestrune::CrossLocationComparer::validate(paths, &kestrune::CrossLocationComparer::isNetworkVolume);
        },
        [this, generation, apply = std::move(apply)](kestrune::LocationValidation validation) {
            if (generation != m_locationsGeneration) return;  // the locations changed meanwhile
            apply(std::move(validation));
        });
}

void CrossLocationModel::add(std::function<void()> done) {
    const auto chosen =
        app().chooseFolder(tr("Add"), tr("Choose a folder or drive to compare."), std::nullopt);
    if (!chosen) {
        if (done) done();
        return;
    }
    // The whole list is validated again with the new path at its end, because the answer replaces
    // both the accepted and the rejected locations.
    std::vector<std::string> paths = locationPaths();
    paths.push_back(*chosen);
    validate(std::move(paths), [this, done](kestrune::LocationValidation validation) {
        setLocations(std::move(validation));
        // Validation can drop or rewrite an entry, so the kept location is looked up in the new
        // list and cleared when it is no longer there.
        if (m_keepLocation && std::none_of(m_locations.begin(), m_locations.end(), [this](const auto& location) {
                return location.path == *m_keepLocation;
            })) {
            setKeepLocation(std::nullopt);
        }
        // The former result was found in a different set of locations, so it and the choices made
        // on it are discarded.
        setResult(std::nullopt);
        clearOverrides();
        if (done) done();
    });
}

void CrossLocationModel::remove(const kestrune::ComparisonLocation& chosen) {
    const kestrune::ComparisonLocation location = chosen;  // it may be one of the entries replaced below
    ++m_locationsGeneration;  // a validation still running would bring the location back
    // Its rejected list stays empty, so removing a location also clears the rejections noted by
    // the last validation.
    kestrune::LocationValidation remaining;
    for (const auto& kept : m_locations) {
        if (!(kept == location)) remaining.accepted.push_back(kept);
    }
    setLocations(std::move(remaining));
    if (m_keepLocation == location.path) setKeepLocation(std::nullopt);
    setResult(std::nullopt);
    clearOverrides();
}

// --- Comparison ---------------------------------------------------------------------------------

void CrossLocationModel::compare() {
    if (m_locations.size() < 2) return;
    // The comparison shows as running from the click on, while the
    // locations are checked again; a cancel meanwhile starts nothing.
    const quint64 comparison = ++m_comparisonGeneration;
    // The counter was raised above, so whatever the earlier run still delivers is ignored; the
    // stop request just lets it end sooner.
    if (m_comparisonStop) m_comparisonStop->request_stop();
    m_comparisonStop.reset();
    setRunning(true);
    validate(locationPaths(), [this, comparison](kestrune::LocationValidation validation) {
        // validate() compares the locations' number alone. This check catches a cancel() or
        // another compare() made while the validation ran.
        if (comparison != m_comparisonGeneration) return;
        setLocations(std::move(validation));
        // The renewed check may accept fewer locations than before, for example one of two. The
        // run then ends here with no result, and the running state has to be reset by hand.
        if (m_locations.size() < 2) {
            setResult(std::nullopt);
            setRunning(false);
            return;
        }
        startComparison();
    });
}

void CrossLocationModel::reopen() {
    // Does nothing while work is under way or when there is neither a result nor an outcome to
    // refresh. Otherwise the old outcome goes and the comparison is run afresh, or the result is
    // dropped when fewer than two locations are left.
    if (m_isRunning || m_isTrashing) return;
    if (!m_result && !m_lastOutcome) return;
    if (m_lastOutcome) setLastOutcome(std::nullopt);
    if (m_locations.size() >= 2) {
        compare();
    } else {
        setResult(std::nullopt);
    }
}

void CrossLocationModel::startComparison() {
    setResult(std::nullopt);
    clearOverrides();
    setLastOutcome(std::nullopt);
    // Raised a second time after compare(), so the reports and the end of this search carry a
    // number of their own.
    const quint64 comparison = ++m_comparisonGeneration;
    // The worker gets copies of the locations and options, since the members may change on the GUI
    // thread while it runs.
    const std::vector<kestrune::ComparisonLocation> locations = m_locations;
    kestrune::DuplicateScanOptions options = m_options;
    options.ownership = ownershipClassifier();
    // Held weakly, so a late report does not keep the poster alive; once it is gone, lock() yields
    // null and the report is skipped.
    const std::weak_ptr<GuiPoster> poster = m_work->poster();
    m_comparisonStop = m_work->run(
        [this, comparison, locations, options, poster](std::stop_token stop) -> ComparisonEnd {
            // Reports come from the search's threads; each is carried to the
            // GUI thread, and one from a replaced run is dropped there.
            const auto report = [this, comparison, poster](const kestrune::DuplicateScanProgress& progress) {
                if (const auto target = poster.lock()) {
                    target->post([this, comparison, progress] {
                        // The number alone is not enough: a run that ends normally leaves the
                        // counter unchanged, so a report arriving after the end is stopped by
                        // m_isRunning.
                        if (comparison == m_comparisonGeneration && m_isRunning) setProgress(progress);
                    });
                }
            };
            try {
                CompareResult compared =
                    kestrune::CrossLocationComparer::compare(locations, options, true, report, stop);
                // An empty answer means the search was stopped. It is passed on with neither
                // result nor failure, so no alert appears.
                if (!compared) return {};
                return {std::move(*compared), std::nullopt};
            } catch (const std::exception& error) {
                // An exception is turned into text here and shown as an alert on the GUI thread.
                return {std::nullopt, std::string(error.what())};
            }
        },
        [this, comparison](ComparisonEnd end) {
            if (comparison != m_comparisonGeneration) return;  // cancelled or replaced
            m_comparisonStop.reset();
            if (end.result) setResult(std::move(end.result));
            if (end.failure) {
                app().setAlert(AppAlert{QUuid::createUuid(), tr("Comparison Failed"),
                                        QString::fromStdString(*end.failure), {}});
            }
            setRunning(false);
            setProgress(std::nullopt);
        });
}

void CrossLocationModel::cancel() {
    // Makes the pending validation or search outdated at once, without waiting for the worker to
    // notice the stop. A cancel during the renewed validation leaves the earlier result in place,
    // because startComparison() is what clears it.
    ++m_comparisonGeneration;
    if (m_comparisonStop) m_comparisonStop->request_stop();
    m_comparisonStop.reset();
    setRunning(false);
    setProgress(std::nullopt);
}

// --- Selection ---------------------------------------------------------------------------------------

void CrossLocationModel::toggle(const std::string& path) {
    // This refers into the cached selection, so it must not be read after m_selection.reset().
    // Both branches finish with it first.
    const auto& current = selection();
    if (current.contains(path)) {
        // Unticking needs no check, as it can only leave more copies in place. Ticking goes
        // through canSelect() below.
        m_overrides[path] = false;
        m_selection.reset();
        emit selectionChanged();
        return;
    }
    if (!m_result) return;
    for (const auto& group : m_result->scan.groups) {
        const auto file = std::find_if(group.files.begin(), group.files.end(),
                                       [&](const kestrune::DuplicateCandidate& candidate) { return candidate.path == path; });
        if (file == group.files.end()) continue;
        if (canSelect(*file, group.files, current)) {
            m_overrides[path] = true;
            m_selection.reset();
            emit selectionChanged();
        }
        return;
    }
}

// --- Removal -----------------------------------------------------------------------------------------------

void CrossLocationModel::trash(std::function<void()> done) {
    // A copy, because the cached selection may be dropped while the worker runs.
    const std::set<std::string> chosen = selection();
    if (!m_result || chosen.empty()) {
        if (done) done();
        return;
    }
    setTrashing(true);
    using Result = kestrune::CrossLocationCleanupService::Result;
    // Captures the groups, the protected folders and the probe by value, so the removal works on
    // the state at the moment of the call.
    m_work->run(
        [service = &app().fileOperations(), probe = m_probe, chosen, groups = m_result->scan.groups,
         protectedFolders = protectedFolders()](std::stop_token stop) -> Result {
            return kestrune::CrossLocationCleanupService(*service, *probe).trash(chosen, groups, protectedFolders, stop);
        },
        [this, done](Result removed) {
            if (!removed) {
                // A cancelled removal ends quietly; other errors raise an alert. Either way the
                // trashing state is reset and `done` is called.
                if (!(removed.error() == kestrune::FileOperationError::cancelled())) {
                    app().setAlert(AppAlert{QUuid::createUuid(), tr("Couldn’t Remove Duplicates"),
                                            QString::fromStdString(removed.error().errorDescription()), {}});
                }
                setTrashing(false);
                if (done) done();
                return;
            }
            Outcome outcome = std::move(*removed);
            std::set<std::string> moved;
            for (const auto& record : outcome.trashed) moved.insert(record.sourcePath);
            // Copied before the outcome is moved away below, as the undo offer and the list of
            // changed paths still need the records.
            std::vector<kestrune::FileOperationRecord> records = outcome.trashed;
            setLastOutcome(std::move(outcome));
            m_overrides.clear();
            if (m_result) {
                kestrune::CrossLocationResult result = *m_result;
                std::vector<kestrune::DuplicateGroup> groups;
                for (auto& group : result.scan.groups) {
                    std::erase_if(group.files, [&](const auto& file) { return moved.contains(file.path); });
                    // A lone copy is no longer a duplicate. Example: of three copies, moving one
                    // leaves two and the group stays; moving two leaves one and the group is
                    // dropped.
                    if (group.files.size() >= 2) groups.push_back(std::move(group));
                }
                result.scan.groups = std::move(groups);
                setResult(std::move(result));
            }
            // Where each copy went is read again too: a Trash inside the
            // scanned folder changed with it.
            std::vector<std::string> changed(moved.begin(), moved.end());
            for (const auto& record : records) {
                if (record.destinationPath) changed.push_back(*record.destinationPath);
            }
            // The trashing state lasts until this callback runs, so reopen() starts no new
            // comparison before the changed paths are dealt with.
            app().markChanged(changed, [this, records, done] {
                app().offerUndo(records);
                setTrashing(false);
                if (done) done();
            });
        });
}

}  // namespace stellwick
