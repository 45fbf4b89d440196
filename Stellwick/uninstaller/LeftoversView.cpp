/*
 * Shows groups of leftover files, keeps the user's ticks in the model, and starts removal of files
 * and of stale services after a confirmation. The constructor builds a fixed frame of header,
 * scroll area and bottom bar, while rebuild() refills the scrolled middle and refreshes the
 * buttons and totals from the model. A tick travels one way: the handler copies the model's
 * selection, edits the copy and hands it back. The open groups live here instead, so toggling one
 * calls rebuild() directly. Both confirmations open without blocking, and their work starts from a
 * button's click handler.
 */
#include "Stellwick/uninstaller/LeftoversView.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Kestrune/uninstaller/PrivilegedRemovalScript.hpp"
#include "Kestrune/uninstaller/SystemFootprint.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/DateText.hpp"
#include "Stellwick/uninstaller/UninstallerModel.hpp"
#include "Stellwick/uninstaller/UninstallerWidgets.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

// The literal is both the lookup key under the "LeftoversView" context and the text shown when no
// translation is found, so rewording it also detaches its existing translations.
QString text(const char* source) { return QCoreApplication::translate("LeftoversView", source); }

}  // namespace

// The downcast is unchecked and relies on app.uninstaller() really being an UninstallerModel. Both
// references are kept, so the application model must outlive this widget. Construction shows what
// the model already holds and does not start a scan itself.
LeftoversView::LeftoversView(AppModel& app, QWidget* parent)
    : QWidget(parent), m_app(app), m_model(static_cast<UninstallerModel&>(app.uninstaller())) {
    setObjectName(QStringLiteral("leftovers"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->setSpacing(14);
    auto* icon = symbolLabel(QStringLiteral("shippingbox"), 32);
    icon->setFixedWidth(56);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(plainLabel(text("Leftovers from Removed Apps"), LabelStyle::title));
    auto* explanation = plainLabel(text("Support files named after apps that are no longer on this computer. Nothing is "
                                        "ticked for you: some may belong to tools or helpers that aren’t apps, so "
                                        "check the names before removing them."),
                                   LabelStyle::secondary);
    explanation->setWordWrap(true);
    titles->addWidget(explanation);
    header->addLayout(titles, 1);
    m_refresh = new QPushButton(symbolIcon(QStringLiteral("arrow.clockwise")), QString());
    m_refresh->setObjectName(QStringLiteral("refreshLeftovers"));
    m_refresh->setToolTip(text("Look again"));
    m_refresh->setAccessibleName(text("Look again"));
    m_refresh->setFlat(true);
    // The click goes straight to the model; the view catches up through orphansChanged, connected
    // below.
    connect(m_refresh, &QPushButton::clicked, &m_model, &UninstallerModel::loadOrphans);
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addWidget(divider());

    auto* scroll = new QScrollArea;
    // Lets the content follow the viewport's width, which the elided paths need in order to
    // shorten instead of forcing the page wider.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    m_middle = new QVBoxLayout(content);
    m_middle->setContentsMargins(8, 4, 8, 4);
    m_middle->setSpacing(0);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    layout->addWidget(divider());

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(10, 10, 10, 10);
    m_total = plainLabel({}, LabelStyle::body);
    m_total->setObjectName(QStringLiteral("leftoversSelected"));
    bar->addWidget(m_total);
    bar->addStretch();
    m_staleButton = new QPushButton(text("Remove Stale Services…"));
    m_staleButton->setObjectName(QStringLiteral("removeStaleServices"));
    m_staleButton->setToolTip(text("Launch services whose program was deleted with its app"));
    connect(m_staleButton, &QPushButton::clicked, this, &LeftoversView::confirmStaleServices);
    bar->addWidget(m_staleButton);
    m_trashButton = new QPushButton(text("Move to Trash…"));
    m_trashButton->setObjectName(QStringLiteral("trashLeftovers"));
    m_trashButton->setDefault(true);
    connect(m_trashButton, &QPushButton::clicked, this, &LeftoversView::confirmTrash);
    bar->addWidget(m_trashButton);
    layout->addLayout(bar);

    // This must come last: rebuild() uses m_middle, m_refresh, m_total and both bottom buttons,
    // which are null until the code above has made them. The direct call draws the first state,
    // since no signal need arrive after construction.
    connect(&m_model, &UninstallerModel::orphansChanged, this, &LeftoversView::rebuild);
    rebuild();
}

// Splits at the dots and drops empty parts. "org.sample.Painter" gives "Painter", and
// "org.sample.v123" gives "v123" because three digits are still accepted. "org.sample.A12345" has
// five digits in its last part, so the whole identifier is returned. An identifier that is empty
// or made of dots alone has no parts and comes back unchanged, which also keeps back() off an
// empty list.
QString LeftoversView::displayName(const std::string& bundleID) {
    QStringList parts = fromStd(bundleID).split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return fromStd(bundleID);
    const QString& last = parts.back();
    const auto digits = std::count_if(last.begin(), last.end(), [](QChar c) { return c.isDigit(); });
    return digits >= 4 ? fromStd(bundleID) : last;
}

// The date is written in the default locale's short form, so its order and separators vary between
// users.
QString LeftoversView::lastChangedText(const QDate& date) {
    return text("last changed %1").arg(QLocale().toString(date, QLocale::ShortFormat));
}

// Flattens the groups in the model's order and skips paths the removal script would refuse.
// rebuild() uses the result to decide whether the button is visible, and confirmStaleServices()
// uses it for the count and again for the removal, so these agree on what qualifies.
std::vector<std::string> LeftoversView::staleServices() const {
    std::vector<std::string> paths;
    for (const auto& group : m_model.orphans()) {
        for (const auto& item : group.systemItems) {
            if (kestrune::PrivilegedRemovalScript::isAllowedPath(item.path)) paths.push_back(item.path);
        }
    }
    return paths;
}

// Builds one group from the model's present state, with the file and service rows added just for
// an open group. The widget is returned without a parent; rebuild() gives it one by adding it to
// the middle layout.
QWidget* LeftoversView::groupWidget(const kestrune::OrphanGroup& group) {
    const kestrune::AppInventory inventory = m_model.places().inventory();
    // A container is locked while the model cannot remove containers. The same test governs the
    // group's tick box and the single rows, so a locked path cannot be added through either.
    const auto isLocked = [&](const std::string& path) {
        return !m_model.canRemoveContainers() && inventory.isContainer(path);
    };
    std::vector<std::string> selectable;
    for (const auto& item : group.items) {
        if (!isLocked(item.path)) selectable.push_back(item.path);
    }
    const auto& chosen = m_model.orphanSelection();
    // all_of is true for an empty range, so the emptiness test keeps a group with nothing but
    // locked files from looking ticked. With three files of which one is locked, the box is ticked
    // once the other two are chosen.
    const bool allChosen = !selectable.empty() && std::all_of(selectable.begin(), selectable.end(), [&](const auto& path) {
        return chosen.contains(path);
    });

    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("leftoverGroup"));
    widget->setProperty("bundleID", fromStd(group.bundleID));
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(2);
    auto* label = new QHBoxLayout;
    const bool open = m_expanded.contains(group.bundleID);
    auto* disclosure = toolButton(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"),
                                  open ? text("Hide files") : text("Show files"));
    disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    disclosure->setObjectName(QStringLiteral("disclosure"));
    // erase() returns how many entries it removed: 1 closes an open group, 0 means it was closed
    // and is inserted. The identifier is captured by value because the handler runs long after the
    // group reference was passed in.
    connect(disclosure, &QToolButton::clicked, this, [this, id = group.bundleID] {
        if (!m_expanded.erase(id)) m_expanded.insert(id);
        rebuild();
    });
    label->addWidget(disclosure);
    auto* box = new QCheckBox;
    box->setObjectName(QStringLiteral("groupCheck"));
    // Set before toggled is connected, so drawing the current state does not write a selection
    // back to the model.
    box->setChecked(allChosen);
    box->setEnabled(!selectable.empty());
    box->setAccessibleName(text("Remove all of %1").arg(fromStd(group.bundleID)));
    // A partly chosen group shows an unticked box, so the first click adds the missing files and
    // the next one clears them. The edits are made on a copy and handed over in one call, leaving
    // other groups' choices as they were.
    connect(box, &QCheckBox::toggled, this, [this, selectable](bool on) {
        auto selection = m_model.orphanSelection();
        for (const auto& path : selectable) {
            if (on) {
                selection.insert(path);
            } else {
                selection.erase(path);
            }
        }
        m_model.setOrphanSelection(std::move(selection));
    });
    label->addWidget(box);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    auto* name = plainLabel(group.name ? fromStd(*group.name) : displayName(group.bundleID), LabelStyle::body);
    name->setObjectName(QStringLiteral("groupName"));
    nameLine->addWidget(name);
    if (group.vendorHasInstalledApps) {
        // The flag alone is not enough: the badge names the vendor, so it is left out when no name
        // can be derived from the identifier.
        if (auto vendor = kestrune::SystemFootprint::vendorName(group.bundleID)) {
            auto* badge = capsuleBadge(text("Other %1 apps are installed").arg(fromStd(*vendor)), QColor(255, 149, 0, 51));
            badge->setToolTip(plainToolTip(text("These may be shared by %1’s other apps, such as an updater. Check before removing.")
                                  .arg(fromStd(*vendor))));
            nameLine->addWidget(badge);
        }
    }
    nameLine->addStretch();
    names->addLayout(nameLine);
    QString subtitle = fromStd(group.bundleID);
    // Without a usable date the subtitle is just the identifier, with no dangling separator.
    if (const auto date = fileDate(group.lastModified)) {
        subtitle += QStringLiteral(" · ") + lastChangedText(date->date());
    }
    names->addWidget(elidedLabel(subtitle, Qt::ElideRight, LabelStyle::secondaryCaption));
    label->addLayout(names, 1);
    auto* total = plainLabel(bytes(group.totalSize()), LabelStyle::secondary);
    total->setObjectName(QStringLiteral("groupSize"));
    label->addWidget(total);
    column->addLayout(label);
    // A closed group ends here, so its rows are not built until it is opened.
    if (!open) return widget;

    for (const auto& item : group.items) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(48, 0, 0, 0);
        auto* check = new QCheckBox;
        check->setObjectName(QStringLiteral("fileCheck"));
        const bool locked = isLocked(item.path);
        // A locked file is drawn unticked even if its path is still in the selection.
        check->setChecked(!locked && chosen.contains(item.path));
        check->setEnabled(!locked);
        check->setAccessibleName(text("Remove %1").arg(fromStd(kestrune::PathUtilities::lastPathComponent(item.path))));
        connect(check, &QCheckBox::toggled, this, [this, path = item.path](bool on) {
            auto selection = m_model.orphanSelection();
            if (on) {
                selection.insert(path);
            } else {
                selection.erase(path);
            }
            m_model.setOrphanSelection(std::move(selection));
        });
        row->addWidget(check);
        // Cutting at the left keeps the file name, the part that tells rows apart, in view.
        row->addWidget(elidedLabel(fromStd(kestrune::PathUtilities::abbreviatingHome(item.path, m_app.home())),
                                   Qt::ElideLeft, LabelStyle::caption),
                       1);
        if (locked) row->addWidget(makeProtectedContainerBadge());
        row->addWidget(plainLabel(bytes(item.size), LabelStyle::secondaryCaption));
        auto* reveal = toolButton(QStringLiteral("magnifyingglass"), text("Reveal in File Manager"));
        connect(reveal, &QToolButton::clicked, this, [this, path = item.path] { m_app.revealInFileManager({path}); });
        row->addWidget(reveal);
        column->addLayout(row);
    }
    // Services have no tick box because they are removed together and are not part of the file
    // selection.
    for (const auto& service : group.systemItems) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(48, 0, 0, 0);
        auto* lock = symbolLabel(QStringLiteral("lock"), 14);
        lock->setToolTip(text("A system service whose program is gone. Remove it with Remove Stale Services."));
        row->addWidget(lock);
        row->addWidget(elidedLabel(fromStd(service.path), Qt::ElideMiddle, LabelStyle::caption), 1);
        row->addWidget(plainLabel(text("Stale service"), LabelStyle::secondaryCaption));
        column->addLayout(row);
    }
    return widget;
}

