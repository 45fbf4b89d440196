/*
 * Builds the widgets that show what an app has left on disk and what uninstalling it would remove:
 * the summary of totals, the switch for app data, the grouped list of rows and the dialog that
 * confirms removing data. The text functions turn a component's category, access, ownership and
 * measurement into strings, and the view functions lay them out. Labels take their values when
 * they are built and are not refreshed here, so a change shows once the caller builds the view
 * again. Ticks go straight to UninstallerModel, while opened details live in a ComponentListState
 * that the buttons change by reference, so it must outlive the list.
 */
#include "Stellwick/uninstaller/AppComponentList.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/uninstaller/UninstallerModel.hpp"
#include "Stellwick/uninstaller/UninstallerWidgets.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

using kestrune::AppComponent;
using kestrune::ComponentCategory;
using kestrune::Ownership;
using kestrune::SizeMeasurement;

// Looks a string up in the "AppComponentList" translation context. Strings with a count call
// translate() directly, because this helper has no count to pass on; they name the same context so
// that the translations stay together.
QString text(const char* source) { return QCoreApplication::translate("AppComponentList", source); }

// Leaves the choice of categories to the model, so that the rows here and the model's own rules
// cannot disagree about what counts as app data.
bool isPersonalData(ComponentCategory category) { return UninstallerModel::isAppDataCategory(category); }

QString homeAbbreviated(const std::string& path, const std::string& home) {
    return fromStd(kestrune::PathUtilities::abbreviatingHome(path, home));
}

// The reason a component cannot be chosen, said the same way in the lock's
// help and in its details.
QString decisionText(const kestrune::RemovalDecision& removal) {
    // Each kind returns from its case, and there is no default, so a compiler that checks enum
    // switches can point out a newly added kind. Only a value outside the listed kinds reaches the
    // empty string at the end.
    switch (removal.kind) {
        case kestrune::RemovalDecision::Kind::adminRemovable:
            return text("Can be removed with an administrator password (Remove System Parts…)");
        case kestrune::RemovalDecision::Kind::removable: return text("Can go to the Trash with the app.");
        case kestrune::RemovalDecision::Kind::notRemovable: return fromStd(kestrune::description(removal.reason));
    }
    return {};
}

// The choice control at the start of a row.
QWidget* choiceControl(UninstallerModel& model, const AppComponent& component) {
    // Gives the same sentence to the tooltip and to the accessible name, so a screen reader also
    // hears why the row has a symbol instead of a checkbox.
    const auto symbol = [](const QString& name, const QString& help) {
        auto* label = symbolLabel(name, 16);
        label->setToolTip(plainToolTip(help));
        label->setAccessibleName(help);
        return label;
    };
    // The tests run from the most particular to the most general. The app comes first, so it gets
    // a fixed tick and no checkbox whatever its removal decision says.
    if (component.category == ComponentCategory::application) {
        return symbol(QStringLiteral("checkmark.square.fill"), text("The app itself is always included"));
    }
    // This one refusal has its own badge because the user can do something about it. It has to be
    // tested before the final return, which would show it as an ordinary lock.
    if (component.removal ==
        kestrune::RemovalDecision::notRemovable(kestrune::NotRemovableReason::needsFullDiskAccess)) {
        return makeProtectedContainerBadge();
    }
    if (component.removal.isRemovable()) {
        // While the app data switch is off, a removable data folder gets a symbol and no checkbox,
        // so it cannot be ticked from this row. Turning the switch on and building the row again
        // brings the checkbox.
        if (isPersonalData(component.category) && !model.includeAppData()) {
            auto* kept = symbol(QStringLiteral("tray.full"),
                                text("Kept: this is the app’s data. Turn on “Remove the app’s data too” to choose it."));
            // Replaces the long accessible name that symbol() has just set with one word. The
            // tooltip keeps the full explanation.
            kept->setAccessibleName(text("Kept"));
            return kept;
        }
        auto* box = new QCheckBox;
        // Set before the signal is connected, so that showing the present selection does not count
        // as a click and write back to the model.
        box->setChecked(model.selection().contains(component.path));
        box->setAccessibleName(text("Remove %1").arg(fromStd(kestrune::PathUtilities::lastPathComponent(component.path))));
        box->setObjectName(QStringLiteral("componentCheck"));
        // The path is copied into the handler because the component is only borrowed for this
        // call, while the click comes later. With the model as context object, the connection ends
        // when either the model or the checkbox is destroyed.
        QObject::connect(box, &QCheckBox::toggled, &model, [&model, path = component.path](bool on) {
            // Starts from the selection at the moment of the click, not from the one the row was
            // built with, so ticks made in other rows since then are kept. The whole set is then
            // handed back through setSelection(), the model's one entry for the change.
            auto selection = model.selection();
            if (on) {
                selection.insert(path);
            } else {
                selection.erase(path);
            }
            model.setSelection(std::move(selection));
        });
        return box;
    }
    return symbol(QStringLiteral("lock.fill"), decisionText(component.removal));
}

