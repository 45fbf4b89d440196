/*
 * Chooses the widget that fills the window for a sidebar section. Sections with a view of their
 * own get it directly, others a placeholder made of an icon, the title and a note. A placeholder
 * whose section depends on a scan shows an invitation to scan instead while the model has no tree,
 * and swaps its content when a tree comes or goes. The widgets are returned without a parent, so
 * the caller takes them over.
 */
#include "Stellwick/shell/SectionScreens.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/cleanup/SmartCleanupView.hpp"
#include "Stellwick/dashboard/DashboardView.hpp"
#include "Stellwick/diskexplorer/AnalyzerSectionModel.hpp"
#include "Stellwick/duplicates/DuplicateFinderView.hpp"
#include "Stellwick/fileexplorer/FileExplorerView.hpp"
#include "Stellwick/history/StorageHistoryView.hpp"
#include "Stellwick/organizer/OrganizerView.hpp"
#include "Stellwick/recovery/RecoveryView.hpp"
#include "Stellwick/settings/SettingsView.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/uninstaller/UninstallerView.hpp"

namespace stellwick {
namespace {

// Used both to choose the placeholder's content and to decide whether it listens for treeChanged,
// so the two can't disagree.
bool needsTree(SidebarSection section) {
    return section == SidebarSection::dashboard || section == SidebarSection::analyzer ||
           section == SidebarSection::duplicates || section == SidebarSection::cleanup;
}

// Looks at the tree only at the moment of the call; makePlaceholderScreen calls it again when that
// answer changes.
QWidget* placeholderContent(SidebarSection section, AppModel& model) {
    if (needsTree(section) && !model.tree()) {
        return new NeedsScanView(model, QObject::tr("Scan a folder or a drive to see what takes its space."));
    }
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(symbolName(section)).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    auto* heading = new QLabel(title(section));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    auto* note = new QLabel(QObject::tr("Nothing to show here yet."));
    note->setAlignment(Qt::AlignCenter);
    note->setEnabled(false);
    layout->addStretch();
    layout->addWidget(icon);
    layout->addWidget(heading);
    layout->addWidget(note);
    layout->addStretch();
    return content;
}

}  // namespace

QWidget* makeSectionScreen(SidebarSection section, AppModel& model) {
    switch (section) {
        case SidebarSection::dashboard: return new DashboardView(model);
        case SidebarSection::analyzer: return makeDiskExplorerScreen(model);
        case SidebarSection::explorer: return makeFileExplorerScreen(model);
        case SidebarSection::cleanup: return new SmartCleanupView(model);
        case SidebarSection::duplicates: return new DuplicateFinderView(model);
        case SidebarSection::history: return new StorageHistoryView(model);
        case SidebarSection::organizer: return new OrganizerView(model);
        case SidebarSection::recovery: return new RecoveryView(model);
        case SidebarSection::settings: return new SettingsView(model);
        case SidebarSection::uninstaller: return new UninstallerView(model);
        // Because of this default, the compiler won't point out a section that has no case; it
        // simply shows the placeholder.
        default: return makePlaceholderScreen(section, model);
    }
}

QWidget* makePlaceholderScreen(SidebarSection section, AppModel& model) {
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("placeholder.") + rawValue(section));
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(placeholderContent(section, model));
    if (needsTree(section)) {
        // The invitation to scan gives way once a tree arrives, and back.
        QObject::connect(&model, &AppModel::treeChanged, screen, [screen, layout, section, &model] {
            const bool hasTree = model.tree() != nullptr;
            // The property records which content is on show. When one tree replaces another, both
            // sides are true and the content stays; only a change between tree and no tree
            // rebuilds it.
            if (screen->property("hasTree").isValid() && screen->property("hasTree").toBool() == hasTree) return;
            screen->setProperty("hasTree", hasTree);
            // takeAt() only detaches an item, so the widget and the item must each be deleted. It
            // returns null once the layout is empty, which ends the loop.
            while (QLayoutItem* item = layout->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            layout->addWidget(placeholderContent(section, model));
        });
        // Records the state the first content was built for, so the first treeChanged has
        // something to compare with.
        screen->setProperty("hasTree", model.tree() != nullptr);
    }
    return screen;
}

}  // namespace stellwick
