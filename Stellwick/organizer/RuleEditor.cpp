/*
 * Edits one stored rule through a form with Save, Revert, Delete and Turn On commands. User input
 * goes from a control into m_form and then through formEdited, which turns the form into a rule,
 * hands unsaved work to the organizer as a pending edit and refreshes the commands. m_rule holds
 * the stored rule and m_baseline the rule that counts as saved; the difference between m_baseline
 * and the form decides whether there are changes. The controls are built at once, but the rule is
 * loaded into them at the first show, and edits are reported only after that. Programmatic filling
 * runs under m_filling so that it is not taken for user input.
 */
#include "Stellwick/organizer/RuleEditor.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/app/BackgroundLaunch.hpp"
#include "Stellwick/app/PreferencesStore.hpp"
#include "Stellwick/organizer/OrganizerModel.hpp"
#include "Stellwick/organizer/OrganizerStyle.hpp"
#include "Stellwick/views/ElidedLabel.hpp"

namespace stellwick {

using organizer::captionFont;
using organizer::captionLabel;
using Kind = EditableCondition::Kind;

namespace {

// Preference set by “Don’t Ask Again”; while it is true, switching a rule to automatic brings up
// no offer.
constexpr const char* dontOfferKey = "dontOfferOpenAtLogin";

// The title is only marked for translation here and is translated when the menu is filled. The
// pattern travels as the item's data and is what the form stores, so titles can change without
// touching rules.
struct DateFormatItem {
    const char* title;
    const char* pattern;
};
// The order here is the order of the menu. The context "RuleEditor" must stay the same as in the
// translate call in makeForm, or the titles show untranslated.
constexpr DateFormatItem dateFormats[] = {
    {QT_TRANSLATE_NOOP("RuleEditor", "Year / Month"), "yyyy/MM"},
    {QT_TRANSLATE_NOOP("RuleEditor", "Year"), "yyyy"},
    {QT_TRANSLATE_NOOP("RuleEditor", "Year-Month"), "yyyy-MM"},
    {QT_TRANSLATE_NOOP("RuleEditor", "Year / Month / Day"), "yyyy/MM/dd"},
};

// Made without a parent: the layout it is added to gives it one, and it is deleted along with its
// row.
QToolButton* removeButton() {
    auto* button = new QToolButton;
    button->setIcon(symbolIcon(QStringLiteral("minus.circle")));
    button->setAutoRaise(true);
    button->setAccessibleName(RuleEditor::tr("Remove"));
    button->setToolTip(RuleEditor::tr("Remove"));
    return button;
}

// The form's scrolling area: it asks for the form's height up to a limit,
// and gives way down to its minimum when the screen is short of room.
class FormScrollArea final : public QScrollArea {
public:
    // Set by fitHeight, which must call updateGeometry afterwards, because a layout does not
    // notice by itself that sizeHint has changed.
    int wantedHeight = 320;
    [[nodiscard]] QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), wantedHeight}; }
};

// Aligned to the top so that the title stays beside the first line of a content block that is
// several lines tall.
QLabel* rowTitle(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    return label;
}

}  // namespace