// The orange note under a ticked data row. A container gets the stronger headline and also the
// findings from userDataSummary(); other data folders get the milder headline with size and path.
QWidget* appDataWarning(AppModel& app, const AppComponent& component) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("appDataWarning"));
    // The style is bound to the frame's object name. Without that selector the background and the
    // rounded corners would also apply to the labels inside the frame.
    frame->setStyleSheet(QStringLiteral("#appDataWarning { background: rgba(255,149,0,20); border-radius: 5px; }"));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(3);
    const bool container = component.category == ComponentCategory::container;
    auto* headline = plainLabel(container ? text("This folder may hold personal documents, autosaved work, "
                                                 "settings or unsaved work.")
                                          : text("This may hold the app’s settings or your work."),
                                LabelStyle::caption);
    headline->setStyleSheet(QStringLiteral("color: #c05f00;"));
    headline->setWordWrap(true);
    layout->addWidget(headline);
    auto* where = plainLabel(measuredSizeText(component) + QStringLiteral(" · ") + homeAbbreviated(component.path, app.home()),
                             LabelStyle::secondaryCaption);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(where);
    if (container) {
        auto* summary = plainLabel(userDataSummary(component), LabelStyle::secondaryCaption);
        summary->setWordWrap(true);
        layout->addWidget(summary);
    }
    return frame;
}

// Builds one row from top to bottom: the main line, then the data warning if the item is ticked,
// then the details if they are open. The buttons do not alter the row themselves; they change the
// state or the model and rely on a rebuild. `state` is held by reference, `stateChanged` by copy.
QWidget* componentRow(AppModel& app, UninstallerModel& model, const AppComponent& component, ComponentListState& state,
                      const std::function<void()>& stateChanged) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("componentRow"));
    // Keeps the full path on the widget, because the labels show only the display name and the
    // abbreviated parent folder.
    row->setProperty("path", fromStd(component.path));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(8, 3, 8, 3);
    column->setSpacing(4);

    auto* main = new QHBoxLayout;
    main->setSpacing(8);
    auto* control = choiceControl(model, component);
    // Gives symbols and checkboxes a common minimum width so that the names line up. A hint of 16
    // becomes 18, while a hint of 24 stays 24, so a wider badge is not cut off.
    control->setFixedWidth(std::max(control->sizeHint().width(), 18));
    main->addWidget(control);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    auto* name = plainLabel(componentDisplayName(component), LabelStyle::body);
    name->setObjectName(QStringLiteral("componentName"));
    name->setMinimumWidth(40);
    nameLine->addWidget(name, 1);
    // A component that belongs to this app alone has no badge, since ownershipBadge() returns
    // nullopt for it. The colour is a grey with alpha 38 of 255, about 15 percent.
    if (auto badge = ownershipBadge(component.ownership)) nameLine->addWidget(capsuleBadge(*badge, QColor(0x8e, 0x8e, 0x93, 38)));
    names->addLayout(nameLine);
    // Cuts a long path at its left end, so the folders nearest to the item stay readable.
    auto* folder = elidedLabel(homeAbbreviated(kestrune::PathUtilities::parentPath(component.path), app.home()),
                               Qt::ElideLeft, LabelStyle::secondaryCaption);
    names->addWidget(folder);
    main->addLayout(names, 1);

    // While this path is being measured again the row shows "…", even if an earlier size is still
    // known. The tooltip keeps describing the stored measurement.
    const bool refreshing = model.refreshing().contains(component.path);
    // Used twice: as the tooltip of the size and as a line in the opened details. A note from the
    // model is appended to it, so both places carry it.
    QString help = sizeDetail(component);
    if (auto note = model.measurementNote(component.path)) help += QStringLiteral(" · ") + *note;
    auto* size = plainLabel(shortSizeText(component, refreshing), LabelStyle::secondary);
    size->setObjectName(QStringLiteral("componentSize"));
    size->setToolTip(plainToolTip(help));
    main->addWidget(size);

    const bool expanded = state.expanded.contains(component.path);
    auto* details = toolButton(expanded ? QStringLiteral("chevron.up.circle") : QStringLiteral("info.circle"),
                               text("Details"));
    details->setAccessibleName(text("Details"));
    QObject::connect(details, &QToolButton::clicked, row, [&state, path = component.path, stateChanged] {
        // A toggle in one line: erase() returns how many entries it removed. If the path was in
        // the set, it returns 1 and the details close; if not, it returns 0 and the path is
        // inserted, which opens them. The set is changed before the callback runs, so a list
        // rebuilt there already sees the new value.
        if (!state.expanded.erase(path)) state.expanded.insert(path);
        stateChanged();
    });
    main->addWidget(details);
    auto* reveal = toolButton(QStringLiteral("magnifyingglass"), text("Reveal in File Manager"));
    QObject::connect(reveal, &QToolButton::clicked, row, [&app, path = component.path] { app.revealInFileManager({path}); });
    main->addWidget(reveal);
    column->addLayout(main);

    // The warning needs both conditions: the item is app data and it is ticked. Data that stays
    // therefore shows no alarm.
    if (isPersonalData(component.category) && model.selection().contains(component.path)) {
        auto* indent = new QHBoxLayout;
        // 26 is the control's minimum width of 18 plus the main line's spacing of 8, which puts
        // the warning under the name. A change to either number should be made here and in the
        // details box too.
        indent->setContentsMargins(26, 0, 0, 0);
        indent->addWidget(appDataWarning(app, component));
        column->addLayout(indent);
    }
    // The details are created only for opened rows, so a long list does not carry hidden labels
    // for each item.
    if (expanded) {
        auto* box = new QWidget;
        box->setObjectName(QStringLiteral("componentDetails"));
        auto* lines = new QVBoxLayout(box);
        lines->setContentsMargins(26, 0, 0, 0);
        lines->setSpacing(3);
        // Returns the label so that a caller can restyle it, as is done for the verdict below. The
        // lambda captures locals by reference and is used only while this function runs.
        const auto add = [&](const QString& line, LabelStyle style = LabelStyle::caption) {
            auto* label = plainLabel(line, style);
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            lines->addWidget(label);
            return label;
        };
        // This line has to come before the evidence, because the text of ownershipDetail() for a
        // product family speaks of "the evidence below".
        add(fromStd(kestrune::displayName(component.category)) + QStringLiteral(" · ") +
            fromStd(kestrune::description(component.dataKind())) + QStringLiteral(" · ") +
            ownershipDetail(component.ownership));
        for (const auto& evidence : component.evidence) add(QStringLiteral("• ") + fromStd(evidence.description()));
        add(help);
        // Readable items get no access line; it appears only when there is a problem to report.
        if (component.access.kind != kestrune::AccessStatus::Kind::ok) add(fromStd(component.access.description()));
        auto* verdict = add(decisionText(component.removal));
        QFont font = verdict->font();
        font.setWeight(QFont::Medium);
        verdict->setFont(font);
        if (component.category == ComponentCategory::crashReports) {
            // Lists the first five reports by file name, which keeps the row short for an app that
            // has crashed often.
            for (std::size_t index = 0; index < component.members.size() && index < 5; ++index) {
                add(fromStd(kestrune::PathUtilities::lastPathComponent(component.members[index])),
                    LabelStyle::secondaryCaption);
            }
            // With 8 members, five names are followed by "…and 3 more"; with exactly 5 there is no
            // such line. The test also keeps the unsigned subtraction from wrapping below zero.
            if (component.members.size() >= 6) {
                add(text("…and %1 more").arg(component.members.size() - 5), LabelStyle::secondaryCaption);
            }
        }
        column->addWidget(box);
    }
    return row;
}

