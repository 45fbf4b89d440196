/*
 * Lets the user choose between this computer and a cloud drive as the place to clean up, and
 * confirms the permanent deletion of cloud items. The picker holds no choice of its own: a user's
 * pick goes to the cleanup model, whose change signals make the picker rebuild its list from the
 * app's current cloud roots. The sheet takes over a list of items, shows them, and hands the same
 * list to the model once the box is ticked and Delete is pressed. One enabling rule, ticked and
 * not yet working, governs both the button and the deletion itself.
 */
#include "Stellwick/cleanup/CleanupCloud.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/cleanup/CleanupModel.hpp"
#include "Stellwick/cleanup/CleanupTexts.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {

using kestrune::CleanupItem;
using kestrune::CleanupWarning;

CleanupScopePicker::CleanupScopePicker(AppModel& app, CleanupModel& model, QWidget* parent)
    : QComboBox(parent), m_app(app), m_model(model) {
    setObjectName(QStringLiteral("cleanupScope"));
    setAccessibleName(tr("Clean Up"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires for a user's choice and not for setCurrentIndex, so the selection made by
    // refresh() is never written back to the model.
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QVariant root = itemData(index);
        // The first row carries no data, so its invalid QVariant becomes nullopt, meaning this
        // computer; a drive row yields its root path.
        m_model.setCloudRoot(root.isValid() ? std::optional<std::string>(root.toString().toStdString()) : std::nullopt);
    });
    connect(&m_model, &CleanupModel::cloudRootChanged, this, &CleanupScopePicker::refresh);
    connect(&m_model, &CleanupModel::isAnalyzingChanged, this, &CleanupScopePicker::refresh);
    refresh();
}

void CleanupScopePicker::refresh() {
    // Clearing and refilling moves the current index several times; listeners must not see those
    // passing values.
    const QSignalBlocker block(this);
    clear();
    addItem(symbolIcon(QStringLiteral("laptopcomputer")), tr("This Computer"));
    const auto roots = m_app.cloud().roots();
    m_hasDrives = !roots.empty();
    // The separator occupies an index too. With two drives the rows are 0 computer, 1 separator, 2
    // and 3 drives, which is why the match below takes count() - 1 and not a loop position.
    if (m_hasDrives) insertSeparator(count());
    // Row 0 stays selected when no listed root matches the model's.
    int current = 0;
    for (const auto& root : roots) {
        addItem(symbolIcon(QStringLiteral("icloud")), QString::fromStdString(root.provider.displayName()),
                QString::fromStdString(root.path));
        if (m_model.cloudRoot() == root.path) current = count() - 1;
    }
    setCurrentIndex(current);
    setEnabled(m_hasDrives && !m_model.isAnalyzing());
    setToolTip(m_hasDrives ? tr("Clean up this computer, or the storage of one of your cloud drives")
                           : tr("No cloud drives were found on this computer."));
}

// No signal connected here reports a drive being added or removed, so the list is read again just
// before it opens.
void CleanupScopePicker::showPopup() {
    refresh();
    QComboBox::showPopup();
}

// Names the provider when the items resolve to exactly one, else falls back to a general phrase.
// The set merges duplicates: three items on one drive give one name, while items on two drives, or
// an empty list, give the phrase. Items with no known provider do not count.
QString cloudProviderName(const std::vector<CleanupItem>& items, const AppModel& app) {
    std::set<std::string> names;
    for (const auto& item : items) {
        if (const auto provider = app.cloud().provider(item.path)) names.insert(provider->displayName());
    }
    if (names.size() == 1) return QString::fromStdString(*names.begin());
    return CloudDeleteSheet::tr("your cloud drives");
}