// Builds the controls around a form that does not hold the rule yet; load() fills it at the first
// show. Until then there is no baseline, so hasChanges() is false and both Save and Revert are
// disabled.
RuleEditor::RuleEditor(AppModel& app, OrganizerModel& organizer, Rule rule, QWidget* parent)
    : QWidget(parent), m_app(app), m_organizer(organizer), m_rule(std::move(rule)) {
    setObjectName(QStringLiteral("ruleEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_scroll = new FormScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_formWidget = makeForm();
    m_scroll->setWidget(m_formWidget);
    // Lets eventFilter see the form's layout requests, so the height also follows changes that no
    // rebuild announces, such as a wrapped label appearing.
    m_formWidget->installEventFilter(this);
    layout->addWidget(m_scroll);
    layout->addWidget(organizer::divider());
    layout->addWidget(makeCommandRow());
    showForm();
    refreshCommands();
    connect(&m_app.settings(), &AppSettings::automationEnabledChanged, this, &RuleEditor::refreshAutomaticNote);
}

// --- The form --------------------------------------------------------------------------------

QWidget* RuleEditor::makeForm() {
    auto* form = new QWidget;
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(16);
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Puts a divider before each row but the first, so later rows take two grid lines: Name is at
    // 0, Look in at 2, When at 4 and Do at 6, with dividers at 1, 3 and 5. The counter is shared
    // by reference and ends at 7.
    auto addRow = [&](const QString& title, QWidget* content) {
        if (row > 0) grid->addWidget(organizer::divider(), row++, 0, 1, 2);
        grid->addWidget(rowTitle(title), row, 0);
        grid->addWidget(content, row++, 1);
    };

    // Name
    auto* name = new QWidget;
    auto* nameStack = new QVBoxLayout(name);
    nameStack->setContentsMargins(0, 0, 0, 0);
    nameStack->setSpacing(4);
    auto* nameLine = new QHBoxLayout;
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("ruleName"));
    m_name->setAccessibleName(tr("Name"));
    m_name->setPlaceholderText(tr("e.g. Sort old PDFs"));
    // textEdited comes from typing and not from setText, so the line edits need no m_filling
    // check, unlike the check boxes and menus below.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.name = text;
        formEdited();
    });
    m_automatic = new QCheckBox(tr("Run automatically"));
    m_automatic->setObjectName(QStringLiteral("runAutomatically"));
    // toggled also fires when showForm calls setChecked, hence the check: without it, loading an
    // automatic rule would count as an edit and could bring up the offer to open at login.
    connect(m_automatic, &QCheckBox::toggled, this, [this](bool on) {
        if (m_filling) return;
        m_form.automatic = on;
        formEdited();
        if (on) offerOpenAtLoginIfNeeded();
    });
    nameLine->addWidget(m_name, 1);
    nameLine->addWidget(m_automatic);
    nameStack->addLayout(nameLine);
    m_automationNote = captionLabel(tr("Automation is off. Turn it on in Settings for this rule to run by itself."));
    m_automationNote->setWordWrap(true);
    nameStack->addWidget(m_automationNote);
    addRow(tr("Name"), name);

    // Look in
    auto* lookIn = new QWidget;
    auto* lookStack = new QVBoxLayout(lookIn);
    lookStack->setContentsMargins(0, 0, 0, 0);
    lookStack->setSpacing(10);
    m_sources = new QVBoxLayout;
    m_sources->setSpacing(10);
    lookStack->addLayout(m_sources);
    auto* lookLine = new QHBoxLayout;
    auto* addFolder = new QPushButton(tr("Add Folder…"));
    addFolder->setObjectName(QStringLiteral("addFolder"));
    connect(addFolder, &QPushButton::clicked, this, &RuleEditor::addSourceFolder);
    m_recursive = new QCheckBox(tr("Include subfolders"));
    m_recursive->setObjectName(QStringLiteral("includeSubfolders"));
    connect(m_recursive, &QCheckBox::toggled, this, [this](bool on) {
        if (m_filling) return;
        m_form.recursive = on;
        formEdited();
    });
    lookLine->addWidget(addFolder);
    lookLine->addWidget(m_recursive);
    lookLine->addStretch();
    lookStack->addLayout(lookLine);
    addRow(tr("Look in"), lookIn);

    // When
    auto* when = new QWidget;
    auto* whenStack = new QVBoxLayout(when);
    whenStack->setContentsMargins(0, 0, 0, 0);
    whenStack->setSpacing(10);
    m_conditions = new QVBoxLayout;
    m_conditions->setSpacing(10);
    whenStack->addLayout(m_conditions);
    auto* whenLine = new QHBoxLayout;
    auto* addCondition = new QPushButton(tr("Add Condition"));
    addCondition->setObjectName(QStringLiteral("addCondition"));
    connect(addCondition, &QPushButton::clicked, this, [this] {
        // The row is built from m_form, so the condition must be added first. Rebuilding at once
        // is fine here, as the clicked button is not among the widgets being deleted.
        m_form.conditions.push_back(EditableCondition{});
        rebuildConditions();
        formEdited();
    });
    m_conditionsCaption = captionLabel();
    m_conditionsCaption->setWordWrap(true);
    whenLine->addWidget(addCondition);
    whenLine->addWidget(m_conditionsCaption, 1);
    whenStack->addLayout(whenLine);
    addRow(tr("When"), when);

    // Do
    auto* doBox = new QWidget;
    auto* doStack = new QVBoxLayout(doBox);
    doStack->setContentsMargins(0, 0, 0, 0);
    doStack->setSpacing(10);
    auto* actionLine = new QHBoxLayout;
    m_action = new QComboBox;
    m_action->setObjectName(QStringLiteral("ruleAction"));
    m_action->setAccessibleName(tr("Action"));
    m_action->setFixedWidth(190);
    // A menu index is used as a position in allActionKinds(), while showForm selects by the enum's
    // numeric value. Both agree only while that list is in enum order.
    for (ActionKind kind : allActionKinds()) m_action->addItem(title(kind));
    connect(m_action, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_filling || index < 0) return;
        m_form.actionKind = allActionKinds()[static_cast<std::size_t>(index)];
        // Shows the fields the new action needs. Text typed for another action stays in m_form and
        // is there again when the user switches back.
        showForm();
        formEdited();
    });
    m_folder = new QLineEdit;
    m_folder->setObjectName(QStringLiteral("destinationFolder"));
    m_folder->setAccessibleName(tr("Folder"));
    m_folder->setPlaceholderText(tr("e.g. /home/you/Documents/Sorted"));
    connect(m_folder, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.folder = text;
        formEdited();
    });
    m_choose = new QPushButton(tr("Choose…"));
    m_choose->setObjectName(QStringLiteral("chooseDestination"));
    connect(m_choose, &QPushButton::clicked, this, &RuleEditor::chooseDestination);
    m_template = new QLineEdit;
    m_template->setObjectName(QStringLiteral("renameTemplate"));
    m_template->setAccessibleName(tr("New name"));
    m_template->setPlaceholderText(tr("e.g. {date} {name}"));
    connect(m_template, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.nameTemplate = text;
        formEdited();
    });
    m_subfolder = new QLineEdit;
    m_subfolder->setObjectName(QStringLiteral("subfolderName"));
    m_subfolder->setAccessibleName(tr("Subfolder name"));
    m_subfolder->setPlaceholderText(tr("e.g. Sorted"));
    connect(m_subfolder, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_form.subfolder = text;
        formEdited();
    });
    actionLine->addWidget(m_action);
    actionLine->addWidget(m_folder, 1);
    actionLine->addWidget(m_choose);
    actionLine->addWidget(m_template, 1);
    actionLine->addWidget(m_subfolder, 1);
    doStack->addLayout(actionLine);
    m_nameProblem = captionLabel();
    m_nameProblem->setObjectName(QStringLiteral("nameProblem"));
    m_nameProblem->setWordWrap(true);
    organizer::setTextColor(*m_nameProblem, organizer::orangeColor());
    m_nameProblem->hide();
    doStack->addWidget(m_nameProblem);
    m_tokens = captionLabel(tr("Tokens: {name} {ext} {date} {created} {counter}. The extension is kept if you omit {ext}."));
    m_tokens->setWordWrap(true);
    doStack->addWidget(m_tokens);
    m_dateRow = new QWidget;
    // The check box goes under the menu: beside it, the long label would
    // make the form wider than the narrowest window's pane.
    auto* dateStack = new QVBoxLayout(m_dateRow);
    dateStack->setContentsMargins(0, 0, 0, 0);
    dateStack->setSpacing(6);
    auto* dateLine = new QHBoxLayout;
    dateLine->addWidget(new QLabel(tr("Folders")));
    m_dateFormat = new QComboBox;
    m_dateFormat->setObjectName(QStringLiteral("dateFolders"));
    for (const auto& item : dateFormats) {
        m_dateFormat->addItem(QCoreApplication::translate("RuleEditor", item.title), QString::fromLatin1(item.pattern));
    }
    connect(m_dateFormat, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means no item is chosen, as for a pattern the menu does not list; it must
        // not overwrite the stored pattern with an empty one.
        if (m_filling || index < 0) return;
        m_form.dateFormat = m_dateFormat->itemData(index).toString();
        formEdited();
    });
    m_useCreation = new QCheckBox(tr("Use creation date (otherwise modification date)"));
    m_useCreation->setObjectName(QStringLiteral("useCreationDate"));
    connect(m_useCreation, &QCheckBox::toggled, this, [this](bool on) {
        if (m_filling) return;
        m_form.useCreation = on;
        formEdited();
    });
    dateLine->addWidget(m_dateFormat);
    dateLine->addStretch();
    dateStack->addLayout(dateLine);
    m_useCreation->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    dateStack->addWidget(m_useCreation);
    doStack->addWidget(m_dateRow);
    addRow(tr("Do"), doBox);
    // The row counter now points past the last row. This empty row takes the spare height, so the
    // real rows stay together at the top.
    grid->setRowStretch(row, 1);
    return form;
}

