/*
 * Builds the context menu for a set of scan entries, choosing which actions appear and which are
 * greyed out. The indices are first turned into paths, and a few facts worked out once steer the
 * rest: whether the set is locked, whether a path lies in a Trash, and whether it is a single
 * browsable folder. Actions capture their paths or index by value, so they outlive the caller's
 * vectors, while the host and the model are captured by reference and also serve as context
 * objects, which ends a connection when its object is destroyed.
 */
#include "Stellwick/diskexplorer/EntryContextMenu.hpp"
#include "Stellwick/app/LocalFileUrl.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QUrl>

#include <algorithm>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/foundation/TrashFolders.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/diskexplorer/AnalyzerModel.hpp"
#include "Stellwick/diskexplorer/DiskExplorerHost.hpp"

namespace stellwick {

bool anyInTrash(const DiskExplorerHost& host, const std::vector<std::string>& paths) {
    const std::string trash = host.homeTrash();
    // One match is enough, so a mixed selection counts as being in a Trash. An empty list gives
    // false.
    return std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
        return kestrune::TrashFolders::isInTrash(kestrune::PathUtilities::standardize(path), trash);
    });
}

bool isLocked(const DiskExplorerHost& host, const kestrune::ScanTree& tree, const std::vector<std::int32_t>& indices) {
    for (const std::int32_t index : indices) {
        // Index 0 is the scanned root and locks without a lookup of its path. One locked entry
        // locks the whole set: for {5, 0, 9} with 5 unprotected, the loop returns true at 0 and
        // never looks at 9.
        if (index == 0 || host.isProtected(tree.path(index))) return true;
    }
    return false;
}

void fillEntryContextMenu(QMenu& menu, DiskExplorerHost& host, AnalyzerModel& model, const kestrune::ScanTree& tree,
                          const std::vector<std::int32_t>& indices, const TrashRequest& onTrash,
                          const std::function<void(const std::string& folder)>& onNewFolder) {
    std::vector<std::string> paths;
    for (const std::int32_t index : indices) paths.push_back(tree.path(index));
    // Leaves the menu empty, which the caller can test for, and makes the uses of paths[0] below
    // valid.
    if (paths.empty()) return;
    const bool locked = isLocked(host, tree, indices);
    // What is in a Trash, and the Trash folders themselves, leave it only by
    // Recovery's put-back: a move out of files/ would leave its .trashinfo
    // behind. So no Cut, Rename or Move To is offered there.
    const bool inTrash = anyInTrash(host, paths);
    const bool single = indices.size() == 1;
    // False for several entries as well as for a single file, so the tests for a file below pair
    // !browsable with single.
    const bool browsable = single && tree.entry(indices[0]).isBrowsableFolder();
    const std::string first = paths[0];

    if (single && browsable) {
        const std::int32_t folder = indices[0];
        menu.addAction(QObject::tr("Zoom In"), &model, [&model, folder] { model.navigate(folder, std::nullopt, true); });
    }
    if (single) {
        menu.addAction(QObject::tr("Open"), &model,
                       [first] { AppModel::openItemInRunningApp(first); });
    }
    if (single && !browsable) {
        const std::int32_t entry = indices[0];
        menu.addAction(QObject::tr("Preview"), &model, [&model, entry] { model.quickLookEntry(entry); });
    }
    // Reads only, so it stays enabled for locked entries; the main window presents the sheet.
    menu.addAction(QObject::tr("Get Info"), &host, [&host, paths] { host.showInfo(paths); })
        ->setObjectName(QStringLiteral("getInfo"));
    menu.addAction(QObject::tr("Reveal in File Manager"), &host, [&host, paths] { host.revealInFileManager(paths); });
    menu.addAction(QObject::tr("Copy Path"), &model, [paths] {
        QStringList lines;
        for (const std::string& path : paths) lines << QString::fromStdString(path);
        QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    });
    if (single && browsable) {
        const std::string folder = paths[0];
        menu.addAction(QObject::tr("Find Duplicates Here"), &host, [&host, folder] { host.findDuplicates(folder); });
    }
    menu.addSeparator();
    if (!inTrash) {
        QAction* cut = menu.addAction(QObject::tr("Cut"), &host, [&host, paths] { host.cutToClipboard(paths); });
        cut->setObjectName(QStringLiteral("cutEntries"));
        cut->setEnabled(!locked);
    }
    menu.addAction(QObject::tr("Copy"), &host, [&host, paths] { host.copyToClipboard(paths); })
        ->setObjectName(QStringLiteral("copyEntries"));
    if (single && browsable) {
        const std::string folder = paths[0];
        // The label and the enabled state are fixed from the clipboard as it is while the menu is
        // being filled.
        QAction* paste = menu.addAction(host.clipboardHoldsCut() ? QObject::tr("Move Items Here")
                                                                 : QObject::tr("Paste Into Folder"),
                                        &host, [&host, folder] { host.pasteInto(folder); });
        paste->setObjectName(QStringLiteral("pasteIntoFolder"));
        paste->setEnabled(host.clipboardHasItems());
    }
    menu.addSeparator();
    if (single && !inTrash) {
        const std::string path = paths[0];
        QAction* rename = menu.addAction(QObject::tr("Rename…"), &model, [&model, path] { model.setRenamingPath(path); });
        rename->setObjectName(QStringLiteral("renameEntry"));
        rename->setEnabled(!locked);
    }
    // The flag selects copying. A copy leaves its source in place, so this stays enabled for
    // locked entries and in a Trash, unlike Move To.
    menu.addAction(QObject::tr("Copy To…"), &host, [&host, paths] { host.moveOrCopyToChosenFolder(paths, true); });
    if (!inTrash) {
        QAction* moveTo = menu.addAction(QObject::tr("Move To…"), &host,
                                         [&host, paths] { host.moveOrCopyToChosenFolder(paths, false); });
        moveTo->setEnabled(!locked);
    }
    if (single) {
        const std::string target = browsable ? paths[0] : kestrune::PathUtilities::parentPath(paths[0]);
        QAction* newFolder = menu.addAction(QObject::tr("New Folder"), &model, [onNewFolder, target] {
            if (onNewFolder) onNewFolder(target);
        });
        // Protection is tested on the target, not through locked: the scanned root is locked, yet
        // can take a new folder if its path is not protected.
        newFolder->setEnabled(!host.isProtected(target) && onNewFolder != nullptr);
    }
    // Nothing in a Trash goes there again, nor to the basket, which goes there.
    if (inTrash) return;
    menu.addSeparator();
    QAction* basket = menu.addAction(QObject::tr("Add to Basket"), &model, [&model, paths] { model.addToBasket(paths); });
    basket->setEnabled(!locked);
    QAction* trash = menu.addAction(QObject::tr("Move to Trash…"), &model, [onTrash, paths] {
        // Calling an empty std::function throws, hence the test.
        if (onTrash) onTrash(paths);
    });
    trash->setObjectName(QStringLiteral("moveToTrash"));
    trash->setEnabled(!locked);
}

}  // namespace stellwick
