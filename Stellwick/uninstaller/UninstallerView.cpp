/*
 * Shows a searchable list of applications beside a page about the chosen one, with its files, its
 * system parts and the uninstall button. The model holds the selection, the report and the sizes.
 * A click in the list writes an id to the model, and the model's signal then marks the row and
 * swaps the page, which rebuilds itself when the model reports changes. Uninstalling refreshes the
 * sizes first, then asks in a dialog or sheet, and the model acts once the user confirms. List
 * changes made by the program run under m_syncing, so they are not taken for the user's choices.
 */
#include "Stellwick/uninstaller/UninstallerView.hpp"

#include <QCoreApplication>
#include <QFrame>
#include <QIcon>
#include <QPixmap>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/PreferencesStore.hpp"
#include "Stellwick/views/PanelSplit.hpp"
#include "Stellwick/views/SharedViews.hpp"
#include "Stellwick/uninstaller/LeftoversView.hpp"
#include "Stellwick/uninstaller/SimpleUninstallCard.hpp"
#include "Stellwick/uninstaller/UninstallerModel.hpp"
#include "Stellwick/uninstaller/UninstallerWidgets.hpp"

namespace stellwick {
namespace {

constexpr std::string_view showAllFilesKey = "uninstallerShowAllFiles";
// Holds the selection id of a list row: the app's path, or the model's leftovers id for the first
// row. The header row has none, which tells it apart.
constexpr int idRole = Qt::UserRole + 1;

// Puts the strings of the free functions and of both classes under one translation context. Texts
// with a count call translate() directly, because the plural form needs the number as an extra
// argument.
QString text(const char* source) { return QCoreApplication::translate("UninstallerView", source); }

// Builds a centred page without a parent, so the caller has to place it. The layout holds stretch,
// symbol, heading, note row and stretch in that order. content() inserts its retry button at index
// 4, so adding or moving an item here moves that button too.
QWidget* unavailableView(const QString& symbol, const QString& title, const QString& description,
                         const QString& objectName) {
    auto* view = new QWidget;
    view->setObjectName(objectName);
    auto* layout = new QVBoxLayout(view);
    layout->addStretch();
    layout->addWidget(symbolLabel(symbol, 44), 0, Qt::AlignHCenter);
    auto* heading = plainLabel(title, LabelStyle::title);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* note = plainLabel(description, LabelStyle::secondary);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setMaximumWidth(420);
    // Centred by stretches, not by alignment: an aligned item gets its height
    // from the label's unwrapped hint and cuts the wrapped lines.
    auto* row = new QHBoxLayout;
    row->addStretch();
    // The note takes the width first, up to its maximum of 420, and the two stretches share what
    // is left. In a row 620 wide that leaves about 100 on each side.
    row->addWidget(note, 1);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    return view;
}

// Says "At least" when the totals are marked as a minimum, so a lower bound is not shown as an
// exact size.
QString selectedSizeText(const kestrune::FootprintTotals& totals) {
    return totals.reclaimableIsMinimum ? text("At least %1 selected").arg(bytes(totals.reclaimable))
                                       : text("%1 selected").arg(bytes(totals.reclaimable));
}

// The application's own icon where its image holds one, else its file's.
QIcon appIcon(const UninstallerModel& model, const std::string& path) {
    const QImage own = model.appIcon(path);
    return own.isNull() ? IconCache::shared().icon(path) : QIcon(QPixmap::fromImage(own));
}

}  // namespace

// --- Texts --------------------------------------------------------------------------------

SystemFootprintNoticeTexts systemFootprintNoticeTexts(const kestrune::InstalledApp& app,
                                                      const kestrune::SystemFootprint& footprint) {
    const QString name = fromStd(app.name);
    const QString vendor = footprint.vendor ? fromStd(*footprint.vendor) : text("the vendor");
    const QString program = appDisplayName();
    const bool hasUninstaller = footprint.vendorUninstaller.has_value();
    // The uninstaller and the app's own parts decide the title and the first paragraph. Shared
    // parts add a paragraph at the end, whichever of the other cases applies.
    const bool ownParts = !footprint.removableComponents().empty();
    const bool sharedParts = !footprint.sharedComponents().empty();
    SystemFootprintNoticeTexts texts;
    // Shared parts alone don't warn: notice() then uses the blue tint and the info symbol instead
    // of orange and the triangle.
    texts.warns = hasUninstaller || ownParts;
    // The first match wins. An app with both an uninstaller and own parts gets the uninstaller
    // title, and its parts are covered by the paragraph below.
    if (hasUninstaller) {
        texts.title = text("%1 has its own uninstaller").arg(name);
    } else if (ownParts) {
        texts.title = text("%1 installed system parts").arg(name);
    } else {
        texts.title = text("Other %1 software stays installed").arg(vendor);
    }
    QStringList paragraphs;
    if (hasUninstaller && ownParts) {
        paragraphs.push_back(text("It also installed parts outside your app data folders, which %1 won’t remove. Run the "
                                  "vendor’s uninstaller first: it can remove them, stop background services and "
                                  "release a license. Then come back to clear anything left in your app data folders.")
                                 .arg(program));
    } else if (hasUninstaller) {
        paragraphs.push_back(text("The vendor’s uninstaller may also stop background services or release a license. "
                                  "Use it first, then come back to clear anything left in your app data folders."));
    } else if (ownParts) {
        // Both names go into one arg() call, which fills the places in a single pass, so a vendor
        // name that itself contains %1 or %2 stays as it is.
        paragraphs.push_back(text("These parts sit outside your app data folders, so %1 won’t remove them, and they may "
                                  "keep running after the app is gone. Check %2’s website for an uninstaller or "
                                  "removal steps.")
                                 .arg(program, vendor));
    }
    if (sharedParts) {
        // The numbers swap here: %1 is the vendor, which occurs several times, and %2 is this
        // program. In the paragraph above it is the other way round.
        paragraphs.push_back(text("%1 has system-wide services on this computer, such as updaters and license helpers. "
                                  "They may belong to this app or to other %1 apps, so %2 leaves them alone. If you’re "
                                  "removing the last %1 app, use %1’s removal tool for them.")
                                 .arg(vendor, program));
    }
    texts.message = paragraphs.join(QStringLiteral("\n\n"));
    // A vendor's uninstaller is shown in the file manager, never run from here.
    if (hasUninstaller) texts.uninstallerButton = text("Show Uninstaller");
    return texts;
}

// Builds the dialog text from the model's state at the moment of the call. It says that the size
// was measured just now, so it belongs after refreshSelectedSizes(), as startUninstall() arranges.
QString uninstallMessage(const UninstallerModel& model) {
    const auto totals = model.totals();
    QStringList paragraphs;
    const int supportItems = static_cast<int>(model.selection().size());
    // Only what will move is named: no count of nothing.
    if (model.selectedAppNeedsAdministrator()) {
        paragraphs.push_back(supportItems == 0
                                 ? text("The app will move to the Trash.")
                                 : QCoreApplication::translate("UninstallerView",
                                                               "The app and %Ln support items will move to the Trash.",
                                                               nullptr, supportItems));
        paragraphs.push_back(administratorRemovalNote());
        if (!model.selection().empty()) {
            paragraphs.push_back(text("You can restore the support items with Undo or from the Trash."));
        }
    } else if (supportItems == 0) {
        paragraphs.push_back(text("The app will move to the Trash. You can restore it with Undo or from the Trash."));
    } else {
        paragraphs.push_back(QCoreApplication::translate("UninstallerView",
                                                         "The app and %Ln support items will move to the Trash. You can "
                                                         "restore them with Undo or from the Trash.",
                                                         nullptr, supportItems));
    }
    paragraphs.push_back(totals.reclaimableIsMinimum ? text("At least %1, measured just now.").arg(bytes(totals.reclaimable))
                                                     : text("%1, measured just now.").arg(bytes(totals.reclaimable)));
    if (const auto& report = model.report()) {
        int staying = 0;
        // Counts what was found but can't be removed. The app's own entry is skipped, and
        // removable items are not counted even if they are unticked. A report with the app, four
        // removable items and two others gives 2.
        for (const auto& component : report->components) {
            if (component.category != kestrune::ComponentCategory::application && !component.removal.isRemovable()) {
                ++staying;
            }
        }
        if (staying > 0) {
            paragraphs.push_back(QCoreApplication::translate("UninstallerView",
                                                             "%Ln other items found for this app stay where they are "
                                                             "(shared, uncertain or protected).",
                                                             nullptr, staying));
        }
        if (!report->isComplete()) {
            paragraphs.push_back(text("Some locations couldn’t be checked, so the app may leave other files behind."));
        }
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

// Takes the names and the count from one list, so they can't disagree. translate() fills in %n
// before arg() puts the names into %1. A part at /opt/example/helperd is listed as helperd.
QString systemPartsMessage(const UninstallerModel& model) {
    const auto components = model.adminRemovableComponents();
    QStringList names;
    for (const auto& component : components) names.push_back(fromStd(kestrune::PathUtilities::lastPathComponent(component.path)));
    const int count = static_cast<int>(components.size());
    return QCoreApplication::translate("UninstallerView",
                                       "%n items will be stopped and moved to your Trash: %1. The system will ask for "
                                       "an administrator password. If the vendor has an uninstaller, it’s the better "
                                       "choice. To undo, reinstall the app.",
                                       nullptr, count)
        .arg(names.join(QStringLiteral(", ")));
}

// --- The screen -----------------------------------------------------------------------------

UninstallerView::UninstallerView(AppModel& app, QWidget* parent)
    : QWidget(parent), m_app(app), m_model(static_cast<UninstallerModel&>(app.uninstaller())) {
    // The model reference comes from an unchecked cast, so the application's uninstaller() must
    // really be an UninstallerModel.
    setObjectName(QStringLiteral("uninstaller"));
    auto* leading = new QWidget;
    auto* leadingLayout = new QVBoxLayout(leading);
    leadingLayout->setContentsMargins(8, 8, 0, 0);
    leadingLayout->setSpacing(6);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("uninstallerSearch"));
    m_search->setPlaceholderText(text("Search apps"));
    m_search->setClearButtonEnabled(true);
    leadingLayout->addWidget(m_search);
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("uninstallerApps"));
    m_list->setIconSize(QSize(24, 24));
    // Row heights differ: 34 for the leftovers entry, 30 for an app, and whatever its font needs
    // for the header.
    m_list->setUniformItemSizes(false);
    m_list->setFrameShape(QFrame::NoFrame);
    leadingLayout->addWidget(m_list, 1);
    m_loading = plainLabel(text("Finding apps…"), LabelStyle::secondary);
    m_loading->setObjectName(QStringLiteral("loadingApps"));
    m_loading->setAlignment(Qt::AlignCenter);
    // This message and the no-match one lie over the list as children of its viewport and belong
    // to no layout, so filterList() has to set their geometry when it shows them.
    m_loading->setParent(m_list->viewport());
    m_noMatch = plainLabel({}, LabelStyle::secondary);
    m_noMatch->setObjectName(QStringLiteral("noMatchingApps"));
    m_noMatch->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_noMatch->setWordWrap(true);
    m_noMatch->setParent(m_list->viewport());
    m_noMatch->hide();

    m_detailHost = new QWidget;
    m_detailHost->setMinimumWidth(480);
    m_detailLayout = new QVBoxLayout(m_detailHost);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);