// Replaces the lines with new ones made from m_form.sources. A layout item does not own its
// widget, so both are deleted. The widgets go immediately, which is why a line's own button must
// not call this directly.
void RuleEditor::rebuildSources() {
    while (QLayoutItem* item = m_sources->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const std::string& source : m_form.sources) {
        auto* line = new QWidget;
        line->setObjectName(QStringLiteral("sourceFolder"));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel;
        icon->setPixmap(symbolIcon(QStringLiteral("folder")).pixmap(16, 16));
        layout->addWidget(icon);
        // Cut at the left, so the last folders of a long path, which tell it from the others, stay
        // visible.
        layout->addWidget(new ElidedLabel(QString::fromStdString(source), Qt::ElideLeft), 1);
        QToolButton* remove = removeButton();
        // The path is captured by copy, since a reference into m_form.sources would dangle once
        // the list changes. The erase takes out every equal entry: with A, B, A listed, removing A
        // leaves B.
        connect(remove, &QToolButton::clicked, this, [this, source] {
            std::erase(m_form.sources, source);
            // Deleting the line whose button is being clicked must wait.
            QMetaObject::invokeMethod(this, [this] { rebuildSources(); }, Qt::QueuedConnection);
            formEdited();
        });
        layout->addWidget(remove);
        m_sources->addWidget(line);
    }
    fitHeight();
}

