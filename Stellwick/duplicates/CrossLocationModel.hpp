#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Kestrune/duplicates/CrossLocationCleanupService.hpp"
#include "Kestrune/duplicates/CrossLocationComparer.hpp"
#include "Kestrune/duplicates/DuplicateScanOptions.hpp"
#include "Kestrune/duplicates/DuplicateScanResult.hpp"
#include "Kestrune/foundation/FileOwnershipClassifier.hpp"
#include "Stellwick/app/SectionModel.hpp"

namespace stellwick {

class BackgroundWork;

// The state behind Compare Locations: the chosen folders or drives, the last
// comparison of them with its progress, which copies would go (the plan for
// the kept location, or all but the oldest copy, plus the user's ticks) and
// what the last removal did. Validation, comparison and removal read the
// disk on workers; their results come back as queued calls, and a replaced
// or cancelled run never writes back. GUI thread only.
class CrossLocationModel final : public SectionModel {
    Q_OBJECT
public:
    using Outcome = kestrune::CrossLocationCleanupService::Outcome;

    explicit CrossLocationModel(AppModel& app);
    ~CrossLocationModel() override;

    [[nodiscard]] const std::vector<kestrune::ComparisonLocation>& locations() const { return m_locations; }
    [[nodiscard]] const std::vector<kestrune::RejectedLocation>& rejected() const { return m_rejected; }
    // The location whose copies stay; none keeps the oldest copy of each group.
    [[nodiscard]] const std::optional<std::string>& keepLocation() const { return m_keepLocation; }
    // A different location drops the ticks made by hand; the same one keeps them.
    void setKeepLocation(std::optional<std::string> path);
    // The user's choices copy by copy: true moves it to the Trash, false keeps it.
    [[nodiscard]] const std::map<std::string, bool>& overrides() const { return m_overrides; }
    [[nodiscard]] const std::optional<kestrune::CrossLocationResult>& result() const { return m_result; }
    [[nodiscard]] const std::optional<kestrune::DuplicateScanProgress>& progress() const { return m_progress; }
    [[nodiscard]] bool isRunning() const { return m_isRunning; }
    [[nodiscard]] bool isTrashing() const { return m_isTrashing; }
    [[nodiscard]] const std::optional<Outcome>& lastOutcome() const { return m_lastOutcome; }
    [[nodiscard]] const kestrune::DuplicateScanOptions& options() const { return m_options; }

    // The home folder's classifier with every location counted as a personal folder.
    [[nodiscard]] const kestrune::FileOwnershipClassifier& ownershipClassifier() const;
    [[nodiscard]] const kestrune::CrossLocationSelection::Plan& plan() const;
    // The plan's selection with the overrides applied.
    [[nodiscard]] const std::set<std::string>& selection() const;
    // The selected copies in group order, then file order.
    [[nodiscard]] std::vector<kestrune::DuplicateCandidate> selectedFiles() const;
    [[nodiscard]] std::int64_t selectedBytes() const;  // logical
    // Not in a protected folder and a personal file.
    [[nodiscard]] bool isRemovable(const std::string& path) const;
    // Removable, and another copy of the group stays unticked.
    [[nodiscard]] bool canSelect(const kestrune::DuplicateCandidate& candidate,
                                 const std::vector<kestrune::DuplicateCandidate>& files,
                                 const std::set<std::string>& selection) const;

    // Asks for a folder and validates the list again with it; `done` runs
    // once the lists are up to date (at once when the panel was cancelled).
    void add(std::function<void()> done = {});
    void remove(const kestrune::ComparisonLocation& chosen);
    // Validates the locations again and, with two or more left, compares
    // them afresh on a worker. Returns at once.
    void compare();
    // The sheet opens again: an earlier result and removal outcome may no
    // longer hold (copies removed, put back or changed since), so the
    // outcome goes and the locations are compared afresh.
    void reopen();
    void cancel();
    void toggle(const std::string& path);
    // Moves the selection to the Trash through the verified removal, then
    // drops the moved copies from the result and offers undo. `done` runs
    // when it has ended (at once when there is nothing to move).
    void trash(std::function<void()> done = {});

    // Where the removal reads drive identities; the running system's unless
    // a test stands in for drives.
    void setVolumeIdentityProbe(std::shared_ptr<const kestrune::VolumeIdentityProbe> probe);

signals:
    void locationsChanged();  // locations or rejected
    void keepLocationChanged();
    void selectionChanged();  // plan, overrides or selection
    void resultChanged();
    void progressChanged();
    void runningChanged();  // isRunning or isTrashing
    void outcomeChanged();

private:
    void validate(std::vector<std::string> paths, std::function<void(kestrune::LocationValidation)> apply);
    void setLocations(kestrune::LocationValidation validation);
    void setResult(std::optional<kestrune::CrossLocationResult> result);
    void setProgress(std::optional<kestrune::DuplicateScanProgress> progress);
    void setRunning(bool running);
    void setTrashing(bool trashing);
    void setLastOutcome(std::optional<Outcome> outcome);
    void clearOverrides();
    void invalidatePlan();
    void startComparison();
    [[nodiscard]] std::vector<std::string> locationPaths() const;
    [[nodiscard]] const std::vector<std::string>& protectedFolders() const;

    std::vector<kestrune::ComparisonLocation> m_locations;
    std::vector<kestrune::RejectedLocation> m_rejected;
    std::optional<std::string> m_keepLocation;
    std::map<std::string, bool> m_overrides;
    std::optional<kestrune::CrossLocationResult> m_result;
    std::optional<kestrune::DuplicateScanProgress> m_progress;
    bool m_isRunning = false;
    bool m_isTrashing = false;
    std::optional<Outcome> m_lastOutcome;
    kestrune::DuplicateScanOptions m_options;
    std::shared_ptr<const kestrune::VolumeIdentityProbe> m_probe;

    // Derived values, made on first read after what they follow changed.
    mutable std::optional<kestrune::FileOwnershipClassifier> m_classifier;
    mutable std::optional<kestrune::CrossLocationSelection::Plan> m_plan;
    mutable std::optional<std::set<std::string>> m_selection;

    // A validation applies only while nothing changed the locations since it
    // started; a comparison only while it is the current one.
    quint64 m_locationsGeneration = 0;
    quint64 m_comparisonGeneration = 0;
    std::optional<std::stop_source> m_comparisonStop;
    std::unique_ptr<BackgroundWork> m_work;  // last member, so its threads stop first
};

}  // namespace stellwick