// `count` is passed separately because it can be larger than the group: the inaccessible section
// also counts locations that are not components. Two such components and three locations give the
// title a 5.
QWidget* sectionHeader(ComponentSection section, const std::vector<AppComponent>& group, int count) {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("sectionHeader"));
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(8, 10, 8, 4);
    layout->setSpacing(2);
    QString title = sectionTitle(section);
    // The family's name is taken from the first component of the group. An empty group or an empty
    // name keeps the general title from sectionTitle().
    if (section == ComponentSection::productFamily && !group.empty() &&
        group.front().ownership.kind == Ownership::Kind::productFamily && !group.front().ownership.name.empty()) {
        title = text("Shared by the %1 Apps").arg(fromStd(group.front().ownership.name));
    }
    auto* line = plainLabel(text("%1 (%2)").arg(title).arg(count), LabelStyle::headline);
    line->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(line);
    // Sections without an explanation return nullopt and get just the title, with no empty line
    // under it.
    if (auto explanation = sectionExplanation(section)) {
        auto* note = plainLabel(*explanation, LabelStyle::secondaryCaption);
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    return header;
}

// One place that could not be read. Its relevance decides how serious the row looks: where this
// app's own data would be, the list may have gaps; an optional place is only mentioned.
QWidget* locationRow(const kestrune::InaccessibleLocation& location, const std::string& home) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("locationRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 3, 8, 3);
    const bool specific = location.relevance == kestrune::InaccessibleLocation::Relevance::appSpecific;
    auto* lock = symbolLabel(QStringLiteral("lock.trianglebadge.exclamationmark"), 16);
    // Disabling the label only dims the symbol, as it has nothing to click.
    if (!specific) lock->setEnabled(false);
    layout->addWidget(lock, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(elidedLabel(homeAbbreviated(location.path, home), Qt::ElideMiddle, LabelStyle::body));
    column->addWidget(plainLabel(specific ? text("Where this app’s data would be, so the list may be incomplete")
                                          : text("An optional place to look; the app’s own data isn’t expected here"),
                                 LabelStyle::secondaryCaption));
    // The hint about Full Disk Access comes first, because it is something the user can try. The
    // plain refusal is shown only when that would not help, and other access problems get neither
    // line. The access description at the right end is shown in each case.
    if (location.fullDiskAccessMayHelp) {
        column->addWidget(plainLabel(text("Full Disk Access may let %1 read it.").arg(appDisplayName()),
                                     LabelStyle::secondaryCaption));
    } else if (location.access.kind == kestrune::AccessStatus::Kind::permissionDenied) {
        column->addWidget(plainLabel(text("The system doesn’t allow reading it."),
                                     LabelStyle::secondaryCaption));
    }
    layout->addLayout(column, 1);
    layout->addWidget(plainLabel(fromStd(location.access.description()), LabelStyle::secondaryCaption));
    return row;
}

// A caption above its figure. The cells of the summary share the object name "statValue", so a
// search by that name finds several labels, and their order or accessible name must tell them
// apart.
QWidget* statCell(const QString& label, const QString& value) {
    auto* cell = new QWidget;
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(plainLabel(label, LabelStyle::secondaryCaption));
    auto* figure = plainLabel(value, LabelStyle::figure);
    figure->setObjectName(QStringLiteral("statValue"));
    figure->setAccessibleName(label);
    layout->addWidget(figure);
    return cell;
}

}  // namespace