// Runs on each orphansChanged and after a group is opened or closed. It discards the middle and
// draws one of three states: searching, nothing found, or the groups.
void LeftoversView::rebuild() {
    // A group's own button may have asked for this: deleted once its click has returned.
    while (QLayoutItem* item = m_middle->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hiding and detaching take effect at once, so the old row does not linger behind the
            // new ones while its deletion waits for the event loop.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() passes ownership of the layout item to the caller. Deleting the item frees a
        // stretch entirely but does not delete a widget it refers to, hence the separate handling
        // above.
        delete item;
    }
    const auto& orphans = m_model.orphans();
    // The searching state needs an empty list as well, so looking again keeps the groups already
    // found on screen.
    if (m_model.isLoadingOrphans() && orphans.empty()) {
        m_middle->addStretch();
        auto* label = plainLabel(text("Looking for leftovers…"), LabelStyle::body);
        label->setAlignment(Qt::AlignCenter);
        m_middle->addWidget(label);
        m_middle->addWidget(busyIndicator(), 0, Qt::AlignHCenter);
        // No note about allowing access to other apps' data: Linux never asks.
        m_middle->addStretch();
    } else if (orphans.empty()) {
        m_middle->addStretch();
        m_middle->addWidget(symbolLabel(QStringLiteral("checkmark.circle"), 40), 0, Qt::AlignHCenter);
        auto* title = plainLabel(text("No Leftovers Found"), LabelStyle::title);
        title->setObjectName(QStringLiteral("noLeftovers"));
        title->setAlignment(Qt::AlignCenter);
        m_middle->addWidget(title);
        auto* description = plainLabel(text("No files from removed apps were found in your app data folders."),
                                       LabelStyle::secondary);
        description->setAlignment(Qt::AlignCenter);
        m_middle->addWidget(description);
        m_middle->addStretch();
    } else {
        for (const auto& group : orphans) m_middle->addWidget(groupWidget(group));
        m_middle->addStretch();
    }
    m_refresh->setEnabled(!m_model.isLoadingOrphans());
    m_total->setText(text("%1 selected of %2").arg(bytes(m_model.orphanSelectionSize()), bytes(m_model.orphansTotalSize())));
    // Hidden when no service qualifies, but merely disabled during a removal, so the button stays
    // in place while the work runs.
    m_staleButton->setVisible(!staleServices().empty());
    m_staleButton->setEnabled(!m_model.isRemovingSystemItems());
    m_trashButton->setEnabled(!m_model.orphanSelection().empty());
}

