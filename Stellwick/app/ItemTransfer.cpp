/*
 * Turns a list of source paths and a target folder into one batch of copy or move requests for the
 * application. The variant with a folder chooser ends in the same routine, so both follow the same
 * collision rules. For drops, the state of the Alt key supplies the choice between copying and
 * moving.
 */
#include "Stellwick/app/ItemTransfer.hpp"

#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>

#include <optional>

#include "Kestrune/fileops/FileOperationRequest.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppModel.hpp"

namespace stellwick {

void moveOrCopy(AppModel& app, const std::vector<std::string>& sources, const std::string& destination, bool copy) {
    // Access is settled before any request is built; a refusal ends the call with nothing changed.
    if (!app.requestFolderAccess(destination)) return;
    const std::string standardDestination = kestrune::PathUtilities::standardize(destination);
    std::vector<kestrune::FileOperationRequest> requests;
    for (const std::string& source : sources) {
        // Both sides are compared in standardized form, while the requests keep the paths as
        // given. Dropping /a and /b onto /a therefore transfers only /b.
        if (kestrune::PathUtilities::standardize(source) == standardDestination) continue;  // never into itself
        if (copy) {
            requests.push_back(
                {kestrune::FileOperationRequest::Copy{source, destination, kestrune::CollisionPolicy::keepBoth}});
        } else {
            requests.push_back(
                {kestrune::FileOperationRequest::Move{source, destination, kestrune::CollisionPolicy::fail}});
        }
    }
    if (requests.empty()) return;
    app.performBatch(std::move(requests), {}, false);
}

void moveOrCopyToChosenFolder(AppModel& app, const std::vector<std::string>& sources, bool copy) {
    const QString prompt = copy ? QCoreApplication::translate("stellwick::ItemTransfer", "Copy Here")
                                : QCoreApplication::translate("stellwick::ItemTransfer", "Move Here");
    // The count fills in %n and lets the translation choose its plural form.
    const int count = static_cast<int>(sources.size());
    const QString message = copy ? QCoreApplication::translate("stellwick::ItemTransfer", "Choose where to copy %n items.", nullptr, count)
                                 : QCoreApplication::translate("stellwick::ItemTransfer", "Choose where to move %n items.", nullptr, count);
    const std::optional<std::string> folder = app.chooseFolder(prompt, message, std::nullopt);
    if (folder) moveOrCopy(app, sources, *folder, copy);
}

bool dropCopies(const QDropEvent& event) {
    // The event's modifiers, or the keyboard as it is now: a drop from another
    // application may come while this window has not seen the key go down.
    const Qt::KeyboardModifiers held = event.modifiers() | QGuiApplication::queryKeyboardModifiers();
    // Alt counts even when other modifiers are held with it, so Alt with Shift copies too.
    return held.testFlag(Qt::AltModifier);
}

}  // namespace stellwick