// --- Texts ------------------------------------------------------------------------------

ComponentSection sectionFor(const AppComponent& component) {
    // The first match wins, so the order of these tests is the rule. The app itself comes before
    // the access test, which keeps it in its own section even when it cannot be read.
    if (component.category == ComponentCategory::application) return ComponentSection::application;
    // An unreadable component goes to the inaccessible section whatever its ownership, so it is
    // not mixed with items whose contents could be examined.
    if (component.access.kind != kestrune::AccessStatus::Kind::ok) return ComponentSection::inaccessible;
    // Tested before the services, so a background service found only by the vendor's name is
    // listed as unlinked and not among this app's services.
    if (component.ownership.kind == Ownership::Kind::vendorWide) return ComponentSection::unlinked;
    // Tested before the other kinds of ownership, so a helper shared with another app still
    // appears under services. Its badge tells that it is shared.
    if (component.category == ComponentCategory::launchService || component.category == ComponentCategory::helperTool) {
        return ComponentSection::services;
    }
    switch (component.ownership.kind) {
        case Ownership::Kind::shared: return ComponentSection::shared;
        case Ownership::Kind::productFamily: return ComponentSection::productFamily;
        case Ownership::Kind::uncertain:
        case Ownership::Kind::associated: return ComponentSection::uncertain;
        // What gets past the switch is in particular verifiedExclusive, which goes on to the tests
        // on category below.
        default: break;
    }
    // Proven ownership alone is not enough for the app data section. Crash reports, plugins and
    // system-level categories are put with the uncertain components even when they belong to this
    // app only.
    if (component.category == ComponentCategory::crashReports || component.category == ComponentCategory::plugin ||
        kestrune::isSystemLevel(component.category)) {
        return ComponentSection::uncertain;
    }
    return ComponentSection::appData;
}

QString sectionTitle(ComponentSection section) {
    switch (section) {
        case ComponentSection::application: return text("Application");
        case ComponentSection::appData: return text("App-Specific Data");
        case ComponentSection::shared: return text("Shared Application Data");
        // The general form of this title; sectionHeader() replaces it with one that names the
        // family when the name is known.
        case ComponentSection::productFamily: return text("Shared by the App’s Product Family");
        case ComponentSection::services: return text("Background Services & Helpers");
        case ComponentSection::uncertain: return text("Protected or Uncertain Components");
        case ComponentSection::inaccessible: return text("Inaccessible Locations");
        case ComponentSection::unlinked: return text("Other Items from the Same Vendor (Not Linked to This App)");
    }
    return {};
}

// Returns nullopt for the two sections that explain themselves. That differs from an empty string,
// for which sectionHeader() would still add a label.
std::optional<QString> sectionExplanation(ComponentSection section) {
    switch (section) {
        case ComponentSection::application:
        case ComponentSection::appData: return std::nullopt;
        case ComponentSection::shared: return text("Other installed apps use these too, so they stay.");
        case ComponentSection::productFamily:
            return text("Linked to this app by evidence (installer, shared app group, service), and used by its "
                        "sibling apps too, so they stay.");
        case ComponentSection::services:
            return text("Only the app’s own services can be removed, with an administrator password. The vendor’s "
                        "shared ones stay.");
        case ComponentSection::uncertain:
            return text("Shown for information. Their ownership isn’t proven, or they’re outside your app data "
                        "folders, so they stay.");
        case ComponentSection::inaccessible:
            return text("These couldn’t be read. Only places where this app’s own data would be make the list "
                        "incomplete.");
        case ComponentSection::unlinked:
            return text("Found only by the vendor’s name. Nothing links them to this app, so they aren’t counted in "
                        "its totals, and they stay.");
    }
    return std::nullopt;
}

// No items give an empty string and one item is returned unchanged. Two become "A and B", and
// three become "A, B, and C".
QString joinedList(const QStringList& items) {
    if (items.size() <= 1) return items.join(QString());
    // Both names go into a single arg() call, which fills the places in one pass. With two chained
    // calls, a file name containing "%2" would be taken for a placeholder.
    if (items.size() == 2) return text("%1 and %2").arg(items[0], items[1]);
    return text("%1, and %2").arg(items.mid(0, items.size() - 1).join(QStringLiteral(", ")), items.back());
}

QString sizeText(std::int64_t value, bool isMinimum) {
    return isMinimum ? text("at least %1").arg(bytes(value)) : bytes(value);
}

// The footprint is read only for the known and partial kinds, which have a measured amount. The
// other kinds, a pending one included, read "size unknown", so the warnings do not suggest that an
// unmeasured item is empty.
QString measuredSizeText(const AppComponent& component) {
    switch (component.measurement.kind) {
        case SizeMeasurement::Kind::known: return bytes(component.measurement.footprint()->allocated);
        case SizeMeasurement::Kind::partial: return sizeText(component.measurement.footprint()->allocated, true);
        default: return text("size unknown");
    }
}