    auto* split = new PanelSplit(app.preferences(), "panelWidth.uninstaller", PanelSplitLimits::uninstaller(), leading,
                                 m_detailHost);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    connect(m_search, &QLineEdit::textChanged, this, &UninstallerView::filterList);
    // A user's choice goes to the model, and the page follows from the model's signal. Without the
    // m_syncing check, clearing or refilling the list could change the selection too. A null item
    // and the header, which has no id, leave the model's selection alone.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (m_syncing || item == nullptr) return;
        const QVariant id = item->data(idRole);
        if (id.isValid()) m_model.setSelectedAppID(id.toString().toStdString());
    });
    // The rows are made anew after a reload, but showDetail() keeps the present page if the
    // selected app is still the same.
    connect(&m_model, &UninstallerModel::appsChanged, this, [this] {
        rebuildList();
        showDetail();
    });
    // This also runs for a choice made in the list itself; the row is then already current, so
    // marking it again changes nothing.
    connect(&m_model, &UninstallerModel::selectedAppIDChanged, this, [this] {
        syncListSelection();
        showDetail();
    });
    // The loading text depends on isLoadingApps(), so it is worked out again when the model
    // reports a state change.
    connect(&m_model, &UninstallerModel::detailStateChanged, this, &UninstallerView::filterList);
    connect(&m_model, &UninstallerModel::orphansChanged, this, &UninstallerView::updateLeftoversSize);
    // The first fill is done directly, so the list and a page exist before the model sends its
    // first signal.
    rebuildList();
    showDetail();
}

