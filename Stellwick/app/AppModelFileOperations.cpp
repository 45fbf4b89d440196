// File-operation batches, their follow-up, undo, and the Trash's size.
#include <QDesktopServices>
#include <QDir>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/scanning/FileScanner.hpp"
#include "Kestrune/storage/StorageStore.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/Background.hpp"
#include "Stellwick/app/CloudRefusal.hpp"
#include "Stellwick/app/LocalFileUrl.hpp"

namespace stellwick {
namespace {

// Runs batches of file operations, undos and the journalling of privileged Trash moves on the
// background runner, then brings the model up to date in each completion callback. Those three
// paths meet in markChanged, which turns item paths into folders, notes those of the shown tree as
// pending, reloads the recent operations and queues a refresh. The undo offer, the alerts and the
// caller's callback wait for that refresh. The workers hold a plain pointer to the file service,
// which must outlive them. Opening items and tracking the Trash's size run apart from this path.
constexpr std::size_t maxAlertLines = 8;
// Each change of the Trash restarts the single-shot timer, so a burst of changes ends in one size
// scan, 600 ms after the last of them.
constexpr auto trashRefreshDelay = std::chrono::milliseconds(600);

// Falls back to the source path when the outcome has no error or the error has no description, so
// the alert's bullet still says something.
QString userMessage(const kestrune::FileOperationOutcome& outcome) {
    const auto error = outcome.error();
    const std::string text = error ? error->errorDescription() : std::string();
    return QString::fromStdString(text.empty() ? outcome.sourcePath : text);
}

// The folders a change of the item at `path` touched: its parent, and for an
// item in a desktop Trash (<trash>/files/<name>) the Trash's info folder too,
// where its info file came or went with it.
std::vector<std::string> foldersChangedWith(const std::string& path) {
    // For ~/.local/share/Trash/files/a.txt this gives …/Trash/files, and the info folder joins it
    // below. An item deeper down, such as …/Trash/files/dir/a.txt, gives only its own parent,
    // since that parent is not named "files".
    const std::string parent = kestrune::PathUtilities::parentPath(kestrune::PathUtilities::standardize(path));
    if (parent.empty()) return {};
    std::vector<std::string> folders{parent};
    if (kestrune::PathUtilities::lastPathComponent(parent) != "files") return folders;
    const std::string trash = kestrune::PathUtilities::parentPath(parent);
    const std::string name = kestrune::PathUtilities::lastPathComponent(trash);
    // Three layouts count: the home Trash, .Trash-<uid> at the top of a drive, and .Trash/<uid>.
    // In the last one the folder bears only the user's number: for /mnt/usb/.Trash/1000/files/a
    // the name is "1000", so the folder above it has to be looked at.
    const bool isTrash = name == "Trash" || name.starts_with(".Trash-") ||
                         kestrune::PathUtilities::lastPathComponent(kestrune::PathUtilities::parentPath(trash)) == ".Trash";
    if (isTrash) folders.push_back(kestrune::PathUtilities::joined(trash, "info"));
    return folders;
}

}  // namespace

// The worker only performs the requests; everything that touches the model happens in the
// completion callback. The callback `done` may be empty. It comes last and gets the whole result,
// including the cloud refusals that the alert left out.
void AppModel::performBatch(std::vector<kestrune::FileOperationRequest> requests,
                            std::map<std::string, kestrune::ExpectedItemState> expected, bool handlesCloudRefusals,
                            BatchDone done) {
    const std::size_t requestCount = requests.size();
    m_background->run(
        [service = m_fileOperations.get(), requests, expected](std::stop_token stop) {
            return service->performBatch(requests, expected, stop);
        },
        [this, requests, requestCount, handlesCloudRefusals, done](kestrune::BatchOperationResult result) {
            const auto failed = result.failedOutcomes();
            if (!failed.empty()) {
                checkFullDiskAccess();
                char line[160];
                // Even two counts of twenty digits make a line of 80 characters, well within the
                // buffer; snprintf would cut a longer one.
                std::snprintf(line, sizeof line, "%zu of %zu operations failed; fullDiskAccess=%d", failed.size(),
                              requestCount, m_fullDiskAccessGranted ? 1 : 0);
                kestrune::Log::error(kestrune::fileOperationLogCategory, line);
            }
            std::vector<std::string> changed;
            // Sources of failed requests are listed too, so their folders are read again whatever
            // the outcome was.
            for (const auto& request : requests) changed.push_back(request.sourcePath());
            std::vector<kestrune::FileOperationRecord> trashed;
            for (const auto& outcome : result.succeededOutcomes()) {
                // A success without a record has no destination to refresh and nothing that undo
                // could work from.
                if (!outcome.record) continue;
                if (outcome.record->destinationPath) changed.push_back(*outcome.record->destinationPath);
                // Only moves to the Trash feed the undo bar. Other kinds still have their
                // destinations refreshed.
                if (outcome.record->kind == kestrune::FileOperationKind::trash) trashed.push_back(*outcome.record);
            }
            markChanged(changed, [this, result, requestCount, handlesCloudRefusals, trashed, done] {
                offerUndo(trashed);
                postFailureAlert(result, requestCount, handlesCloudRefusals);
                if (done) done(result);
            });
        });
}

// An empty string means there is nothing to tell; postFailureAlert tests for that instead of
// looking at the shortfall again.
QString AppModel::journalShortfallNotice(const kestrune::JournalShortfall& shortfall) {
    if (shortfall.isEmpty()) return {};
    const QString reason = QString::fromStdString(
        kestrune::description(shortfall.reason.value_or(kestrune::JournalWriteFailure::unavailable)));
    // tr() picks the plural form and fills in %n from the count, which leaves only %1 for arg().
    return tr("%n changes can’t be undone from Recovery: their records couldn’t be saved because %1.", nullptr,
              shortfall.unrecordedChanges)
        .arg(reason);
}

// The counterpart of journalShortfallNotice for undo(), which shows it alone or below the list of
// failures.
QString AppModel::undoShortfallNotice(const kestrune::JournalShortfall& shortfall) {
    if (shortfall.isEmpty()) return {};
    const QString reason = QString::fromStdString(
        kestrune::description(shortfall.reason.value_or(kestrune::JournalWriteFailure::unavailable)));
    return tr("%n changes were undone, but their records couldn’t be saved because %1: Recovery may still list "
              "them as they were before.",
              nullptr, shortfall.unrecordedChanges)
        .arg(reason);
}

// Ends in one of three ways: no alert, an alert about unrecorded changes alone, or a failure alert
// with that notice at its end.
void AppModel::postFailureAlert(const kestrune::BatchOperationResult& result, std::size_t,
                                bool handlesCloudRefusals) {
    std::vector<kestrune::FileOperationOutcome> shown;
    for (const auto& outcome : result.failedOutcomes()) {
        // Only a cloud drive's refusals go to the caller's deletion offer; a
        // disk without a usable Trash is reported here with its reason.
        if (handlesCloudRefusals && isCloudRefusal(outcome)) continue;
        shown.push_back(outcome);
    }
    // Changes made without their record are told even when all went well:
    // the user would otherwise look for them in Recovery in vain.
    const QString unrecorded = journalShortfallNotice(result.journalShortfall);
    // Also reached when every failure was a cloud refusal left to the caller, so an empty list
    // does not mean that all went well.
    if (shown.empty()) {
        if (!unrecorded.isEmpty()) {
            setAlert(AppAlert{QUuid::createUuid(), tr("Some Changes Can’t Be Undone"), unrecorded, {}});
        }
        return;
    }
    QStringList lines;
    // With 11 failures the alert lists 8 and adds "…and 3 more."
    for (std::size_t index = 0; index < shown.size() && index < maxAlertLines; ++index) {
        lines << QStringLiteral("• ") + userMessage(shown[index]);
    }
    QString message = lines.join(QLatin1Char('\n'));
    if (shown.size() > maxAlertLines) {
        message += QLatin1Char('\n') + tr("…and %1 more.").arg(static_cast<qlonglong>(shown.size() - maxAlertLines));
    }
    std::vector<std::string> refused;
    for (const auto& outcome : shown) {
        // When the caller handles cloud refusals they were filtered out above, so this list stays
        // empty and the advice below is not added.
        if (isCloudRefusal(outcome)) refused.push_back(outcome.sourcePath);
    }
    if (!refused.empty()) {
        message += QStringLiteral("\n\n") +
                   tr("To remove these, delete them in File Manager. Cloud services such as Dropbox and Google Drive "
                      "usually keep deleted files on their website for a while, so they can be recovered there.");
    }
    if (!unrecorded.isEmpty()) message += QStringLiteral("\n\n") + unrecorded;
    // Compared with all outcomes, not just the failed ones. If three items fail and one is a
    // refusal left to the caller, `shown` holds two of three and the milder title is used.
    const bool allFailed = result.succeededOutcomes().empty() && shown.size() == result.outcomes.size();
    const QString title = allFailed ? tr("The Operation Failed") : tr("Some Items Couldn’t Be Processed");
    setAlert(AppAlert{QUuid::createUuid(), title, message, refused});
}

// Items sharing a folder collapse into one entry of the set, so a batch of 100 files from one
// folder asks for one refresh of it.
void AppModel::markChanged(const std::vector<std::string>& paths, std::function<void()> done) {
    // Changed as a copy and set once at the end, so the pending changes are replaced in one step
    // rather than folder by folder.
    kestrune::FileSystemChangeSet pending = m_pendingChanges;
    std::set<std::string> folders;
    for (const std::string& path : paths) {
        for (const std::string& folder : foldersChangedWith(path)) {
            folders.insert(folder);
            // A folder outside the scanned tree (the Trash, a paste's source)
            // has nothing to refresh there: as a pending change it would
            // announce changes to the tree that never go away.
            if (!m_tree || kestrune::PathUtilities::isWithin(folder, m_tree->rootPath(), true)) {
                pending.changedDirectories.insert(folder);
            }
        }
    }
    // Set before the refresh is queued. The refresh removes the folders it read reliably; if a
    // running scan makes it skip its work, they stay pending and the change is not forgotten.
    setPendingChanges(std::move(pending));
    // The records are reloaded first, then the explorer, and `done` travels with the queued job,
    // so it runs only after that refresh has finished or been skipped.
    reloadRecentOperations([this, folders, done] {
        explorer().reload();
        queueRefresh(folders, done);
    });
}

void AppModel::revealInFileManager(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    // A handler that is missing or returns false leads on to the fallback: opening the first
    // item's folder.
    if (m_environment.revealInFileManager && m_environment.revealInFileManager(paths)) return;
    // No file manager answered: the first item's folder, opened as any folder is.
    const std::string folder = kestrune::PathUtilities::parentPath(paths.front());
    const QString name = QString::fromStdString(kestrune::PathUtilities::lastPathComponent(paths.front()));
    const int count = static_cast<int>(paths.size());
    // Captures copies, because it may run from a later answer when the caller's `paths` are gone.
    auto tell = [this, folder, name, count] {
        kestrune::Log::error("workspace", "no file manager could show the items");
        setAlert(AppAlert{QUuid::createUuid(), tr("Couldn’t Show in File Manager"),
                          tr("No file manager could show the %n items. The first, “%1”, is in %2.", nullptr, count)
                              .arg(name, QString::fromStdString(folder)),
                          {}});
    };
    if (!m_environment.openWithDesktop) {
        tell();
        return;
    }
    // The answer comes later; the model may be gone by then.
    m_environment.openWithDesktop(folder, [model = QPointer<AppModel>(this), tell](bool shown) {
        // `tell` holds a plain `this`, so the QPointer has to be tested before it is called.
        if (!shown && model) tell();
    });
}

void AppModel::openItem(const std::string& path, const QString& shownName) {
    // The caller's name wins over the file name; openTrash uses this to say "Trash" where the path
    // ends in "files".
    const QString name =
        shownName.isEmpty() ? QString::fromStdString(kestrune::PathUtilities::lastPathComponent(path)) : shownName;
    auto tell = [this, name] {
        kestrune::Log::error("workspace", "no application could open an item");
        setAlert(AppAlert{QUuid::createUuid(), tr("Couldn’t Open “%1”").arg(name),
                          tr("No application could be started to open it."), {}});
    };
    if (!m_environment.openWithDesktop) {
        tell();
        return;
    }
    // The same guard as in revealInFileManager: a late answer must not reach a deleted model.
    m_environment.openWithDesktop(path, [model = QPointer<AppModel>(this), tell](bool opened) {
        if (!opened && model) tell();
    });
}

void AppModel::openItemInRunningApp(const std::string& path) {
    // With a running model a failure can be shown as its alert; without one the desktop is asked
    // directly and no alert follows.
    if (s_running) {
        s_running->openItem(path);
    } else {
        QDesktopServices::openUrl(localFileUrl(path));
    }
}

// --- Undo ---------------------------------------------------------------------------------

namespace {

// The undo bar lies in the main window, out of reach while a sheet or an
// alert is open over it (a removal from a sheet, the alert of what was
// skipped): the offer's time starts only once no modal window is left.
class UndoOfferTimer final : public QTimer {
public:
    using QTimer::QTimer;