// Describes what a container may hold and leans towards caution: missing hints lead to a warning,
// not to a statement that nothing was found.
QString userDataSummary(const AppComponent& component) {
    if (!component.userData) return text("Its contents couldn’t be checked, so assume it may hold your work.");
    const kestrune::UserDataHints& hints = *component.userData;
    QStringList findings;
    // Both a missing count and a count of zero add no finding, so an empty Documents folder is not
    // mentioned.
    if (hints.documentsItems && *hints.documentsItems >= 1) {
        const int items = static_cast<int>(*hints.documentsItems);
        findings.push_back(QCoreApplication::translate("AppComponentList", "Documents folder with %Ln items", nullptr, items));
    }
    if (!hints.autoRecoveryPaths.empty()) {
        QStringList names;
        // Only the last part of each path is shown, so the sentence stays short enough for a
        // caption.
        for (const auto& path : hints.autoRecoveryPaths) names.push_back(fromStd(kestrune::PathUtilities::lastPathComponent(path)));
        findings.push_back(text("AutoRecovery or autosave folders: %1").arg(joinedList(names)));
    }
    if (findings.isEmpty()) {
        // Finding nothing means less when some folders could not be read, so the two cases have
        // different sentences. Neither of them says that the container holds no work.
        return hints.complete ? text("No Documents or autosave folders found, but it can still hold your work.")
                              : text("No Documents or autosave folders found in what could be read; some folders "
                                     "couldn’t be checked.");
    }
    // With 3 documents and one autosave folder, the two findings are joined by "and" into one
    // sentence. Autosave folders alone still give a full sentence, since joinedList() returns a
    // single finding unchanged.
    return text("Found: %1.").arg(joinedList(findings));
}

// The short form for the narrow size column. It uses symbols where sizeDetail() has sentences: "≥"
// for a lower bound, "…" for work under way and "—" for no size. The row puts that longer text in
// the tooltip, so the two functions should cover the same kinds.
QString shortSizeText(const AppComponent& component, bool refreshing) {
    if (refreshing) return QStringLiteral("…");
    switch (component.measurement.kind) {
        case SizeMeasurement::Kind::known: return bytes(component.measurement.footprint()->allocated);
        case SizeMeasurement::Kind::partial:
            return QStringLiteral("≥ ") + bytes(component.measurement.footprint()->allocated);
        case SizeMeasurement::Kind::included: return text("included");
        case SizeMeasurement::Kind::pending: return QStringLiteral("…");
        case SizeMeasurement::Kind::notInspected:
        case SizeMeasurement::Kind::unavailable: return QStringLiteral("—");
    }
    return {};
}

QString sizeDetail(const AppComponent& component) {
    const SizeMeasurement& measurement = component.measurement;
    switch (measurement.kind) {
        case SizeMeasurement::Kind::known: {
            const int files = static_cast<int>(measurement.measured.files);
            // The text is filled in two steps: translate() chooses the plural form and replaces
            // %Ln with the file count, then arg() puts the two sizes into %1 and %2. The count is
            // an int because that is what translate() accepts.
            return QCoreApplication::translate("AppComponentList", "%1 on disk · %2 in file sizes · %Ln files", nullptr, files)
                .arg(bytes(measurement.measured.allocated), bytes(measurement.measured.logical));
        }
        case SizeMeasurement::Kind::partial: {
            const int unreadable = static_cast<int>(measurement.unreadable);
            // The number here is the count of folders that could not be read, not of files,
            // because it explains why the size is only a lower bound.
            return QCoreApplication::translate("AppComponentList", "At least %1; %Ln folders inside couldn’t be read",
                                               nullptr, unreadable)
                .arg(bytes(measurement.measured.allocated));
        }
        case SizeMeasurement::Kind::notInspected: return fromStd(kestrune::description(measurement.reason));
        case SizeMeasurement::Kind::included:
            // An included item has no size of its own to show. Naming the item that contains it
            // tells the user where its bytes are counted.
            return text("Counted as part of %1").arg(fromStd(kestrune::PathUtilities::lastPathComponent(measurement.in)));
        case SizeMeasurement::Kind::unavailable: return fromStd(measurement.access.description());
        case SizeMeasurement::Kind::pending: return text("Measuring…");
    }
    return {};
}

// The short label beside a component's name. verifiedExclusive returns nullopt, since belonging to
// this app is the expected case and the row then stays plain.
std::optional<QString> ownershipBadge(const Ownership& ownership) {
    QStringList with;
    for (const auto& entry : ownership.with) with.push_back(fromStd(entry));
    switch (ownership.kind) {
        case Ownership::Kind::shared: return text("Also used by %1").arg(joinedList(with));
        case Ownership::Kind::productFamily: return text("%1 apps").arg(fromStd(ownership.name));
        case Ownership::Kind::vendorWide: return text("Not linked");
        case Ownership::Kind::uncertain: return text("Uncertain");
        case Ownership::Kind::associated: return text("Linked to this app");
        case Ownership::Kind::verifiedExclusive: return std::nullopt;
    }
    return std::nullopt;
}

