/*
 * Checks sources and destinations before a file change and keeps the journal around it.
 * runRecorded shows the order: take the lock, write a pending record, make the change, then write
 * a succeeded or failed record with the same id. A pending record from an earlier run therefore
 * marks an interrupted change, which reconcileInterruptedOperations closes. Protection checks ask
 * a judge shared for a run while one is set, and otherwise a copy of the policy. The policy, the
 * judge, the mount table and the journal watches each have their own mutex.
 */
#include "Kestrune/fileops/FileOperationService.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cmath>
#include <exception>

#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

// Inode numbers repeat across volumes, so an item is known only by both values together. A rename
// within a volume keeps them, which lets a record be matched with an item at its new path.
struct Identity {
    std::int32_t device;
    std::uint64_t inode;
};

std::optional<Identity> identityAt(const std::string& path) {
    if (path.empty()) return std::nullopt;
    const auto status = FileStat::lstat(path);
    if (!status) return std::nullopt;
    return Identity{status->device, status->inode};
}

// Whether the item the record identifies is at `path` now, the path's own
// item compared (a link is not followed). Never for a record without identity.
bool recordedIdentityIsAt(const FileOperationRecord& record, const std::optional<std::string>& path) {
    if (!record.destinationDevice || !record.destinationInode || !path) return false;
    const auto found = identityAt(*path);
    return found && found->device == *record.destinationDevice &&
           found->inode == *record.destinationInode;
}