    // Runs the next stretch of the offer's time: a short wait while a modal
    // window is open, the whole time once the last one closed (or at the
    // start). False when the time is up.
    bool run(std::chrono::milliseconds duration, bool starting = false) {
        constexpr std::chrono::milliseconds modalCheckInterval{250};
        // Looked at only when a stretch of time starts or ends, so a window opened in between is
        // noticed at the next timeout.
        if (QGuiApplication::modalWindow()) {
            held = true;
            start(modalCheckInterval);
            return true;
        }
        // Time is up only if no wait came before this timeout. With a duration of 10 s, say, and
        // an alert still open when they end, `held` becomes true and the check repeats every 250
        // ms. The first check after the alert closes starts a fresh 10 s, and the timeout after
        // that returns false.
        if (!starting && !held) return false;
        held = false;
        start(duration);
        return true;
    }

    bool held = false;  // a modal window kept the time from running
};

}  // namespace

void AppModel::offerUndo(std::vector<kestrune::FileOperationRecord> records) {
    if (records.empty()) return;
    // The text has to be built before the records are moved into the offer below, as it reads
    // their count and the first path.
    const QString message =
        records.size() == 1
            ? tr("Moved “%1” to the Trash")
                  .arg(QString::fromStdString(kestrune::PathUtilities::lastPathComponent(records.front().sourcePath)))
            : tr("Moved %n items to the Trash", nullptr, static_cast<int>(records.size()));
    setUndoOffer(UndoOffer{QUuid::createUuid(), message, std::move(records)});
    if (!m_undoOfferTimer) {
        // Made on first use and owned by the model as its child. The static_cast below relies on
        // the object stored here being an UndoOfferTimer.
        auto* timer = new UndoOfferTimer(this);
        // Single shot, so each further stretch runs only because run() started it.
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, timer] {
            if (!timer->run(m_undoOfferDuration)) setUndoOffer(std::nullopt);
        });
        m_undoOfferTimer = timer;
    }
    // A new offer restarts the time.
    auto* timer = static_cast<UndoOfferTimer*>(m_undoOfferTimer);
    timer->held = false;
    timer->run(m_undoOfferDuration, true);
}

