#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "Kestrune/fileops/FileOperationKind.hpp"
#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/fileops/FreedesktopTrash.hpp"
#include "Kestrune/fileops/RecoveryStatus.hpp"
#include "Kestrune/foundation/Uuid.hpp"
#include "Stellwick/app/SectionModel.hpp"

namespace stellwick {

class BackgroundWork;

// One journal entry with its restore status as the disk stood when it was
// examined. `destinationInTrash` and `revealPath` are judged at the same time,
// on the worker that examined the entry, so views never touch the disk.
struct RecoveryItem {
    kestrune::FileOperationRecord record;
    kestrune::RecoveryStatus status = kestrune::RecoveryStatus::notReversible;
    // The destination lies in a desktop Trash folder (files/ of the home
    // Trash or of a volume's .Trash-<uid> or .Trash/<uid>).
    bool destinationInTrash = false;
    // Where the item can be shown in the file manager; none when neither end exists.
    std::optional<std::string> revealPath;

    [[nodiscard]] const kestrune::Uuid& id() const { return record.id; }
    // Moved to the Trash and no longer there.
    [[nodiscard]] bool isPermanentlyDeleted() const;
    [[nodiscard]] QString statusTitle() const;
    // Empty for `available`.
    [[nodiscard]] QString statusReason() const;

    friend bool operator==(const RecoveryItem&, const RecoveryItem&) = default;
};

// The entry examined against the disk now: status, Trash test and reveal path.
[[nodiscard]] RecoveryItem examineRecord(const kestrune::FileOperationRecord& record,
                                         const kestrune::TrashLocations& trash);

// Whether `path` lies inside the files/ folder of a desktop Trash: the home
// Trash under the data home of `trash`, or a volume's .Trash-<uid> or
// .Trash/<uid> of the current user. Reads at most the data home's real path.
[[nodiscard]] bool isInTrashFolder(const std::string& path, const kestrune::TrashLocations& trash);

// The first of: the destination when something is there and the record is
// not undone; the source when something is there; none. Reads the disk.
[[nodiscard]] std::optional<std::string> findRevealPath(const kestrune::FileOperationRecord& record);

// The entries of one batch that pass the filters, newest first.
struct RecoveryBatch {
    QString id;  // the batch id's text, or the record id's for an entry of its own
    kestrune::FileOperationRecord::Clock::time_point date{};  // the newest entry's
    std::vector<RecoveryItem> items;

    [[nodiscard]] std::vector<RecoveryItem> restorableItems() const;
    friend bool operator==(const RecoveryBatch&, const RecoveryBatch&) = default;
};

// Groups by batch id (an entry without one alone) in order of first appearance.
[[nodiscard]] std::vector<RecoveryBatch> makeBatches(const std::vector<RecoveryItem>& items);

// What became of one entry of a restore.
struct RestoreOutcome {
    RecoveryItem item;
    std::optional<std::string> restoredTo;  // the source path, or its folder when put back under a new name
    bool renamed = false;
    std::optional<QString> error;

    friend bool operator==(const RestoreOutcome&, const RestoreOutcome&) = default;
};

enum class RecoveryStatusFilter { all, restorable, notRestorable, restored };
enum class RecoveryDateFilter { all, today, week, month };

inline constexpr RecoveryStatusFilter allRecoveryStatusFilters[] = {
    RecoveryStatusFilter::all, RecoveryStatusFilter::restorable, RecoveryStatusFilter::notRestorable,
    RecoveryStatusFilter::restored};
inline constexpr RecoveryDateFilter allRecoveryDateFilters[] = {RecoveryDateFilter::all, RecoveryDateFilter::today,
                                                                RecoveryDateFilter::week, RecoveryDateFilter::month};

[[nodiscard]] QString rawValue(RecoveryStatusFilter filter);
[[nodiscard]] QString title(RecoveryStatusFilter filter);
[[nodiscard]] std::optional<RecoveryStatusFilter> recoveryStatusFilter(const QString& raw);
[[nodiscard]] bool passes(RecoveryStatusFilter filter, kestrune::RecoveryStatus status);

[[nodiscard]] QString rawValue(RecoveryDateFilter filter);
[[nodiscard]] QString title(RecoveryDateFilter filter);
[[nodiscard]] std::optional<RecoveryDateFilter> recoveryDateFilter(const QString& raw);
// The dates a date filter lets through, worked out once for a whole list:
// from (included) until (excluded); none for no limit.
struct RecoveryDateRange {
    std::optional<kestrune::FileOperationRecord::Clock::time_point> from;
    std::optional<kestrune::FileOperationRecord::Clock::time_point> until;

