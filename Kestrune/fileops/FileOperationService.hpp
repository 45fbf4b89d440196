#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Kestrune/fileops/BatchOperationResult.hpp"
#include "Kestrune/fileops/CollisionPolicy.hpp"
#include "Kestrune/fileops/ExpectedItemState.hpp"
#include "Kestrune/fileops/FileOperationError.hpp"
#include "Kestrune/fileops/FileOperationKind.hpp"
#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/fileops/FileOperationRequest.hpp"
#include "Kestrune/fileops/JournalShortfall.hpp"
#include "Kestrune/fileops/OperationFailure.hpp"
#include "Kestrune/fileops/OperationHistoryRecording.hpp"
#include "Kestrune/fileops/RecoveryStatus.hpp"
#include "Kestrune/foundation/AnchoredDirectory.hpp"
#include "Kestrune/foundation/AnchoredSyscalls.hpp"
#include "Kestrune/foundation/CloudLocationDetector.hpp"
#include "Kestrune/foundation/CloudProvider.hpp"
#include "Kestrune/foundation/Expected.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/MountTable.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/foundation/Uuid.hpp"

namespace kestrune {

class TrashHandling;

// The one place that changes the user's files. It refuses what the protection
// policy forbids or what no longer matches what the user saw, journals a
// pending record before each change and the final one after it under the same
// id, works through folders held open by descriptor, and reports every failure
// as a FileOperationError; log lines name the operation and the failure's case
// or error codes, never a path.
//
// Operations block and run one at a time (m_operationMutex, recursive so that
// a batch can run single operations); call them from a worker, never the GUI
// thread. policy(), setUserProtectedFolders() and the checks may be called
// from any thread: they only copy the policy under m_policyMutex.
class FileOperationService final {
public:
    using Clock = FileOperationRecord::Clock;
    // Called with the source path right before each change. Any thread.
    using TestHook = std::function<void(const std::string& sourcePath)>;
    // One change inside the journal frame: nothing on success, the raw failure
    // otherwise (mapped for the caller by fileOperationError).
    using Change = std::function<Expected<void, OperationFailure>()>;
    // Where the item ended up, when that is known only after the change.
    using DestinationProvider = std::function<std::string()>;
    // The mount table as read at one moment; a new one after every mount or unmount.
    using MountTableSnapshot = std::shared_ptr<const std::vector<MountEntry>>;

    // An item that reached the Trash without the service.
    struct ExternalTrashItem {
        std::string source;       // where it was
        std::string destination;  // its path in the Trash
    };

    // `history` is borrowed and may be null (nothing is journaled then); it
    // must outlive the service. The Trash handler is shared with the caller.
    FileOperationService(ProtectedPathPolicy policy, std::shared_ptr<TrashHandling> trash,
                         OperationHistoryRecording* history, CloudLocationDetector cloud);
    FileOperationService(const FileOperationService&) = delete;
    FileOperationService& operator=(const FileOperationService&) = delete;

    // --- Protection settings and replaceable parts -------------------------

    // A copy of the current policy. Any thread.
    [[nodiscard]] ProtectedPathPolicy policy() const;
    // Replaces the user's protected folders (standardized, trailing "/" removed).
    void setUserProtectedFolders(const std::vector<std::string>& paths);

    // While the returned value lives, the protection checks of every
    // operation share one judge (ProtectedPathPolicy::Judge): the Library,
    // the temporary folder and the protected folders are resolved once, and
    // each folder the checks meet once, instead of at every check. For many
    // operations in a row (an organizer run); every check is still made. One
    // at a time; a change of the protected folders makes a fresh judge.
    class SharedProtection final {
    public:
        explicit SharedProtection(FileOperationService& service) : m_service(&service) {}
        SharedProtection(SharedProtection&& other) noexcept : m_service(std::exchange(other.m_service, nullptr)) {}
        SharedProtection(const SharedProtection&) = delete;
        SharedProtection& operator=(const SharedProtection&) = delete;
        SharedProtection& operator=(SharedProtection&&) = delete;
        ~SharedProtection();