// Makes one line holding the editors for all the kinds of condition, of which showKind shows those
// that fit the current one. The id is copied and used for every later lookup, because the
// reference points into a vector whose elements can move.
QWidget* RuleEditor::makeConditionRow(const EditableCondition& condition) {
    const QUuid id = condition.id;
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("conditionRow"));
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* kind = new QComboBox;
    kind->setObjectName(QStringLiteral("conditionKind"));
    kind->setAccessibleName(tr("Condition"));
    kind->setFixedWidth(170);
    for (Kind k : allConditionKinds()) kind->addItem(title(k));
    // The controls are filled before their signals are connected, so building a row does not
    // report an edit. Keep the connect calls below the initial values. The index relies on
    // allConditionKinds() being in enum order.
    kind->setCurrentIndex(static_cast<int>(condition.kind));
    auto* text = new QLineEdit(condition.text);
    text->setObjectName(QStringLiteral("conditionText"));
    auto* category = new QComboBox;
    category->setObjectName(QStringLiteral("conditionCategory"));
    category->setFixedWidth(160);
    for (auto value : kestrune::FileCategory::allCases) {
        category->addItem(QString::fromStdString(kestrune::FileCategory(value).displayName()));
    }
    // Selects by the category's numeric value, while the handler below reads allCases by index, so
    // allCases must be in the order of the values.
    category->setCurrentIndex(static_cast<int>(static_cast<kestrune::FileCategory::Value>(condition.category)));
    auto* megabytes = new QDoubleSpinBox;
    megabytes->setObjectName(QStringLiteral("conditionMegabytes"));
    megabytes->setAccessibleName(tr("Size in MB"));
    megabytes->setAlignment(Qt::AlignRight);
    // Decimals and range must be set before the value, which is rounded and clamped to them; the
    // default range would cut a large size. A stored 1.23456 shows as 1.235, but the condition
    // keeps its own number until the box is changed.
    megabytes->setDecimals(3);
    megabytes->setRange(-1e12, 1e12);
    megabytes->setButtonSymbols(QAbstractSpinBox::NoButtons);
    megabytes->setFixedWidth(80);
    megabytes->setValue(condition.megabytes);
    auto* megabytesUnit = new QLabel(tr("MB"));
    auto* days = new QSpinBox;
    days->setObjectName(QStringLiteral("conditionDays"));
    days->setAccessibleName(tr("Number of days"));
    days->setAlignment(Qt::AlignRight);
    days->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    days->setButtonSymbols(QAbstractSpinBox::NoButtons);
    days->setFixedWidth(60);
    // The stored count can be wider than the int a spin box holds. 3,000,000,000 days would show
    // as 2,147,483,647, and the condition keeps its own value until the user changes the box.
    days->setValue(static_cast<int>(std::clamp<std::int64_t>(condition.days, std::numeric_limits<int>::min(),
                                                             std::numeric_limits<int>::max())));
    auto* daysUnit = new QLabel;
    QToolButton* remove = removeButton();

    // Looks the condition up anew for each signal, as additions and removals move or drop
    // elements. Gives nullptr when the condition is already gone but its line still waits for the
    // queued rebuild. Use the pointer only until the list next changes.
    auto find = [this, id]() -> EditableCondition* {
        auto found = std::find_if(m_form.conditions.begin(), m_form.conditions.end(),
                                  [&](const EditableCondition& c) { return c.id == id; });
        return found == m_form.conditions.end() ? nullptr : &*found;
    };
    // Copies the widget pointers, because the signal handlers call it long after this function has
    // returned. It changes visibility and hints but no values, so the same text serves extensions,
    // name patterns and folder paths: "pdf" typed as an extension is still there after a visit to
    // a size condition.
    auto showKind = [=](Kind k) {
        const bool isText = k == Kind::fileExtension || k == Kind::namePattern || k == Kind::sourceFolder;
        const bool isSize = k == Kind::sizeGreater || k == Kind::sizeLess;
        const bool isDays = k == Kind::modifiedOlder || k == Kind::createdOlder || k == Kind::modifiedNewer;
        text->setVisible(isText);
        category->setVisible(k == Kind::category);
        megabytes->setVisible(isSize);
        megabytesUnit->setVisible(isSize);
        days->setVisible(isDays);
        daysUnit->setVisible(isDays);
        // Only the “modified newer” kind reads as a span; the two “older” kinds count back from
        // today.
        daysUnit->setText(k == Kind::modifiedNewer ? tr("days") : tr("days ago"));
        if (k == Kind::fileExtension) {
            text->setAccessibleName(tr("Extensions"));
            text->setPlaceholderText(tr("e.g. pdf, docx"));
        } else if (k == Kind::namePattern) {
            text->setAccessibleName(tr("Name pattern"));
            text->setPlaceholderText(tr("e.g. Invoice*"));
        } else {
            text->setAccessibleName(tr("Folder path"));
            text->setPlaceholderText(tr("e.g. /home/you/Downloads"));
        }
        text->setFixedWidth(k == Kind::sourceFolder ? 200 : 160);
    };
    showKind(condition.kind);
    // Changes the kind of the condition and leaves its text, category, size and days as they were,
    // so switching back loses nothing.
    connect(kind, &QComboBox::currentIndexChanged, this, [=, this](int index) {
        if (auto* row = find(); row != nullptr && index >= 0) {
            row->kind = allConditionKinds()[static_cast<std::size_t>(index)];
            showKind(row->kind);
            formEdited();
        }
    });
    connect(text, &QLineEdit::textEdited, this, [=, this](const QString& value) {
        if (auto* row = find()) {
            row->text = value;
            formEdited();
        }
    });
    connect(category, &QComboBox::currentIndexChanged, this, [=, this](int index) {
        if (auto* row = find(); row != nullptr && index >= 0) {
            row->category = kestrune::FileCategory::allCases[static_cast<std::size_t>(index)];
            formEdited();
        }
    });
    connect(megabytes, &QDoubleSpinBox::valueChanged, this, [=, this](double value) {
        if (auto* row = find()) {
            row->megabytes = value;
            formEdited();
        }
    });
    connect(days, &QSpinBox::valueChanged, this, [=, this](int value) {
        if (auto* row = find()) {
            row->days = value;
            formEdited();
        }
    });
    // Removes the condition now, so formEdited already reports the rule without it. The line,
    // which holds the clicked button, is deleted later from the event loop.
    connect(remove, &QToolButton::clicked, this, [this, id] {
        std::erase_if(m_form.conditions, [&](const EditableCondition& c) { return c.id == id; });
        QMetaObject::invokeMethod(this, [this] { rebuildConditions(); }, Qt::QueuedConnection);
        formEdited();
    });
    layout->addWidget(kind);
    layout->addWidget(text);
    layout->addWidget(category);
    layout->addWidget(megabytes);
    layout->addWidget(megabytesUnit);
    layout->addWidget(days);
    layout->addWidget(daysUnit);
    layout->addStretch();
    layout->addWidget(remove);
    return line;
}