CloudDeleteSheet::CloudDeleteSheet(AppModel& app, CleanupModel& model, std::vector<CleanupItem> items, QWidget* parent)
    : QDialog(parent), m_app(app), m_model(model), m_items(std::move(items)) {
    setObjectName(QStringLiteral("cloudDeleteSheet"));
    setFixedSize(680, 460);
    // Read from m_items, since the items parameter has been moved from by now.
    const QString provider = cloudProviderName(m_items, app);
    const auto count = static_cast<qlonglong>(m_items.size());
    setWindowTitle(tr("Delete %n Items from %1?", nullptr, static_cast<int>(count)).arg(provider));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* title = plainLabel(tr("Delete %n Items from %1?", nullptr, static_cast<int>(count)).arg(provider));
    title->setObjectName(QStringLiteral("cloudDeleteTitle"));
    makeTitle(*title);
    column->addWidget(title);
    // The two-argument arg() fills both places in one pass, so a provider name that happened to
    // contain %2 would be left as it is.
    auto* explanation = plainLabel(
        tr("%1 doesn’t let apps move these to the Trash, so they weren’t moved. They can only be deleted, immediately, "
           "and %2 can’t undo it. %1 usually keeps deleted files on its website for a while, depending on your plan, "
           "so you may be able to recover them there.")
            .arg(provider, appDisplayName()),
        true);
    explanation->setObjectName(QStringLiteral("cloudDeleteExplanation"));
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    auto* table = new QTableWidget(static_cast<int>(m_items.size()), 4);
    table->setObjectName(QStringLiteral("cloudDeleteItems"));
    table->setHorizontalHeaderLabels({tr("Name"), tr("Location"), tr("Size"), QString()});
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setWordWrap(false);
    // Long paths lose their start, keeping the folder nearest the item visible.
    table->setTextElideMode(Qt::ElideLeft);
    table->setMinimumHeight(160);
    QHeaderView* header = table->horizontalHeader();
    header->resizeSection(0, 200);
    // Location takes what the others leave: 680 less 40 of margins is 640, less 200, 80 and 70
    // leaves about 290 before the table's frame and any scroll bar.
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->resizeSection(2, 80);
    header->setSectionResizeMode(3, QHeaderView::Fixed);
    header->resizeSection(3, 70);
    for (int row = 0; row < table->rowCount(); ++row) {
        // Table rows match m_items by position; the table is not sortable, so that order holds.
        const CleanupItem& item = m_items[static_cast<std::size_t>(row)];
        auto* name = new QTableWidgetItem(QString::fromStdString(item.name));
        auto* location = new QTableWidgetItem(QString::fromStdString(kestrune::PathUtilities::abbreviatingHome(
            kestrune::PathUtilities::parentPath(item.path), app.home())));
        location->setToolTip(plainToolTip(QString::fromStdString(item.path)));
        location->setForeground(cleanupSecondaryColor());
        auto* size = new QTableWidgetItem(QString::fromStdString(kestrune::ByteFormat::string(item.logicalSize)));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        const bool cloudOnly = std::find(item.warnings.begin(), item.warnings.end(), CleanupWarning::cloudPlaceholder) !=
                               item.warnings.end();
        auto* status = new QTableWidgetItem(cloudOnly ? tr("Cloud only") : QString());
        status->setForeground(cleanupSecondaryColor());
        table->setItem(row, 0, name);
        table->setItem(row, 1, location);
        table->setItem(row, 2, size);
        table->setItem(row, 3, status);
    }
    column->addWidget(table, 1);

    m_acknowledged = new QCheckBox(
        tr("I understand these items are deleted immediately and can’t be undone in %1.").arg(appDisplayName()));
    m_acknowledged->setObjectName(QStringLiteral("cloudDeleteAcknowledge"));
    connect(m_acknowledged, &QCheckBox::toggled, this, &CloudDeleteSheet::refreshButtons);
    column->addWidget(m_acknowledged);

    auto* buttons = new QHBoxLayout;
    auto* reveal = new QPushButton(revealTitle());
    reveal->setObjectName(QStringLiteral("cloudDeleteReveal"));
    // Buttons in a QDialog are auto-default unless told otherwise. Turning it off on all three
    // keeps Return from pressing one by default, above all Delete.
    reveal->setAutoDefault(false);
    connect(reveal, &QPushButton::clicked, this, [this] {
        std::vector<std::string> paths;
        for (const auto& item : m_items) paths.push_back(item.path);
        m_app.revealInFileManager(paths);
    });
    auto* keep = new QPushButton(tr("Keep Them"));
    keep->setObjectName(QStringLiteral("cloudDeleteKeep"));
    keep->setAutoDefault(false);
    connect(keep, &QPushButton::clicked, this, &QDialog::reject);
    m_delete = new QPushButton(tr("Delete %n Items", nullptr, static_cast<int>(count)));
    m_delete->setObjectName(QStringLiteral("confirmCloudDelete"));
    m_delete->setAutoDefault(false);
    connect(m_delete, &QPushButton::clicked, this, &CloudDeleteSheet::deleteItems);
    buttons->addWidget(reveal);
    buttons->addStretch(1);
    buttons->addWidget(keep);
    buttons->addWidget(m_delete);
    column->addLayout(buttons);
    // Needs both the check box and the Delete button to exist, so it comes last; Delete starts
    // disabled because the box is unticked.
    refreshButtons();
}

void CloudDeleteSheet::refreshButtons() { m_delete->setEnabled(m_acknowledged->isChecked() && !m_working); }

void CloudDeleteSheet::deleteItems() {
    // Repeats the button's rule, so a call that does not come through the button cannot skip the
    // tick or start a second deletion.
    if (!m_acknowledged->isChecked() || m_working) return;
    // Set before the model is called, so that even a callback that runs at once finds the flag set
    // and clears it last.
    m_working = true;
    refreshButtons();
    // The deletion runs to its end even when the sheet is closed meanwhile.
    QPointer<CloudDeleteSheet> sheet(this);
    // The callback holds a QPointer and not this: it turns null when the sheet is destroyed, and
    // the callback then returns without touching it.
    m_model.deleteFromCloud(m_items, [sheet] {
        if (!sheet) return;
        sheet->m_working = false;
        sheet->accept();
    });
}

}  // namespace stellwick
