/*
 * Moves an item into the freedesktop Trash through its held folder and, after a refusal, tries
 * helpers that can only be given a path. The first route reports why it failed. The second asks
 * the held folder for its current path, goes on only when the cloud detector places that path in
 * iCloud Drive, and answers none instead of an error. Both routes give the detector the same home
 * folder, so they agree on which drive an item belongs to. A path reported by a helper counts only
 * once something is found there on disk.
 */
#include "Kestrune/fileops/SystemTrash.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "Kestrune/foundation/CloudLocationDetector.hpp"
#include "Kestrune/foundation/Log.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/SandboxEnvironment.hpp"

namespace kestrune {
namespace {

constexpr std::string_view logCategory = "fileops";

// Looks at the item itself, so a trashed link counts as present even when its target is gone.
bool existsNoFollow(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::lstat(path.c_str(), &status) == 0;
}

// Where the recycle call leaves its answer. Shared with the completion, so a
// late answer writes into a box that is still alive.
struct RecycleBox {
    // Guards `done` and `newPath`, which the completion may set on another thread while the waiter
    // reads them.
    std::mutex mutex;
    std::condition_variable answered;
    // Tells "answered without a path" from "not answered yet"; `newPath` is empty in both cases.
    bool done = false;
    std::optional<std::string> newPath;
};

// Strips both ends but keeps inner spaces: " /t/a b\n" gives "/t/a b". For text of nothing but
// white space the two indexes meet and the result is empty.
std::string trimmed(const std::string& text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

std::string SystemTrash::homeDirectory() const {
    return PathUtilities::standardize(m_configuration.homeDirectory ? *m_configuration.homeDirectory
                                                                    : SandboxEnvironment::realHomeDirectory());
}

// Where the held folder's item is now, for messages and for naming its cloud
// drive; the bare name when the folder has no path any more.
std::string SystemTrash::itemPath(const AnchoredDirectory& folder, const std::string& name) {
    const auto current = folder.currentPath();
    return current ? PathUtilities::joined(*current, name) : name;
}

Expected<std::string, OperationFailure> SystemTrash::trash(const AnchoredDirectory& folder, const std::string& name) {
    auto moved = moveToFreedesktopTrash(folder.fd(), name, m_configuration.locations);
    if (moved) {
        if (moved->empty()) {
            return Unexpected(FileOperationError::underlying(itemPath(folder, name),
                                                             "The Trash did not report the item’s new location."));
        }
        return std::move(*moved);
    }
    const PlatformError& error = moved.error();
    // Only this code in this domain becomes `trashUnavailable`. Any other platform error is passed
    // on with its domain and code, so a permission refusal can still be recognised as one.
    if (error.domain == PlatformError::fileManagerDomain && error.code == PlatformError::featureUnsupported) {
        const std::string path = itemPath(folder, name);
        const auto provider = CloudLocationDetector(homeDirectory()).provider(path);
        return Unexpected(FileOperationError::trashUnavailable(
            path, provider ? std::optional<std::string>(provider->displayName()) : std::nullopt));
    }
    return Unexpected(error);
}

// The outside routes take a path and nothing else, so this route can only
// hand over where the held folder is now; the caller checks what arrives.
std::optional<std::string> SystemTrash::trashAfterRefusal(const AnchoredDirectory& folder, const std::string& name) {
    const auto current = folder.currentPath();
    if (!current) return std::nullopt;
    const std::string path = PathUtilities::joined(*current, name);
    const auto provider = CloudLocationDetector(homeDirectory()).provider(path);
    if (!provider || provider->kind != CloudProvider::Kind::iCloudDrive) return std::nullopt;
    if (auto recycled = recycleWithWorkspace(path)) {
        Log::notice(logCategory, "iCloud Drive item trashed with the workspace recycle");
        return recycled;
    }
    // A missing recycle helper, an error, a timeout and a path with nothing at it all come back as
    // none, so each of them leads here.
    if (auto trashed = trashThroughFileManager(path)) {
        Log::notice(logCategory, "iCloud Drive item trashed through the file manager");
        return trashed;
    }
    Log::error(logCategory, "no other route could trash the iCloud Drive item");
    return std::nullopt;
}

std::optional<std::string> SystemTrash::recycleWithWorkspace(const std::string& path) const {
    const CloudTrashRoutes& routes = m_configuration.routes;
    if (!routes.recycle) return std::nullopt;
    auto box = std::make_shared<RecycleBox>();
    routes.recycle(path, [box](std::optional<std::string> newPath, std::optional<PlatformError> error) {
        if (error) {
            Log::error(logCategory, "workspace recycle failed: " + logDescription(OperationFailure(*error)));
        }
        std::lock_guard lock(box->mutex);
        // A path that arrives together with an error is dropped. `done` is set either way, so a
        // failure wakes the waiter at once instead of letting the time limit run out.
        if (!error) box->newPath = std::move(newPath);
        box->done = true;
        box->answered.notify_all();
    });
    // The lock is taken only after the call, so a completion run inside `recycle` itself can lock
    // the mutex without a deadlock. The predicate then finds `done` already set and the wait ends
    // immediately.
    std::unique_lock lock(box->mutex);
    if (!box->answered.wait_for(lock, routes.recycleTimeLimit, [&] { return box->done; })) return std::nullopt;
    if (!box->newPath || !existsNoFollow(*box->newPath)) return std::nullopt;
    return box->newPath;
}

std::optional<std::string> SystemTrash::trashThroughFileManager(const std::string& path) const {
    const CloudTrashRoutes& routes = m_configuration.routes;
    if (!routes.fileManager) return std::nullopt;
    const auto result = routes.fileManager(path, routes.fileManagerTimeLimit);
    if (!result) return std::nullopt;
    if (result->exitStatus != 0) {
        Log::error(logCategory, "file manager route failed with exit status " + std::to_string(result->exitStatus));
        return std::nullopt;
    }
    // A trailing newline in the output would count as part of the file name, and the check below
    // would then look for "/t/a\n" instead of "/t/a".
    std::string reported = trimmed(result->output);
    if (reported.empty() || !existsNoFollow(reported)) return std::nullopt;
    return reported;
}

}  // namespace kestrune