    private:
        FileOperationService* m_service;
    };
    [[nodiscard]] SharedProtection shareProtectionJudge();

    // While it lives, counts the changes made by this service on the thread
    // that made it whose records the journal could not keep (a full disk),
    // and the last reason: what an operation, batch or run tells the user
    // Recovery cannot undo. Watches nest; each sees every such change of its
    // thread while it lives. Neither copied nor moved: the service refers to it.
    class JournalWatch final {
    public:
        explicit JournalWatch(FileOperationService& service);
        JournalWatch(const JournalWatch&) = delete;
        JournalWatch& operator=(const JournalWatch&) = delete;
        ~JournalWatch();

        [[nodiscard]] JournalShortfall shortfall() const;

    private:
        friend class FileOperationService;
        FileOperationService& m_service;
        const std::thread::id m_thread = std::this_thread::get_id();
        JournalShortfall m_shortfall;  // guarded by the service's m_watchMutex
    };
    [[nodiscard]] JournalWatch watchJournal() { return JournalWatch(*this); }

    [[nodiscard]] const AnchoredSyscalls& syscalls() const { return m_syscalls; }
    void setSyscalls(AnchoredSyscalls syscalls) { m_syscalls = std::move(syscalls); }
    [[nodiscard]] const TestHook& testHookBeforeChange() const { return m_testHookBeforeChange; }
    void setTestHookBeforeChange(TestHook hook) { m_testHookBeforeChange = std::move(hook); }
    // Called with the source path of each request of a group once it has
    // been prepared, before the next is and before any change.
    void setTestHookAfterPreparing(TestHook hook) { m_testHookAfterPreparing = std::move(hook); }
    // Called with a destination folder's path right after a single
    // operation's checks read it, before its identity is taken for the change.
    void setTestHookAfterChecks(TestHook hook) { m_testHookAfterChecks = std::move(hook); }

    // --- Checks before a change: they change nothing and log nothing -------

    // The source still exists (status read without following links), still
    // has the expected size and modification time (files only, 0.001 s
    // tolerance), and with `forChange` is neither protected nor a cloud
    // provider's root and sits in a writable folder; without it, it must be
    // readable or a link. Gives the item's status for later identity checks.
    [[nodiscard]] Expected<FileStat, FileOperationError> validateSource(
        const std::string& path, const std::optional<ExpectedItemState>& expected, bool forChange,
        bool allowDeveloperData, bool allowAppData) const;
    // A folder that items may be copied or moved into: absolute, existing, a
    // real folder (not a link to one), a new item inside it would not be
    // protected, writable, and not the moved folder or inside it.
    [[nodiscard]] Expected<void, FileOperationError> validateDestination(
        const std::string& folder, const std::optional<std::string>& source) const;
    // The held folder, judged where it really is now, may receive new items.
    // Errors name `path`, not the folder's real path.
    [[nodiscard]] Expected<void, FileOperationError> checkFolderNotProtected(
        const AnchoredDirectory& folder, const std::string& path) const;
    // The same for a held folder whose real path `current` was just read.
    [[nodiscard]] Expected<void, FileOperationError> checkFolderNotProtectedAt(const std::string& current,
                                                                               const std::string& path) const;
    // The identity of the absolute `folder` opened along its path as it leads
    // now, while the path still ends at that very folder: a link put in its
    // place since validateDestination is refused as changedDuringOperation,
    // so the folder a change later expects is the one the checks read. None
    // when the folder cannot be opened: the change then fails and says why.
    // (A source needs no such step: the change compares the checked item
    // itself in the folder it holds.)
    [[nodiscard]] Expected<std::optional<ItemKey>, FileOperationError> checkedFolderKey(
        const std::string& folder) const;
    // Where an item named `name` goes in `folder`: the joined path when
    // nothing is there (a dangling link counts as something), else
    // destinationExists under `fail` or the first free numbered name.
    [[nodiscard]] static Expected<std::string, FileOperationError> destinationPath(
        std::string_view name, std::string_view folder, CollisionPolicy collision);