    [[nodiscard]] bool contains(kestrune::FileOperationRecord::Clock::time_point date) const {
        return (!from || date >= *from) && (!until || date < *until);
    }
};
// "today" is the calendar day of `now` in the local time zone; the others
// count elapsed seconds back from `now`, the limit itself included.
[[nodiscard]] RecoveryDateRange recoveryDateRange(RecoveryDateFilter filter, const QDateTime& now);
[[nodiscard]] bool matches(RecoveryDateFilter filter, kestrune::FileOperationRecord::Clock::time_point date,
                           const QDateTime& now);

// The Recovery section's state: the newest journal entries with their restore
// status, filters, search, selection and the restore's pending list, choice
// and outcomes. Loads examine the disk on a worker; the newest load wins and a
// replaced one stops before its next entry. Restores run the file operation
// service's undo on a worker, one entry after the other. GUI thread only.
class RecoveryModel final : public SectionModel {
    Q_OBJECT
public:
    static constexpr std::int64_t loadLimit = 5000;

    explicit RecoveryModel(AppModel& app);
    ~RecoveryModel() override;

    [[nodiscard]] const std::vector<RecoveryItem>& items() const { return m_items; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] const std::optional<QString>& loadError() const { return m_loadError; }

    [[nodiscard]] const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    [[nodiscard]] std::optional<kestrune::FileOperationKind> kindFilter() const { return m_kindFilter; }
    void setKindFilter(std::optional<kestrune::FileOperationKind> kind);
    [[nodiscard]] RecoveryStatusFilter statusFilter() const { return m_statusFilter; }
    void setStatusFilter(RecoveryStatusFilter filter);
    [[nodiscard]] RecoveryDateFilter dateFilter() const { return m_dateFilter; }
    void setDateFilter(RecoveryDateFilter filter);

    [[nodiscard]] const std::set<kestrune::Uuid>& selection() const { return m_selection; }
    void setSelection(std::set<kestrune::Uuid> selection);

    [[nodiscard]] const std::optional<std::vector<RecoveryItem>>& pendingRestore() const { return m_pendingRestore; }
    void setPendingRestore(std::optional<std::vector<RecoveryItem>> items);
    [[nodiscard]] bool restoreWithNewName() const { return m_restoreWithNewName; }
    void setRestoreWithNewName(bool on);
    [[nodiscard]] const std::optional<std::vector<RestoreOutcome>>& outcomes() const { return m_outcomes; }
    void setOutcomes(std::optional<std::vector<RestoreOutcome>> outcomes);

    // Derived afresh on every call, in the order of items().
    [[nodiscard]] std::vector<RecoveryItem> filteredItems() const;
    [[nodiscard]] std::vector<RecoveryBatch> batches() const;
    [[nodiscard]] std::vector<RecoveryItem> missingItems() const;  // filters ignored
    [[nodiscard]] std::vector<RecoveryItem> selectedItems() const;  // filters ignored
    [[nodiscard]] bool passesFilters(const RecoveryItem& item, const QDateTime& now) const;

    // Stops a running load and starts a new one; returns at once.
    void reload() override;
    // Takes the pending entries and undoes them newest first, each examined
    // again just before; then marks the touched folders changed, publishes the
    // outcomes, empties the selection and reloads. `done` runs after that.
    // Nothing happens (and `done` runs) without pending entries.
    void restore(std::function<void()> done = {});
    // Removes from the journal the missing entries of the last load that are
    // still missing now; an item that came back keeps its entry. Then the
    // recent operations and the entries are reloaded. Touches no file.
    void clearMissing(std::function<void()> done = {});

    // The clock of the date filter; tests fix it.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

signals:
    void itemsChanged();
    void isLoadingChanged();
    void loadErrorChanged();
    void filtersChanged();  // search text, kind, status or date
    void selectionChanged();
    void pendingRestoreChanged();
    void restoreWithNewNameChanged();
    void outcomesChanged();

private:
    void setIsLoading(bool loading);
    void setLoadError(std::optional<QString> error);
    // With the date range and the trimmed search text worked out once for the list.
    [[nodiscard]] bool passesFilters(const RecoveryItem& item, const RecoveryDateRange& dates,
                                     const QString& query) const;

    std::vector<RecoveryItem> m_items;
    bool m_isLoading = false;
    std::optional<QString> m_loadError;
    QString m_searchText;
    std::optional<kestrune::FileOperationKind> m_kindFilter;
    RecoveryStatusFilter m_statusFilter = RecoveryStatusFilter::all;
    RecoveryDateFilter m_dateFilter = RecoveryDateFilter::all;
    std::set<kestrune::Uuid> m_selection;
    std::optional<std::vector<RecoveryItem>> m_pendingRestore;
    bool m_restoreWithNewName = true;
    std::optional<std::vector<RestoreOutcome>> m_outcomes;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };

    quint64 m_loadGeneration = 0;  // results of a replaced load are dropped
    std::stop_source m_loadStop;
    std::unique_ptr<BackgroundWork> m_background;  // last member, so its threads are joined first
};

}  // namespace stellwick
