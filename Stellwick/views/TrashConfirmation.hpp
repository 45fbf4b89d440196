#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Kestrune/fileops/ExpectedItemState.hpp"

class QMessageBox;
class QWidget;

namespace stellwick {

class AppModel;

// The title of the confirmation: the item's name for one path, else the count.
[[nodiscard]] QString trashConfirmationTitle(const std::vector<std::string>& paths);
// The message: the restore line, a warning naming the cloud drives involved
// (names in code-point order), and the paths themselves when five or fewer.
[[nodiscard]] QString trashConfirmationMessage(const std::vector<std::string>& paths,
                                               std::vector<std::string> cloudProviderNames);
// The state every file (not folder) must still have when the batch reaches
// it, read now, its identity included, so only the file confirmed goes;
// folders and unreadable items get none.
[[nodiscard]] std::map<std::string, kestrune::ExpectedItemState> expectedStatesForTrash(
    const std::vector<std::string>& paths);

// The one confirmation before items go to the Trash. A screen asks by handing
// it a list of paths; on "Move to Trash" the items go to the Trash as one batch
// through AppModel, which reports failures and offers undo; `onCompleted` runs
// after every confirmed batch. Cancel or closing the dialog starts nothing.
class TrashConfirmation final : public QObject {
    Q_OBJECT
public:
    TrashConfirmation(AppModel& model, QWidget* parent);

    // Shows the dialog for the paths; an empty list does nothing. A list
    // asked for while a dialog shows replaces it.
    void ask(std::vector<std::string> paths, std::function<void()> onCompleted = {});
    // The paths waiting for an answer; empty once the dialog closed.
    [[nodiscard]] const std::vector<std::string>& paths() const { return m_paths; }
    [[nodiscard]] QMessageBox* dialog() const { return m_dialog; }

    // The answers of the dialog's buttons.
    void confirm();
    void cancel();

private:
    void closeDialog();

    AppModel& m_model;
    QWidget* m_parent;
    std::vector<std::string> m_paths;
    std::function<void()> m_onCompleted;
    QMessageBox* m_dialog = nullptr;
};

}  // namespace stellwick