    // Whether any of the paths lies in a cloud drive.
    [[nodiscard]] bool anyInCloudDrive(const std::vector<std::string>& paths) const;
    // How many of the paths lie in each provider's drive; others are not counted.
    [[nodiscard]] std::map<CloudProvider, int> cloudProviders(const std::vector<std::string>& paths) const;

    // --- The journal frame ----------------------------------------------

    // Runs `change` between a pending record and the final one under one id:
    // the pending record (identity of the item at the source) is written
    // before the test hook and the change; a failure is mapped, logged once
    // as "<kind> failed: <logDescription>", recorded as failed and returned;
    // success records where the item ended up (`destinationProvider`, else
    // `destination`) with its identity, reversible as asked when something
    // is there. Returns the final record with or without a journal.
    [[nodiscard]] Expected<FileOperationRecord, FileOperationError> runRecorded(
        FileOperationKind kind, const std::string& source, const std::optional<std::string>& destination,
        bool reversible, const std::optional<Uuid>& batchID, const Change& change,
        const DestinationProvider& destinationProvider = {});

    // Writes a succeeded, not reversible Trash record for each item, all
    // sharing one new batch id. Without a journal it does nothing.
    void recordExternalTrash(const std::vector<ExternalTrashItem>& items, const std::string& message);

    // Closes the records a stopped run left pending, judging from the disk
    // whether each change happened, and gives how many it closed. Records
    // dated from this service's creation on are left alone: they belong to
    // operations of this run, which write their own final records.
    [[nodiscard]] int reconcileInterruptedOperations();

    // --- Move to the Trash and deletion from a cloud drive ------------------

    // Moves the item to the Trash through the whole course of an operation:
    // the source checks (folders may use the developer-data exceptions of the
    // Library, anything the app-data ones with `allowAppData`), the pending
    // record, the change by trashItem, the final record with the item's path
    // and identity in the Trash, or the failed record and one log line.
    [[nodiscard]] Expected<FileOperationRecord, FileOperationError> trash(
        const std::string& path, const std::optional<ExpectedItemState>& expected = std::nullopt,
        const std::optional<Uuid>& batchID = std::nullopt, bool allowAppData = false);
    // The change step of a move to the Trash, for callers that made the
    // checks and wrote the pending record: the item is judged again inside its
    // held folder (protection of its real path, the checked identity), handed
    // to the Trash, and what arrived must be the checked item. A cloud-drive
    // item the Trash refuses for lack of permission tries the Trash's second
    // route. Gives the item's path in the Trash, empty when none was reported.
    [[nodiscard]] Expected<std::string, OperationFailure> trashItem(const std::string& path,
                                                                    const FileStat& checked,
                                                                    const std::optional<ItemKey>& parentKey,
                                                                    bool allowAppData);
    // Deletes an item inside a cloud drive outright (never a drive's root nor
    // anything outside a drive), through its held folder, after the checks of
    // a removal. Recorded as succeeded, never reversible, without identity.
    [[nodiscard]] Expected<FileOperationRecord, FileOperationError> deleteFromCloud(
        const std::string& path, const std::optional<ExpectedItemState>& expected = std::nullopt,
        const std::optional<Uuid>& batchID = std::nullopt);

    // A Trash step that takes the path to work on; cloud items would run it
    // under the platform's file coordination, which Linux does not have.
    using TrashBody = std::function<Expected<std::string, OperationFailure>(const std::string& path)>;
    [[nodiscard]] Expected<std::string, OperationFailure> coordinatedTrash(const std::string& path,
                                                                           const TrashBody& body) const;

    // --- Copy, move, rename and new folder ----------------------------------
    // Each runs the whole course: checks (a failure returns before anything
    // is journaled or logged), the pending record, the test hook, the change
    // through folders held open by descriptor, then the final record (the
    // resulting item's identity) or the failed record and one log line.

