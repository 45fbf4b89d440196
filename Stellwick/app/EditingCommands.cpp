/*
 * Sends each edit command to one of three receivers: the text field being typed into, the Disk
 * Explorer, or the focused widget's own slot. Cut and copy put the explorer's selected paths on
 * the model's clipboard. A paste asks that clipboard which paths to take and whether to copy or
 * move them, then runs one request per path as a single batch. When the batch ends, its callback
 * tells the clipboard whether the cut is used up. The canModify() check guards both ends, the cut
 * and the paste that moves.
 */
#include "Stellwick/app/EditingCommands.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include "Kestrune/fileops/FileOperationRequest.hpp"
#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/TrashFolders.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/FileClipboard.hpp"

namespace stellwick {
namespace {

std::function<void()>& beepHandler() {
    // Built on first use and returned by reference, so setBeepHandler() replaces the very object
    // that beep() calls.
    static std::function<void()> handler = [] { QApplication::beep(); };
    return handler;
}

void beep() { beepHandler()(); }

// The widget being typed into, when the keyboard focus is in a text field.
QWidget* focusedTextField() {
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus)) {
        return focus;
    }
    return nullptr;
}

// The Disk Explorer's section model, when it is shown with a tree.
SectionModel* shownAnalyzer(AppModel& model) {
    // A non-null result also promises a tree, so callers use model.tree() without testing it
    // again.
    if (model.selection() != SidebarSection::analyzer || !model.tree()) return nullptr;
    return &model.analyzer();
}

const char* slotFor(FileEditCommand command) {
    switch (command) {
        case FileEditCommand::cut: return "cut";
        case FileEditCommand::copy: return "copy";
        // performFileEdit() does not pass moveHere to this function; the label is here so that the
        // switch covers the whole enum.
        case FileEditCommand::paste:
        case FileEditCommand::moveHere: break;
    }
    return "paste";
}

}  // namespace

void setBeepHandler(std::function<void()> handler) {
    // An empty handler brings back the system beep. Storing it as it is would make the next beep()
    // throw std::bad_function_call.
    beepHandler() = handler ? std::move(handler) : [] { QApplication::beep(); };
}

void sendStandardEditAction(const char* slot) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    const QByteArray signature = QByteArray(slot) + "()";
    // The lookup needs the full signature, such as "copy()", while invokeMethod() below takes the
    // bare name. Testing first means a widget without the slot is skipped quietly, where
    // invokeMethod() would log a warning.
    if (focus->metaObject()->indexOfMethod(signature.constData()) < 0) return;
    QMetaObject::invokeMethod(focus, slot);
}

void performFileEdit(AppModel& model, FileEditCommand command) {
    // The text field comes first, so that copying while typing takes the text and not the files
    // selected behind it. Move Item Here has no meaning for text and does nothing there.
    if (focusedTextField()) {
        if (command != FileEditCommand::moveHere) sendStandardEditAction(slotFor(command));
        return;
    }
    if (command == FileEditCommand::paste || command == FileEditCommand::moveHere) {
        // Without a shown explorer folder, a plain paste goes on to the focused widget, but Move
        // Item Here is dropped.
        if (const auto folder = focusedAnalyzerPath(model)) {
            pasteFromClipboard(model, *folder, command == FileEditCommand::moveHere);
        } else if (command == FileEditCommand::paste) {
            sendStandardEditAction("paste");
        }
        return;
    }
    const std::vector<std::string> paths = selectedAnalyzerPaths(model);
    if (paths.empty()) {
        sendStandardEditAction(slotFor(command));
        return;
    }
    if (command == FileEditCommand::copy) {
        model.clipboard().copy(paths);
    } else if (canModify(model, paths)) {
        // A cut is all or nothing: one path that may not be moved refuses the whole selection with
        // a beep, and the clipboard keeps what it had.
        model.clipboard().cut(paths);
    } else {
        beep();
    }
}