// Whether the folder of `destination` holds a hidden temporary item made for
// that name (".vx-<purpose>-<8 characters>-<the name, maybe shortened>"): what
// a move to another volume leaves when it is cut off while copying.
bool holdsTemporaryItemFor(const std::string& destination) {
    const std::string name = PathUtilities::lastPathComponent(destination);
    DIR* folder = ::opendir(PathUtilities::parentPath(destination).c_str());
    if (!folder) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view candidate = entry->d_name;
        if (!candidate.starts_with(temporaryItemPrefix)) continue;
        // The purpose ends at the first dash after the prefix, so it can't contain one itself. In
        // ".vx-copy-ABCDEFGH-report.pdf" that dash is at index 8, nameStart is 8 + 1 + 8 + 1 = 18,
        // and index 17 must hold the dash before the name.
        const std::size_t purposeEnd = candidate.find('-', temporaryItemPrefix.size());
        if (purposeEnd == std::string_view::npos) continue;
        const std::size_t nameStart = purposeEnd + 1 + 8 + 1;
        // An entry without a name part has to be skipped, as an empty prefix would match any
        // destination.
        if (candidate.size() <= nameStart || candidate[nameStart - 1] != '-') continue;
        // Compared this way round because the temporary name may be cut short: "repor" matches
        // "report.pdf".
        if (std::string_view(name).starts_with(candidate.substr(nameStart))) {
            found = true;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

// Blanks, tabs and the other Unicode space separators; line breaks are not
// white space here.
bool isWhiteSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 one character at a time and stops at the first that is no blank. For U+3000,
// bytes E3 80 80, the lead gives 3, the second byte makes it 0xC0 and the third 0x3000. Empty text
// gives true.
bool isOnlyWhiteSpace(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if ((lead >= 0x80 && lead < 0xC0) || lead >= 0xF8) return false;  // not UTF-8: not a blank
        std::size_t length = 1;
        char32_t c = lead;
        if (lead >= 0xF0) {
            length = 4;
            c = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xC0) {
            length = 2;
            c = lead & 0x1F;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (!isWhiteSpace(c)) return false;
        i += length;
    }
    return true;
}

// A folder deeper than the system's path limit: its items are scanned, but
// no call takes their paths. Saying such an item is gone would be wrong.
bool isPathTooLong(const PlatformError& error) { return error.isPosix(ENAMETOOLONG); }

FileOperationError pathTooLong(const std::string& path) {
    return FileOperationError::underlying(path, localized("its path is longer than the system allows"));
}

}  // namespace

// The folder itself may be protected only as a root (home, a volume), while
// what is put inside it may not.
std::string FileOperationService::probeInside(std::string_view folder) {
    // The root is handled apart so that the probe is "/item" and not "//item". No such item has to
    // exist; the name stands for anything put inside the folder.
    return folder == "/" ? std::string("/item") : std::string(folder) + "/item";
}

// The history is a plain pointer and may be null: the methods here test it before use, and changes
// run without a journal then. The object behind it has to outlive the service.
FileOperationService::FileOperationService(ProtectedPathPolicy policy, std::shared_ptr<TrashHandling> trash,
                                           OperationHistoryRecording* history, CloudLocationDetector cloud)
    : m_policy(std::move(policy)),
      m_trashHandler(std::move(trash)),
      m_history(history),
      m_cloud(std::move(cloud)) {}

ProtectedPathPolicy FileOperationService::policy() const {
    std::lock_guard lock(m_policyMutex);
    return m_policy;
}

void FileOperationService::setUserProtectedFolders(const std::vector<std::string>& paths) {
    // The policy lock is released before the judge lock is taken, so the two are not nested here.
    // A shared judge is built anew, or the rest of its run would go on with the old folders; with
    // none shared, the next check copies the new policy anyway.
    ProtectedPathPolicy changed = [&] {
        std::lock_guard lock(m_policyMutex);
        m_policy.setUserProtectedFolders(paths);
        return m_policy;
    }();
    std::lock_guard lock(m_judgeMutex);
    if (m_judge) m_judge = std::make_unique<ProtectedPathPolicy::Judge>(std::move(changed));
}

// The returned object drops the judge in its destructor, so the caller must hold on to it for the
// whole run; a discarded result ends the sharing at once.
FileOperationService::SharedProtection FileOperationService::shareProtectionJudge() {
    auto judge = std::make_unique<ProtectedPathPolicy::Judge>(policy());
    std::lock_guard lock(m_judgeMutex);
    m_judge = std::move(judge);
    return SharedProtection(*this);
}

// The service holds a single judge, so this ends the sharing for all its callers, and later checks
// go back to the policy. With a null m_service there is nothing to end.
FileOperationService::SharedProtection::~SharedProtection() {
    if (m_service == nullptr) return;
    std::lock_guard lock(m_service->m_judgeMutex);
    m_service->m_judge.reset();
}

std::optional<ProtectedPathPolicy::Reason> FileOperationService::protectionReason(std::string_view path) const {
    {
        // The judge is used while its lock is held, as another thread may replace or drop it. The
        // block ends the lock before policy() takes its own.
        std::lock_guard lock(m_judgeMutex);
        if (m_judge) return m_judge->reasonForResolvedPath(path);
    }
    return policy().reasonForResolvedPath(path);
}

std::string FileOperationService::resolvedFolderPath(const std::string& folder) const {
    {
        std::lock_guard lock(m_judgeMutex);
        if (m_judge) return m_judge->resolvedFolderPath(folder);
    }
    return ProtectedPathPolicy::canonicalFolderPath(folder);
}

// The watch is made on the first call and again when the policy names another mount table. The
// result is a shared pointer, so a caller can keep the table it got while later calls move on to a
// newer one.
std::shared_ptr<const std::vector<MountEntry>> FileOperationService::mountTable() const {
    std::lock_guard lock(m_mountsMutex);
    // The policy's path is compared where it stands, not copied: a run asks
    // at every move. Its lock is only ever taken inside this one.
    std::optional<std::string> changed;
    {
        std::lock_guard policyLock(m_policyMutex);
        if (!m_mounts || m_mounts->path() != m_policy.mountTablePath()) changed = m_policy.mountTablePath();
    }
    if (changed) m_mounts = std::make_unique<MountTableWatch>(std::move(*changed));
    return m_mounts->current();
}

// --- Checks ---------------------------------------------------------------

Expected<FileStat, FileOperationError> FileOperationService::validateSource(
    const std::string& path, const std::optional<ExpectedItemState>& expected, bool forChange,
    bool allowDeveloperData, bool allowAppData) const {
    // The first check that fails names the error, so their order decides what the user reads: an
    // item that was replaced is reported as changed before its protection or permissions are
    // looked at.
    const auto status = FileStat::read(path);
    if (!status) {
        if (isPathTooLong(status.error())) return Unexpected(pathTooLong(path));
        return Unexpected(FileOperationError::sourceMissing(path));
    }

    // Another item at the path, however alike in name, size and date, is not
    // the one the caller saw. The change compares this identity again on the
    // held folder right before it acts.
    if (expected && expected->identity && ItemKey::of(*status) != *expected->identity) {
        return Unexpected(FileOperationError::changedDuringOperation(path));
    }
    // Folders change size and time whenever their contents do; what matters
    // for them is protection and identity, checked below and at the change.
    if (expected && !status->isDirectory()) {
        // The size has to be equal, while the time may be off by the tolerance in either
        // direction. A double near 1.7e9 seconds resolves steps of only about 0.2 microseconds, so
        // it can't carry exact nanoseconds.
        if (status->size != expected->size ||
            std::fabs(status->modified - expected->modified) > modificationTimeTolerance) {
            return Unexpected(FileOperationError::changedSinceScan(path));
        }
    }

    if (!forChange) {
        // access follows links and would fail for one whose target is gone or unreadable, although
        // the link itself can still be read; links are therefore let through.
        if (::access(path.c_str(), R_OK) != 0 && !status->isSymbolicLink()) {
            return Unexpected(FileOperationError::permissionDenied(path));
        }
        return *status;
    }

    std::optional<ProtectedPathPolicy::Reason> reason;
    // The app data allowance wins when both flags are set, and the developer data one applies to
    // folders only. Both ask a fresh copy of the policy, not the shared judge.
    if (allowAppData) {
        reason = policy().reasonAllowingAppData(path);
    } else if (allowDeveloperData && status->isDirectory()) {
        reason = policy().reasonAllowingDeveloperData(path);
    } else {
        reason = protectionReason(path);
    }
    if (reason) return Unexpected(FileOperationError::protectedPath(path, description(*reason)));
    if (m_cloud.isProviderRoot(path)) {
        return Unexpected(FileOperationError::protectedPath(path, localized("Cloud provider root folder")));
    }
    // Changing an item means changing its folder's entries; the item's own
    // permissions do not matter for that.
    const std::string parent = PathUtilities::parentPath(path);
    // errno is read right after this call fails. A call put in between could overwrite it and turn
    // a read-only volume into a plain permission error.
    if (::access(parent.empty() ? "." : parent.c_str(), W_OK) != 0) {
        // No permission would help there: say what stands in the way.
        if (errno == EROFS) {
            return Unexpected(FileOperationError::underlying(
                path, localized("The volume it is on is read-only, so nothing was moved.")));
        }
        return Unexpected(FileOperationError::permissionDenied(path));
    }
    return *status;
}

Expected<void, FileOperationError> FileOperationService::validateDestination(
    const std::string& folder, const std::optional<std::string>& source) const {
    if (folder.empty() || folder.front() != '/') {
        return Unexpected(FileOperationError::destinationInvalid(folder, localized("it is not an absolute path")));
    }
    const auto status = FileStat::read(folder);
    if (!status) {
        if (isPathTooLong(status.error())) return Unexpected(pathTooLong(folder));
        return Unexpected(FileOperationError::destinationInvalid(folder, localized("it does not exist")));
    }
    if (status->isSymbolicLink()) {
        // Refused all the same (nothing goes through a link, which may have
        // been put there since the destination was chosen), but said as it is.
        struct stat target {};
        // stat follows the link, unlike the status read above; a link that leads nowhere leaves
        // this false.
        const bool toFolder = ::stat(folder.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
        return Unexpected(FileOperationError::destinationInvalid(
            folder, toFolder ? localized("it is a link to a folder, not the folder itself")
                             : localized("it is a link, not a folder")));
    }
    if (!status->isDirectory()) {
        return Unexpected(FileOperationError::destinationInvalid(folder, localized("it is not a folder")));
    }
    if (const auto reason = protectionReason(probeInside(folder))) {
        return Unexpected(FileOperationError::protectedPath(folder, description(*reason)));
    }
    if (::access(folder.c_str(), W_OK) != 0) return Unexpected(FileOperationError::permissionDenied(folder));
    if (source) {
        // A source whose status can't be read skips this test, and so does a file, which can't
        // contain a folder. Copying /a into /a/b is refused by the first comparison; copying it
        // into /x/b, where /x is a link to /a, only by the second.
        const auto sourceStatus = FileStat::lstat(*source);
        // Judged on the paths as given and where they really lead: through a
        // link on the way, a copy would copy itself without end.
        if (sourceStatus && sourceStatus->isDirectory() &&
            (PathUtilities::isWithin(folder, *source, true) ||
             PathUtilities::isWithin(ProtectedPathPolicy::canonicalFolderPath(folder),
                                     ProtectedPathPolicy::canonicalFolderPath(*source), true))) {
            return Unexpected(FileOperationError::destinationInsideSource(*source));
        }
    }
    return {};
}

// Returns the identity of the folder that was opened, so that it can be compared again later. A
// folder that can't be opened gives an empty key and not an error, so callers must be ready for a
// success without a key.
Expected<std::optional<ItemKey>, FileOperationError> FileOperationService::checkedFolderKey(
    const std::string& folder) const {
    if (m_testHookAfterChecks) m_testHookAfterChecks(folder);
    const auto held = AnchoredDirectory::open(folder);
    if (!held) return std::optional<ItemKey>();
    if (!held->isAt(folder)) return Unexpected(FileOperationError::changedDuringOperation(folder));
    return std::optional<ItemKey>(held->key());
}

// Asks the open folder where it is now, so one that was moved into a protected place after the
// first checks is judged by its new path. The given path serves only for the error.
Expected<void, FileOperationError> FileOperationService::checkFolderNotProtected(
    const AnchoredDirectory& folder, const std::string& path) const {
    const auto current = folder.currentPath();
    if (!current) return Unexpected(FileOperationError::changedDuringOperation(path));
    return checkFolderNotProtectedAt(*current, path);
}

Expected<void, FileOperationError> FileOperationService::checkFolderNotProtectedAt(const std::string& current,
                                                                                   const std::string& path) const {
    // Resolved first, as a link on the way could hide that the folder lies in a protected place.
    const std::string canonical = resolvedFolderPath(current);
    if (const auto reason = protectionReason(probeInside(canonical))) {
        return Unexpected(FileOperationError::protectedPath(path, description(*reason)));
    }
    return {};
}

// Nothing is reserved: another process can take the returned name before the change, so the change
// itself must still refuse to overwrite. Every policy other than fail gets a unique name, so a new
// policy value would need a branch of its own.
Expected<std::string, FileOperationError> FileOperationService::destinationPath(
    std::string_view name, std::string_view folder, CollisionPolicy collision) {
    std::string candidate = PathUtilities::joined(folder, name);
    if (!itemExistsNoFollow(candidate)) return candidate;
    if (collision == CollisionPolicy::fail) {
        return Unexpected(FileOperationError::destinationExists(std::move(candidate)));
    }
    return PathUtilities::joined(folder, PathUtilities::uniqueNameNoFollow(name, folder));
}

bool FileOperationService::anyInCloudDrive(const std::vector<std::string>& paths) const {
    return std::any_of(paths.begin(), paths.end(),
                       [this](const std::string& path) { return m_cloud.provider(path).has_value(); });
}

std::map<CloudProvider, int> FileOperationService::cloudProviders(const std::vector<std::string>& paths) const {
    std::map<CloudProvider, int> counts;
    for (const std::string& path : paths) {
        // A new key starts at 0, so two paths in one drive and a third outside any give a single
        // entry with the count 2.
        if (auto provider = m_cloud.provider(path)) ++counts[std::move(*provider)];
    }
    return counts;
}

Expected<void, FileOperationError> validateFileName(std::string_view name) {
    // A zero byte would end the name early in system calls, which take "a" followed by a zero and
    // "b" as just "a". The length limit counts bytes, not characters.
    const bool invalid = name.empty() || name == "." || name == ".." ||
                         name.find('/') != std::string_view::npos ||
                         name.find('\0') != std::string_view::npos || name.size() > NAME_MAX ||
                         isOnlyWhiteSpace(name);
    if (invalid) return Unexpected(FileOperationError::invalidName(std::string(name)));
    return {};
}

// A link counts as existing even when its target is gone, since its name is taken all the same.
bool itemExistsNoFollow(const std::string& path) { return FileStat::lstat(path).has_value(); }

// --- Journal frame --------------------------------------------------------

void FileOperationService::writeRecord(const FileOperationRecord& record) {
    if (!m_history) return;
    // The journal is best effort: a store that fails or throws must not turn
    // a change that happened into a failure, nor stop one that is about to
    // happen. What it lost is told, not hidden.
    Expected<void, JournalWriteFailure> written = Unexpected(JournalWriteFailure::unavailable);
    // The result starts out as a failure, so a throw reaches noteLost as unavailable.
    try {
        written = m_history->record(record);
    } catch (const std::exception&) {
        Log::error(fileOperationLogCategory, "journal write failed");
    }
    if (!written) noteLost({&record, 1}, written.error());
}

void FileOperationService::writeRecords(const std::vector<FileOperationRecord>& records,
                                        const std::vector<Uuid>& withdrawn) {
    if (!m_history) return;
    // Success is the starting value here, the reverse of writeRecord, because without records to
    // write there is nothing to lose.
    Expected<void, JournalWriteFailure> written;
    try {
        if (!records.empty()) written = m_history->recordAll(records);
        if (!withdrawn.empty()) m_history->withdrawPending(withdrawn);
    } catch (const std::exception&) {
        Log::error(fileOperationLogCategory, "journal write failed");
        written = Unexpected(JournalWriteFailure::unavailable);
    }
    if (!written) noteLost(records, written.error());
}

void FileOperationService::noteLost(std::span<const FileOperationRecord> records, JournalWriteFailure reason) {
    // Only a change that happened is lost to Recovery: a pending or failed
    // record stands for nothing that could be undone.
    int changes = 0;
    std::string which;
    // Three lost records of which one is a succeeded copy are logged as "3 records not kept",
    // followed by that copy's id, and add 1 to the shortfall.
    for (const FileOperationRecord& record : records) {
        if (record.status != FileOperationStatus::succeeded) continue;
        ++changes;
        which += ' ';
        which += rawValue(record.kind);
        which += ' ';
        which += record.id.string();
    }
    Log::error(fileOperationLogCategory, "journal write failed (" + std::string(rawValue(reason)) + "): " +
                                             std::to_string(records.size()) + " records not kept" +
                                             (changes > 0 ? "; made without a record:" + which : std::string()));
    if (changes == 0) return;
    const std::thread::id thread = std::this_thread::get_id();
    std::lock_guard lock(m_watchMutex);
    // Only watches of the calling thread are told, so a run doesn't count changes made by another.
    // Nested watches on one thread each get the full count.
    for (JournalWatch* watch : m_watches) {
        if (watch->m_thread != thread) continue;
        watch->m_shortfall.unrecordedChanges += changes;
        watch->m_shortfall.reason = reason;
    }
}

// The service keeps a plain pointer to this object until the destructor takes it out, so the watch
// must be destroyed before the service.
FileOperationService::JournalWatch::JournalWatch(FileOperationService& service) : m_service(service) {
    std::lock_guard lock(m_service.m_watchMutex);
    m_service.m_watches.push_back(this);
}

FileOperationService::JournalWatch::~JournalWatch() {
    std::lock_guard lock(m_service.m_watchMutex);
    std::erase(m_service.m_watches, this);
}

JournalShortfall FileOperationService::JournalWatch::shortfall() const {
    std::lock_guard lock(m_service.m_watchMutex);
    return m_shortfall;
}

// The pending record is written before the change, so a crash in between leaves a trace for the
// next start. The hook runs after that write, at the last moment before the change.
FileOperationRecord FileOperationService::beginRecord(FileOperationKind kind, const std::string& source,
                                                      const std::optional<std::string>& destination,
                                                      const std::optional<Uuid>& batchID) {
    FileOperationRecord pending = pendingRecord(kind, source, destination, batchID);
    ++m_recordsBegun;
    writeRecord(pending);
    if (m_testHookBeforeChange) m_testHookBeforeChange(source);
    return pending;
}

// Builds the record without writing it. The id made here is carried on by finishedRecord and
// failedRecord, so all forms belong to one operation. If no identity is given and the source can't
// be read, the pair stays empty and the record can't be matched with an item later.
FileOperationRecord FileOperationService::pendingRecord(FileOperationKind kind, const std::string& source,
                                                        const std::optional<std::string>& destination,
                                                        const std::optional<Uuid>& batchID,
                                                        const std::optional<ItemKey>& identity) {
    FileOperationRecord pending;
    pending.id = Uuid::timeOrdered();
    pending.kind = kind;
    pending.sourcePath = source;
    pending.destinationPath = destination;
    pending.status = FileOperationStatus::pending;
    pending.isReversible = false;
    pending.batchID = batchID;
    // The identity the item keeps when it is moved or renamed, so a later
    // start can tell where it went.
    if (identity) {
        pending.destinationDevice = identity->device;
        pending.destinationInode = identity->inode;
    } else if (const auto found = identityAt(source)) {
        pending.destinationDevice = found->device;
        pending.destinationInode = found->inode;
    }
    pending.date = Clock::now();
    return pending;
}

FileOperationRecord FileOperationService::finishRecord(const FileOperationRecord& pending,
                                                       const std::optional<std::string>& finalDestination,
                                                       bool reversible) {
    FileOperationRecord succeeded = finishedRecord(pending, finalDestination, reversible);
    writeRecord(succeeded);
    return succeeded;
}

// Works on a copy, so id, kind, source and batch stay as they were. The old identity described the
// source and is cleared first. Without a destination, or when the arrived item can't be read, the
// record stays irreversible whatever the caller asked for, since nothing would identify the item
// to put back.
FileOperationRecord FileOperationService::finishedRecord(const FileOperationRecord& pending,
                                                         const std::optional<std::string>& finalDestination,
                                                         bool reversible, const std::optional<ItemKey>& identity) {
    FileOperationRecord succeeded = pending;
    succeeded.status = FileOperationStatus::succeeded;
    succeeded.destinationPath = finalDestination;
    succeeded.message.reset();
    succeeded.destinationDevice.reset();
    succeeded.destinationInode.reset();
    succeeded.isReversible = false;
    if (finalDestination) {
        const std::optional<Identity> arrived =
            identity ? std::optional(Identity{identity->device, identity->inode}) : identityAt(*finalDestination);
        if (arrived) {
            succeeded.destinationDevice = arrived->device;
            succeeded.destinationInode = arrived->inode;
            succeeded.isReversible = reversible;
        }
    }
    succeeded.date = Clock::now();
    return succeeded;
}

// The log gets the platform's own failure, while the journal and the caller get the mapped one.
FileOperationError FileOperationService::failRecord(const FileOperationRecord& pending,
                                                    const OperationFailure& failure) {
    FileOperationError mapped = fileOperationError(failure, pending.sourcePath);
    Log::error(fileOperationLogCategory,
               std::string(rawValue(pending.kind)) + " failed: " + logDescription(failure));
    writeRecord(failedRecord(pending, mapped));
    return mapped;
}

// Keeps the planned destination but drops the identity. The message is stored as a finished
// sentence, so it stays in the language in use when the change failed.
FileOperationRecord FileOperationService::failedRecord(const FileOperationRecord& pending,
                                                       const FileOperationError& error) {
    FileOperationRecord failed = pending;
    failed.status = FileOperationStatus::failed;
    failed.isReversible = false;
    failed.message = error.errorDescription();
    failed.destinationDevice.reset();
    failed.destinationInode.reset();
    failed.date = Clock::now();
    return failed;
}

Expected<FileOperationRecord, FileOperationError> FileOperationService::runRecorded(
    FileOperationKind kind, const std::string& source, const std::optional<std::string>& destination,
    bool reversible, const std::optional<Uuid>& batchID, const Change& change,
    const DestinationProvider& destinationProvider) {
    // Held until the return, so that the pending record, the change and the final record form one
    // unit.
    const auto lock = serialized();
    const FileOperationRecord pending = beginRecord(kind, source, destination, batchID);
    if (auto result = change(); !result) return Unexpected(failRecord(pending, result.error()));
    // The provider is asked only after the change succeeded, for destinations not known
    // beforehand; without one, the planned destination is recorded.
    const std::optional<std::string> finalDestination =
        destinationProvider ? std::optional<std::string>(destinationProvider()) : destination;
    return finishRecord(pending, finalDestination, reversible);
}

// Writes succeeded records straight away, with no pending form, because no change is made here.
// They carry no identity and are not reversible; one new batch id ties the items of a call
// together.
void FileOperationService::recordExternalTrash(const std::vector<ExternalTrashItem>& items,
                                               const std::string& message) {
    const auto lock = serialized();
    if (!m_history) return;
    const Uuid batchID = Uuid::random();
    for (const ExternalTrashItem& item : items) {
        FileOperationRecord record;
        record.id = Uuid::random();
        record.date = Clock::now();
        record.kind = FileOperationKind::trash;
        record.sourcePath = item.source;
        record.destinationPath = item.destination;
        record.status = FileOperationStatus::succeeded;
        record.isReversible = false;
        record.message = message;
        record.batchID = batchID;
        writeRecord(record);
    }
}

// Closes pending records of an earlier run by looking at where the recorded item is now, and
// returns how many it closed. It changes only the journal, not the items. When the journal can't
// be read it returns 0 and leaves the records pending.
int FileOperationService::reconcileInterruptedOperations() {
    const auto lock = serialized();
    if (!m_history) return 0;
    std::vector<FileOperationRecord> pending;
    try {
        pending = m_history->pendingOperations();
    } catch (const std::exception&) {
        return 0;
    }
    int closed = 0;
    for (const FileOperationRecord& record : pending) {
        if (record.date >= m_createdAt) continue;  // an operation of this run, not interrupted
        FileOperationRecord result = record;
        result.isReversible = false;
        const char* message = nullptr;
        const std::optional<std::string> source = record.sourcePath;
        switch (record.kind) {
            // A copy's record holds the identity of the source, which stays in place whether or
            // not the copy finished. It can't show how far the copy got, so the record is closed
            // as failed.
            case FileOperationKind::copy:
            case FileOperationKind::createFolder:
                result.status = FileOperationStatus::failed;
                message = "Interrupted; check the destination for a partial copy (a hidden item "
                          "starting with “.vx-”).";
                break;
            // Only the source can be looked at: if the item is still there nothing happened, and
            // if not the outcome is open. Either way the record fails, and just the message
            // differs.
            case FileOperationKind::trash:
                result.status = FileOperationStatus::failed;
                message = recordedIdentityIsAt(record, source)
                              ? "Interrupted before anything changed."
                              : "Interrupted; the item may already be in the Trash.";
                break;
            case FileOperationKind::cloudDelete:
                if (recordedIdentityIsAt(record, source)) {
                    result.status = FileOperationStatus::failed;
                    message = "Interrupted before anything changed.";
                } else {
                    result.status = FileOperationStatus::succeeded;
                    message = "Deleted just before the app stopped.";
                }
                break;
            case FileOperationKind::move:
            case FileOperationKind::rename:
            case FileOperationKind::restore:
                // Take a move from /a/f to /b/f with device 5 and inode 42 on record. If /b/f has
                // that pair, the move was finished and can be undone; if /a/f still has it, the
                // move failed; if neither does, the user is told to look in both places.
                if (recordedIdentityIsAt(record, record.destinationPath)) {
                    result.status = FileOperationStatus::succeeded;
                    result.isReversible = true;
                    message = "Finished just before the app stopped.";
                } else if (recordedIdentityIsAt(record, source)) {
                    result.status = FileOperationStatus::failed;
                    // A move to another volume copies first: cut off then,
                    // it leaves a hidden partial copy the user must be told of.
                    message = record.destinationPath && holdsTemporaryItemFor(*record.destinationPath)
                                  ? "Interrupted; check the destination for a partial copy (a hidden item "
                                    "starting with “.vx-”)."
                                  : "Interrupted before anything changed.";
                } else {
                    result.status = FileOperationStatus::failed;
                    message = "Interrupted; the item wasn’t found at either location. Check both, "
                              "and the Trash.";
                }
                break;
        }
        // Each kind above sets a message, so the pointer isn't null here; a new kind has to set
        // one as well.
        result.message = localized(message);
        writeRecord(result);
        ++closed;
    }
    return closed;
}

}  // namespace kestrune