    // Copies the item into `destinationDirectory` under its own name, or the
    // first free numbered name under keepBoth. The source is only read, so it
    // may lie in a protected place. The copy is built under a hidden name and
    // put in place by an exclusive rename once the source proved unchanged.
    [[nodiscard]] Expected<FileOperationRecord, FileOperationError> copy(
        const std::string& source, const std::string& destinationDirectory, CollisionPolicy collision,
        const std::optional<ExpectedItemState>& expected = std::nullopt,
        const std::optional<Uuid>& batchID = std::nullopt);
    // Moves the item into another folder under its own name (or the first
    // free numbered name under keepBoth). Across volumes the item is copied
    // and the former item goes to the Trash, never deleted.
    [[nodiscard]] Expected<FileOperationRecord, FileOperationError> move(
        const std::string& source, const std::string& destinationDirectory, CollisionPolicy collision,
        const std::optional<ExpectedItemState>& expected = std::nullopt,
        const std::optional<Uuid>& batchID = std::nullopt);
    // Moves or renames the item to exactly `destinationPath`, journaled and
    // logged under `kind`. A taken destination always fails: no other name.
    [[nodiscard]] Expected<FileOperationRecord, FileOperationError> perform(
        const std::string& source, const std::string& destinationPath, FileOperationKind kind,
        const std::optional<ExpectedItemState>& expected = std::nullopt,
        const std::optional<Uuid>& batchID = std::nullopt);
    // One move or rename of performGroup, as perform() takes it.
    struct PerformRequest {
        std::string source;
        std::string destination;
        FileOperationKind kind = FileOperationKind::move;
        std::optional<ExpectedItemState> expected;
    };
    // What performGroup did with one request: nothing (not started after a
    // stop), or what perform() would have answered.
    using GroupOutcome = std::optional<Expected<FileOperationRecord, FileOperationError>>;
    // perform() for each request in order, with the journal written per
    // group instead of per item: the pending records of every request that
    // passes its checks in one write before any of them changes, their final
    // records in one write after the last. A stop of the process in between
    // leaves pending records that the next start closes by where each item
    // is, as after a stop during perform(). Each item is checked again right
    // before its own change, in the very folders it was prepared with: a
    // folder swapped, moved or replaced by a link meanwhile refuses its moves
    // as changedDuringOperation, and so does a move whose folder its path
    // reaches only through a link (on any step) when it is prepared, or whose
    // item is not the one `expected` identifies. `goOn` is asked before each
    // change; once it answers no, the rest are not started and their pending
    // records are withdrawn. For many moves in a row (an organizer run).
    [[nodiscard]] std::vector<GroupOutcome> performGroup(const std::vector<PerformRequest>& requests,
                                                         const std::optional<Uuid>& batchID,
                                                         const std::function<bool()>& goOn = {});
    // Copies the item to exactly `destination` (a folder and a new name),
    // which must be free.
    [[nodiscard]] Expected<FileOperationRecord, FileOperationError> copyNamed(
        const std::string& source, const std::string& destination,
        const std::optional<ExpectedItemState>& expected = std::nullopt,
        const std::optional<Uuid>& batchID = std::nullopt);
    // Gives the item the single name `newName` in its own folder. A name taken
    // by the item itself (only the letter case differs, on a volume that
    // ignores case) is allowed; any other taken name fails.
    [[nodiscard]] Expected<FileOperationRecord, FileOperationError> rename(
        const std::string& path, const std::string& newName,
        const std::optional<ExpectedItemState>& expected = std::nullopt,
        const std::optional<Uuid>& batchID = std::nullopt);
    // Makes the empty folder `name` inside `folder`. A taken name fails:
    // choosing a free one is the caller's task. Recorded with the new path as
    // source and destination.
    [[nodiscard]] Expected<FileOperationRecord, FileOperationError> createFolder(
        const std::string& name, const std::string& folder, const std::optional<Uuid>& batchID = std::nullopt);

    // --- Change steps, for callers that made the checks and journal ---------
    // Linux has no file coordination for cloud drives, so the coordinated
    // steps run their bodies directly with the paths they were given.