// The full sentence for the opened details, matching the badge kind by kind. It also covers
// verifiedExclusive, which has no badge, so the details state the ownership even when the row does
// not.
QString ownershipDetail(const Ownership& ownership) {
    QStringList with;
    for (const auto& entry : ownership.with) with.push_back(fromStd(entry));
    switch (ownership.kind) {
        case Ownership::Kind::shared: return text("Also used by %1.").arg(joinedList(with));
        case Ownership::Kind::productFamily:
            return text("Shared by the %1 apps; linked to this app by the evidence below.").arg(fromStd(ownership.name));
        case Ownership::Kind::vendorWide:
            return text("Only shares %1’s name; nothing links it to this app.").arg(fromStd(ownership.name));
        case Ownership::Kind::uncertain: return fromStd(kestrune::description(ownership.reason));
        case Ownership::Kind::associated:
            return text("Only this app declares it among installed apps. That’s a link, not proof: a removed or "
                        "unchecked app could use it too.");
        case Ownership::Kind::verifiedExclusive: return text("Belongs to this app: named after its own identifiers.");
    }
    return {};
}

QString componentDisplayName(const AppComponent& component) {
    // Crash reports form one component with many members, so the row is named by their number and
    // not by its path. The members' file names appear in the details.
    if (component.category == ComponentCategory::crashReports) {
        const int reports = static_cast<int>(component.members.size());
        return QCoreApplication::translate("AppComponentList", "%n crash reports", nullptr, reports);
    }
    return fromStd(kestrune::PathUtilities::lastPathComponent(component.path));
}

// --- Views ------------------------------------------------------------------------------

QWidget* makeComponentSummary(AppModel& app, UninstallerModel& model, const kestrune::AppFootprintReport& report) {
    // Takes the totals once, so all figures in this summary come from the same moment even if
    // measuring goes on.
    const kestrune::FootprintTotals totals = model.totals();
    auto* summary = new QWidget;
    summary->setObjectName(QStringLiteral("uninstallerSummary"));
    auto* layout = new QVBoxLayout(summary);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(6);

    auto* counts = new QHBoxLayout;
    counts->setSpacing(18);
    counts->addWidget(statCell(text("Items"), QString::number(totals.components)));
    // Marked as a lower bound with the same "≥" as the rows use, because files in folders that
    // could not be read are not counted.
    counts->addWidget(statCell(text("Files"), (totals.filesAreMinimum ? QStringLiteral("≥ ") : QString()) +
                                                  QLocale().toString(totals.files)));
    counts->addWidget(statCell(text("App and its data"), sizeText(totals.appAllocated, totals.appIsMinimum)));
    counts->addWidget(statCell(text("Selected to remove"), sizeText(totals.reclaimable, totals.reclaimableIsMinimum)));
    counts->addWidget(statCell(text("Shared, stays"), sizeText(totals.shared, totals.sharedIsMinimum)));
    counts->addStretch();
    if (model.isMeasuring()) {
        auto* spinner = busyIndicator();
        spinner->setToolTip(text("Measuring…"));
        counts->addWidget(spinner);
    }
    layout->addLayout(counts);

    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    // No application carries a code signature here, so there is no status to show.
    const int unmeasured = static_cast<int>(totals.unmeasured);
    const int unlinked = static_cast<int>(totals.unlinked);
    // The two remarks appear only when there is something to count. With 0 unmeasured items the
    // line holds just the refresh button, pushed to the right by the stretch.
    if (totals.unmeasured >= 1) {
        status->addWidget(plainLabel(QCoreApplication::translate("AppComponentList", "· %Ln items not measured", nullptr, unmeasured), LabelStyle::secondaryCaption));
    }
    if (totals.unlinked >= 1) {
        status->addWidget(
            plainLabel(QCoreApplication::translate("AppComponentList", "· %Ln vendor items not linked", nullptr, unlinked), LabelStyle::secondaryCaption));
    }
    status->addStretch();
    // Either kind of work, some paths being refreshed or a general measurement, locks the button,
    // so a second refresh cannot be started from it while one is running.
    const bool busy = !model.refreshing().empty() || model.isMeasuring();
    auto* refresh = new QPushButton(busy ? QString() : text("Refresh Sizes"));
    refresh->setObjectName(QStringLiteral("refreshSizes"));
    refresh->setFlat(true);
    if (!busy) refresh->setIcon(symbolIcon(QStringLiteral("arrow.clockwise")));
    if (busy) refresh->setText(text("Measuring…"));
    refresh->setEnabled(!busy);
    refresh->setToolTip(text("Measure every item again. Sizes are otherwise reused for up to 10 minutes, or until "
                             "something inside changes."));
    // Passing nullopt names no particular item, which is how this button asks for the whole list
    // to be measured again.
    QObject::connect(refresh, &QPushButton::clicked, &model, [&model] { model.refreshSizes(std::nullopt); });
    status->addWidget(refresh);
    layout->addLayout(status);

    auto* note = plainLabel(text("Sizes are space on disk. The space actually freed can be smaller (reflinked copies "
                                 "and snapshots) and returns once the Trash is emptied."),
                            LabelStyle::tertiaryCaption);
    note->setWordWrap(true);
    layout->addWidget(note);

    // Collects up to two reasons for an incomplete list: places that could not be read and
    // installed apps that could not be checked. The opening line stands alone if neither applies.
    if (!report.isComplete()) {
        QStringList lines{text("This list may not be complete.")};
        QStringList places;
        bool accessMayHelp = false;
        for (const auto& location : report.inaccessible) {
            // Optional places are left out, because failing to read them does not make this app's
            // list incomplete. They still appear in the inaccessible section of the list.
            if (location.relevance != kestrune::InaccessibleLocation::Relevance::appSpecific) continue;
            places.push_back(homeAbbreviated(location.path, app.home()));
            // One place that Full Disk Access may open is enough to show the hint, even if it
            // would not help with the others.
            accessMayHelp = accessMayHelp || location.fullDiskAccessMayHelp;
        }
        if (!places.isEmpty()) {
            lines.push_back(text("Couldn’t read where this app’s data would be: %1").arg(joinedList(places)));
            if (accessMayHelp) {
                lines.push_back(text("Full Disk Access may let %1 read these places; the system can still keep some "
                                     "private.")
                                    .arg(appDisplayName()));
            }
        }
        if (!report.inventoryComplete) {
            lines.push_back(text("Some installed apps couldn’t be checked, so other apps sharing these files may be "
                                 "missing."));
        }
        layout->addWidget(warningBox(lines, QStringLiteral("incompleteWarning")));
    }
    return summary;
}

