/*
 * Loads journal records, judges each against the disk, and lets the user filter, select, restore
 * or clear the results. reload() examines the records on a worker and hands the finished items to
 * a callback that replaces m_items, from which the filtered lists and batches are derived on each
 * call. restore() and clearMissing() also work in the background, judge their records again before
 * acting, then go through the application's markChanged() and end in a new reload(), so the list
 * comes from the journal and not from local edits. The free functions before the model hold the
 * Trash test, the grouping and the filter rules.
 */
#include "Stellwick/recovery/RecoveryModel.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QUuid>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <utility>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/StandardFolders.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/Background.hpp"

namespace stellwick {
namespace {

using kestrune::FileOperationKind;
using kestrune::RecoveryStatus;
using Clock = kestrune::FileOperationRecord::Clock;

// Gives the free functions and the plain structs, which have no tr() of their own, the same
// translation context as the model.
QString tr(const char* text) { return QCoreApplication::translate("RecoveryModel", text); }

// 7 × 86,400 and 30 × 86,400 seconds: elapsed time, not calendar days or a calendar month.
constexpr auto week = std::chrono::seconds(604'800);
constexpr auto month = std::chrono::seconds(2'592'000);

// The Trash folders of one load, looked up once: the home Trash's files/
// under the data home as configured and as it really is, and the names a
// volume's Trash of this user has.
class TrashFolders final {
public:
    // Does the disk lookup up front, so that contains() works on text alone and can be called for
    // thousands of records. Without a data home the list of home folders stays empty and only the
    // volume patterns can match.
    explicit TrashFolders(const kestrune::TrashLocations& locations) {
        const auto dataHome = locations.dataHome ? locations.dataHome : kestrune::StandardFolders::dataHome();
        if (dataHome) {
            m_homeFiles.push_back(kestrune::PathUtilities::joined(kestrune::PathUtilities::standardize(*dataHome),
                                                                  "Trash/files"));
            // If the data home is reached through a symlink, a record may hold either spelling of
            // the path, so both are kept. realpath() returns null when the folder does not exist,
            // and then only the configured spelling counts. With a null buffer it allocates the
            // result, which must be given back with free().
            if (char* real = ::realpath(dataHome->c_str(), nullptr)) {
                m_homeFiles.push_back(kestrune::PathUtilities::joined(real, "Trash/files"));
                std::free(real);
            }
        }
        m_uid = std::to_string(::getuid());
    }

    [[nodiscard]] bool contains(const std::string& rawPath) const {
        const std::string path = kestrune::PathUtilities::standardize(rawPath);
        for (const std::string& files : m_homeFiles) {
            if (kestrune::PathUtilities::isWithinStandardPath(path, files, false)) return true;
        }
        // <topdir>/.Trash-<uid>/files/<name> or <topdir>/.Trash/<uid>/files/<name>
        std::vector<std::string_view> parts;
        // Cuts the path at its slashes and drops empty parts, such as the one before the leading
        // slash. The parts are views into `path`, which must therefore outlive them.
        std::string_view rest(path);
        while (!rest.empty()) {
            const auto slash = rest.find('/');
            const std::string_view part = rest.substr(0, slash);
            if (!part.empty()) parts.push_back(part);
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        const std::string privateName = ".Trash-" + m_uid;
        for (std::size_t index = 0; index < parts.size(); ++index) {
            // The size check demands a name below files/, so the folder itself is not a match.
            // With uid 1000, /media/usb/.Trash-1000/files/a.txt has 5 parts and the Trash name at
            // index 2: 2 + 2 < 5 holds. Without a.txt there are 4 parts, and 2 + 2 < 4 fails. The
            // shared .Trash form has one more level, hence + 3 below.
            if (parts[index] == privateName && index + 2 < parts.size() && parts[index + 1] == "files") return true;
            if (parts[index] == ".Trash" && index + 3 < parts.size() && parts[index + 1] == m_uid &&
                parts[index + 2] == "files") {
                return true;
            }
        }
        return false;
    }

private:
    std::vector<std::string> m_homeFiles;
    std::string m_uid;
};

// Takes ready-made Trash folders, so that a load looks them up once for all its records while
// examineRecord() makes them for a single one.
RecoveryItem examine(const kestrune::FileOperationRecord& record, const TrashFolders& trash) {
    RecoveryItem item;
    item.record = record;
    item.status = kestrune::FileOperationService::recoveryStatus(record);
    item.destinationInTrash =
        record.destinationPath && !record.destinationPath->empty() && trash.contains(*record.destinationPath);
    item.revealPath = findRevealPath(record);
    return item;
}

bool containsIgnoringCase(const std::string& path, const QString& query) {
    return QString::fromStdString(path).contains(query, Qt::CaseInsensitive);
}

// Spaces and tabs only: a line break in the field is part of the query.
QString trimmedQuery(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    // Text of blanks only leaves begin equal to end and gives an empty query, which
    // passesFilters() treats as no search at all.
    return text.mid(begin, end - begin);
}

}  // namespace

// --- Entries -----------------------------------------------------------------------------

bool RecoveryItem::isPermanentlyDeleted() const {
    // Both halves are needed: a missing item whose destination was an ordinary folder may have
    // been moved or deleted by other means, and keeps the plain status texts.
    return status == RecoveryStatus::itemMissing && destinationInTrash;
}

QString RecoveryItem::statusTitle() const {
    if (isPermanentlyDeleted()) return tr("Permanently deleted from Trash");
    return QString::fromStdString(kestrune::title(status));
}

QString RecoveryItem::statusReason() const {
    if (isPermanentlyDeleted()) return tr("it was permanently deleted from the Trash");
    return QString::fromStdString(kestrune::reason(status));
}

RecoveryItem examineRecord(const kestrune::FileOperationRecord& record, const kestrune::TrashLocations& trash) {
    return examine(record, TrashFolders(trash));
}

bool isInTrashFolder(const std::string& path, const kestrune::TrashLocations& trash) {
    return TrashFolders(trash).contains(path);
}

std::optional<std::string> findRevealPath(const kestrune::FileOperationRecord& record) {
    // An absent and an empty destination are treated alike: both fall through to the source.
    if (record.destinationPath && !record.destinationPath->empty() &&
        record.status != kestrune::FileOperationStatus::undone && kestrune::FileStat::lstat(*record.destinationPath)) {
        return *record.destinationPath;
    }
    if (kestrune::FileStat::lstat(record.sourcePath)) return record.sourcePath;
    return std::nullopt;
}

std::vector<RecoveryItem> RecoveryBatch::restorableItems() const {
    std::vector<RecoveryItem> restorable;
    for (const RecoveryItem& item : items) {
        if (kestrune::canRestore(item.status)) restorable.push_back(item);
    }
    return restorable;
}

namespace {

// Groups the items that `keep` lets through, copying each once.
template <typename Keep>
std::vector<RecoveryBatch> groupIntoBatches(const std::vector<RecoveryItem>& items, Keep keep) {
    std::vector<RecoveryBatch> batches;
    // Maps each key to a position in `batches`, not to a pointer, since push_back() may move the
    // batches to new storage.
    std::map<kestrune::Uuid, std::size_t> indexOfKey;
    for (const RecoveryItem& item : items) {
        if (!keep(item)) continue;
        // An entry without a batch id is keyed by its own record id and so ends up in a batch of
        // its own.
        const kestrune::Uuid& key = item.record.batchID ? *item.record.batchID : item.record.id;
        // batches.size() is the position the new batch is about to take. For the keys A, B, A the
        // map gets A at 0 and B at 1; the third item finds A again, inserts nothing and joins
        // batch 0.
        const auto [found, inserted] = indexOfKey.try_emplace(key, batches.size());
        if (inserted) {
            RecoveryBatch batch;
            batch.id = QString::fromStdString(key.string());
            batch.date = item.record.date;
            batches.push_back(std::move(batch));
        }
        RecoveryBatch& batch = batches[found->second];
        // Takes the maximum so that the batch date is right whatever order the items come in; the
        // batches themselves are not sorted here.
        batch.date = std::max(batch.date, item.record.date);
        batch.items.push_back(item);
    }
    return batches;
}

}  // namespace

std::vector<RecoveryBatch> makeBatches(const std::vector<RecoveryItem>& items) {
    return groupIntoBatches(items, [](const RecoveryItem&) { return true; });
}

// --- Filters -----------------------------------------------------------------------------

QString rawValue(RecoveryStatusFilter filter) {
    // These texts are not translated, unlike title(), because recoveryStatusFilter() compares
    // against them to turn a text back into a filter. Text that fits no filter gives none there,
    // so the caller picks the fallback.
    switch (filter) {
        case RecoveryStatusFilter::all: return QStringLiteral("all");
        case RecoveryStatusFilter::restorable: return QStringLiteral("restorable");
        case RecoveryStatusFilter::notRestorable: return QStringLiteral("notRestorable");
        case RecoveryStatusFilter::restored: return QStringLiteral("restored");
    }
    return {};
}

QString title(RecoveryStatusFilter filter) {
    switch (filter) {
        case RecoveryStatusFilter::all: return tr("All");
        case RecoveryStatusFilter::restorable: return tr("Can be restored");
        case RecoveryStatusFilter::notRestorable: return tr("Can’t be restored");
        case RecoveryStatusFilter::restored: return tr("Already restored");
    }
    return {};
}

std::optional<RecoveryStatusFilter> recoveryStatusFilter(const QString& raw) {
    for (RecoveryStatusFilter filter : allRecoveryStatusFilters) {
        if (rawValue(filter) == raw) return filter;
    }
    return std::nullopt;
}

bool passes(RecoveryStatusFilter filter, RecoveryStatus status) {
    switch (filter) {
        case RecoveryStatusFilter::all: return true;
        case RecoveryStatusFilter::restorable: return kestrune::canRestore(status);
        case RecoveryStatusFilter::notRestorable:
            // An entry already undone is not restorable either, but it belongs under `restored`,
            // so it is left out here to keep it from showing under both.
            return !kestrune::canRestore(status) && status != RecoveryStatus::alreadyUndone;
        case RecoveryStatusFilter::restored: return status == RecoveryStatus::alreadyUndone;
    }
    return false;
}

QString rawValue(RecoveryDateFilter filter) {
    switch (filter) {
        case RecoveryDateFilter::all: return QStringLiteral("all");
        case RecoveryDateFilter::today: return QStringLiteral("today");
        case RecoveryDateFilter::week: return QStringLiteral("week");
        case RecoveryDateFilter::month: return QStringLiteral("month");
    }
    return {};
}

QString title(RecoveryDateFilter filter) {
    switch (filter) {
        case RecoveryDateFilter::all: return tr("Any time");
        case RecoveryDateFilter::today: return tr("Today");
        case RecoveryDateFilter::week: return tr("Last 7 days");
        case RecoveryDateFilter::month: return tr("Last 30 days");
    }
    return {};
}

// Searches allRecoveryDateFilters, so a new filter must be added to that array as well as to the
// switches, or its text would not be recognized.
std::optional<RecoveryDateFilter> recoveryDateFilter(const QString& raw) {
    for (RecoveryDateFilter filter : allRecoveryDateFilters) {
        if (rawValue(filter) == raw) return filter;
    }
    return std::nullopt;
}

// With `now` at Wednesday 15:00, `today` runs from Wednesday 0:00 up to but not including Thursday
// 0:00, while `week` starts exactly 604,800 seconds earlier. The last two filters have no upper
// limit, so an entry dated after `now` still passes them.
RecoveryDateRange recoveryDateRange(RecoveryDateFilter filter, const QDateTime& now) {
    const auto nowPoint = Clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch()));
    const auto point = [](const QDateTime& time) {
        return Clock::time_point(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
    };
    switch (filter) {
        case RecoveryDateFilter::all: return {};
        case RecoveryDateFilter::today: {
            const QDate today = now.toLocalTime().date();
            // The end is the start of the next calendar day rather than 24 hours later, because a
            // day on which the clocks change is shorter or longer than that.
            return {point(today.startOfDay()), point(today.addDays(1).startOfDay())};
        }
        case RecoveryDateFilter::week: return {nowPoint - week, std::nullopt};
        case RecoveryDateFilter::month: return {nowPoint - month, std::nullopt};
    }
    return {};
}

bool matches(RecoveryDateFilter filter, Clock::time_point date, const QDateTime& now) {
    return recoveryDateRange(filter, now).contains(date);
}

// --- The model ------------------------------------------------------------------------------

RecoveryModel::RecoveryModel(AppModel& app)
    : SectionModel(app, SectionModelKind::recovery), m_background(std::make_unique<BackgroundWork>(this)) {}

// Called while all members still exist, because the callbacks given to run() use `this` and write
// to them.
RecoveryModel::~RecoveryModel() { m_background->shutdown(); }

// Like the other setters, it signals only a real change, so setting the same value again costs
// listeners nothing. The text is kept as typed and trimmed only when filtering, which lets a
// search field show back what the user entered.
void RecoveryModel::setSearchText(const QString& text) {
    if (m_searchText == text) return;
    m_searchText = text;
    emit filtersChanged();
}

void RecoveryModel::setKindFilter(std::optional<FileOperationKind> kind) {
    if (m_kindFilter == kind) return;
    m_kindFilter = kind;
    emit filtersChanged();
}

void RecoveryModel::setStatusFilter(RecoveryStatusFilter filter) {
    if (m_statusFilter == filter) return;
    m_statusFilter = filter;
    emit filtersChanged();
}

void RecoveryModel::setDateFilter(RecoveryDateFilter filter) {
    if (m_dateFilter == filter) return;
    m_dateFilter = filter;
    emit filtersChanged();
}

// Stores the ids as given, even if no loaded item has them; selectedItems() passes over such ids,
// and the next successful load drops them.
void RecoveryModel::setSelection(std::set<kestrune::Uuid> selection) {
    if (m_selection == selection) return;
    m_selection = std::move(selection);
    emit selectionChanged();
}

void RecoveryModel::setPendingRestore(std::optional<std::vector<RecoveryItem>> items) {
    if (m_pendingRestore == items) return;
    m_pendingRestore = std::move(items);
    emit pendingRestoreChanged();
}

void RecoveryModel::setRestoreWithNewName(bool on) {
    if (m_restoreWithNewName == on) return;
    m_restoreWithNewName = on;
    emit restoreWithNewNameChanged();
}

void RecoveryModel::setOutcomes(std::optional<std::vector<RestoreOutcome>> outcomes) {
    if (m_outcomes == outcomes) return;
    m_outcomes = std::move(outcomes);
    emit outcomesChanged();
}

void RecoveryModel::setIsLoading(bool loading) {
    if (m_isLoading == loading) return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void RecoveryModel::setLoadError(std::optional<QString> error) {
    if (m_loadError == error) return;
    m_loadError = std::move(error);
    emit loadErrorChanged();
}

// Works out the range and the query for this one item. The list methods do that once and call the
// other overload.
bool RecoveryModel::passesFilters(const RecoveryItem& item, const QDateTime& now) const {
    return passesFilters(item, recoveryDateRange(m_dateFilter, now), trimmedQuery(m_searchText));
}

// Expects `query` to be trimmed already. The cheap comparisons come first, so the path conversion
// and text search run only for items that pass them all.
bool RecoveryModel::passesFilters(const RecoveryItem& item, const RecoveryDateRange& dates, const QString& query) const {
    if (m_kindFilter && *m_kindFilter != item.record.kind) return false;
    if (!dates.contains(item.record.date)) return false;
    if (!passes(m_statusFilter, item.status)) return false;
    if (query.isEmpty()) return true;
    return containsIgnoringCase(item.record.sourcePath, query) ||
           (item.record.destinationPath && containsIgnoringCase(*item.record.destinationPath, query));
}

std::vector<RecoveryItem> RecoveryModel::filteredItems() const {
    // One reading of the clock serves the whole list, so that items are not judged against
    // different moments, for instance around midnight.
    const RecoveryDateRange dates = recoveryDateRange(m_dateFilter, m_clock());
    const QString query = trimmedQuery(m_searchText);
    std::vector<RecoveryItem> shown;
    for (const RecoveryItem& item : m_items) {
        if (passesFilters(item, dates, query)) shown.push_back(item);
    }
    return shown;
}

std::vector<RecoveryBatch> RecoveryModel::batches() const {
    const RecoveryDateRange dates = recoveryDateRange(m_dateFilter, m_clock());
    const QString query = trimmedQuery(m_searchText);
    // Filters while grouping instead of going through filteredItems(), which would copy every
    // shown item twice.
    return groupIntoBatches(m_items, [&](const RecoveryItem& item) { return passesFilters(item, dates, query); });
}

std::vector<RecoveryItem> RecoveryModel::missingItems() const {
    std::vector<RecoveryItem> missing;
    for (const RecoveryItem& item : m_items) {
        if (item.status == RecoveryStatus::itemMissing) missing.push_back(item);
    }
    return missing;
}

std::vector<RecoveryItem> RecoveryModel::selectedItems() const {
    std::vector<RecoveryItem> selected;
    for (const RecoveryItem& item : m_items) {
        if (m_selection.contains(item.id())) selected.push_back(item);
    }
    return selected;
}

// --- Loading -------------------------------------------------------------------------------

void RecoveryModel::reload() {
    // Asks the running load to stop. That alone is not enough: the worker looks at the request
    // only between records, so a load past its last check would still deliver. The generation
    // number lets the callback recognize and drop such a result.
    m_loadStop.request_stop();
    const quint64 generation = ++m_loadGeneration;
    // Stays true across overlapping loads, since the callback of a replaced load returns before it
    // could clear the flag.
    setIsLoading(true);
    struct Loaded {
        std::vector<RecoveryItem> items;
        std::optional<QString> error;
        bool cancelled = false;
    };
    // The worker gets a pointer to the store and its own copy of the Trash locations, and does not
    // touch the model's members.
    m_loadStop = m_background->run(
        [store = &app().store(), trash = app().environment().trashLocations](std::stop_token stop) {
            Loaded loaded;
            auto records = store->recentOperations(loadLimit);
            if (!records) {
                loaded.error = QString::fromStdString(records.error().description());
                return loaded;
            }
            // Made on the worker because its constructor reads the disk.
            const TrashFolders folders(trash);
            loaded.items.reserve(records->size());
            for (const auto& record : *records) {
                // Checked before each record, as examining one reads the disk and a full load may
                // hold up to 5000 of them.
                if (stop.stop_requested()) {
                    loaded.cancelled = true;
                    return loaded;
                }
                loaded.items.push_back(examine(record, folders));
            }
            return loaded;
        },
        [this, generation](Loaded loaded) {
            if (generation != m_loadGeneration || loaded.cancelled) return;  // a newer load owns the state
            // A failed load leaves the former items and selection in place and only reports the
            // error.
            if (loaded.error) {
                setLoadError(loaded.error);
                setIsLoading(false);
                return;
            }
            m_items = std::move(loaded.items);
            // Keeps the part of the selection that still has an item. With A and B selected and
            // only B and C loaded, B remains.
            std::set<kestrune::Uuid> kept;
            for (const RecoveryItem& item : m_items) {
                if (m_selection.contains(item.id())) kept.insert(item.id());
            }
            // While this signal runs, the selection may still hold ids of entries that are gone.
            // isLoading changes last, so whoever waits for it finds the items, the error and the
            // selection already up to date.
            emit itemsChanged();
            setLoadError(std::nullopt);
            setSelection(std::move(kept));
            setIsLoading(false);
        });
}

// --- Restore and removal ----------------------------------------------------------------------

void RecoveryModel::restore(std::function<void()> done) {
    if (!m_pendingRestore) {
        if (done) done();
        return;
    }
    // Moving the list out leaves the optional engaged, though its vector is spent. The call below
    // therefore still sees a change, clears it and emits the signal. Clearing it before the work
    // starts also means a second call finds nothing pending and cannot undo the same entries
    // again.
    std::vector<RecoveryItem> taken = std::move(*m_pendingRestore);
    setPendingRestore(std::nullopt);
    // Read once here, so switching the choice while the worker runs does not affect this restore.
    const bool withNewName = m_restoreWithNewName;

    std::vector<std::string> changed;
    for (const RecoveryItem& item : taken) {
        changed.push_back(item.record.sourcePath);
        // An entry without a destination adds its source twice, so the list may hold duplicates.
        changed.push_back(item.record.destinationPath.value_or(item.record.sourcePath));
    }
    // Newest first, so that a later change of an item (a rename after a move)
    // is taken back before the earlier one.
    std::vector<RecoveryItem> ordered = taken;
    // If a was moved to b at 10:00 and b renamed to c at 10:05, the 10:05 entry is undone first,
    // which puts b back for the 10:00 entry to find. Entries with equal dates keep their pending
    // order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const RecoveryItem& a, const RecoveryItem& b) { return a.record.date > b.record.date; });

    struct Restored {
        std::vector<RestoreOutcome> outcomes;
        kestrune::JournalShortfall unrecorded;
        std::vector<std::string> trashed;  // where what copies and new folders made went
    };
    // Not stoppable: every entry gets its outcome, even while the application quits.
    m_background->run(
        [service = &app().fileOperations(), ordered, withNewName](std::stop_token) {
            // Must exist before the first undo and be read after the last one, so that the
            // shortfall covers the whole run.
            const kestrune::FileOperationService::JournalWatch journal(*service);
            Restored restored;
            std::vector<RestoreOutcome>& outcomes = restored.outcomes;
            for (const RecoveryItem& item : ordered) {
                // The status from the load may be stale by now, not least because an earlier round
                // of this loop may have moved the very files this entry depends on.
                const RecoveryStatus fresh = kestrune::FileOperationService::recoveryStatus(item.record);
                RestoreOutcome outcome;
                outcome.item = item;
                // An occupied original place is acceptable only when a new name may be used;
                // otherwise the entry goes to the last branch and is reported, with nothing
                // undone.
                if (fresh == RecoveryStatus::available || (fresh == RecoveryStatus::originalOccupied && withNewName)) {
                    auto undone = service->undo(item.record, withNewName);
                    if (undone) {
                        // Undoing a copy or a new folder takes away what it made, so nothing
                        // returns to the source and restoredTo stays empty. The path it went to is
                        // collected instead, to be marked changed later.
                        const bool madeSomething = item.record.kind == FileOperationKind::copy ||
                                                   item.record.kind == FileOperationKind::createFolder;
                        if (madeSomething && undone->destinationPath) {
                            restored.trashed.push_back(*undone->destinationPath);
                        }
                        const bool renamed = fresh == RecoveryStatus::originalOccupied;
                        if (!madeSomething) {
                            // Under a new name only the folder is reported: /data/docs/a.txt gives
                            // /data/docs when its place was taken, and the full path when it was
                            // free.
                            outcome.restoredTo = renamed ? kestrune::PathUtilities::parentPath(item.record.sourcePath)
                                                         : item.record.sourcePath;
                        }
                        outcome.renamed = renamed;
                    } else {
                        outcome.error = QString::fromStdString(
                            kestrune::fileOperationError(undone.error(), item.record.sourcePath).errorDescription());
                    }
                } else {
                    // Set before the texts are made, because statusTitle() and statusReason() read
                    // the item's status and should describe what was found just now.
                    outcome.item.status = fresh;
                    outcome.error = outcome.item.statusTitle() + QStringLiteral(": ") + outcome.item.statusReason();
                }
                outcomes.push_back(std::move(outcome));
            }
            restored.unrecorded = journal.shortfall();
            return restored;
        },
        [this, changed, done](Restored restored) mutable {
            // These paths are known only after the undo, so they join the list here, before it is
            // passed to markChanged().
            changed.insert(changed.end(), restored.trashed.begin(), restored.trashed.end());
            // The callback below may run after the model is gone. The pointer then reads null and
            // the model is left alone, but `done` still runs.
            QPointer<RecoveryModel> self(this);
            if (const QString unrecorded = AppModel::undoShortfallNotice(restored.unrecorded); !unrecorded.isEmpty()) {
                app().setAlert(AppAlert{QUuid::createUuid(), AppModel::tr("Some Undone Changes Weren’t Recorded"),
                                        unrecorded, {}});
            }
            app().markChanged(changed, [self, outcomes = std::move(restored.outcomes), done]() mutable {
                if (self) {
                    self->setOutcomes(std::move(outcomes));
                    self->setSelection({});
                    // Only starts the load and returns, so `done` runs with the outcomes published
                    // but usually before the fresh items have arrived.
                    self->reload();
                }
                if (done) done();
            });
        });
}

void RecoveryModel::clearMissing(std::function<void()> done) {
    // Copies the records, since a reload may replace m_items while the worker is still busy with
    // them.
    std::vector<kestrune::FileOperationRecord> missing;
    for (const RecoveryItem& item : missingItems()) missing.push_back(item.record);
    // Nothing to clear: `done` runs at once, before this method returns, and no reload is started.
    if (missing.empty()) {
        if (done) done();
        return;
    }
    // Each entry is judged again just before it goes: an item that came back
    // since the load keeps its entry, and with it its undo.
    m_background->run(
        [store = &app().store(), missing](std::stop_token) {
            std::vector<kestrune::Uuid> gone;
            for (const auto& record : missing) {
                if (kestrune::FileOperationService::recoveryStatus(record) == RecoveryStatus::itemMissing) {
                    gone.push_back(record.id);
                }
            }
            if (!gone.empty()) (void)store->deleteOperations(gone);  // a failure shows as entries that stay
            return gone;
        },
        [this, done](std::vector<kestrune::Uuid> gone) {
            // Starts from the selection as it is now, not as it was when the work began, so a
            // choice made in the meantime survives except for the ids given back.
            std::set<kestrune::Uuid> kept = m_selection;
            for (const auto& id : gone) kept.erase(id);
            setSelection(std::move(kept));
            // Reloads the application's recent operations from the journal.
            QPointer<RecoveryModel> self(this);
            app().markChanged({}, [self, done] {
                // As in restore(), the model may be gone by now, while `done` is owed to the
                // caller either way.
                if (self) self->reload();
                if (done) done();
            });
        });
}

}  // namespace stellwick