    // A change body over the two paths it is handed.
    using PathsBody = std::function<Expected<void, OperationFailure>(const std::string& source,
                                                                     const std::string& destination)>;
    [[nodiscard]] Expected<void, OperationFailure> coordinated(const std::string& source,
                                                              const std::string& destination,
                                                              const PathsBody& body);
    // The bodies of moves and copies, over the identities the caller checked.
    [[nodiscard]] PathsBody moveAccessor(const ItemKey& checked, const std::optional<ItemKey>& sourceFolderKey,
                                         const std::optional<ItemKey>& destinationFolderKey,
                                         bool skipProtectionChecks);
    [[nodiscard]] PathsBody copyBody(const FileStat& checked, const std::optional<ItemKey>& destinationFolderKey);

    // The copy step: copyItem through coordinated.
    [[nodiscard]] Expected<void, OperationFailure> coordinatedCopy(const std::string& source,
                                                                  const std::string& destination,
                                                                  const FileStat& checked,
                                                                  const std::optional<ItemKey>& folderKey);
    // The move step (also of perform): anchoredMove with the protection checks on.
    [[nodiscard]] Expected<void, OperationFailure> coordinatedMove(
        const std::string& source, const std::string& destination, const FileStat& checked,
        const std::optional<ItemKey>& sourceFolderKey, const std::optional<ItemKey>& destinationFolderKey);
    // The rename step: one folder identity serves both sides.
    [[nodiscard]] Expected<void, OperationFailure> coordinatedRename(const std::string& path,
                                                                    const std::string& newPath,
                                                                    const ItemKey& checked,
                                                                    const std::optional<ItemKey>& folderKey);
    // The creation step: the held folder must still be `folderKey` (when
    // given) and may receive items where it really is; then mkdirat. A taken
    // name names `newPath`; other refusals name `name`.
    [[nodiscard]] Expected<void, FileOperationError> createFolderAnchored(const std::string& folder,
                                                                         const std::optional<ItemKey>& folderKey,
                                                                         const std::string& newPath,
                                                                         const std::string& name);

    // Moves or renames between two folders held open: the source name must
    // still be `checked`, the exclusive rename never replaces, the result is
    // verified (a wrong item is renamed back), and another volume continues
    // with crossVolumeMove. Only a name that already leads to the item itself
    // in the same folder is renamed over, and only when the old name is then
    // gone. `skipProtectionChecks` is for undo.
    [[nodiscard]] Expected<void, OperationFailure> anchoredMove(const std::string& source,
                                                               const std::string& destination,
                                                               const ItemKey& checked,
                                                               const std::optional<ItemKey>& sourceFolderKey,
                                                               const std::optional<ItemKey>& destinationFolderKey,
                                                               bool skipProtectionChecks);
    // The rename and what follows it in anchoredMove, between folders the
    // caller holds and has checked, `checkedUnder` the mount table its check
    // for mounts in the item read: an item that holds a mount after the
    // rename is renamed back and refused. `arrived`, when given, receives the
    // identity of what now stands at the destination when the rename itself
    // put it there (none after a copy to another volume). `refused`, when
    // given, receives the errno of a refusal to change the source folder
    // (no right to write it, or a read-only volume), found before anything
    // changed; a move to another volume then asks before it copies.
    [[nodiscard]] Expected<void, OperationFailure> renameBetweenHeld(
        const AnchoredDirectory& sourceFolder, const std::string& sourceName,
        const AnchoredDirectory& destinationFolder, const std::string& destinationName, const ItemKey& checked,
        const std::string& source, const std::string& destination, const MountTableSnapshot& checkedUnder,
        std::optional<ItemKey>* arrived, int* refused = nullptr);
    // Moves to another volume through a hidden copy in the destination folder,
    // renamed into place exclusively; the former item then goes to the Trash
    // and what arrives there must be `checked`. The caller holds both folders;
    // the paths serve errors only.
    [[nodiscard]] Expected<void, OperationFailure> crossVolumeMove(const AnchoredDirectory& sourceFolder,
                                                                  const std::string& sourceName,
                                                                  const AnchoredDirectory& destinationFolder,
                                                                  const std::string& destinationName,
                                                                  const ItemKey& checked,
                                                                  const std::string& sourcePath,
                                                                  const std::string& destinationPath);
    // Copies `source` to `destination` through a hidden copy in the held
    // destination folder, renamed into place exclusively once the source is
    // still `checked`; a copy of anything else is removed again.
    [[nodiscard]] Expected<void, OperationFailure> copyItem(const std::string& source,
                                                           const std::string& destination,
                                                           const ItemKey& checked,
                                                           const std::optional<ItemKey>& destinationFolderKey);