// Must follow every change in which conditions there are. Edits inside a row need no rebuild,
// which would delete the field being typed in and lose the keyboard focus.
void RuleEditor::rebuildConditions() {
    while (QLayoutItem* item = m_conditions->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const EditableCondition& row : m_form.conditions) m_conditions->addWidget(makeConditionRow(row));
    m_conditionsCaption->setText(m_form.conditions.empty()
                                     ? tr("No conditions: every file in the folders matches.")
                                     : tr("Rows of the same type match any; different types must all match."));
    fitHeight();
}

// Puts the form state into the controls.
void RuleEditor::showForm() {
    // Check boxes and menus signal when set from code as well; their handlers return while this is
    // true. Folder and condition lines are not filled here but by their own rebuild functions.
    m_filling = true;
    // Set only when different, since setText moves the cursor to the end and clears the undo
    // history of a field that may be in use.
    if (m_name->text() != m_form.name) m_name->setText(m_form.name);
    m_automatic->setChecked(m_form.automatic);
    m_recursive->setChecked(m_form.recursive);
    m_action->setCurrentIndex(static_cast<int>(m_form.actionKind));
    if (m_folder->text() != m_form.folder) m_folder->setText(m_form.folder);
    if (m_template->text() != m_form.nameTemplate) m_template->setText(m_form.nameTemplate);
    if (m_subfolder->text() != m_form.subfolder) m_subfolder->setText(m_form.subfolder);
    // Finds the item by its pattern: "yyyy-MM" gives index 2. For an unlisted pattern findData
    // gives -1, which max turns into 0 and the check below puts back to -1, leaving the menu
    // blank. m_form.dateFormat is untouched, as the handler is held off.
    m_dateFormat->setCurrentIndex(std::max(0, m_dateFormat->findData(m_form.dateFormat)));
    if (m_dateFormat->findData(m_form.dateFormat) < 0) {
        // A pattern the menu does not list stays as it is.
        m_dateFormat->setCurrentIndex(-1);
    }
    m_useCreation->setChecked(m_form.useCreation);
    const ActionKind kind = m_form.actionKind;
    // Moving, copying, date folders and type folders need a destination; renaming and subfolders
    // have a text field of their own in the same line.
    const bool usesFolder = kind == ActionKind::move || kind == ActionKind::copy || kind == ActionKind::dateFolders ||
                            kind == ActionKind::typeFolders;
    m_folder->setVisible(usesFolder);
    m_choose->setVisible(usesFolder);
    m_template->setVisible(kind == ActionKind::rename);
    m_tokens->setVisible(kind == ActionKind::rename);
    m_subfolder->setVisible(kind == ActionKind::subfolder);
    m_dateRow->setVisible(kind == ActionKind::dateFolders);
    m_filling = false;
    refreshAutomaticNote();
    fitHeight();
}

// The switch can be used only while the stored rule is on. The note needs all three: automatic in
// the form, the rule on and automation off in the settings. It therefore runs after changes to any
// of them.
void RuleEditor::refreshAutomaticNote() {
    m_automatic->setEnabled(m_rule.isEnabled);
    m_automatic->setToolTip(m_rule.isEnabled ? tr("Run this rule by itself when these folders change")
                                             : tr("Turn the rule on to let it run automatically"));
    m_automationNote->setVisible(m_form.automatic && m_rule.isEnabled && !m_app.settings().automationEnabled());
}