void AppModel::acceptUndoOffer(std::function<void()> done) {
    if (!m_undoOffer) {
        if (done) done();
        return;
    }
    // Copied out first, since clearing the offer destroys its records. Clearing it before the undo
    // starts means that accepting again finds no offer and just calls `done`.
    auto records = m_undoOffer->records;
    setUndoOffer(std::nullopt);
    undo(std::move(records), std::move(done));
}

std::vector<kestrune::FileOperationRecord> AppModel::lastUndoableRecords() const {
    const auto undoable = [](const kestrune::FileOperationRecord& record) {
        return record.isReversible && record.status == kestrune::FileOperationStatus::succeeded;
    };
    // Takes the first match, so the list has to be ordered newest first.
    const auto newest = std::find_if(m_recentOperations.begin(), m_recentOperations.end(), undoable);
    if (newest == m_recentOperations.end()) return {};
    // Without this exit, the comparison below would find two missing batch IDs equal and gather
    // every undoable record that has no batch.
    if (!newest->batchID) return {*newest};
    std::vector<kestrune::FileOperationRecord> records;
    for (const auto& record : m_recentOperations) {
        // Filters the batch once more: if it holds a failed record and two reversible successes,
        // only those two are returned.
        if (record.batchID == newest->batchID && undoable(record)) records.push_back(record);
    }
    return records;
}