    // --- Batches, recovery status and undo --------------------------------

    // Runs the requests strictly in order as one batch under a new batch id
    // that every record of it carries. Each request gets one outcome (its path
    // as given; the resulting path and final record, or the error), and a
    // failure never stops the batch. `expected` is keyed by standardized
    // path. A stop request is seen only before a request: the rest then get
    // no outcome and wasCancelled is set. Never fails.
    [[nodiscard]] BatchOperationResult performBatch(const std::vector<FileOperationRequest>& requests,
                                                    const std::map<std::string, ExpectedItemState>& expected,
                                                    std::stop_token stop = {});

    // Whether the record can still be taken back on the disk as it is now.
    // Touches no state of the service; any thread.
    [[nodiscard]] static RecoveryStatus recoveryStatus(const FileOperationRecord& record) {
        return evaluateRecoveryStatus(record);
    }

    // Takes back one recorded operation: a moved, renamed, trashed or
    // restored item goes back to its old path (or, with restoreWithNewName,
    // to a free name beside it, recorded as a restore), what a copy or a new
    // folder made goes to the Trash; then the record is marked undone. Gated
    // only by the recovery status and the recorded identity, which the move
    // checks again through held folders. Gives the record as now undone; for
    // a copy or a new folder its destination is then where the Trash took it.
    // Refusals and failed checks are FileOperationErrors; a Trash failure is
    // passed on as the Trash reported it. Nothing is journaled on failure.
    [[nodiscard]] Expected<FileOperationRecord, OperationFailure> undo(const FileOperationRecord& record,
                                                                      bool restoreWithNewName);
    // The record's old name made free in `folder` (links not followed, a
    // dangling one counts), joined to it.
    [[nodiscard]] static std::string freeOriginalPath(const std::string& folder, const FileOperationRecord& record);
    // The Trash body of undoing a copy or new folder: the item must still be
    // `expected` inside its held folder, and what reaches the Trash must be it.
    [[nodiscard]] Expected<std::string, OperationFailure> trashCreatedItem(const std::string& path,
                                                                           const ItemKey& expected,
                                                                           const std::optional<ItemKey>& parentKey);

private:
    // The steps of runRecorded's frame, in this order: beginRecord before the
    // change (after the checks; it also calls the test hook), then
    // finishRecord or failRecord. Callers hold the operation lock.
    [[nodiscard]] FileOperationRecord beginRecord(FileOperationKind kind, const std::string& source,
                                                  const std::optional<std::string>& destination,
                                                  const std::optional<Uuid>& batchID);
    [[nodiscard]] FileOperationRecord finishRecord(const FileOperationRecord& pending,
                                                   const std::optional<std::string>& finalDestination,
                                                   bool reversible);
    [[nodiscard]] FileOperationError failRecord(const FileOperationRecord& pending,
                                                const OperationFailure& failure);
    // The records those steps write, made without writing them.
    // `identity`, when given, is the source's, already read.
    [[nodiscard]] static FileOperationRecord pendingRecord(FileOperationKind kind, const std::string& source,
                                                           const std::optional<std::string>& destination,
                                                           const std::optional<Uuid>& batchID,
                                                           const std::optional<ItemKey>& identity = std::nullopt);
    // `identity`, when given, is what stands at finalDestination, known
    // without reading it again.
    [[nodiscard]] static FileOperationRecord finishedRecord(const FileOperationRecord& pending,
                                                            const std::optional<std::string>& finalDestination,
                                                            bool reversible,
                                                            const std::optional<ItemKey>& identity = std::nullopt);
    [[nodiscard]] static FileOperationRecord failedRecord(const FileOperationRecord& pending,
                                                          const FileOperationError& error);