// Sets the scrolling area to the form's own height within the limits. Growing happens at once;
// shrinking may be put off, and leaveEvent then catches up.
void RuleEditor::fitHeight() {
    if (m_formWidget == nullptr) return;
    auto* scroll = static_cast<FormScrollArea*>(m_scroll);
    const int wanted = std::clamp(m_formWidget->sizeHint().height(), minimumFormHeight, maximumFormHeight);
    // Shrinking while the pointer is over the form would pull the plan's
    // buttons up under it; that waits until the pointer leaves.
    if (wanted < scroll->wantedHeight && underMouse()) return;
    // Checking the minimum as well matters at the first call: a form that wants exactly the
    // initial 320 still has to have its height fixed.
    if (wanted == scroll->wantedHeight && scroll->minimumHeight() == wanted) return;
    scroll->wantedHeight = wanted;
    // Held at that height, so every row up to the limit shows whole; short
    // of room, the organizer's pane scrolls instead.
    scroll->setMinimumHeight(wanted);
    scroll->setMaximumHeight(wanted);
    // Makes the surrounding layout ask for the size hint again, which now gives the new height.
    scroll->updateGeometry();
}

// Does the shrinking that fitHeight put off while the pointer was over the editor.
void RuleEditor::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    fitHeight();
}

// A layout request arrives when something in the form changes its size needs. The event is only
// observed: it goes on to the base class, so the form still lays itself out.
bool RuleEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_formWidget && event->type() == QEvent::LayoutRequest) fitHeight();
    return QWidget::eventFilter(watched, event);
}

void RuleEditor::addSourceFolder() {
    const auto chosen =
        m_app.chooseFolder(tr("Add"), tr("Files in this folder will be checked by the rule."), std::nullopt);
    // Without a choice the form stays as it was and no edit is reported.
    if (!chosen) return;
    m_form.sources.push_back(*chosen);
    rebuildSources();
    formEdited();
}

void RuleEditor::chooseDestination() {
    const auto chosen = m_app.chooseFolder(tr("Choose"), tr("Choose the destination folder."), std::nullopt);
    if (!chosen) return;
    m_form.folder = QString::fromStdString(*chosen);
    // setText does not emit textEdited, so the form value is written and the edit reported by
    // hand.
    m_folder->setText(m_form.folder);
    formEdited();
}

// --- Commands ----------------------------------------------------------------------------

QWidget* RuleEditor::makeCommandRow() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* remove = new QPushButton(tr("Delete Rule…"));
    remove->setObjectName(QStringLiteral("deleteRule"));
    remove->setToolTip(tr("Delete this rule. Your files aren’t touched."));
    // Only asks the organizer, by id; the editor itself deletes nothing and stays as it is.
    connect(remove, &QPushButton::clicked, this, [this] { m_organizer.requestDelete(m_rule.id); });
    layout->addWidget(remove);
    QFrame* line = organizer::divider(true);
    line->setFixedHeight(16);
    layout->addWidget(line);
    m_statusIcon = new QLabel;
    m_statusText = new QLabel;
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusText->setObjectName(QStringLiteral("ruleStatus"));
    // In the narrowest window the status takes two lines rather than being cut.
    m_statusText->setWordWrap(true);
    m_turnOn = new QPushButton(tr("Turn On"));
    m_turnOn->setObjectName(QStringLiteral("turnOnRule"));
    m_turnOn->setToolTip(tr("Let this rule run, on its own or with the other rules that are on"));
    connect(m_turnOn, &QPushButton::clicked, this, [this] {
        // Starts from the stored rule and not from the form. The button shows only while there are
        // no unsaved changes, so no typed text is passed over.
        Rule on = m_rule;
        on.isEnabled = true;
        m_organizer.updateRule(on);
    });
    layout->addWidget(m_statusIcon);
    layout->addWidget(m_statusText);
    layout->addWidget(m_turnOn);
    layout->addStretch();
    m_revert = new QPushButton(tr("Revert"));
    m_revert->setObjectName(QStringLiteral("revertRule"));
    m_revert->setToolTip(tr("Discard the changes you haven’t saved"));
    // Reverting is loading again: the form is refilled from m_rule, and the pending edit for this
    // rule is dropped along the way.
    connect(m_revert, &QPushButton::clicked, this, &RuleEditor::load);
    m_save = new QPushButton(tr("Save Rule"));
    m_save->setObjectName(QStringLiteral("saveRule"));
    m_save->setShortcut(QKeySequence::Save);
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] {
        if (hasChanges()) save();
    });
    layout->addWidget(m_revert);
    layout->addWidget(m_save);
    return row;
}

// Compares the form with the baseline, apart from whether the rule is on. That is not a field of
// the form, so the baseline copy takes it from m_rule; otherwise a baseline taken while the rule
// was off would make turning it on look like an unsaved change. Before the first load there is no
// baseline and so no change.
bool RuleEditor::hasChanges() const {
    if (!m_baseline) return false;
    Rule baseline = *m_baseline;
    baseline.isEnabled = m_rule.isEnabled;
    return baseline != editedRule();
}

