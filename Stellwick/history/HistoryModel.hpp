#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Kestrune/storage/CategoryStatRecord.hpp"
#include "Kestrune/storage/ScanComparison.hpp"
#include "Kestrune/storage/ScanRecord.hpp"
#include "Kestrune/storage/VolumeUsagePoint.hpp"
#include "Stellwick/app/SectionModel.hpp"

namespace stellwick {

class BackgroundWork;

// A volume with usage samples and the name recorded with its newest sample.
struct TrackedVolume {
    std::string id;
    std::string name;
    friend bool operator==(const TrackedVolume&, const TrackedVolume&) = default;
};

// A folder's allocated size in one recorded scan.
struct TrendPoint {
    std::chrono::system_clock::time_point date;
    std::int64_t allocated = 0;
    friend bool operator==(const TrendPoint&, const TrendPoint&) = default;
};

// What the Storage History screen shows of the database: the recorded scans
// with the chosen root, the sampled volumes with the chosen one and its
// samples, the newest scan's category totals, a pair of scans with their
// comparison, and one folder's size history. The only change it makes to the
// database is deleting a recorded scan.
//
// GUI thread only. Store reads and the comparison run on worker threads; each
// result is assigned when it arrives. A comparison is installed only while
// the pair it was built for is still the chosen one, so a slow build never
// replaces the comparison of a newer pick. Every `done` runs on the GUI
// thread once the operation's results are assigned.
class HistoryModel final : public SectionModel {
    Q_OBJECT
public:
    explicit HistoryModel(AppModel& app);
    ~HistoryModel() override;

    // The most recent scans of all roots that the model holds.
    static constexpr std::int64_t scanLimit = 500;
    // Folders deeper than this are not compared.
    static constexpr std::int64_t comparisonDepth = 12;
    // A folder or total change below this is never a hotspot nor significant.
    static constexpr std::int64_t significantBytes = 104'857'600;
    static constexpr double significantFraction = 0.1;
    static constexpr int hotspotLimit = 5;

    [[nodiscard]] const std::vector<kestrune::ScanRecord>& scans() const { return m_scans; }
    [[nodiscard]] const std::vector<std::string>& roots() const { return m_roots; }
    [[nodiscard]] std::optional<std::string> selectedRoot() const override { return m_selectedRoot; }
    [[nodiscard]] const std::vector<TrackedVolume>& trackedVolumes() const { return m_trackedVolumes; }
    [[nodiscard]] const std::optional<std::string>& selectedVolumeID() const { return m_selectedVolumeID; }
    [[nodiscard]] const std::vector<kestrune::VolumeUsagePoint>& volumePoints() const { return m_volumePoints; }
    [[nodiscard]] const std::vector<kestrune::CategoryStatRecord>& categoryStats() const { return m_categoryStats; }
    [[nodiscard]] std::optional<std::int64_t> compareOlder() const { return m_compareOlder; }
    [[nodiscard]] std::optional<std::int64_t> compareNewer() const { return m_compareNewer; }
    [[nodiscard]] const std::optional<kestrune::ScanComparison>& comparison() const { return m_comparison; }
    [[nodiscard]] const std::optional<QString>& comparisonError() const { return m_comparisonError; }
    [[nodiscard]] const std::vector<TrendPoint>& folderTrend() const { return m_folderTrend; }
    [[nodiscard]] const std::optional<std::string>& trendPath() const { return m_trendPath; }
    // The scans of the selected root, newest first.
    [[nodiscard]] std::vector<kestrune::ScanRecord> rootScans() const;
    // Some store read or comparison build has not come back yet.
    [[nodiscard]] bool isBusy() const { return m_pending > 0; }

    // The pickers write these; each only changes the field and notifies. The
    // view then starts the matching load.
    void setSelectedRoot(std::optional<std::string> root);
    void setSelectedVolumeID(std::optional<std::string> id);
    void setCompareOlder(std::optional<std::int64_t> id);
    void setCompareNewer(std::optional<std::int64_t> id);

    // Everything again: scans, roots and the root choice, volumes and the
    // volume choice, then the volume samples and the root's details. The
    // folder trend stays as it is.
    void reload() override { reload({}); }
    void reload(std::function<void()> done);
    void loadVolumeHistory(std::function<void()> done = {});
    // The newest two scans of the root become the pair; its category totals; the comparison.
    void loadRootDetails(std::function<void()> done = {});
    void loadComparison(std::function<void()> done = {});
    void loadFolderTrend(const std::string& path, std::function<void()> done = {});
    // Deletes the recorded scan (a failure is ignored), then reloads.
    void deleteScan(const kestrune::ScanRecord& scan, std::function<void()> done = {});

    // Called on the worker before a comparison is built ("comparison <older
    // id> <newer id>"), a folder's history read ("trend <path>") or a volume's
    // samples read ("volume <id>"); tests hold one back with it to finish two
    // runs out of order.
    void setBeforeWork(std::function<void(const std::string& job)> hook) { m_beforeWork = std::move(hook); }

signals:
    void scansChanged();  // scans and roots
    void selectedRootChanged();
    void trackedVolumesChanged();
    void selectedVolumeIDChanged();
    void volumePointsChanged();
    void categoryStatsChanged();
    void pairChanged();        // compareOlder or compareNewer
    void comparisonChanged();  // comparison or comparisonError
    void folderTrendChanged();  // trendPath or folderTrend

private:
    template <typename Work, typename Done>
    void runWork(Work work, Done done);
    void setComparison(std::optional<kestrune::ScanComparison> comparison, std::optional<QString> error);

    std::vector<kestrune::ScanRecord> m_scans;
    std::vector<std::string> m_roots;
    std::optional<std::string> m_selectedRoot;
    std::vector<TrackedVolume> m_trackedVolumes;
    std::optional<std::string> m_selectedVolumeID;
    std::vector<kestrune::VolumeUsagePoint> m_volumePoints;
    std::vector<kestrune::CategoryStatRecord> m_categoryStats;
    std::optional<std::int64_t> m_compareOlder;
    std::optional<std::int64_t> m_compareNewer;
    std::optional<kestrune::ScanComparison> m_comparison;
    std::optional<QString> m_comparisonError;
    std::vector<TrendPoint> m_folderTrend;
    std::optional<std::string> m_trendPath;
    std::function<void(const std::string&)> m_beforeWork;
    int m_pending = 0;
    // Last member: shut down first, so no worker outlives the fields it reports to.
    std::unique_ptr<BackgroundWork> m_background;
};

}  // namespace stellwick