// Returns nullptr when there is no report yet or no app data that can be removed, so the caller
// has to test the result before adding it to a layout.
QWidget* makeAppDataToggle(UninstallerModel& model) {
    int count = 0;
    if (model.report()) {
        for (const auto& component : model.report()->components) {
            // The same two tests that make a row in choiceControl() depend on this switch, so the
            // number in its label matches the rows that it affects.
            if (isPersonalData(component.category) && component.removal.isRemovable()) ++count;
        }
    }
    if (count == 0) return nullptr;
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(2);
    const int appData = static_cast<int>(count);
    auto* toggle = new QCheckBox(
        QCoreApplication::translate("AppComponentList", "Remove the app’s data too (%Ln items)", nullptr, appData));
    toggle->setObjectName(QStringLiteral("includeAppData"));
    // Set before connecting, so that building the switch does not call setIncludeAppData() with
    // the value it came from.
    toggle->setChecked(model.includeAppData());
    QObject::connect(toggle, &QCheckBox::toggled, &model, [&model](bool on) { model.setIncludeAppData(on); });
    layout->addWidget(toggle);
    // The caption is chosen once from the model's present value. Clicking the switch does not
    // change it here, so it follows only when the caller builds this view again.
    auto* caption = plainLabel(model.includeAppData()
                                   ? text("Ticked at first: the app and its temporary files. Tick the data and "
                                          "settings you want to remove too; you’ll be asked to confirm.")
                                   : text("Off: the app’s data and settings folders are kept, so you can reinstall it "
                                          "and pick up where you left off. Its cache and logs still go."),
                               LabelStyle::secondaryCaption);
    caption->setWordWrap(true);
    layout->addWidget(caption);
    return box;
}

// Sorts the components into sections and then walks the sections in the order of
// allComponentSections, so the display order does not depend on the map or on the report. Within a
// section the report's order is kept.
QWidget* makeComponentList(AppModel& app, UninstallerModel& model, const kestrune::AppFootprintReport& report,
                           ComponentListState& state, const std::function<void()>& stateChanged) {
    // Holds copies that end with this function. That works because the rows' handlers copy the
    // path and keep no reference to a component.
    std::map<ComponentSection, std::vector<AppComponent>> groups;
    for (const AppComponent& component : report.components) groups[sectionFor(component)].push_back(component);
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("appComponents"));
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(0);
    for (const ComponentSection section : allComponentSections) {
        // For a section without components, the map inserts an empty group here, so the code below
        // can test empty() without a separate lookup.
        const std::vector<AppComponent>& group = groups[section];
        // This section has two sources: components that could not be read and locations where the
        // search itself failed. It is shown if either exists. The locations come first, and the
        // components follow from the common loop below.
        if (section == ComponentSection::inaccessible) {
            if (group.empty() && report.inaccessible.empty()) continue;
            layout->addWidget(sectionHeader(section, group, static_cast<int>(group.size() + report.inaccessible.size())));
            for (const auto& location : report.inaccessible) layout->addWidget(locationRow(location, app.home()));
        } else if (section == ComponentSection::unlinked) {
            if (group.empty()) continue;
            auto* header = new QWidget;
            auto* row = new QHBoxLayout(header);
            row->setContentsMargins(0, 0, 8, 0);
            row->addWidget(sectionHeader(section, group, static_cast<int>(group.size())), 1);
            auto* toggle = new QPushButton(state.showUnlinked ? text("Hide") : text("Show"));
            toggle->setObjectName(QStringLiteral("toggleUnlinked"));
            toggle->setFlat(true);
            QObject::connect(toggle, &QPushButton::clicked, list, [&state, stateChanged] {
                state.showUnlinked = !state.showUnlinked;
                stateChanged();
            });
            row->addWidget(toggle, 0, Qt::AlignTop);
            layout->addWidget(header);
            // Skips the common loop, so a closed section still shows its title, count and "Show"
            // button but none of its rows.
            if (!state.showUnlinked) continue;
        } else {
            if (group.empty()) continue;
            layout->addWidget(sectionHeader(section, group, static_cast<int>(group.size())));
        }
        // Shared by all the sections. A branch above must use `continue` if its components are not
        // to be listed.
        for (const AppComponent& component : group) {
            layout->addWidget(componentRow(app, model, component, state, stateChanged));
        }
    }
    // Takes up spare height at the bottom, so a short list stays at the top instead of being
    // spread out.
    layout->addStretch();
    return list;
}