// Asks the model to load the apps whenever the screen is shown, not in the constructor, so a
// screen that is never opened requests nothing.
void UninstallerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model.loadApps();
}

QString UninstallerView::searchText() const { return m_search->text(); }

// Reads the setting on each call and keeps no copy, so a page built later goes by the current
// value.
bool UninstallerView::showAllFiles() const { return m_app.preferences().boolValue(showAllFilesKey); }

// Called from buttons inside the page it replaces. Resetting m_detailFor makes showDetail() build
// a new page although the app is the same; without it the early return there would keep the old
// view. An unchanged value does nothing.
void UninstallerView::setShowAllFiles(bool show) {
    if (show == showAllFiles()) return;
    m_app.preferences().set(showAllFilesKey, show);
    m_detailFor.reset();
    showDetail();
}

// Uses the same case-insensitive match on the name as filterList(). Change the two together, or
// this result will differ from the rows on screen.
std::vector<kestrune::InstalledApp> UninstallerView::filteredApps() const {
    const QString search = searchText();
    std::vector<kestrune::InstalledApp> kept;
    for (const auto& app : m_model.apps()) {
        if (search.isEmpty() || fromStd(app.name).contains(search, Qt::CaseInsensitive)) kept.push_back(app);
    }
    return kept;
}

