/*
 * Shows the cleanup filter as a row of controls and writes the user's changes back to the model.
 * Each handler copies the model's current filter, changes one field and sets the whole filter
 * again, so the other fields stay as they are. The model's filterChanged then runs showFilter(),
 * which brings the name, size, age, type and folder controls in line. To keep that from starting a
 * new change, the handlers listen to signals that only the user causes, or the signal is blocked.
 */
#include "Stellwick/cleanup/FilterBar.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStringList>
#include <QToolButton>

#include "Kestrune/foundation/FileCategory.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/cleanup/CleanupModel.hpp"
#include "Stellwick/views/FlowRow.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

// Takes off spaces and tabs at both ends and no other white space; a text of blanks alone becomes
// empty.
QString trimmedOfBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

// Two empty optionals are equal, so no limit finds the "Any" entry at 0. For sizes, 10'000'000
// gives 1, while 5'000'000 is not on offer and gives -1, which leaves the combo box without a
// current entry.
int choiceIndex(const std::vector<FilterChoice>& choices, const std::optional<std::int64_t>& value) {
    for (std::size_t index = 0; index < choices.size(); ++index) {
        if (choices[index].value == value) return static_cast<int>(index);
    }
    return -1;
}

// Entries are added in the order of the choices; the handlers use the box's index to look up the
// value.
QComboBox* picker(const std::vector<FilterChoice>& choices, const QString& name, const QString& accessible) {
    auto* box = new QComboBox;
    box->setObjectName(name);
    box->setAccessibleName(accessible);
    for (const auto& choice : choices) box->addItem(choice.label);
    box->setFixedWidth(118);
    return box;
}

QWidget* labelled(const QString& label, QWidget* control) {
    auto* pair = new QWidget;
    auto* row = new QHBoxLayout(pair);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(new QLabel(label));
    row->addWidget(control);
    return pair;
}

}  // namespace

// Turns typed text into a set of lower-case extensions without outer dots. " .MOV, mp4,,." gives
// mov and mp4: the empty piece is skipped by the split, the lone dot is trimmed to nothing and
// dropped. Inner dots stay, as in "tar.gz", and duplicates merge.
std::set<std::string> parseExtensions(const QString& text) {
    std::set<std::string> extensions;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString cleaned = trimmedOfBlanks(piece).toLower();
        qsizetype start = 0;
        qsizetype end = cleaned.size();
        while (start < end && cleaned[start] == QLatin1Char('.')) ++start;
        while (end > start && cleaned[end - 1] == QLatin1Char('.')) --end;
        cleaned = cleaned.mid(start, end - start);
        if (!cleaned.isEmpty()) extensions.insert(cleaned.toStdString());
    }
    return extensions;
}