    // perform()'s checks, and what its change needs from them.
    struct PreparedMove {
        std::string source;
        std::string target;
        FileStat checked;
        std::optional<ItemKey> sourceFolderKey;
        std::optional<ItemKey> destinationFolderKey;
    };
    [[nodiscard]] Expected<PreparedMove, FileOperationError> prepareMove(
        const std::string& source, const std::string& destination,
        const std::optional<ExpectedItemState>& expected) const;

    // A file whose time moved by no more than this still counts as unchanged:
    // some file systems and copies keep times only to the millisecond.
    static constexpr double modificationTimeTolerance = 0.001;
    // The path of a new item inside `folder`, as protection judges it.
    [[nodiscard]] static std::string probeInside(std::string_view folder);

    // A folder that the moves of one group pass through, held once for all
    // of them: opened where its path leads with no link on the way, placed
    // and judged when first named. Each move still checks at its change that
    // the kernel names the held folder by that path and judges it where it
    // really is then.
    struct GroupFolder {
        std::string path;                          // as the requests name it
        std::optional<AnchoredDirectory> folder;   // none when it cannot be held without links
        int writeAccess = -1;                      // of the held folder: 0 or the errno
        // The mount table under which a status read last found the folder at
        // `path` and the kernel named it by that path; none until then.
        std::shared_ptr<const std::vector<MountEntry>> placedUnder;
    };
    struct GroupFolders {
        std::vector<std::unique_ptr<GroupFolder>> held;
        DescriptorTable descriptors;  // where each move reads the folders' places
    };
    [[nodiscard]] GroupFolder& groupFolder(GroupFolders& folders, std::string_view path) const;
    // Where a group's folder is now, when the kernel still names it by its
    // path as held and that path leads to it; none otherwise.
    [[nodiscard]] static std::optional<std::string> placeOfHeld(
        GroupFolder& held, const DescriptorTable& descriptors,
        const std::shared_ptr<const std::vector<MountEntry>>& mounts);
    // The move's folders are the group's folders held as named, no link on
    // any step, with the identities the move was prepared with; else
    // changedDuringOperation naming the folder that is not.
    [[nodiscard]] Expected<void, FileOperationError> checkHeldAsNamed(GroupFolders& folders,
                                                                     const PreparedMove& move) const;
    // prepareMove through the group's folders: the same checks, each item
    // read in its held folder. None when a check does not pass this way;
    // prepareMove then runs and says why.
    [[nodiscard]] std::optional<PreparedMove> prepareHeldMove(GroupFolders& folders, const std::string& source,
                                                              const std::string& destination,
                                                              const std::optional<ExpectedItemState>& expected) const;
    // The change of a prepared move through the group's folders, after the
    // checks validateSource and anchoredMove make right before it, on the
    // held folders. None when one of them does not pass: the move then takes
    // the whole course, which finds the same and says why.
    [[nodiscard]] std::optional<Expected<void, OperationFailure>> changeThroughHeld(
        GroupFolders& folders, const PreparedMove& move, const std::optional<ExpectedItemState>& expected,
        std::optional<ItemKey>& arrived);

