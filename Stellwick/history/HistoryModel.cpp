/*
 * Holds the state behind the history view and fills it from the store through background work.
 * Each load captures the ids or path it needs, reads the store in the work function, and updates
 * the members and emits signals in the result callback. A reload runs as a chain: lists first,
 * then the samples of the selected volume, then the category totals of the selected root, then the
 * comparison, and finally the caller's `done`. Volume, comparison and trend results are compared
 * with the current choice on arrival and dropped if it has moved on. The selection setters only
 * store and signal, so the caller must start the matching load.
 */
#include "Stellwick/history/HistoryModel.hpp"

#include <algorithm>

#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/Background.hpp"

namespace stellwick {
namespace {

// Turns a failed read into an empty list, so callers cannot tell an error from missing data.
// loadComparison does not use it, because there the error is shown.
template <typename T>
std::vector<T> valueOrEmpty(kestrune::Expected<std::vector<T>, kestrune::SQLiteError> result) {
    return result ? std::move(*result) : std::vector<T>{};
}

// Callers may pass no callback, and calling an empty std::function would throw.
void finish(const std::function<void()>& done) {
    if (done) done();
}

}  // namespace

HistoryModel::HistoryModel(AppModel& app)
    : SectionModel(app, SectionModelKind::history), m_background(std::make_unique<BackgroundWork>(this)) {}

// Shutdown comes first, while the members still exist, because the callbacks handed to
// m_background use `this`.
HistoryModel::~HistoryModel() { m_background->shutdown(); }

// Returns copies in the order of m_scans. loadRootDetails relies on that order when it takes the
// first two as newest and second newest.
std::vector<kestrune::ScanRecord> HistoryModel::rootScans() const {
    std::vector<kestrune::ScanRecord> result;
    if (!m_selectedRoot) return result;
    std::copy_if(m_scans.begin(), m_scans.end(), std::back_inserter(result),
                 [&](const kestrune::ScanRecord& scan) { return scan.rootPath == *m_selectedRoot; });
    return result;
}

// An unchanged root emits nothing. A changed one leaves pair, totals and comparison as they are
// until loadRootDetails runs.
void HistoryModel::setSelectedRoot(std::optional<std::string> root) {
    if (root == m_selectedRoot) return;
    m_selectedRoot = std::move(root);
    emit selectedRootChanged();
}

void HistoryModel::setSelectedVolumeID(std::optional<std::string> id) {
    if (id == m_selectedVolumeID) return;
    m_selectedVolumeID = std::move(id);
    emit selectedVolumeIDChanged();
}

// Stores one side of the pair; the comparison itself stays the same until loadComparison is
// called.
void HistoryModel::setCompareOlder(std::optional<std::int64_t> id) {
    if (id == m_compareOlder) return;
    m_compareOlder = id;
    emit pairChanged();
}

void HistoryModel::setCompareNewer(std::optional<std::int64_t> id) {
    if (id == m_compareNewer) return;
    m_compareNewer = id;
    emit pairChanged();
}

// Runs `work` in the background and passes its result to `done`. The parameter pack also covers
// work that returns nothing, as in deleteScan, whose callback takes no arguments.
template <typename Work, typename Done>
void HistoryModel::runWork(Work work, Done done) {
    ++m_pending;
    // The count drops after `done`, which starts the next step of a chain
    // first, so a chained operation never looks idle halfway.
    m_background->run(std::move(work), [this, done = std::move(done)](auto&&... result) mutable {
        done(std::forward<decltype(result)>(result)...);
        --m_pending;
    });
}

// Sets comparison and error together under one signal, so listeners do not see a new value beside
// an old one. Callers pass at most one of the two; both empty means there is nothing to compare.
void HistoryModel::setComparison(std::optional<kestrune::ScanComparison> comparison, std::optional<QString> error) {
    if (comparison == m_comparison && error == m_comparisonError) return;
    m_comparison = std::move(comparison);
    m_comparisonError = std::move(error);
    emit comparisonChanged();
}

void HistoryModel::reload(std::function<void()> done) {
    struct Lists {
        std::vector<kestrune::ScanRecord> scans;
        std::vector<std::string> roots;
        std::vector<TrackedVolume> volumes;
    };
    // The work captures the store and not `this`, so it builds its own Lists and leaves the
    // members to the callback below.
    runWork(
        [store = &app().store()](std::stop_token) {
            Lists lists;
            lists.scans = valueOrEmpty(store->scans(std::nullopt, scanLimit));
            lists.roots = valueOrEmpty(store->scannedRoots());
            for (auto& [id, name] : valueOrEmpty(store->knownVolumes())) {
                lists.volumes.push_back({std::move(id), std::move(name)});
            }
            return lists;
        },
        [this, done = std::move(done)](Lists lists) {
            // Scans and roots share one signal, so both are replaced before it is emitted. An
            // unchanged result stays silent and spares the listeners a rebuild.
            if (lists.scans != m_scans || lists.roots != m_roots) {
                m_scans = std::move(lists.scans);
                m_roots = std::move(lists.roots);
                emit scansChanged();
            }
            // The root can vanish from the list, for instance when its last scan was deleted.
            const bool keepRoot =
                m_selectedRoot && std::find(m_roots.begin(), m_roots.end(), *m_selectedRoot) != m_roots.end();
            if (!keepRoot) {
                // The root of the open tree comes first, even if it has no recorded scan, then the
                // first known root, then none.
                if (app().tree()) setSelectedRoot(app().tree()->rootPath());
                else if (!m_roots.empty()) setSelectedRoot(m_roots.front());
                else setSelectedRoot(std::nullopt);
            }
            if (lists.volumes != m_trackedVolumes) {
                m_trackedVolumes = std::move(lists.volumes);
                emit trackedVolumesChanged();
            }
            // A chosen volume stays chosen, also when it has no samples any more.
            if (!m_selectedVolumeID) {
                const auto& volumes = app().volumes();
                const auto startup = std::find_if(volumes.begin(), volumes.end(),
                                                  [](const kestrune::VolumeInfo& v) { return v.isRootVolume; });
                // The first choice falls on the system's root volume, or on the first tracked
                // volume if that one is not found. With neither, the selection stays empty and
                // loadVolumeHistory clears the samples.
                if (startup != volumes.end()) setSelectedVolumeID(startup->id());
                else if (!m_trackedVolumes.empty()) setSelectedVolumeID(m_trackedVolumes.front().id);
            }
            // The loads are nested so that `done` runs only after the last of them. They also run
            // when nothing changed above, because samples may have been added under the same ids.
            loadVolumeHistory([this, done] { loadRootDetails(done); });
        });
}

void HistoryModel::loadVolumeHistory(std::function<void()> done) {
    // Without a volume nothing is read: old samples are cleared and `done` runs before this
    // function returns.
    if (!m_selectedVolumeID) {
        if (!m_volumePoints.empty()) {
            m_volumePoints.clear();
            emit volumePointsChanged();
        }
        finish(done);
        return;
    }
    // Both functions hold their own copy of the id. If volume A is requested and B is picked
    // before the answer comes, the callback compares A with B and drops the samples of A.
    runWork(
        [store = &app().store(), id = *m_selectedVolumeID, hook = m_beforeWork](std::stop_token) {
            if (hook) hook("volume " + id);
            return valueOrEmpty(store->volumeUsage(id));
        },
        [this, id = *m_selectedVolumeID, done = std::move(done)](std::vector<kestrune::VolumeUsagePoint> points) {
            // Samples of a volume no longer chosen would chart under the wrong name.
            if (m_selectedVolumeID == id) {
                m_volumePoints = std::move(points);
                emit volumePointsChanged();
            }
            // `done` runs for a dropped result too; otherwise the chain begun in reload would stop
            // here.
            finish(done);
        });
}

void HistoryModel::loadRootDetails(std::function<void()> done) {
    const std::vector<kestrune::ScanRecord> scans = rootScans();
    // The pair is chosen afresh on every call: a picked pair lasts until the
    // next reload or root change.
    const auto newer = scans.empty() ? std::nullopt : std::optional<std::int64_t>(scans[0].id);
    // With scans 9, 7 and 4 in list order the pair is 9 as newer and 7 as older. With scan 9 alone
    // the older side stays empty, and loadComparison then clears the comparison.
    const auto older = scans.size() < 2 ? std::nullopt : std::optional<std::int64_t>(scans[1].id);
    if (newer != m_compareNewer || older != m_compareOlder) {
        // Both members are written directly, not through the setters, so that listeners get one
        // signal and never see half of a new pair.
        m_compareNewer = newer;
        m_compareOlder = older;
        emit pairChanged();
    }
    // A root without scans has no totals to read, but loadComparison must still run to remove the
    // previous comparison and call `done`.
    if (!newer) {
        if (!m_categoryStats.empty()) {
            m_categoryStats.clear();
            emit categoryStatsChanged();
        }
        loadComparison(std::move(done));
        return;
    }
    runWork(
        [store = &app().store(), id = *newer](std::stop_token) { return valueOrEmpty(store->categoryStats(id)); },
        [this, done = std::move(done)](std::vector<kestrune::CategoryStatRecord> stats) {
            m_categoryStats = std::move(stats);
            emit categoryStatsChanged();
            loadComparison(done);
        });
}

void HistoryModel::loadComparison(std::function<void()> done) {
    // An old error goes at once, while an old comparison stays visible until its replacement
    // arrives.
    if (m_comparisonError) {
        m_comparisonError.reset();
        emit comparisonChanged();
    }
    // The returned pointer points into m_scans and is valid only until that list is replaced, so
    // the work below captures copies of the two records.
    const auto find = [&](std::optional<std::int64_t> id) -> const kestrune::ScanRecord* {
        if (!id) return nullptr;
        const auto found = std::find_if(m_scans.begin(), m_scans.end(),
                                        [&](const kestrune::ScanRecord& scan) { return scan.id == *id; });
        return found == m_scans.end() ? nullptr : &*found;
    };
    const kestrune::ScanRecord* first = find(m_compareOlder);
    const kestrune::ScanRecord* second = find(m_compareNewer);
    // A side that is empty, not in the loaded list, or the same scan as the other leaves nothing
    // to compare. Any previous result is cleared and `done` runs immediately.
    if (!first || !second || first == second) {
        setComparison(std::nullopt, std::nullopt);
        finish(done);
        return;
    }
    // Forward in time whichever picker holds which scan; equal dates keep the pickers' order.
    if (second->date < first->date) std::swap(first, second);

    struct Built {
        std::optional<kestrune::ScanComparison> comparison;
        std::optional<QString> error;
    };
    // The pair keeps the pickers' order, not the order by date. If the older picker holds scan 9
    // and the newer one scan 7, `first` and `second` may be swapped, but the pair stays 9 and 7
    // and still matches the members when the result arrives.
    const std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> pair{m_compareOlder, m_compareNewer};
    runWork(
        [store = &app().store(), older = *first, newer = *second, hook = m_beforeWork](std::stop_token) {
            Built built;
            auto folders = store->folderChanges(older.id, newer.id, comparisonDepth);
            // A failed read ends the work with its message. Going on with an empty list would look
            // like two scans without differences.
            if (!folders) {
                built.error = QString::fromStdString(folders.error().description());
                return built;
            }
            auto files = store->largeFileChanges(older.id, newer.id);
            if (!files) {
                built.error = QString::fromStdString(files.error().description());
                return built;
            }
            // Here the hook runs after both reads, and only if they succeeded.
            if (hook) hook("comparison " + std::to_string(older.id) + " " + std::to_string(newer.id));
            built.comparison = kestrune::ScanComparison::make(older, newer, std::move(*folders), std::move(*files),
                                                              significantBytes, hotspotLimit);
            return built;
        },
        [this, pair, done = std::move(done)](Built built) {
            // A result for a pair that is no longer chosen would show a
            // comparison that does not match the pickers.
            if (pair.first == m_compareOlder && pair.second == m_compareNewer) {
                if (built.error) setComparison(std::nullopt, std::move(built.error));
                else setComparison(std::move(built.comparison), std::nullopt);
            }
            finish(done);
        });
}

// The path is published before the points are read, so the card leaves its hint as soon as a
// folder is chosen. Asking for the same path again still reads the points anew; reload does not
// touch the trend.
void HistoryModel::loadFolderTrend(const std::string& path, std::function<void()> done) {
    if (m_trendPath != path) {
        m_trendPath = path;
        emit folderTrendChanged();
    }
    runWork(
        [store = &app().store(), path, hook = m_beforeWork](std::stop_token) {
            if (hook) hook("trend " + path);
            std::vector<TrendPoint> points;
            // A failed read gives no points, the same as a folder without history.
            for (const auto& point : valueOrEmpty(store->folderHistory(path))) {
                points.push_back({point.date, point.allocatedSize});
            }
            return points;
        },
        [this, path, done = std::move(done)](std::vector<TrendPoint> points) {
            // Points of a folder asked for earlier would chart under the newer path.
            if (m_trendPath == path) {
                m_folderTrend = std::move(points);
                emit folderTrendChanged();
            }
            finish(done);
        });
}

// Only the id goes into the work, so `scan` need not outlive this call. The result of the deletion
// is ignored: the reload that follows shows what the store really holds.
void HistoryModel::deleteScan(const kestrune::ScanRecord& scan, std::function<void()> done) {
    runWork([store = &app().store(), id = scan.id](std::stop_token) { (void)store->deleteScan(id); },
                      [this, done = std::move(done)] { reload(done); });
}

}  // namespace stellwick
