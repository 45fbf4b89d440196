/*
 * Asks before items go to the Trash and starts the batch once the user agrees. ask() drops paths
 * already in the Trash, stores the rest with the callback and opens a dialog without waiting; its
 * finished signal leads to confirm() or cancel(), which both empty the stored state and close the
 * dialog. At most one dialog is current, and m_dialog tells it from a replaced one. The title,
 * message and expected-state functions need only their arguments, apart from the files that the
 * last one reads.
 */
#include "Stellwick/views/TrashConfirmation.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

#include "Kestrune/fileops/FileOperationService.hpp"
#include "Kestrune/foundation/FileStat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/TrashFolders.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {

QString trashConfirmationTitle(const std::vector<std::string>& paths) {
    if (paths.size() == 1) {
        return QObject::tr("Move “%1” to the Trash?")
            .arg(singleLineName(QString::fromStdString(kestrune::PathUtilities::lastPathComponent(paths.front()))));
    }
    // Any count but one lands here, zero included; %n also picks the plural form of a translation.
    return QObject::tr("Move %n items to the Trash?", nullptr, static_cast<int>(paths.size()));
}

QString trashConfirmationMessage(const std::vector<std::string>& paths, std::vector<std::string> cloudProviderNames) {
    QStringList parts;
    parts << QObject::tr("You can restore items from the Trash or with Undo.");
    if (!cloudProviderNames.empty()) {
        // Byte order of UTF-8 is code-point order: capitals before small letters.
        std::sort(cloudProviderNames.begin(), cloudProviderNames.end());
        QStringList names;
        for (const auto& name : cloudProviderNames) names << QString::fromStdString(name);
        parts << QStringLiteral("\u26A0\uFE0E ") + names.join(QStringLiteral(", ")) +
                     QObject::tr(": removing these items may also remove them from your other devices.");
    }
    if (paths.size() <= 5) {
        QStringList lines;
        // One line per item: a name holding a line break stays on its line.
        for (const auto& path : paths) lines << singleLineName(QString::fromStdString(path));
        parts << lines.join(QLatin1Char('\n'));
    }
    return parts.join(QStringLiteral("\n\n"));
}

std::map<std::string, kestrune::ExpectedItemState> expectedStatesForTrash(const std::vector<std::string>& paths) {
    std::map<std::string, kestrune::ExpectedItemState> expected;
    for (const std::string& path : paths) {
        const auto first = kestrune::FileStat::lstat(path);
        if (!first || first->isDirectory()) continue;
        const auto second = kestrune::FileStat::lstat(path);
        if (!second) continue;
        // The values all come from the second reading, so they describe one moment. A path listed
        // twice keeps one entry, and a skipped path has none.
        expected[path] =
            kestrune::ExpectedItemState{path, second->size, second->modified, kestrune::ItemKey::of(*second)};
    }
    return expected;
}

TrashConfirmation::TrashConfirmation(AppModel& model, QWidget* parent)
    : QObject(parent), m_model(model), m_parent(parent) {}

void TrashConfirmation::ask(std::vector<std::string> paths, std::function<void()> onCompleted) {
    // What is in a Trash already goes no deeper into it: a second move would
    // write a new .trashinfo naming the Trash as its place, and the place it
    // came from would be lost. It leaves by Recovery's put-back.
    std::erase_if(paths, [this](const std::string& path) {
        // Standardized for this test only; the paths kept are shown and sent as they were passed
        // in.
        return kestrune::TrashFolders::isInTrash(kestrune::PathUtilities::standardize(path), m_model.trashFolder());
    });
    // Leaves before closeDialog(), so a list with nothing left keeps an open dialog and its paths
    // as they are, and the new callback is dropped.
    if (paths.empty()) return;
    closeDialog();
    m_paths = std::move(paths);
    m_onCompleted = std::move(onCompleted);

    std::vector<std::string> providerNames;
    for (const auto& [provider, count] : m_model.fileOperations().cloudProviders(m_paths)) {
        if (count > 0) providerNames.push_back(provider.displayName());
    }
    auto* dialog = new QMessageBox(m_parent);
    dialog->setObjectName(QStringLiteral("trashConfirmation"));
    dialog->setIcon(QMessageBox::Warning);
    dialog->setTextFormat(Qt::PlainText);
    dialog->setWindowTitle(appDisplayName());
    dialog->setText(trashConfirmationTitle(m_paths));
    dialog->setInformativeText(trashConfirmationMessage(m_paths, providerNames));
    // The paths are file names: never rich text.
    if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(360);  // long paths wrap less
    }
    auto* move = dialog->addButton(tr("Move to Trash"), QMessageBox::DestructiveRole);
    move->setObjectName(QStringLiteral("confirmTrash"));
    auto* cancelButton = dialog->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelTrash"));
    // Enter on the freshly opened dialog and Escape both lead to Cancel.
    dialog->setDefaultButton(cancelButton);
    dialog->setEscapeButton(cancelButton);
    connect(dialog, &QMessageBox::finished, this, [this, dialog, move] {
        if (m_dialog != dialog) return;
        // Closed in any other way than confirming: nothing is started.
        if (dialog->clickedButton() == move) {
            confirm();
        } else {
            cancel();
        }
    });
    m_dialog = dialog;
    dialog->open();
}

void TrashConfirmation::confirm() {
    // The state moves to locals and the members are emptied before the batch starts, so a callback
    // that calls ask() again does not have its new paths wiped, and a second confirm() finds
    // nothing to send.
    const std::vector<std::string> paths = std::move(m_paths);
    auto onCompleted = std::move(m_onCompleted);
    m_paths.clear();
    m_onCompleted = nullptr;
    closeDialog();
    if (paths.empty()) return;
    std::vector<kestrune::FileOperationRequest> requests;
    for (const auto& path : paths) requests.push_back({kestrune::FileOperationRequest::Trash{path}});
    m_model.performBatch(std::move(requests), expectedStatesForTrash(paths), /*handlesCloudRefusals=*/false,
                         [onCompleted](const kestrune::BatchOperationResult&) {
                             // Runs whatever the batch result says; the check is needed because
                             // calling an empty std::function throws.
                             if (onCompleted) onCompleted();
                         });
}

void TrashConfirmation::cancel() {
    m_paths.clear();
    m_onCompleted = nullptr;
    closeDialog();
}

void TrashConfirmation::closeDialog() {
    if (!m_dialog) return;
    QMessageBox* dialog = m_dialog;
    // Cleared and disconnected before hiding, so the old dialog can no longer answer for a newer
    // list.
    m_dialog = nullptr;
    dialog->disconnect(this);
    dialog->hide();
    // confirm() and cancel() can run inside this dialog's own finished signal, where deleting it
    // at once would destroy the sender in mid-call.
    dialog->deleteLater();
}

}  // namespace stellwick
