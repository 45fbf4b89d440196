#pragma once

#include <optional>
#include <string>

#include "Kestrune/fileops/OperationFailure.hpp"
#include "Kestrune/foundation/AnchoredDirectory.hpp"
#include "Kestrune/foundation/Expected.hpp"

namespace kestrune {

// How the file operation service hands an item to a Trash. Replaceable so
// that tests and other setups can stand in for the desktop Trash. Both calls
// block and run on the service's thread; an implementation keeps no state the
// service relies on between calls.
//
// An item is named by the folder the service checked it in, held open, and
// its name there, never by a path: a path could lead somewhere else by the
// time the Trash opens it, and then an item nobody checked would move.
class TrashHandling {
public:
    virtual ~TrashHandling() = default;

    // Moves the item `name` of the held `folder` (a final link is moved
    // itself, not followed) into the Trash, renaming it out of that very
    // folder, and gives its path there. Fails with the service's own
    // `underlying` or `trashUnavailable`, or the platform's error; the item
    // then stays where it is.
    [[nodiscard]] virtual Expected<std::string, OperationFailure> trash(const AnchoredDirectory& folder,
                                                                       const std::string& name) = 0;

    // A second try for a cloud-drive item that trash refused for lack of
    // permission: its path in the Trash, or none when this Trash has no such
    // route or the route did not move it. Never fails.
    [[nodiscard]] virtual std::optional<std::string> trashAfterRefusal(const AnchoredDirectory& folder,
                                                                       const std::string& name) {
        (void)folder;
        (void)name;
        return std::nullopt;
    }

    // The item this Trash placed at `trashPath` has been put back out of it:
    // drop what the Trash kept about it. Does nothing while an item is still
    // at that path. Never fails.
    virtual void forgetRestoredItem(const std::string& trashPath) { (void)trashPath; }

    // An item taken out of this Trash has been put back at `trashPath` (an
    // undone restore): describe it again as trashed from `originalPath`, so the
    // Trash lists it and can restore it. Never fails.
    virtual void rememberReturnedItem(const std::string& trashPath, const std::string& originalPath) {
        (void)trashPath;
        (void)originalPath;
    }
};

}  // namespace kestrune