// --- The data confirmation --------------------------------------------------------------

AppDataConfirmationSheet::AppDataConfirmationSheet(AppModel& app, UninstallerModel& model,
                                                   const kestrune::InstalledApp& installed, QWidget* parent)
    : QDialog(parent) {
    // Offers three ways out: Cancel only closes the sheet, "Keep Data" uninstalls without the
    // data, and "Remove Data" does so with it, once the box is ticked. The items are read from the
    // model while the sheet is built, so a later change of the selection does not show. The model
    // is held by reference until a button is pressed.
    setObjectName(QStringLiteral("appDataConfirmation"));
    setWindowTitle(text("Remove %1 and Its Data?").arg(fromStd(installed.name)));
    setFixedWidth(560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    layout->addWidget(plainLabel(text("Remove %1 and Its Data?").arg(fromStd(installed.name)), LabelStyle::title));
    auto* explanation = plainLabel(text("These items are the app’s data and settings folders. They can hold your "
                                        "documents, autosaved work, settings and unsaved work. They go to the Trash "
                                        "and can be restored from there until it’s emptied."),
                                   LabelStyle::body);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    // Shown only when removing the selected app needs administrator rights, so the user learns of
    // it before choosing a button.
    if (model.selectedAppNeedsAdministrator()) {
        auto* administrator = plainLabel(administratorRemovalNote(), LabelStyle::body);
        administrator->setObjectName(QStringLiteral("administratorRemovalNote"));
        administrator->setWordWrap(true);
        layout->addWidget(administrator);
    }
    auto* items = new QListWidget;
    items->setObjectName(QStringLiteral("appDataItems"));
    items->setMinimumHeight(140);
    for (const AppComponent& component : model.selectedAppData()) {
        auto* entry = new QWidget;
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(6, 4, 6, 4);
        column->setSpacing(2);
        auto* top = new QHBoxLayout;
        auto* name = plainLabel(fromStd(kestrune::PathUtilities::lastPathComponent(component.path)), LabelStyle::body);
        QFont font = name->font();
        font.setWeight(QFont::Medium);
        name->setFont(font);
        top->addWidget(name, 1);
        top->addWidget(plainLabel(measuredSizeText(component), LabelStyle::secondary));
        column->addLayout(top);
        auto* path = plainLabel(homeAbbreviated(component.path, app.home()), LabelStyle::secondaryCaption);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(path);
        // Only containers get the summary of their contents, in the same orange as the warning in
        // the list. Other data folders show name, size and path.
        if (component.category == ComponentCategory::container) {
            auto* summary = plainLabel(userDataSummary(component), LabelStyle::caption);
            summary->setStyleSheet(QStringLiteral("color: #c05f00;"));
            column->addWidget(summary);
        }
        // Creating the item with the list as its parent also appends it, so no separate addItem()
        // call is needed; a second one would be wrong.
        auto* item = new QListWidgetItem(items);
        // A list does not size a row by the widget placed in it, so the hint is copied over. It is
        // taken after the labels have been added, because earlier it would be too small. The list
        // then takes ownership of the widget.
        item->setSizeHint(entry->sizeHint());
        items->setItemWidget(item, entry);
    }
    layout->addWidget(items, 1);
    m_understood = new QCheckBox(text("I understand this may include my documents or unsaved work"));
    m_understood->setObjectName(QStringLiteral("confirmAppDataUnderstood"));
    layout->addWidget(m_understood);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(text("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelAppData"));
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* keep = new QPushButton(text("Uninstall, Keep Data"));
    keep->setObjectName(QStringLiteral("confirmUninstallKeepData"));
    buttons->addWidget(keep);
    m_removeData = new QPushButton(text("Uninstall and Remove Data"));
    m_removeData->setObjectName(QStringLiteral("confirmUninstallWithData"));
    // Starts disabled to match the unticked box, since toggled is sent only when the box changes.
    m_removeData->setEnabled(false);
    buttons->addWidget(m_removeData);
    layout->addLayout(buttons);
    // Return never removes data: Cancel is the default.
    cancel->setDefault(true);
    // Follows the box both ways: removing the tick disables the button again.
    connect(m_understood, &QCheckBox::toggled, m_removeData, &QPushButton::setEnabled);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Closes the sheet first and uninstalls afterwards, so the confirmation is no longer on screen
    // while the model works. The box plays no part here, because this choice leaves the data in
    // place.
    connect(keep, &QPushButton::clicked, this, [this, &model] {
        accept();
        model.uninstall(false);
    });
    connect(m_removeData, &QPushButton::clicked, this, [this, &model] {
        // Tests the tick again at the moment of the click. The rule that data goes only after this
        // consent then does not rest on the button's enabled state alone.
        if (!m_understood->isChecked()) return;
        accept();
        model.uninstall(true);
    });
}

}  // namespace stellwick
