#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Kestrune/fileops/FreedesktopTrash.hpp"
#include "Kestrune/fileops/TrashHandling.hpp"
#include "Kestrune/foundation/PlatformError.hpp"

namespace kestrune {

// The two outside helpers of the second route to the Trash, which serves only
// iCloud Drive items: the desktop's own recycle call and a file manager run as
// a child process. Linux offers neither for that drive, so production leaves
// both empty and the route answers none; tests put fakes here.
struct CloudTrashRoutes {
    // Called once, on any thread, possibly after the waiter gave up: the
    // item's new path (none when the answer has no entry for it), or an error.
    using RecycleCompletion =
        std::function<void(std::optional<std::string> newPath, std::optional<PlatformError> error)>;
    struct ProcessResult {
        int exitStatus = 0;
        std::string output;  // standard output
    };

    std::function<void(const std::string& path, RecycleCompletion completion)> recycle;
    std::chrono::milliseconds recycleTimeLimit{30'000};
    // Runs the file manager's delete with the path as its only argument and
    // ends it after the time limit: none when it could not start or ran out.
    std::function<std::optional<ProcessResult>(const std::string& path, std::chrono::milliseconds timeLimit)>
        fileManager;
    std::chrono::milliseconds fileManagerTimeLimit{90'000};
};

// The desktop Trash as freedesktop.org lays it out (files/ and info/), the Trash the
// application gives the file operation service. Holds only its configuration;
// each call looks up the Trash folders and the cloud drive afresh. Blocking;
// call it from one thread at a time per item.
class SystemTrash final : public TrashHandling {
public:
    struct Configuration {
        TrashLocations locations;
        // Names the cloud drive of an item the Trash refuses; the user's real
        // home folder when absent.
        std::optional<std::string> homeDirectory;
        CloudTrashRoutes routes;
    };

    SystemTrash() = default;
    explicit SystemTrash(Configuration configuration) : m_configuration(std::move(configuration)) {}

    // An item on a file system without a usable Trash is `trashUnavailable`
    // naming its cloud drive, if any; it is never deleted or copied instead.
    [[nodiscard]] Expected<std::string, OperationFailure> trash(const AnchoredDirectory& folder,
                                                               const std::string& name) override;
    // iCloud Drive items only: the recycle call (waited for at most its time
    // limit), then the file manager; none for any other item, at once.
    [[nodiscard]] std::optional<std::string> trashAfterRefusal(const AnchoredDirectory& folder,
                                                               const std::string& name) override;
    // Removes the item's info file, so the Trash no longer lists it.
    void forgetRestoredItem(const std::string& trashPath) override;
    // Writes the item's info file again unless one exists.
    void rememberReturnedItem(const std::string& trashPath, const std::string& originalPath) override;

private:
    [[nodiscard]] static std::string itemPath(const AnchoredDirectory& folder, const std::string& name);
    [[nodiscard]] std::string homeDirectory() const;
    [[nodiscard]] std::optional<std::string> recycleWithWorkspace(const std::string& path) const;
    [[nodiscard]] std::optional<std::string> trashThroughFileManager(const std::string& path) const;

    Configuration m_configuration;
};

}  // namespace kestrune