    // After the Trash took the item `name` of the held `folder` to
    // `location`: when it is or holds a mount point there (a drive mounted in
    // it between its check and the move came along), it is renamed back into
    // the folder at once, the Trash forgets it, and the move is refused with
    // the mount's text naming `path`.
    [[nodiscard]] Expected<void, OperationFailure> returnIfMounted(const AnchoredDirectory& folder,
                                                                  const std::string& name,
                                                                  const std::string& location, const ItemKey& key,
                                                                  const std::string& path);
    // The Trash's first route through the held folder, and its second route.
    [[nodiscard]] Expected<std::string, OperationFailure> anchoredTrash(const std::string& path,
                                                                        const FileStat& checked,
                                                                        const std::optional<ItemKey>& parentKey,
                                                                        bool allowAppData);
    [[nodiscard]] Expected<std::optional<std::string>, FileOperationError> fallbackTrash(
        const std::string& path, const ItemKey& checked, const std::optional<ItemKey>& parentKey, bool allowAppData);
    // The item `name` in the held folder passes the protection checks where
    // the folder really is now and is still the checked item.
    [[nodiscard]] Expected<void, FileOperationError> checkTrashTarget(const AnchoredDirectory& folder,
                                                                      const std::string& path,
                                                                      const std::string& name,
                                                                      const ItemKey& checked,
                                                                      bool allowAppData) const;
    [[nodiscard]] Expected<void, OperationFailure> coordinatedDelete(const std::string& path,
                                                                    const std::optional<ItemKey>& parentKey,
                                                                    const FileStat& checked) const;
    [[nodiscard]] Expected<void, OperationFailure> anchoredDelete(const std::string& path,
                                                                 const std::optional<ItemKey>& parentKey,
                                                                 const FileStat& checked) const;

    // The reason the policy gives the path as written and as resolved, and a
    // folder's resolved path: through the shared judge while there is one.
    [[nodiscard]] std::optional<ProtectedPathPolicy::Reason> protectionReason(std::string_view path) const;
    [[nodiscard]] std::string resolvedFolderPath(const std::string& folder) const;
    // The policy's mount table as it is now, read again only after a change.
    [[nodiscard]] std::shared_ptr<const std::vector<MountEntry>> mountTable() const;

    // Holds the operation lock for one public operation.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> serialized() const {
        return std::unique_lock(m_operationMutex);
    }
    // Writes the record; a write the journal cannot keep is counted by
    // noteLost. Never fails.
    void writeRecord(const FileOperationRecord& record);
    // Writes the records in one go; then withdraws the pending ones never started.
    void writeRecords(const std::vector<FileOperationRecord>& records, const std::vector<Uuid>& withdrawn = {});
    // The journal did not keep `records`: the log names each change among
    // them by kind and id (never a path), and the watches of this thread
    // count them.
    void noteLost(std::span<const FileOperationRecord> records, JournalWriteFailure reason);
    // The failed record of a batch's request refused by its checks, written
    // as a failed change of that request is.
    [[nodiscard]] static FileOperationRecord refusalRecord(const FileOperationRequest& request,
                                                           const FileOperationError& error, const Uuid& batchID);

    mutable std::mutex m_policyMutex;  // guards m_policy only; never held over a system call
    ProtectedPathPolicy m_policy;
    mutable std::mutex m_judgeMutex;  // guards m_judge, held while it judges
    std::unique_ptr<ProtectedPathPolicy::Judge> m_judge;
    mutable std::mutex m_mountsMutex;  // guards m_mounts
    mutable std::unique_ptr<MountTableWatch> m_mounts;
    std::shared_ptr<TrashHandling> m_trashHandler;
    OperationHistoryRecording* m_history;  // borrowed, may be null; outlives the service
    const CloudLocationDetector m_cloud;
    AnchoredSyscalls m_syscalls;
    TestHook m_testHookBeforeChange;
    TestHook m_testHookAfterPreparing;
    TestHook m_testHookAfterChecks;
    const Clock::time_point m_createdAt = Clock::now();
    std::uint64_t m_recordsBegun = 0;  // pending records made by beginRecord; under the operation lock
    mutable std::mutex m_watchMutex;   // guards m_watches and their counts
    std::vector<JournalWatch*> m_watches;
    mutable std::recursive_mutex m_operationMutex;  // one operation at a time
};

// Whether `name` can be a single file name: not empty, ".", "..", no "/"
// or NUL, at most 255 bytes, and not only blanks and tabs. A colon is an
// ordinary character here. Every name the organizer plans is judged by it too.
[[nodiscard]] Expected<void, FileOperationError> validateFileName(std::string_view name);

// Whether anything (a dangling link too) is at the path.
[[nodiscard]] bool itemExistsNoFollow(const std::string& path);

// The service's log category.
inline constexpr std::string_view fileOperationLogCategory = "fileops";

}  // namespace kestrune
