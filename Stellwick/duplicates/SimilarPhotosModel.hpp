#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Kestrune/duplicates/SimilarPhotoFinder.hpp"
#include "Stellwick/app/SectionModel.hpp"

namespace stellwick {

class BackgroundWork;

// The state behind Similar Photos: the search over the current scan with
// its progress, the series of look-alike photos it found, and the photos
// marked for removal (all but the first, largest, of each series by
// default). The search and the checks before a removal read the disk on
// workers; a replaced or cancelled search never writes back. GUI thread only.
class SimilarPhotosModel final : public SectionModel {
    Q_OBJECT
public:
    struct Progress {
        std::int64_t done = 0;
        std::int64_t total = 0;
        friend bool operator==(const Progress&, const Progress&) = default;
    };

    explicit SimilarPhotosModel(AppModel& app);
    ~SimilarPhotosModel() override;

    // None while no search has finished since the last start.
    [[nodiscard]] const std::optional<std::vector<kestrune::SimilarPhotoGroup>>& groups() const { return m_groups; }
    [[nodiscard]] const std::set<std::string>& selection() const { return m_selection; }
    [[nodiscard]] bool isRunning() const { return m_isRunning; }
    [[nodiscard]] Progress progress() const { return m_progress; }
    [[nodiscard]] std::int64_t selectedBytes() const;  // logical

    // Whether the groups shown are not those of the current scan: none was
    // found yet, the search was stopped, or the scan was replaced or brought
    // up to date since (a rescan, a removal, an undo).
    [[nodiscard]] bool needsSearch() const;
    // Searches the current tree; nothing without one. Returns at once.
    void start();
    // Find Again: brings the scan up to date with the changes the
    // application already knows of (as the banner's refresh does), then
    // searches; searches at once when there are none.
    void findAgain();
    // Stops a running search; a finished one keeps its groups and marks.
    void cancel();
    // Unmarks a marked photo; marks another only while a second photo of
    // its group stays unmarked.
    void toggle(const std::string& path, const std::vector<kestrune::SimilarPhoto>& group);
    // In each series with a photo directly in `folder`: those photos
    // unmarked, the others marked.
    void keepPhotos(const std::string& folder);
    // Moves the marked photos to the Trash as one batch, leaving whole every
    // series without an unchanged unmarked photo; `done` runs when it ended.
    void trash(std::function<void()> done = {});

    // What the last removal moved to the Trash, until the next search.
    struct Removal {
        std::int64_t photos = 0;
        std::int64_t bytes = 0;  // logical
        friend bool operator==(const Removal&, const Removal&) = default;
    };
    [[nodiscard]] const std::optional<Removal>& lastRemoval() const { return m_lastRemoval; }

signals:
    void groupsChanged();
    void lastRemovalChanged();
    void selectionChanged();
    void runningChanged();
    void progressChanged();

private:
    void setGroups(std::optional<std::vector<kestrune::SimilarPhotoGroup>> groups);
    void setSelection(std::set<std::string> selection);
    void setRunning(bool running);
    void setProgress(Progress progress);
    void setLastRemoval(std::optional<Removal> removal);

    std::optional<std::vector<kestrune::SimilarPhotoGroup>> m_groups;
    std::set<std::string> m_selection;
    bool m_isRunning = false;
    Progress m_progress;
    std::optional<Removal> m_lastRemoval;
    // Find Again is waiting for the pending changes to be applied to this tree.
    std::optional<std::weak_ptr<const kestrune::ScanTree>> m_searchAfterRefresh;
    quint64 m_generation = 0;  // the current search; results of others are dropped
    std::weak_ptr<const kestrune::ScanTree> m_searchedTree;  // the scan the groups come from
    std::optional<std::stop_source> m_searchStop;
    std::unique_ptr<BackgroundWork> m_work;  // last member, so its threads stop first
};

}  // namespace stellwick
