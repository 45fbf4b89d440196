#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stellwick {

class AppModel;

// The Edit menu's four clipboard commands, in menu order.
enum class FileEditCommand { cut, copy, paste, moveHere };

// Where Cut, Copy, Paste and Move Item Here go: to a text field being edited,
// to the Disk Explorer's selection and shown folder, or on to the focused
// widget's own editing slots. A paste runs as one batch. GUI thread only.
void performFileEdit(AppModel& model, FileEditCommand command);

// Asks the main window for the information sheet: of `paths` when given (an
// empty list shows nothing), else of the Disk Explorer's selection or, without
// one, of the folder it shows.
void showInfo(AppModel& model, const std::optional<std::vector<std::string>>& paths = std::nullopt);

// Pastes the clipboard's items into `folder`: copies keep both items, moves
// fail on a taken name. `done` runs when the batch has ended or nothing ran.
void pasteFromClipboard(AppModel& model, const std::string& folder, bool moveHere,
                        std::function<void()> done = {});

// The Disk Explorer's selected entries as full paths (none inside another),
// in tree order; empty unless the Disk Explorer is shown with a tree.
[[nodiscard]] std::vector<std::string> selectedAnalyzerPaths(AppModel& model);
// The folder the Disk Explorer shows; none unless it is shown with a tree.
[[nodiscard]] std::optional<std::string> focusedAnalyzerPath(AppModel& model);
// Whether every path may be moved away: not the scanned root, not protected,
// not in a Trash.
[[nodiscard]] bool canModify(AppModel& model, const std::vector<std::string>& paths);

// Sends a standard editing slot ("cut", "copy", "paste", "selectAll") to the
// widget that has the keyboard focus, when it has such a slot.
void sendStandardEditAction(const char* slot);

// The system beep; tests replace it to hear it.
void setBeepHandler(std::function<void()> beep);

}  // namespace stellwick