void showInfo(AppModel& model, const std::optional<std::vector<std::string>>& paths) {
    std::vector<std::string> shown;
    if (paths) {
        shown = *paths;
    } else {
        shown = selectedAnalyzerPaths(model);
        if (shown.empty()) {
            if (const auto folder = focusedAnalyzerPath(model)) shown.push_back(*folder);
        }
    }
    if (shown.empty()) return;
    InfoRequest request;
    request.paths = std::move(shown);
    model.setInfoRequest(std::move(request));
}

void pasteFromClipboard(AppModel& model, const std::string& folder, bool moveHere, std::function<void()> done) {
    // Serves the early returns only. It refers to the parameter `done`, which is moved into the
    // batch callback further down, so it must not be called after that.
    const auto finish = [&done] {
        if (done) done();
    };
    auto [paths, copies] = model.clipboard().pasteItems(folder, moveHere);
    // Besides an empty clipboard, this catches a cut pasted back into the folder it came from,
    // since pasteItems() leaves those items out.
    if (paths.empty()) {
        beep();
        return finish();
    }
    // Checked again although cut() was guarded: Move Item Here also takes paths that were merely
    // copied, perhaps by another program.
    if (!copies && !canModify(model, paths)) {
        AppAlert alert;
        alert.title = QObject::tr("Can’t Move These Items");
        alert.message = QObject::tr("Some of these items are protected, so they can only be copied.");
        model.setAlert(std::move(alert));
        return finish();
    }
    if (!model.requestFolderAccess(folder)) return finish();
    std::vector<kestrune::FileOperationRequest> requests;
    requests.reserve(paths.size());
    for (const auto& path : paths) {
        if (copies) {
            requests.push_back({kestrune::FileOperationRequest::Copy{path, folder, kestrune::CollisionPolicy::keepBoth}});
        } else {
            requests.push_back({kestrune::FileOperationRequest::Move{path, folder, kestrune::CollisionPolicy::fail}});
        }
    }
    // The batch may end after the model is gone. The pointer is then null and the clipboard is
    // left alone, but `done` still runs.
    QPointer<AppModel> app(&model);
    model.performBatch(std::move(requests), {}, false,
                       [app, copies, done = std::move(done)](const kestrune::BatchOperationResult& result) {
                           // One moved item is enough to end the cut. If two of three items move
                           // and the third fails on a taken name, the cut is still over. A copy
                           // passes false, so the same items can be pasted again.
                           if (app) app->clipboard().finishCut(!copies && !result.succeededOutcomes().empty());
                           if (done) done();
                       });
}

std::vector<std::string> selectedAnalyzerPaths(AppModel& model) {
    SectionModel* analyzer = shownAnalyzer(model);
    if (!analyzer) return {};
    const auto tree = model.tree();
    std::vector<std::string> paths;
    for (const auto index : analyzer->selectedEntries()) {
        // Only indexes from 0 to entryCount() - 1 name an entry of this tree; others are skipped.
        if (index >= 0 && index < tree->entryCount()) paths.push_back(tree->path(index));
    }
    return paths;
}

std::optional<std::string> focusedAnalyzerPath(AppModel& model) {
    SectionModel* analyzer = shownAnalyzer(model);
    if (!analyzer) return std::nullopt;
    const auto tree = model.tree();
    const auto focus = analyzer->focusIndex();
    if (!focus || *focus < 0 || *focus >= tree->entryCount()) return std::nullopt;
    return tree->path(*focus);
}

bool canModify(AppModel& model, const std::vector<std::string>& paths) {
    // No paths means nothing to modify, which counts as a refusal.
    if (paths.empty()) return false;
    const auto policy = model.fileOperations().policy();
    const std::optional<std::string> root =
        model.tree() ? std::optional(kestrune::PathUtilities::standardize(model.tree()->rootPath())) : std::nullopt;
    for (const auto& path : paths) {
        const std::string standard = kestrune::PathUtilities::standardize(path);
        // The first refused path decides for the whole list. Without a tree there is no root to
        // compare with, and only the other two checks apply.
        if (root && standard == *root) return false;
        if (policy.isProtected(path)) return false;
        // An item leaves a Trash only by Recovery's put-back, with its .trashinfo.
        if (kestrune::TrashFolders::isInTrash(standard, model.trashFolder())) return false;
    }
    return true;
}

}  // namespace stellwick