// The early return matters although the button is disabled on an empty selection, because this
// method is public. The count and size shown are those at the moment of opening.
void LeftoversView::confirmTrash() {
    if (m_model.orphanSelection().empty()) return;
    auto* box = makeQuestion(QObject::tr("Move %n items to the Trash?", nullptr,
                                         static_cast<int>(m_model.orphanSelection().size())), this);
    setPlainInformativeText(*box, text("%1 will move to the Trash. You can restore it with Undo or from the Trash.")
                                    .arg(bytes(m_model.orphanSelectionSize())));
    box->setObjectName(QStringLiteral("confirmTrashLeftovers"));
    box->setTextFormat(Qt::PlainText);
    // open() returns immediately, so the box must live on the heap and delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* move = box->addButton(text("Move to Trash"), QMessageBox::DestructiveRole);
    move->setObjectName(QStringLiteral("confirmMoveLeftovers"));
    auto* cancel = box->addButton(text("Cancel"), QMessageBox::RejectRole);
    // Cancel is both the default and the Escape button, so a stray key press does not move files.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(move, &QPushButton::clicked, &m_model, [model = &m_model] { model->removeSelectedOrphans(); });
    box->open();
}

// Does nothing when no path qualifies. The count is needed here for the plural form of the
// question; the paths themselves are not kept for the click.
void LeftoversView::confirmStaleServices() {
    const std::vector<std::string> services = staleServices();
    if (services.empty()) return;
    const int count = static_cast<int>(services.size());
    auto* box = makeQuestion(
        QCoreApplication::translate("LeftoversView", "Remove %n stale system services?", nullptr, count), this);
    setPlainInformativeText(*box, text("Their programs are already gone. The system will ask for an administrator "
                                     "password; the files are stopped and moved to your Trash."));
    box->setObjectName(QStringLiteral("confirmStaleServices"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* remove = box->addButton(text("Remove with Admin Password…"), QMessageBox::AcceptRole);
    auto* cancel = box->addButton(text("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The paths are gathered afresh at the click, so a list that changed while the question was
    // open is used as it stands then.
    connect(remove, &QPushButton::clicked, &m_model, [this] { m_model.removeSystemItems(staleServices()); });
    box->open();
}

}  // namespace stellwick