void AppModel::undo(std::vector<kestrune::FileOperationRecord> records, std::function<void()> done) {
    std::vector<std::string> changed;
    for (const auto& record : records) {
        changed.push_back(record.sourcePath);
        // Without a destination the source is named twice, which markChanged folds into one
        // folder.
        changed.push_back(record.destinationPath.value_or(record.sourcePath));
    }
    auto ordered = records;
    // Undone newest first, because a later change may rest on an earlier one: a file moved at
    // 10:01 into a folder created at 10:00 must leave before the folder does. Records of equal
    // date keep the order they came in.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.date > b.date; });
    struct Undone {
        QStringList failures;
        kestrune::JournalShortfall unrecorded;
        std::vector<std::string> trashed;  // where what copies and new folders made went
    };
    m_background->run(
        [service = m_fileOperations.get(), ordered](std::stop_token) {
            // Created before the first undo and asked after the last, so that the shortfall covers
            // the whole loop.
            const kestrune::FileOperationService::JournalWatch journal(*service);
            Undone result;
            QStringList& failures = result.failures;
            // A failure is noted and the loop goes on, and the stop token is not consulted: an
            // undo once begun works through all its records.
            for (const auto& record : ordered) {
                auto undone = service->undo(record, /*restoreWithNewName=*/false);
                const bool madeSomething = record.kind == kestrune::FileOperationKind::copy ||
                                           record.kind == kestrune::FileOperationKind::createFolder;
                // Undoing these kinds sends the item itself away, and where it went is known only
                // from the returned record.
                if (undone && madeSomething && undone->destinationPath) {
                    result.trashed.push_back(*undone->destinationPath);
                }
                if (!undone) {
                    // Each line names its item: many failures may share one reason.
                    failures << QStringLiteral("• %1: %2").arg(
                        QString::fromStdString(kestrune::PathUtilities::lastPathComponent(record.sourcePath)),
                        QString::fromStdString(
                            kestrune::fileOperationError(undone.error(), record.sourcePath).errorDescription()));
                }
            }
            result.unrecorded = journal.shortfall();
            return result;
        },
        [this, changed, done](Undone result) mutable {
            // Adds the places learned during the undo, so that their folders are refreshed along
            // with the ones known beforehand.
            changed.insert(changed.end(), result.trashed.begin(), result.trashed.end());
            markChanged(changed, [this, result, done] {
                // What came back is listed again, as the journal now says.
                if (!cleanup().isShowingCloudDrive()) cleanup().analyzeIfNeeded();
                const QString unrecorded = undoShortfallNotice(result.unrecorded);
                // One alert at most: failures set the title and the unrecorded changes are
                // appended to them, rather than setting a second alert over the first.
                if (!result.failures.isEmpty()) {
                    QString message = result.failures.join(QLatin1Char('\n'));
                    if (!unrecorded.isEmpty()) message += QStringLiteral("\n\n") + unrecorded;
                    setAlert(AppAlert{QUuid::createUuid(), tr("Couldn’t Undo Everything"), message, {}});
                } else if (!unrecorded.isEmpty()) {
                    setAlert(AppAlert{QUuid::createUuid(), tr("Some Undone Changes Weren’t Recorded"), unrecorded, {}});
                }
                if (done) done();
            });
        });
}

