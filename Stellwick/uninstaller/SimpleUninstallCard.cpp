/*
 * Builds the simple uninstall view: a card with the choices of what to remove, the selected size,
 * and notes on what stays behind. The widgets are filled once from the model's state at the time
 * of the call, and the checkboxes write back to the model through its setters. No code here
 * refreshes a card that is already built, so sizes and notes change only when a new one is made.
 * The model is held by reference and must outlive the card.
 */
#include "Stellwick/uninstaller/SimpleUninstallCard.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/uninstaller/AppComponentList.hpp"
#include "Stellwick/uninstaller/UninstallerModel.hpp"
#include "Stellwick/uninstaller/UninstallerWidgets.hpp"

namespace stellwick {
namespace {

QString text(const char* source) { return QCoreApplication::translate("SimpleUninstallCard", source); }

// One choice: a checkbox with its title and caption, and its size at the end.
QWidget* choiceRow(const QString& title, const QString& caption, bool isOn, bool isLocked, const QString& trailing,
                   const QString& identifier, std::function<void(bool)> set) {
    // Created without a parent; the layout that the row is added to gives it one.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* box = new QCheckBox;
    box->setObjectName(identifier);
    box->setChecked(isOn);
    box->setEnabled(!isLocked);
    box->setAccessibleName(title);
    // Aligned to the top so that the box stays beside the title when the caption wraps over
    // several lines.
    layout->addWidget(box, 0, Qt::AlignTop);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(1);
    labels->addWidget(plainLabel(title, LabelStyle::body));
    if (!caption.isEmpty()) {
        auto* note = plainLabel(caption, LabelStyle::secondaryCaption);
        note->setWordWrap(true);
        labels->addWidget(note);
    }
    layout->addLayout(labels, 1);
    auto* size = plainLabel(trailing, LabelStyle::secondary);
    // The size label's name follows from the checkbox's: "removeTemporaryFiles" gives
    // "removeTemporaryFilesSize". A row without an identifier gets the fixed name instead.
    size->setObjectName(identifier.isEmpty() ? QStringLiteral("appChoiceSize") : identifier + QStringLiteral("Size"));
    layout->addWidget(size, 0, Qt::AlignTop);
    // Connected after setChecked() above, so giving the box its first state does not call `set`
    // and change the model while the card is being built. A locked row ignores toggles even if
    // they come from code rather than from the user.
    QObject::connect(box, &QCheckBox::toggled, row, [isLocked, set = std::move(set)](bool on) {
        if (!isLocked) set(on);
    });
    return row;
}

}  // namespace

// Sorts the kept components into three groups by ownership and makes one sentence of the groups
// that are not empty. With two shared components and one of an unlisted kind, the parts are "2
// shared with other apps" and "1 protected or not proven to be this app’s"; the family part is
// left out.
QString keptText(const std::vector<kestrune::AppComponent>& kept) {
    int shared = 0;
    int family = 0;
    int others = 0;
    QString familyName;
    for (const auto& component : kept) {
        switch (component.ownership.kind) {
            case kestrune::Ownership::Kind::shared: ++shared; break;
            case kestrune::Ownership::Kind::productFamily:
                ++family;
                familyName = QString::fromStdString(component.ownership.name);
                break;
            // Every other kind of ownership lands here, including one added to the enum later, so
            // a kept component is always counted somewhere.
            default: ++others; break;
        }
    }
    QStringList parts;
    const QLocale locale;
    if (shared > 0) parts.push_back(text("%1 shared with other apps").arg(locale.toString(shared)));
    if (family > 0) parts.push_back(text("%1 used by all the %2 apps").arg(locale.toString(family), familyName));
    if (others > 0) parts.push_back(text("%1 protected or not proven to be this app’s").arg(locale.toString(others)));
    // An empty result tells the card to leave the note out altogether.
    if (parts.isEmpty()) return {};
    return text("These stay: %1.").arg(joinedList(parts));
}

// The access sentence is appended to the general caption, not put in its place, because the row
// can offer removable data and still lack the container.
QString personalDataCaption(bool needsFullDiskAccess) {
    QString caption = text("Settings, sign-ins and data the app keeps. It can include documents or unsaved work.");
    if (needsFullDiskAccess) caption += QLatin1Char(' ') + text("The app’s container needs Full Disk Access to be included.");
    return caption;
}

QWidget* makeSimpleUninstallCard(UninstallerModel& model, const kestrune::AppFootprintReport& report,
                                 const std::function<void()>& showAllFiles) {
    auto* outer = new QWidget;
    auto* outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(14, 14, 14, 14);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("uninstallSimple"));
    // The selector is the object name set just above, which keeps the border and background off
    // the child widgets; renaming the frame means changing both.
    card->setStyleSheet(QStringLiteral("#uninstallSimple { background: palette(alternate-base); border: 1px solid "
                                       "rgba(0,0,0,40); border-radius: 10px; }"));
    outerLayout->addWidget(card);
    // Takes up the spare height, so the card stays at the top at its natural size.
    outerLayout->addStretch();
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(plainLabel(text("What to Remove"), LabelStyle::headline));
    header->addStretch();
    auto* all = new QPushButton(symbolIcon(QStringLiteral("chevron.down")), text("Show All Files"));
    all->setObjectName(QStringLiteral("showAllFiles"));
    all->setFlat(true);
    // The callback is captured by copy, since the reference passed in may be gone by the time the
    // button is clicked.
    QObject::connect(all, &QPushButton::clicked, card, [showAllFiles] { showAllFiles(); });
    header->addWidget(all);
    layout->addLayout(header);