// Limits in bytes with decimal units, so 10 MB is 10,000,000. The list is made on the first call,
// and its labels keep the language of that moment.
const std::vector<FilterChoice>& sizeChoices() {
    static const std::vector<FilterChoice> choices{
        {FilterBar::tr("Any size"), std::nullopt},
        {FilterBar::tr("> 10 MB"), 10'000'000},
        {FilterBar::tr("> 100 MB"), 100'000'000},
        {FilterBar::tr("> 1 GB"), 1'000'000'000},
    };
    return choices;
}

// Limits in days: three years are 3 x 365 = 1095.
const std::vector<FilterChoice>& ageChoices() {
    static const std::vector<FilterChoice> choices{
        {FilterBar::tr("Any age"), std::nullopt}, {FilterBar::tr("> 30 days"), 30},
        {FilterBar::tr("> 6 months"), 182},       {FilterBar::tr("> 1 year"), 365},
        {FilterBar::tr("> 3 years"), 1095},
    };
    return choices;
}

FilterBar::FilterBar(AppModel& app, CleanupModel& model, QWidget* parent)
    : QWidget(parent), m_app(app), m_model(model) {
    setObjectName(QStringLiteral("cleanupFilterBar"));
    // The controls wrap onto a second line in a narrow window rather than
    // running out of sight.
    auto* row = new FlowRow(10, this);
    row->setContentsMargins(12, 0, 12, 8);

    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("cleanupNameFilter"));
    m_name->setPlaceholderText(tr("Filter by name"));
    m_name->setAccessibleName(tr("Filter by name"));
    m_name->setFixedWidth(140);
    // textEdited is not sent for setText(), so showFilter() can set the field without coming back
    // here.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        auto filter = m_model.filter();
        filter.searchText = text.toStdString();
        m_model.setFilter(std::move(filter));
    });
    row->addWidget(m_name);

    m_size = picker(sizeChoices(), QStringLiteral("cleanupSizeFilter"), tr("Size"));
    connect(m_size, &QComboBox::activated, this, [this](int index) {
        auto filter = m_model.filter();
        filter.minimumSize = sizeChoices()[static_cast<std::size_t>(index)].value;
        m_model.setFilter(std::move(filter));
    });
    row->addWidget(labelled(tr("Size"), m_size));

    m_age = picker(ageChoices(), QStringLiteral("cleanupAgeFilter"), tr("Age"));
    connect(m_age, &QComboBox::activated, this, [this](int index) {
        auto filter = m_model.filter();
        filter.olderThanDays = ageChoices()[static_cast<std::size_t>(index)].value;
        m_model.setFilter(std::move(filter));
    });
    row->addWidget(labelled(tr("Age"), m_age));

    m_type = new QToolButton;
    m_type->setObjectName(QStringLiteral("cleanupTypeFilter"));
    m_type->setPopupMode(QToolButton::InstantPopup);
    m_type->setFixedWidth(90);
    auto* types = new QMenu(m_type);
    for (const kestrune::FileCategory category : kestrune::FileCategory::allCases) {
        QAction* action = types->addAction(QString::fromStdString(category.displayName()));
        action->setCheckable(true);
        // Lets showFilter() turn the action back into its category.
        action->setData(static_cast<int>(static_cast<kestrune::FileCategory::Value>(category)));
        // toggled is also sent when the code sets the check mark, hence the signal blocker in
        // showFilter().
        connect(action, &QAction::toggled, this, [this, category](bool on) {
            auto filter = m_model.filter();
            if (on) {
                filter.fileCategories.insert(category);
            } else {
                filter.fileCategories.erase(category);
            }
            m_model.setFilter(std::move(filter));
        });
    }
    m_type->setMenu(types);
    row->addWidget(m_type);

    m_extensions = new QLineEdit;
    m_extensions->setObjectName(QStringLiteral("cleanupExtensionFilter"));
    m_extensions->setPlaceholderText(tr("Extension"));
    m_extensions->setAccessibleName(tr("Extension"));
    m_extensions->setToolTip(tr("Comma-separated, e.g. mov, mp4"));
    m_extensions->setFixedWidth(96);
    // The field starts from the set the filter already holds, so what it
    // shows is what narrows the list.
    QStringList shown;
    for (const auto& extension : m_model.filter().extensions) shown << QString::fromStdString(extension);
    m_extensions->setText(shown.join(QStringLiteral(", ")));
    connect(m_extensions, &QLineEdit::textEdited, this, [this](const QString& text) {
        auto filter = m_model.filter();
        filter.extensions = parseExtensions(text);
        m_model.setFilter(std::move(filter));
    });
    row->addWidget(m_extensions);

    m_folder = new QToolButton;
    m_folder->setObjectName(QStringLiteral("cleanupFolderFilter"));
    m_folder->setPopupMode(QToolButton::InstantPopup);
    m_folder->setFixedWidth(130);
    auto* folders = new QMenu(m_folder);
    folders->addAction(tr("Any Folder"), this, [this] {
        auto filter = m_model.filter();
        filter.folder.reset();
        m_model.setFilter(std::move(filter));
    });
    folders->addAction(tr("Choose Folder…"), this, &FilterBar::chooseFolder);
    m_folder->setMenu(folders);
    row->addWidget(m_folder);
    // Wrapping makes the height depend on the width; the flag tells the parent layout to ask for
    // it.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    connect(&m_model, &CleanupModel::filterChanged, this, &FilterBar::showFilter);
    showFilter();
}

void FilterBar::chooseFolder() {
    const auto folder = m_app.chooseFolder(tr("Filter"), tr("Show only items in this folder."), std::nullopt);
    // Without a chosen folder the filter stays as it was.
    if (!folder) return;
    auto filter = m_model.filter();
    filter.folder = *folder;
    m_model.setFilter(std::move(filter));
}

void FilterBar::showFilter() {
    const auto& filter = m_model.filter();
    // Set only when different, because setText() moves the cursor to the end, which would disturb
    // someone typing in the middle of the name.
    if (m_name->text().toStdString() != filter.searchText) m_name->setText(QString::fromStdString(filter.searchText));
    m_size->setCurrentIndex(choiceIndex(sizeChoices(), filter.minimumSize));
    // Brought into the type of the choices' values so that choiceIndex() can compare them.
    std::optional<std::int64_t> days;
    if (filter.olderThanDays) days = *filter.olderThanDays;
    m_age->setCurrentIndex(choiceIndex(ageChoices(), days));
    m_type->setText(filter.fileCategories.empty()
                        ? tr("Type")
                        : tr("Type (%1)").arg(static_cast<qlonglong>(filter.fileCategories.size())));
    for (QAction* action : m_type->menu()->actions()) {
        const bool on = filter.fileCategories.contains(kestrune::FileCategory(static_cast<kestrune::FileCategory::Value>(action->data().toInt())));
        if (action->isChecked() != on) {
            // Without the block, setChecked() would run the toggled handler and set the filter
            // again from within this update.
            const QSignalBlocker block(action);
            action->setChecked(on);
        }
    }
    const QString folder = filter.folder ? QString::fromStdString(kestrune::PathUtilities::lastPathComponent(*filter.folder))
                                         : tr("Any Folder");
    // A long folder name is elided in the button; the tooltip names it whole.
    const int room = m_folder->width() - 2 * m_folder->iconSize().width();
    m_folder->setText(escapedMnemonic(m_folder->fontMetrics().elidedText(folder, Qt::ElideMiddle, room)));
    m_folder->setToolTip(plainToolTip(filter.folder ? QString::fromStdString(*filter.folder) : QString()));
}

}  // namespace stellwick