// Moves nothing itself: it journals moves already made, given as pairs of source and destination,
// and refreshes the folders on both sides.
void AppModel::recordPrivilegedTrash(std::vector<std::pair<std::string, std::string>> items,
                                     std::function<void()> done) {
    // Here `done` runs before the method returns; otherwise it runs later, after the refresh.
    if (items.empty()) {
        if (done) done();
        return;
    }
    std::vector<kestrune::FileOperationService::ExternalTrashItem> external;
    std::vector<std::string> changed;
    for (const auto& [source, destination] : items) {
        external.push_back({source, destination});
        changed.push_back(source);
    }
    for (const auto& item : items) changed.push_back(item.second);
    // Translated before the work starts and handed over as a plain string, so the worker needs
    // nothing from the model.
    const std::string message = tr("Moved to the Trash with administrator rights, so it can’t be undone here. To "
                                   "restore it, move it back from the Trash by hand.")
                                    .toStdString();
    m_background->run(
        [service = m_fileOperations.get(), external, message](std::stop_token) {
            service->recordExternalTrash(external, message);
        },
        [this, changed, done] { markChanged(changed, done); });
}

// --- The Trash ---------------------------------------------------------------------------------

void AppModel::startTrashWatcher() {
    const std::string trash = trashFolder();
    if (trash.empty()) return;
    // A fresh account has no Trash yet; make it as the desktop would, so
    // the first items moved there are noticed.
    for (const std::string& folder : {trash, trash + "/files", trash + "/info"}) {
        ::mkdir(folder.c_str(), 0700);
    }
    // Created before the watcher is connected, since the watcher's handler starts this timer
    // without testing it.
    m_trashRefreshTimer = new QTimer(this);
    m_trashRefreshTimer->setSingleShot(true);
    m_trashRefreshTimer->setInterval(trashRefreshDelay);
    connect(m_trashRefreshTimer, &QTimer::timeout, this, &AppModel::refreshTrashSize);
    m_trashWatcher = new QFileSystemWatcher(this);
    const QString files = QString::fromStdString(trash + "/files");
    // A path that cannot be watched leaves the connection unmade, so changes there do not trigger
    // a new size. The watch covers the entries directly in files/, not what changes inside a
    // trashed folder.
    if (!m_trashWatcher->addPath(files)) return;
    connect(m_trashWatcher, &QFileSystemWatcher::directoryChanged, this,
            [this] { m_trashRefreshTimer->start(); });
}

void AppModel::refreshTrashSize() {
    const std::string files = trashFolder() + "/files";
    m_background->run(
        [files](std::stop_token stop) -> std::optional<std::int64_t> {
            auto tree = kestrune::FileScanner().scan(files, stop);
            // A failed or stopped scan gives no value, which keeps an unknown size apart from an
            // empty Trash.
            if (!tree) return std::nullopt;
            // The space taken on disk, which can differ from the files' lengths: a file of one
            // byte commonly occupies a whole block.
            return tree->root().allocatedSize;
        },
        [this](std::optional<std::int64_t> bytes) { setTrashBytes(bytes); });
}

// Its items are in files/, a name the user never sees: the alert names the Trash.
void AppModel::openTrash() { openItem(trashFolder() + "/files", tr("Trash")); }

}  // namespace stellwick