// Derives the whole command row from the current state, so it must run after any change to m_form,
// m_rule or m_baseline. Save needs changes and a valid rule, while Revert needs only changes, so
// an incomplete edit can still be discarded.
void RuleEditor::refreshCommands() {
    const bool changed = hasChanges();
    const bool valid = isValid();
    m_revert->setEnabled(changed);
    m_save->setEnabled(changed && valid);
    const std::optional<QString> nameProblem = m_form.nameProblem();
    // A specific problem with the name goes before the general hint, which is left for rules that
    // lack something else.
    m_save->setToolTip(valid         ? tr("Save your changes to this rule")
                       : nameProblem ? *nameProblem
                                     : tr("A rule needs a name, a folder to look in and a destination"));
    m_nameProblem->setText(nameProblem.value_or(QString()));
    m_nameProblem->setVisible(nameProblem.has_value());
    QString symbol;
    if (changed) {
        symbol = QStringLiteral("pencil.circle");
        m_statusText->setText(tr("Unsaved changes"));
        organizer::setTextColor(*m_statusText, organizer::orangeColor());
    } else {
        symbol = m_rule.isEnabled ? QStringLiteral("checkmark.circle") : QStringLiteral("pause.circle");
        m_statusText->setText(m_rule.isEnabled ? tr("Saved · On") : tr("Saved · Off: preview only"));
        organizer::useSecondary(*m_statusText);
    }
    m_statusIcon->setPixmap(symbolIcon(symbol).pixmap(16, 16));
    // Hidden while there are changes, since turning on would store the rule without them.
    m_turnOn->setVisible(!changed && !m_rule.isEnabled);
}

// Fills the form from m_rule, at the first show and on Revert, and discards what was in it. The
// form must be loaded before the controls and lines that are made from it.
void RuleEditor::load() {
    m_loaded = true;
    m_form.load(m_rule);
    showForm();
    rebuildSources();
    rebuildConditions();
    // Taken from the form and not from m_rule: should a detail come out differently after passing
    // through the form, that alone does not count as an unsaved change.
    m_baseline = editedRule();
    m_lastEdited = m_baseline;
    syncPendingEdit();
    refreshCommands();
}

void RuleEditor::save() {
    // Whatever asks (the button, Ctrl+S, leaving), an incomplete rule is never stored.
    if (!isValid()) return;
    const Rule rule = editedRule();
    // Set before the organizer is told, so that anything updateRule sets off in this editor
    // already finds the form saved.
    m_baseline = rule;
    m_lastEdited = rule;
    m_organizer.updateRule(rule);
    // A rule turned automatic is stored without it until the user agrees to
    // what it would take at once: until then that part stays unsaved here.
    const auto& rules = m_organizer.rules();
    // Looked up after updateRule, to compare with what was really stored. If the form has
    // automatic on and the stored rule has it off, the stored rule becomes the baseline:
    // hasChanges() is true again and the edit stays pending. A rule not found leaves the baseline
    // as it is.
    const auto stored = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) { return r.id == rule.id; });
    if (stored != rules.end() && stored->runsAutomatically != rule.runsAutomatically) m_baseline = *stored;
    syncPendingEdit();
    refreshCommands();
}

// Keeps the organizer's one pending edit in step with this form. Clearing checks the rule's id
// first, so an edit that belongs to another rule is left alone.
void RuleEditor::syncPendingEdit() {
    if (hasChanges()) {
        m_organizer.setPendingEdit(PendingRuleEdit{editedRule(), isValid()});
    } else if (m_organizer.pendingEdit() && m_organizer.pendingEdit()->rule.id == m_rule.id) {
        m_organizer.setPendingEdit(std::nullopt);
    }
}

void RuleEditor::formEdited() {
    if (m_filling) return;
    const Rule edited = editedRule();
    // Compared with the last edit and not with the baseline, so that going back is noticed too.
    // When a name goes from "A" to "AB" and back to "A", the second step differs from "AB", and
    // syncPendingEdit then finds no change and drops the pending edit.
    if (m_loaded && edited != m_lastEdited) {
        m_lastEdited = edited;
        syncPendingEdit();
    }
    refreshAutomaticNote();
    refreshCommands();
}

// Takes over a new stored version of the rule without touching the form, so unsaved typing
// survives. If the form already gives exactly this rule, it becomes the baseline and nothing is
// unsaved; otherwise the old baseline stays. Before the first load only m_rule is replaced, and
// load() reads it later.
void RuleEditor::setRule(const Rule& rule) {
    if (rule == m_rule) return;
    m_rule = rule;
    if (m_loaded) {
        if (editedRule() == m_rule) m_baseline = m_rule;
        m_lastEdited = editedRule();
        syncPendingEdit();
    }
    refreshAutomaticNote();
    refreshCommands();
}

// Puts the automatic switch back to what is stored and keeps the other edits. showForm moves the
// check box under m_filling, so no offer appears, and formEdited then settles the pending edit.
// Does nothing when the two already agree.
void RuleEditor::showStoredAutomaticSwitch() {
    if (!m_loaded || m_form.automatic == m_rule.runsAutomatically) return;
    m_form.automatic = m_rule.runsAutomatically;
    showForm();
    formEdited();
}

// Saves what can be saved; incomplete changes are not stored. The pending edit is cleared in
// either case, because save() keeps one when the automatic part was not stored.
void RuleEditor::leave() {
    if (hasChanges() && isValid()) save();
    if (m_organizer.pendingEdit() && m_organizer.pendingEdit()->rule.id == m_rule.id) {
        m_organizer.setPendingEdit(std::nullopt);
    }
}

void RuleEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show loads. Later ones keep the form, with any unsaved changes in it.
    if (!m_loaded) load();
}

// --- Open at login -----------------------------------------------------------------------

void RuleEditor::offerOpenAtLoginIfNeeded() {
    if (m_app.environment().sandboxed) return;
    BackgroundLaunch& launch = m_app.backgroundLaunch();
    // The status is read only after a refresh. A launch entry that still waits for approval counts
    // as set up, so the user is not asked again for it.
    launch.refresh();
    if (launch.status() == BackgroundLaunch::Status::enabled ||
        launch.status() == BackgroundLaunch::Status::requiresApproval) {
        return;
    }
    if (m_app.preferences().boolValue(dontOfferKey)) return;
    // The question is opened without blocking, so the switch can be toggled again while it exists;
    // this keeps it to one at a time.
    if (m_offer != nullptr) return;
    const QString name = appDisplayName();
    // The text depends on automation because accepting does more when it is off: turnOnOpenAtLogin
    // then switches automation on too, and the user is told so first. One arg call fills both
    // places of %1 in the second text.
    const QString message =
        m_app.settings().automationEnabled()
            ? tr("Automatic rules only run while %1 is open. Turn on “Open at login, in the background” so it starts "
                 "when you log in and keeps this rule working without its window. You can change this in Settings.")
                  .arg(name)
            : tr("Automatic rules only run while %1 is open, and automation is off in Settings. Turn On allows "
                 "automatic rules and opens %1 at login, in the background, so this rule keeps working without its "
                 "window. You can change both in Settings.")
                  .arg(name);
    m_offer = new QMessageBox(QMessageBox::Question, tr("Keep This Rule Running?"), tr("Keep This Rule Running?"),
                              QMessageBox::NoButton, window());
    m_offer->setInformativeText(message);
    m_offer->setObjectName(QStringLiteral("openAtLoginOffer"));
    // The title bar shows the title too, beside the window's buttons: the
    // question is made wide enough that it is never cut there.
    if (auto* grid = qobject_cast<QGridLayout*>(m_offer->layout())) {
        QFont titleFont = m_offer->font();
        titleFont.setBold(true);
        // One and a half times the width of the bold title plus 200 pixels: a title of 240 gives
        // 560. An empty spacer of that width and no height, across a new last row, forces the box
        // to be at least so wide.
        const int wanted = QFontMetrics(titleFont).horizontalAdvance(m_offer->windowTitle()) * 3 / 2 + 200;
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    // Closing deletes the box, and the destroyed handler below then clears m_offer so that a later
    // switch can ask again.
    m_offer->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* turnOn = m_offer->addButton(tr("Turn On"), QMessageBox::AcceptRole);
    QPushButton* never = m_offer->addButton(tr("Don’t Ask Again"), QMessageBox::DestructiveRole);
    QPushButton* notNow = m_offer->addButton(tr("Not Now"), QMessageBox::RejectRole);
    // Enter and Escape both lead to the answer that changes nothing.
    m_offer->setDefaultButton(notNow);
    m_offer->setEscapeButton(notNow);
    // “Not Now” matches neither branch: nothing is remembered, and the next switch to automatic
    // asks again. With this editor as the context, the connection ends with it, though the box
    // belongs to the window.
    connect(m_offer, &QMessageBox::buttonClicked, this, [this, turnOn, never](QAbstractButton* button) {
        if (button == turnOn) {
            turnOnOpenAtLogin();
        } else if (button == never) {
            m_app.preferences().set(dontOfferKey, true);
        }
    });
    connect(m_offer, &QObject::destroyed, this, [this] { m_offer = nullptr; });
    m_offer->open();
}

// Enables the launch at login first and stops with an alert if that fails, so the settings change
// only after it has worked.
void RuleEditor::turnOnOpenAtLogin() {
    BackgroundLaunch& launch = m_app.backgroundLaunch();
    if (const auto failure = launch.setEnabled(true)) {
        m_app.setAlert(AppAlert{QUuid::createUuid(), tr("Couldn’t Turn On Open at Login"), *failure, {}});
        return;
    }
    m_app.settings().setShowMenuBar(true);
    // Automation is switched on only if it was off, and the organizer's watcher is refreshed only
    // in that case.
    if (!m_app.settings().automationEnabled()) {
        m_app.settings().setAutomationEnabled(true);
        m_organizer.refreshAutomationWatcher();
    }
    // Success can still leave the entry waiting for the desktop's permission. The settings made
    // above stay, and the user is told what remains to be done.
    if (launch.status() == BackgroundLaunch::Status::requiresApproval) {
        const QString name = appDisplayName();
        m_app.setAlert(AppAlert{QUuid::createUuid(), tr("Allow %1 in Startup Applications").arg(name),
                                tr("Your desktop needs your permission: open its startup applications settings and "
                                   "turn on %1.")
                                    .arg(name),
                                {}});
    }
}

}  // namespace stellwick