// Fills the list in a fixed order: the leftovers entry in row 0, the header in row 1 and the apps
// from row 2. filterList() and updateLeftoversSize() rely on these positions.
void UninstallerView::rebuildList() {
    // clear() takes away the current row. The flag keeps that change from reaching the model,
    // which still holds the selection to be restored below.
    m_syncing = true;
    m_list->clear();
    auto* leftovers = new QListWidgetItem(m_list);
    leftovers->setData(idRole, QString::fromUtf8(UninstallerModel::leftoversID.data(), UninstallerModel::leftoversID.size()));
    // A widget draws this row and the item has no text of its own, so assistive tools get the name
    // from this role.
    leftovers->setData(Qt::AccessibleTextRole, text("Leftovers from Removed Apps"));
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("leftoversRow"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(4, 4, 8, 4);
    auto* icon = symbolLabel(QStringLiteral("shippingbox"), 20);
    icon->setFixedWidth(24);
    rowLayout->addWidget(icon);
    rowLayout->addWidget(plainLabel(text("Leftovers from Removed Apps"), LabelStyle::body), 1);
    auto* size = plainLabel({}, LabelStyle::secondaryCaption);
    size->setObjectName(QStringLiteral("leftoversSize"));
    rowLayout->addWidget(size);
    leftovers->setSizeHint(QSize(0, 34));
    m_list->setItemWidget(leftovers, row);

    auto* header = new QListWidgetItem(text("Installed Apps"), m_list);
    // Without flags the header can't be selected by mouse or keyboard.
    header->setFlags(Qt::NoItemFlags);
    QFont font = header->font();
    font.setWeight(QFont::DemiBold);
    // A list font of 10 points gives a header of 9.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    header->setFont(font);
    for (const auto& app : m_model.apps()) {
        auto* item = new QListWidgetItem(appIcon(m_model, app.path), fromStd(app.name), m_list);
        item->setData(idRole, fromStd(app.path));
        item->setSizeHint(QSize(0, 30));
        item->setToolTip(plainToolTip(fromStd(app.path)));
    }
    m_syncing = false;
    // The new rows start with no size, no selection and no filter, so all three are applied again.
    updateLeftoversSize();
    syncListSelection();
    filterList();
}

// Hides rows instead of removing them, so their ids and icons remain when the search is cleared.
// It starts at row 2, which keeps the leftovers entry and the header visible whatever is typed.
void UninstallerView::filterList() {
    const QString search = searchText();
    int shown = 0;
    for (int row = 2; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const bool keep = search.isEmpty() || item->text().contains(search, Qt::CaseInsensitive);
        item->setHidden(!keep);
        if (keep) ++shown;
    }
    // The loading text needs a list with no visible app, so a reload behind a filled list doesn't
    // cover it. It also goes before the no-match text: a search without hits during loading still
    // says that apps are being found.
    const bool loading = m_model.isLoadingApps() && shown == 0;
    m_loading->setVisible(loading);
    if (loading) m_loading->setGeometry(m_list->viewport()->rect());
    // The count check makes sure that the header in row 1 exists, because its position is used
    // below.
    const bool noMatch = !loading && shown == 0 && !search.isEmpty() && m_list->count() > 1;
    if (noMatch) {
        m_noMatch->setText(text("No apps match “%1”.").arg(search));
        // Below the leftovers entry and the header, which stay.
        const QRect area = m_list->viewport()->rect();
        const int top = m_list->visualItemRect(m_list->item(1)).bottom() + 12;
        // In a viewport 240 wide the label gets 224, with 8 free on each side. The height is held
        // at 0 when the viewport ends above the label's top.
        m_noMatch->setGeometry(area.left() + 8, top, area.width() - 16, std::max(0, area.bottom() - top));
    }
    m_noMatch->setVisible(noMatch);
}

// Looks the label up by name, because each rebuildList() makes a new one and a stored pointer
// would outlive the old. Without known leftovers the text is blank, not a size of zero.
void UninstallerView::updateLeftoversSize() {
    if (m_list->count() == 0) return;
    if (auto* size = m_list->itemWidget(m_list->item(0))->findChild<QLabel*>(QStringLiteral("leftoversSize"))) {
        size->setText(m_model.orphans().empty() ? QString() : bytes(m_model.orphansTotalSize()));
    }
}

// Makes the list follow the model. Setting the current item fires currentItemChanged, hence the
// flag. An id without a row clears the choice in the list but not in the model, so a later rebuild
// can mark it again.
void UninstallerView::syncListSelection() {
    m_syncing = true;
    QListWidgetItem* chosen = nullptr;
    if (const auto& id = m_model.selectedAppID()) {
        for (int row = 0; row < m_list->count(); ++row) {
            if (m_list->item(row)->data(idRole).toString().toStdString() == *id) chosen = m_list->item(row);
        }
    }
    if (chosen) {
        m_list->setCurrentItem(chosen);
    } else {
        m_list->clearSelection();
        m_list->setCurrentItem(nullptr);
    }
    m_syncing = false;
}

// Works out which page is due and replaces the present one if that has changed. The target is the
// leftovers id, the app's path, or an empty string for the Choose an App page, which also serves
// when the selected id yields no app.
void UninstallerView::showDetail() {
    std::string target;
    const auto& id = m_model.selectedAppID();
    const auto selected = m_model.selectedApp();
    if (id == UninstallerModel::leftoversID) {
        target = std::string(UninstallerModel::leftoversID);
    } else if (selected) {
        target = selected->path;
    }
    // Keeps the page, with its scroll position and unfolded parts, while its target stays the
    // same, for example when the app list is reloaded. An open dialog stays as well.
    if (m_detail && m_detailFor == target) return;
    // An open dialog was worded for the earlier page, but its button acts on the model's current
    // selection. It has to close before another app's page appears, or a click could remove a
    // different app than the one it names.
    if (m_presented) m_presented->close();
    if (m_detail) {
        m_detailLayout->removeWidget(m_detail);
        m_detail->hide();
        m_detail->setParent(nullptr);
        // The page may hold the button whose click led here, so it is deleted after control has
        // returned to the event loop.
        m_detail->deleteLater();
    }
    if (target == UninstallerModel::leftoversID) {
        m_detail = new LeftoversView(m_app);
    } else if (selected) {
        m_detail = new UninstallerDetailPane(m_app, *this, *selected);
    } else {
        m_detail = unavailableView(QStringLiteral("app.dashed"), text("Choose an App"),
                                   // The path never splits at its slash, whatever the width.
                                   text("See what an app stores on your computer and move it to the Trash. Apps "
                                        "listed here are .app bundles and AppImages in your Applications folder or in "
                                        "%1; apps of the package manager, Flatpak and Snap aren’t listed.")
                                       .arg(unbreakable(QStringLiteral("/Applications"))),
                                   QStringLiteral("chooseAnApp"));
    }
    m_detailFor = target;
    m_detailLayout->addWidget(m_detail);
}

// Starts the steps behind the Uninstall button. It stops without a message when the app needs an
// administrator and the model can't ask for one. Otherwise the sizes are refreshed first, and the
// question is put from the callback.
void UninstallerView::startUninstall() {
    if (m_model.selectedAppNeedsAdministrator() &&
        !m_model.canAskAdministrator(UninstallerModel::AdministratorRemoval::app)) {
        return;
    }
    // The callback may run after the screen is gone; the pointer is then null and no question
    // appears.
    QPointer<UninstallerView> self(this);
    m_model.refreshSelectedSizes([self] {
        if (!self) return;
        // Decided after the refresh, so it goes by the state at that moment. The sheet needs both
        // conditions, app data included and some of it present; otherwise the plain dialog is
        // enough.
        if (self->m_model.includeAppData() && !self->m_model.selectedAppData().empty()) {
            self->presentDataSheet();
        } else {
            self->presentUninstallDialog();
        }
    });
}

void UninstallerView::presentUninstallDialog() {
    const auto selected = m_model.selectedApp();
    // The selection may have been cleared while the sizes were being refreshed.
    if (!selected) return;
    auto* box = makeQuestion(text("Uninstall %1?").arg(fromStd(selected->name)), this);
    setPlainInformativeText(*box, uninstallMessage(m_model));
    box->setObjectName(QStringLiteral("uninstallDialog"));
    // Shows an app name with markup characters as written, where automatic detection could take it
    // for rich text.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* uninstall = box->addButton(text("Uninstall"), QMessageBox::DestructiveRole);
    uninstall->setObjectName(QStringLiteral("confirmUninstall"));
    auto* cancel = box->addButton(text("Cancel"), QMessageBox::RejectRole);
    // Cancel answers Enter, Escape and the closing of the window, so uninstalling takes a choice
    // of its own button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    // The model is both the receiver and the captured pointer, so the handler doesn't touch the
    // screen.
    connect(uninstall, &QPushButton::clicked, &m_model, [model = &m_model] { model->uninstall(false); });
    m_presented = box;
    // open() returns at once, so the answer arrives through the signal connected above. The dialog
    // deletes itself when closed.
    box->open();
}

void UninstallerView::presentDataSheet() {
    const auto selected = m_model.selectedApp();
    if (!selected) return;
    auto* sheet = new AppDataConfirmationSheet(m_app, m_model, *selected, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_presented = sheet;
    sheet->open();
}

// Checks the selection and the administrator request again at the click, because the button was
// built from an earlier state.
void UninstallerView::confirmSystemParts() {
    const auto selected = m_model.selectedApp();
    if (!selected || !m_model.canAskAdministrator(UninstallerModel::AdministratorRemoval::systemParts)) return;
    auto* box = makeQuestion(text("Remove %1’s system parts?").arg(fromStd(selected->name)), this);
    setPlainInformativeText(*box, systemPartsMessage(m_model));
    box->setObjectName(QStringLiteral("systemPartsDialog"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* remove = box->addButton(text("Remove with Admin Password…"), QMessageBox::AcceptRole);
    auto* cancel = box->addButton(text("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(remove, &QPushButton::clicked, &m_model, [model = &m_model] { model->removeSystemParts(); });
    m_presented = box;
    box->open();
}

// Reads the footprint afresh, because it may have changed since the notice with this button was
// built.
void UninstallerView::openVendorUninstaller() {
    const auto footprint = m_model.visibleSystemFootprint();
    if (!footprint || !footprint->vendorUninstaller) return;
    m_app.revealInFileManager({*footprint->vendorUninstaller});
}

// --- The detail of one application ------------------------------------------------------

UninstallerDetailPane::UninstallerDetailPane(AppModel& app, UninstallerView& screen, kestrune::InstalledApp installed,
                                             QWidget* parent)
    : QWidget(parent),
      m_app(app),
      m_model(static_cast<UninstallerModel&>(app.uninstaller())),
      m_screen(screen),
      m_installed(std::move(installed)) {
    setObjectName(QStringLiteral("uninstallerDetail"));
    m_model.startObservingWorkspace();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->setSpacing(14);
    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setFixedSize(56, 56);
    icon->setPixmap(appIcon(m_model, m_installed.path).pixmap(56, 56));
    header->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    auto* name = plainLabel(fromStd(m_installed.name), LabelStyle::title);
    name->setObjectName(QStringLiteral("appName"));
    names->addWidget(name);
    // A missing version or an empty bundle id is left out before joining, so no stray separator
    // appears. With both, the line reads like "Version 2.1 · org.example.app".
    QStringList facts;
    if (m_installed.version) facts.push_back(text("Version %1").arg(fromStd(*m_installed.version)));
    if (!m_installed.bundleID.empty()) facts.push_back(fromStd(m_installed.bundleID));
    auto* identity = plainLabel(facts.join(QStringLiteral(" · ")), LabelStyle::secondaryCaption);
    identity->setObjectName(QStringLiteral("appFacts"));
    identity->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(identity);
    // Cutting in the middle keeps both the start of the path and the app's file name readable.
    names->addWidget(elidedLabel(fromStd(m_installed.path), Qt::ElideMiddle, LabelStyle::secondaryCaption));
    header->addLayout(names, 1);
    auto* reveal = new QPushButton(text("Reveal in File Manager"));
    reveal->setObjectName(QStringLiteral("revealApp"));
    connect(reveal, &QPushButton::clicked, this, [this] { m_app.revealInFileManager({m_installed.path}); });
    header->addWidget(reveal);
    layout->addLayout(header);
    layout->addWidget(divider());

    auto* body = new QWidget;
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    layout->addWidget(body, 1);

    // All three signals lead to the same full rebuild. Several may arrive close together, so they
    // are merged instead of handled one by one.
    connect(&m_model, &UninstallerModel::reportChanged, this, &UninstallerDetailPane::scheduleRebuild);
    connect(&m_model, &UninstallerModel::componentSelectionChanged, this, &UninstallerDetailPane::scheduleRebuild);
    connect(&m_model, &UninstallerModel::detailStateChanged, this, &UninstallerDetailPane::scheduleRebuild);
    rebuild();
}

bool UninstallerDetailPane::isRunning() const { return m_model.isRunning(m_installed); }

// The report has to belong to this page's app, because the model may still hold one for another
// app, and the uninstall would then go by the wrong files. A running app or an unfinished search
// also blocks it.
bool UninstallerDetailPane::canUninstall() const {
    const auto& report = m_model.report();
    return !isRunning() && !m_model.isLoadingDetails() && report && report->app.path == m_installed.path;
}

// The first request starts a zero timer and the flag drops further ones until it fires, so five
// signals in a row cause one rebuild. The timer is bound to the page and does nothing once the
// page is gone.
void UninstallerDetailPane::scheduleRebuild() {
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before rebuilding, so a request raised during rebuild() gets a run of its own.
        m_rebuildPending = false;
        rebuild();
    });
}

void UninstallerDetailPane::rebuild() {
    // Has to be read before the old area is removed. A loading or error page has no scroll area,
    // so the list that follows it starts at the top.
    const int scrolled = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    // The old content may hold the button whose click got here: it is
    // taken off the screen now and deleted once that click has returned.
    while (QLayoutItem* item = m_body->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // Deleting a layout item doesn't delete its widget, which is why the widget is handled
        // separately above.
        delete item;
    }
    if (QWidget* shown = notice()) {
        m_body->addWidget(shown);
        m_body->addWidget(divider());
    }
    // content() also sets m_scroll, so the check below sees the new scroll area, or null for a
    // page without one.
    m_body->addWidget(content(), 1);
    m_body->addWidget(divider());
    m_body->addWidget(actionBar());
    if (m_scroll) {
        QPointer<QScrollArea> scroll = m_scroll;
        // The new area doesn't know its full height until its layout has run, and a position of
        // 300 set now could be cut to a smaller maximum. The guarded pointer covers the case that
        // another rebuild has replaced the area by then.
        QTimer::singleShot(0, this, [scroll, scrolled] {
            if (scroll) scroll->verticalScrollBar()->setValue(scrolled);
        });
    }
}

// Returns null while details are loading or when the footprint has no items; rebuild() then leaves
// out the divider as well.
QWidget* UninstallerDetailPane::notice() {
    if (m_model.isLoadingDetails()) return nullptr;
    const auto footprint = m_model.visibleSystemFootprint();
    if (!footprint || !footprint->hasItems()) return nullptr;
    const SystemFootprintNoticeTexts texts = systemFootprintNoticeTexts(m_installed, *footprint);
    std::vector<kestrune::SystemFootprint::Component> removable;
    // A part counts here if its path is in both the visible footprint and the model's list of
    // parts an administrator can remove. The result just decides whether the remove button
    // appears; the dialog asks the model for its own list.
    const auto admin = m_model.adminRemovableComponents();
    for (const auto& component : footprint->components) {
        if (std::any_of(admin.begin(), admin.end(), [&](const auto& own) { return own.path == component.path; })) {
            removable.push_back(component);
        }
    }
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("systemFootprintNotice"));
    // An alpha of 20 out of 255 gives a faint tint, orange for a warning and blue for information.
    // The selector by object name keeps the colour off the child widgets.
    frame->setStyleSheet(texts.warns ? QStringLiteral("#systemFootprintNotice { background: rgba(255,149,0,20); }")
                                     : QStringLiteral("#systemFootprintNotice { background: rgba(31,111,235,20); }"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(symbolLabel(texts.warns ? QStringLiteral("exclamationmark.triangle.fill")
                                           : QStringLiteral("info.circle.fill"),
                               22),
                   0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(plainLabel(texts.title, LabelStyle::headline));
    auto* message = plainLabel(texts.message, LabelStyle::secondary);
    message->setWordWrap(true);
    column->addWidget(message);
    if (!footprint->components.empty()) {
        const int parts = static_cast<int>(footprint->components.size());
        auto* toggle = new QPushButton(QCoreApplication::translate("UninstallerView", "%n system parts", nullptr, parts));
        toggle->setFlat(true);
        toggle->setIcon(symbolIcon(m_showParts ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up")));
        connect(toggle, &QPushButton::clicked, this, [this] {
            // The flag belongs to the page, not to the notice, so it survives the rebuild that
            // makes the change visible. That rebuild is deferred because this button is among the
            // widgets it replaces.
            m_showParts = !m_showParts;
            scheduleRebuild();
        });
        column->addWidget(toggle, 0, Qt::AlignLeft);
        if (m_showParts) {
            const QString vendor = footprint->vendor ? fromStd(*footprint->vendor) : text("the vendor");
            for (const auto& component : footprint->components) {
                auto* part = new QHBoxLayout;
                QString kind = fromStd(kestrune::displayName(component.kind));
                if (component.isShared) kind += QStringLiteral(" (") + vendor + QStringLiteral(")");
                auto* kindLabel = plainLabel(kind, LabelStyle::secondaryCaption);
                kindLabel->setFixedWidth(170);
                part->addWidget(kindLabel);
                part->addWidget(elidedLabel(fromStd(component.path), Qt::ElideMiddle, LabelStyle::caption), 1);
                auto* revealPart = toolButton(QStringLiteral("magnifyingglass"), text("Reveal in File Manager"));
                // Copies the path into the handler, because the footprint is local to this method
                // and gone by the time of the click.
                connect(revealPart, &QToolButton::clicked, this,
                        [this, path = component.path] { m_app.revealInFileManager({path}); });
                part->addWidget(revealPart);
                column->addLayout(part);
            }
        }
    }
    row->addLayout(column, 1);
    auto* actions = new QVBoxLayout;
    actions->setSpacing(6);
    if (texts.uninstallerButton) {
        auto* open = new QPushButton(*texts.uninstallerButton);
        open->setObjectName(QStringLiteral("openVendorUninstaller"));
        // The button text is set only when the footprint has a vendor uninstaller, so there is a
        // path to read here.
        open->setToolTip(plainToolTip(fromStd(*footprint->vendorUninstaller)));
        connect(open, &QPushButton::clicked, &m_screen, &UninstallerView::openVendorUninstaller);
        actions->addWidget(open);
    }
    if (!removable.empty()) {
        auto* remove = new QPushButton(text("Remove System Parts…"));
        remove->setObjectName(QStringLiteral("removeSystemParts"));
        // Keeps a second removal from being started here while one is under way.
        remove->setEnabled(!m_model.isRemovingSystemItems());
        remove->setToolTip(text("Stops the app’s own services and moves them, with its helpers, to the Trash. Needs an "
                                "administrator password."));
        connect(remove, &QPushButton::clicked, &m_screen, &UninstallerView::confirmSystemParts);
        actions->addWidget(remove);
    }
    actions->addStretch();
    row->addLayout(actions);
    return frame;
}

QWidget* UninstallerDetailPane::content() {
    // Cleared first because the error and loading pages return early, and rebuild() takes null to
    // mean that there is no scroll position to restore.
    m_scroll = nullptr;
    if (const auto& error = m_model.detailError()) {
        auto* view = unavailableView(QStringLiteral("exclamationmark.triangle"), text("The App’s Files Couldn’t Be Listed"),
                                     *error, QStringLiteral("detailError"));
        auto* retry = new QPushButton(text("Try Again"));
        retry->setObjectName(QStringLiteral("tryAgain"));
        connect(retry, &QPushButton::clicked, &m_model, &UninstallerModel::selectionChanged);
        // Index 4 lies between the note and the closing stretch of unavailableView(). The cast
        // relies on that function using a QVBoxLayout.
        static_cast<QVBoxLayout*>(view->layout())->insertWidget(4, retry, 0, Qt::AlignHCenter);
        return view;
    }
    const auto& report = m_model.report();
    // Loading counts even if a report exists, so results of an earlier search are not shown as the
    // current ones.
    if (m_model.isLoadingDetails() || !report) {
        auto* view = new QWidget;
        view->setObjectName(QStringLiteral("lookingForFiles"));
        auto* layout = new QVBoxLayout(view);
        layout->addStretch();
        layout->addWidget(busyIndicator(), 0, Qt::AlignHCenter);
        auto* label = plainLabel(text("Looking for the app’s files…"), LabelStyle::secondary);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        layout->addStretch();
        return view;
    }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll = scroll;
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!m_screen.showAllFiles()) {
        // The switch goes through the screen, which replaces this whole page and not just its
        // content.
        layout->addWidget(makeSimpleUninstallCard(m_model, *report, [screen = &m_screen] { screen->setShowAllFiles(true); }));
        scroll->setWidget(inner);
        return scroll;
    }
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(14, 10, 14, 0);
    bar->addWidget(plainLabel(text("All files"), LabelStyle::headline));
    bar->addStretch();
    auto* simple = new QPushButton(symbolIcon(QStringLiteral("chevron.up")), text("Simple View"));
    simple->setObjectName(QStringLiteral("simpleView"));
    simple->setFlat(true);
    connect(simple, &QPushButton::clicked, &m_screen, [screen = &m_screen] { screen->setShowAllFiles(false); });
    bar->addWidget(simple);
    layout->addLayout(bar);
    layout->addWidget(makeComponentSummary(m_app, m_model, *report));
    // The toggle can be null, in which case the summary is followed directly by the divider.
    if (QWidget* toggle = makeAppDataToggle(m_model)) layout->addWidget(toggle);
    layout->addWidget(divider());
    // m_listState belongs to the page, so what the list keeps there outlasts a rebuild. The
    // callback defers the rebuild, because it may come from a widget that the rebuild removes.
    layout->addWidget(makeComponentList(m_app, m_model, *report, m_listState, [this] { scheduleRebuild(); }));
    // One entry is taken to be the app itself, so it takes two or more before there are support
    // files to show.
    if (report->components.size() <= 1) {
        auto* none = plainLabel(text("No support files found."), LabelStyle::secondary);
        none->setObjectName(QStringLiteral("noSupportFiles"));
        none->setContentsMargins(14, 8, 14, 8);
        layout->addWidget(none);
    }
    layout->addStretch();
    scroll->setWidget(inner);
    return scroll;
}

// Reads the total, the running state and the enabled state once while building. Nothing here
// updates itself later, so a change becomes visible through the next rebuild().
QWidget* UninstallerDetailPane::actionBar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("uninstallerActionBar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(10, 10, 10, 10);
    auto* total = plainLabel(selectedSizeText(m_model.totals()), LabelStyle::body);
    total->setObjectName(QStringLiteral("selectionTotal"));
    layout->addWidget(total);
    if (isRunning()) {
        const QString name = fromStd(m_installed.name);
        layout->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle"), 14));
        auto* warning = plainLabel(text("Quit %1 first").arg(name), LabelStyle::body);
        warning->setObjectName(QStringLiteral("quitFirst"));
        warning->setStyleSheet(QStringLiteral("color: #c05f00;"));
        layout->addWidget(warning);
        // Button text treats & as a shortcut mark, so the name is escaped here, while the label
        // beside it takes the name as it is.
        auto* quit = new QPushButton(text("Quit %1").arg(escapedMnemonic(name)));
        quit->setObjectName(QStringLiteral("quitApp"));
        connect(quit, &QPushButton::clicked, this, [this] { m_model.quitApp(m_installed); });
        layout->addWidget(quit);
    }
    layout->addStretch();
    auto* uninstall = new QPushButton(text("Uninstall…"));
    uninstall->setObjectName(QStringLiteral("uninstallApp"));
    uninstall->setToolTip(text("Moves the app and the ticked support files to the Trash"));
    // While the app runs this stays disabled next to the quit button. After it has quit, the next
    // rebuild enables it, provided that the report for this app is ready.
    uninstall->setEnabled(canUninstall());
    connect(uninstall, &QPushButton::clicked, &m_screen, &UninstallerView::startUninstall);
    layout->addWidget(uninstall);
    return bar;
}

}  // namespace stellwick
