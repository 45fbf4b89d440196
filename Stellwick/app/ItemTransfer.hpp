#pragma once

#include <string>
#include <vector>

class QDropEvent;

namespace stellwick {

class AppModel;

// Copying and moving items into a folder, one routine for both explorers:
// their drops and their "Copy To…" and "Move To…". GUI thread only.
//
// Copies (keeping both on a name clash) or moves (failing on one) the sources
// into the folder as one batch of the application, which journals it, offers
// its undo and reports failures, after asking for access to the folder. A
// source that is the folder itself is left out; nothing runs when none is left.
void moveOrCopy(AppModel& app, const std::vector<std::string>& sources, const std::string& destination, bool copy);
// The same into a folder the user chooses first; cancelling changes nothing.
void moveOrCopyToChosenFolder(AppModel& app, const std::vector<std::string>& sources, bool copy);

// What a drop of files does, the same wherever they come from (this window,
// another application, another file system): Alt held at the drop copies,
// anything else moves. A move is journaled and undoable like any other.
[[nodiscard]] bool dropCopies(const QDropEvent& event);

}  // namespace stellwick