    auto* choices = new QVBoxLayout;
    choices->setSpacing(10);
    const auto appChoice = model.appChoice();
    // Checked and locked, with a setter that does nothing: the row shows the app's size but offers
    // no choice.
    auto* appRow = choiceRow(text("Remove application"), {}, true, true, sizeText(appChoice.bytes, appChoice.isMinimum),
                             {}, [](bool) {});
    appRow->setToolTip(text("The app itself always goes to the Trash"));
    choices->addWidget(appRow);
    const auto temporary = model.temporaryFilesChoice();
    if (!temporary.paths.empty()) {
        // The box is on only when every path of the group is selected. With two of three paths
        // selected it shows as off, and ticking it asks the model to remove the whole group.
        const bool all = std::all_of(temporary.paths.begin(), temporary.paths.end(),
                                     [&](const std::string& path) { return model.selection().contains(path); });
        choices->addWidget(choiceRow(text("Remove temporary files"),
                                     text("Caches, logs and saved window state. The app would rebuild them."), all,
                                     false, sizeText(temporary.bytes, temporary.isMinimum),
                                     QStringLiteral("removeTemporaryFiles"),
                                     [&model](bool on) { model.setRemovesTemporaryFiles(on); }));
    }
    const auto data = model.personalDataChoice();
    const bool needsAccess = model.dataNeedsFullDiskAccess();
    // Shown even without any paths when access is missing, so the user learns why the data is not
    // offered. The row is then locked, as there is nothing to select.
    if (!data.paths.empty() || needsAccess) {
        // Decides both the box's state and the text at the end of the row: the size appears only
        // while the data is included, otherwise "Optional" does.
        const bool removes = model.removesPersonalData();
        choices->addWidget(choiceRow(text("Remove settings and personal data"), personalDataCaption(needsAccess),
                                     removes, data.paths.empty(),
                                     removes ? sizeText(data.bytes, data.isMinimum) : text("Optional"),
                                     QStringLiteral("removePersonalData"),
                                     [&model](bool on) { model.setRemovesPersonalData(on); }));
    }
    layout->addLayout(choices);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    // Covers the model's whole selection, so files picked outside these rows can make it differ
    // from the sum of the sizes shown above.
    const auto totals = model.totals();
    auto* summary = new QVBoxLayout;
    summary->setSpacing(4);
    summary->addWidget(plainLabel(text("Selected to remove"), LabelStyle::secondaryCaption));
    auto* selected = plainLabel(sizeText(totals.reclaimable, totals.reclaimableIsMinimum), LabelStyle::title);
    selected->setObjectName(QStringLiteral("selectedToRemove"));
    summary->addWidget(selected);
    const bool removesData = model.removesPersonalData();
    auto* dataNote = plainLabel(removesData ? text("You’ll see every item and confirm before your data goes to the Trash.")
                                            : text("Your settings and personal data are kept, so you can reinstall and "
                                                   "pick up where you left off."),
                                LabelStyle::secondaryCaption);
    dataNote->setWordWrap(true);
    // Orange sets the warning that personal data will go apart from the reassuring text shown when
    // it is kept.
    if (removesData) dataNote->setStyleSheet(QStringLiteral("color: #c05f00;"));
    summary->addWidget(dataNote);
    layout->addLayout(summary);

    const QString kept = keptText(model.keptComponents());
    // The two notes are independent: either can appear alone, and without both no empty layout is
    // added, which would leave extra spacing at the bottom of the card.
    if (!kept.isEmpty() || !report.isComplete()) {
        auto* notes = new QVBoxLayout;
        notes->setSpacing(4);
        if (!kept.isEmpty()) {
            auto* row = new QHBoxLayout;
            row->addWidget(symbolLabel(QStringLiteral("lock"), 12), 0, Qt::AlignTop);
            auto* label = plainLabel(kept, LabelStyle::secondaryCaption);
            label->setObjectName(QStringLiteral("keptText"));
            label->setWordWrap(true);
            row->addWidget(label, 1);
            notes->addLayout(row);
        }
        if (!report.isComplete()) {
            notes->addWidget(warningBox({text("Some places where the app keeps data couldn’t be checked, so a few files "
                                              "may stay behind. Show All Files explains which.")},
                                        QStringLiteral("incompleteNote")));
        }
        layout->addLayout(notes);
    }
    // Returned without a parent, so the caller has to place it in a layout or delete it.
    return outer;
}

}  // namespace stellwick
