/*
 * Shows the ordered rule list beside the rule editor and the plan, and turns clicks, drags and
 * menu choices into calls on OrganizerModel. The model holds the truth: the view does not reorder
 * or store rules itself, but rebuilds the list, swaps the editor and opens or closes question
 * boxes when the model signals a change. m_syncing marks selection changes made by the view, so
 * that they are not sent back as the user's. Buttons and switches inside rows queue their calls,
 * because a rebuild deletes the row they sit in. The model must outlive the view, whose destructor
 * still calls it.
 */
#include "Stellwick/organizer/OrganizerView.hpp"

#include <QCheckBox>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Kestrune/foundation/PathUtilities.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/AppSettings.hpp"
#include "Stellwick/organizer/OrganizerModel.hpp"
#include "Stellwick/organizer/OrganizerStyle.hpp"
#include "Stellwick/organizer/PlanView.hpp"
#include "Stellwick/organizer/RuleEditor.hpp"
#include "Stellwick/organizer/RuleForm.hpp"
#include "Stellwick/views/AutomationQuestion.hpp"
#include "Stellwick/views/PanelSplit.hpp"

namespace stellwick {

using kestrune::OrganizationRule;
using kestrune::Uuid;

namespace {

// What a row of the list stands for.
enum RowKind { headerRow = 1, emptyRow, ruleRow, sampleRow };
// The kinds start at 1, so an item without this role, which reads as 0, matches none of them.
constexpr int kindRole = Qt::UserRole;
constexpr int valueRole = Qt::UserRole + 1;  // the rule's id, or the sample's index

QString text(const std::string& value) { return QString::fromStdString(value); }

QListWidgetItem* headerItem(const QString& title) {
    auto* item = new QListWidgetItem(title);
    item->setData(kindRole, headerRow);
    // Leaving out ItemIsSelectable is what tells a header from a rule when the list is clicked:
    // mousePressEvent tests that flag and leaves the selection alone.
    item->setFlags(Qt::ItemIsEnabled);
    QFont font = item->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.9);
    item->setFont(font);
    item->setForeground(QColor(Qt::gray));
    return item;
}

// The place of the rule row `row` among the rule rows.
int rulePosition(const QListWidget& list, int row) {
    // Turns a list row into an index into the model's rules by skipping headers. With “My Rules”
    // in row 0 and rules in rows 1 to 3, row 3 has two rule rows before it and gives 2.
    int position = 0;
    for (int i = 0; i < row && i < list.count(); ++i) {
        if (list.item(i)->data(kindRole).toInt() == ruleRow) ++position;
    }
    return position;
}

// The folders' last names, quoted, as one list.
QString folderList(const std::vector<std::string>& folders) {
    QStringList names;
    for (const std::string& folder : folders) {
        names << QStringLiteral("“") + text(kestrune::PathUtilities::lastPathComponent(folder)) + QStringLiteral("”");
    }
    // The locale supplies the separators and the final “and”, so two folders read like “Downloads”
    // and “Desktop” in English and follow the user's language elsewhere.
    return QLocale().createSeparatedList(names);
}

// A question that shows its title above its message.
QMessageBox* makeQuestion(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* parent,
                          const char* name) {
    // The title is passed twice, as window title and as main text, because macOS does not show the
    // window title of a message box.
    auto* box = new QMessageBox(icon, title, title, QMessageBox::NoButton, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setTextFormat(Qt::PlainText);
    // This has to come before the lookup below: the box creates its informative label when it is
    // first given such text. If no label of that name is found, the box still works, with its
    // default text format.
    box->setInformativeText(message);
    // The message names rules and folders; its label takes no format from the box.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

}  // namespace

// --- The list widget ---------------------------------------------------------------------------

void RuleListWidget::dropEvent(QDropEvent* event) {
    // The list must not move its own items. Reporting IgnoreAction keeps the drag from removing
    // the source row when it ends, as it would after a move. The drop is only translated into two
    // rule positions, and the row appears in its new place once the model has changed and the list
    // is rebuilt.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    QListWidgetItem* dragged = currentItem();
    // Drags from other widgets or applications are dropped here without effect, and so is a drag
    // whose current item is not a rule.
    if (event->source() != this || dragged == nullptr || dragged->data(kindRole).toInt() != ruleRow) return;
    const int from = rulePosition(*this, row(dragged));
    int rules = 0;
    for (int i = 0; i < count(); ++i) {
        if (item(i)->data(kindRole).toInt() == ruleRow) ++rules;
    }
    QListWidgetItem* target = itemAt(event->position().toPoint());
    // `to` is counted before the dragged rule is taken out, as moveRules expects. With three
    // rules, dropping the first below the last gives from 0, and to 2 for the target's own
    // position plus 1 for the lower half: 3. This starting value also serves drops on a sample, on
    // the samples' header or on empty space.
    int to = rules;  // past the last rule
    if (target != nullptr && target->data(kindRole).toInt() == ruleRow) {
        to = rulePosition(*this, row(target));
        if (dropIndicatorPosition() == QAbstractItemView::BelowItem) ++to;
    } else if (target != nullptr && target->data(kindRole).toInt() == headerRow && row(target) == 0) {
        // Row 0 is the “My Rules” header, and a drop on it puts the rule first. The samples'
        // header has the same kind but another row, so it keeps the end position.
        to = 0;
    }
    emit moveRequested(from, to);
}

// The placeholder for an empty list wraps its text, so its height depends on the list's width and
// has to be worked out again after a resize and after a rebuild. Other rows keep the size hint
// they were given when they were made.
void RuleListWidget::fitWrappedRows() {
    const int width = viewport()->width();
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* row = item(i);
        if (row->data(kindRole).toInt() != emptyRow) continue;
        if (auto* label = qobject_cast<QLabel*>(itemWidget(row))) {
            row->setSizeHint(QSize(width, label->heightForWidth(width)));
        }
    }
}

void RuleListWidget::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    fitWrappedRows();
}

void RuleListWidget::mousePressEvent(QMouseEvent* event) {
    const QListWidgetItem* item = itemAt(event->position().toPoint());
    if (item == nullptr) {
        // The base class is skipped, so the list does not clear its selection itself. The screen
        // asks the model to select nothing instead, and the model may refuse while an edit is
        // unfinished.
        emit emptySpaceClicked();
        return;
    }
    // A header or a sample is no rule to select: a click on it leaves the
    // selection as it is (the list would clear it). The sample's "+" is a
    // button of its own and gets its clicks directly.
    if (!(item->flags() & Qt::ItemIsSelectable)) {
        // The base class does not see this click, so the focus is taken here. That keeps the
        // list's keys usable afterwards, the delete shortcuts among them.
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
}

// --- The screen -----------------------------------------------------------------------------------

OrganizationRule OrganizerView::blankRule(const std::string& home) {
    OrganizationRule rule;
    // A new random id per call, so that two blank rules added one after the other stay distinct in
    // the list, where rows are matched by id.
    rule.id = Uuid::random();
    rule.name = tr("New Rule").toStdString();
    rule.isEnabled = true;
    // The home folder is passed in rather than looked up, so the result depends on the caller
    // alone: “/Users/me” gives “/Users/me/Downloads”.
    rule.sourceFolders = {home + "/Downloads"};
    rule.includeSubfolders = false;
    rule.action = kestrune::RuleAction::groupIntoSubfolder(RuleForm::defaultSubfolder().toStdString());
    // A blank rule moves nothing by itself until the user has switched automatic running on.
    rule.runsAutomatically = false;
    return rule;
}

// The cast is unchecked and relies on the app's organizer being an OrganizerModel. The widgets are
// built first, then the signals connected, and last the list, editor and questions are filled in
// from the model's present state, since whatever changed before this screen existed was not heard
// here.
OrganizerView::OrganizerView(AppModel& app, QWidget* parent)
    : QWidget(parent), m_app(app), m_organizer(static_cast<OrganizerModel&>(app.organizer())) {
    setObjectName(QStringLiteral("organize"));
    setAccessibleName(tr("File Organizer"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The editor and the plan, each whole: the form at its own height, the
    // plan with room for its rows. When the window is shorter than both, the
    // pane scrolls rather than squeezing either.
    auto* right = new QScrollArea;
    right->setObjectName(QStringLiteral("organizerDetail"));
    right->setMinimumWidth(560);
    right->setWidgetResizable(true);
    right->setFrameShape(QFrame::NoFrame);
    right->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* detail = new QWidget;
    right->setWidget(detail);
    auto* rightLayout = new QVBoxLayout(detail);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    auto* editorArea = new QWidget;
    // The editor and the “Select a rule” label share this layout. showEditor shows one of them and
    // hides or removes the other.
    m_editorHost = new QVBoxLayout(editorArea);
    m_editorHost->setContentsMargins(0, 0, 0, 0);
    m_noSelection = new QLabel(tr("Select a rule to edit it."));
    m_noSelection->setObjectName(QStringLiteral("noRuleSelected"));
    m_noSelection->setAlignment(Qt::AlignCenter);
    m_noSelection->setMinimumHeight(200);
    organizer::useSecondary(*m_noSelection);
    m_editorHost->addWidget(m_noSelection);
    rightLayout->addWidget(editorArea);
    rightLayout->addWidget(organizer::divider());
    // The plan view does not start the run itself: it calls back here, so that the confirmation is
    // asked first.
    m_planView = new PlanView(app, m_organizer, [this] { confirmRun(); });
    // Kept because fitPlanHeight overwrites the plan view's minimum height and needs the first
    // value to go back to.
    m_planMinimumHeight = m_planView->minimumHeight();
    rightLayout->addWidget(m_planView, 1);
    m_detail = right;
    // The viewport is watched rather than the scroll area, because it is the viewport's height
    // that fitPlanHeight uses.
    right->viewport()->installEventFilter(this);

    layout->addWidget(new PanelSplit(app.preferences(), "panelWidth.organizer", PanelSplitLimits::organizer(),
                                     makeRulesPane(), right));

    // The list is rebuilt before the editor is brought up to date. A rule that is still selected
    // keeps its editor, and one that was deleted loses it.
    connect(&m_organizer, &OrganizerModel::rulesChanged, this, [this] {
        rebuildList();
        showEditor();
    });
    connect(&m_organizer, &OrganizerModel::selectionChanged, this, [this] {
        syncListSelection();
        showEditor();
    });
    connect(&m_organizer, &OrganizerModel::questionsChanged, this, &OrganizerView::showQuestions);
    // A new plan, a run's progress or its result comes into view, where the
    // pane scrolls.
    const auto showPlan = [this, right] {
        fitPlanHeight();
        if (!m_organizer.plan() && !m_organizer.isExecuting() && !m_organizer.lastResult()) return;
        // Scrolling waits for the next turn of the event loop, when the layout has had a chance to
        // take the new minimum height; at once, it would aim at the old geometry. The scroll area
        // as context cancels the call if it is gone by then, and the QPointer covers the plan
        // view.
        QTimer::singleShot(0, right, [right, plan = QPointer<PlanView>(m_planView)] {
            if (plan) right->ensureWidgetVisible(plan, 0, 0);
        });
    };
    connect(&m_organizer, &OrganizerModel::planChanged, this, showPlan);
    connect(&m_organizer, &OrganizerModel::resultChanged, this, showPlan);
    connect(&m_organizer, &OrganizerModel::executionChanged, this, [this, showPlan] {
        // Progress is 0 at the start of a run, and that is when the pane scrolls. Following later
        // steps too would pull the pane back after each file while the user is reading elsewhere.
        if (m_organizer.isExecuting() && m_organizer.progress().first == 0) showPlan();
    });
    rebuildList();
    showEditor();
    showQuestions();
    // Automation switched on from here (the open-at-login offer) asks here too.
    new AutomationQuestion(app.settings(), this);
}

// The editor is told to leave while the view's members are still whole, since leaving can save the
// edit. The scope then goes back to the selected rule, which also clears a plan made for all
// rules, so the next visit starts afresh.
OrganizerView::~OrganizerView() {
    if (m_editor != nullptr) m_editor->leave();
    if (m_organizer.scope() == OrganizerScope::allOn) m_organizer.setScope(OrganizerScope::selectedRule);
}

QWidget* OrganizerView::makeRulesPane() {
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 10);
    auto* title = new QLabel(tr("Rules"));
    QFont headline = title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch();
    auto* add = new QPushButton(symbolIcon(QStringLiteral("plus")), tr("Add Rule"));
    add->setObjectName(QStringLiteral("addRule"));
    add->setDefault(true);
    add->setToolTip(tr("Add a blank rule, or start from one of the sample rules below. New rules start off: preview "
                       "them, then turn them on."));
    // The rule is added as it is. Its row appears when the model reports the change, not from
    // here.
    connect(add, &QPushButton::clicked, this, [this] { m_organizer.addRule(blankRule(m_app.home())); });
    header->addWidget(add);
    layout->addLayout(header);
    layout->addWidget(organizer::divider());

    m_list = new RuleListWidget;
    m_list->setObjectName(QStringLiteral("ruleList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // InternalMove supplies the drag and the drop indicator. The move that normally follows is
    // replaced by RuleListWidget::dropEvent.
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &OrganizerView::listSelectionChanged);
    connect(m_list, &RuleListWidget::emptySpaceClicked, this, [this] { m_organizer.selectRule(std::nullopt); });
    connect(m_list, &RuleListWidget::moveRequested, this, [this](int from, int to) {
        m_organizer.moveRules({from}, to);
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, &OrganizerView::showContextMenu);
    // Both keys are needed: the key marked delete on a Mac keyboard sends Backspace, the forward
    // delete key sends Delete. The shortcut context limits them to the list and its rows, so
    // Backspace in the editor's text fields still deletes text.
    for (const QKeySequence& key : {QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)}) {
        auto* shortcut = new QShortcut(key, m_list, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { m_organizer.requestDelete(m_organizer.selectedRuleID()); });
    }
    layout->addWidget(m_list, 1);
    layout->addWidget(organizer::divider());
    auto* footnote = organizer::captionLabel(tr("Rules that are on are used by Preview and Run, in this order; the "
                                                "first matching rule wins. Drag to reorder."));
    footnote->setWordWrap(true);
    footnote->setContentsMargins(12, 8, 12, 10);
    layout->addWidget(footnote);
    return pane;
}

QWidget* OrganizerView::makeRuleRow(const OrganizationRule& rule) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("ruleRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 4, 8, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = new QLabel(text(rule.name));
    name->setObjectName(QStringLiteral("ruleName"));
    name->setTextFormat(Qt::PlainText);
    if (!rule.isEnabled) organizer::useSecondary(*name);
    auto* summary = organizer::captionLabel(rule.isEnabled ? text(rule.action.summary()) : tr("Off: preview only"));
    summary->setObjectName(QStringLiteral("ruleSummary"));
    summary->setTextFormat(Qt::PlainText);
    texts->addWidget(name);
    texts->addWidget(summary);
    layout->addLayout(texts, 1);
    // A rule that is off shows no bolt even when it is set to run automatically, because while off
    // it does not run at all.
    if (rule.isEnabled && rule.runsAutomatically) {
        auto* bolt = new QLabel;
        bolt->setObjectName(QStringLiteral("ruleAutomatic"));
        bolt->setPixmap(symbolIcon(QStringLiteral("bolt.fill")).pixmap(14, 14));
        bolt->setToolTip(tr("Runs automatically when automation is on in Settings"));
        layout->addWidget(bolt);
    }
    auto* toggle = new QCheckBox;
    toggle->setObjectName(QStringLiteral("ruleSwitch"));
    toggle->setChecked(rule.isEnabled);
    toggle->setAccessibleName(tr("Use %1").arg(text(rule.name)));
    toggle->setToolTip(rule.isEnabled ? tr("On: this rule can run, on its own or with the other rules that are on. "
                                           "Turn off to pause it; you can still preview it.")
                                      : tr("Off: you can preview this rule, but it can’t run, on its own, with other "
                                           "rules or automatically. Turn on to run it."));
    // Connected after setChecked above, so building a row is not taken for a click by the user.
    // The lambda holds its own copy of the rule and changes just the switch in it. That copy stays
    // current because the rows are made anew after each change of the rules.
    connect(toggle, &QCheckBox::toggled, this, [this, rule](bool on) {
        OrganizationRule changed = rule;
        changed.isEnabled = on;
        // The list is rebuilt by the change; not while the switch's own signal runs.
        QMetaObject::invokeMethod(this, [this, changed] { m_organizer.updateRule(changed); }, Qt::QueuedConnection);
    });
    layout->addWidget(toggle);
    return row;
}

QWidget* OrganizerView::makeSampleRow(const OrganizationRule& sample) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("sampleRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 4, 8, 4);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(QStringLiteral("sparkles")).pixmap(14, 14));
    icon->setFixedWidth(16);
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = new QLabel(text(sample.name));
    name->setTextFormat(Qt::PlainText);
    auto* summary = organizer::captionLabel(text(sample.action.summary()));
    summary->setTextFormat(Qt::PlainText);
    texts->addWidget(name);
    texts->addWidget(summary);
    layout->addLayout(texts, 1);
    auto* add = new QToolButton;
    add->setObjectName(QStringLiteral("addSample"));
    add->setIcon(symbolIcon(QStringLiteral("plus.circle")));
    add->setAutoRaise(true);
    add->setToolTip(tr("Add to My Rules"));
    add->setAccessibleName(tr("Add %1").arg(text(sample.name)));
    // The sample is captured by value, since m_samples is replaced by the next rebuild. Adding is
    // queued for the same reason as the rule switch: it can rebuild the list and delete this
    // button while its click is still being handled.
    connect(add, &QToolButton::clicked, this, [this, sample] {
        QMetaObject::invokeMethod(this, [this, sample] { addSample(sample); }, Qt::QueuedConnection);
    });
    layout->addWidget(add);
    return row;
}

void OrganizerView::rebuildList() {
    // Clearing and filling the list changes its selection. With the flag set, listSelectionChanged
    // ignores this, and the model's selection is not lost to a mere redraw.
    m_syncing = true;
    m_list->clear();
    m_list->addItem(headerItem(tr("My Rules")));
    const auto& rules = m_organizer.rules();
    if (rules.empty()) {
        const QString invitation = tr("No rules yet. Add one, or add a sample rule below.");
        auto* empty = new QListWidgetItem(invitation);
        empty->setData(kindRole, emptyRow);
        empty->setFlags(Qt::ItemIsEnabled);
        // Shown by a label that wraps in a narrow list, over the item's own line.
        auto* label = new QLabel(invitation);
        label->setObjectName(QStringLiteral("noRules"));
        label->setWordWrap(true);
        label->setContentsMargins(4, 2, 4, 2);
        // Without a filled background the item's own text would show through behind the label.
        label->setAutoFillBackground(true);
        label->setBackgroundRole(QPalette::Base);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
        organizer::useSecondary(*label);
        m_list->addItem(empty);
        m_list->setItemWidget(empty, label);
        // Called after setItemWidget, because the label is found through the item it belongs to.
        m_list->fitWrappedRows();
    }
    for (const OrganizationRule& rule : rules) {
        auto* item = new QListWidgetItem;
        item->setData(kindRole, ruleRow);
        // The id is stored as text: syncListSelection compares it in that form, and
        // listSelectionChanged and the context menu parse it back.
        item->setData(valueRole, text(rule.id.string()));
        // Rules can be dragged but not dropped onto, so the indicator falls above or below a rule,
        // which is what dropEvent reads.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        QWidget* row = makeRuleRow(rule);
        item->setSizeHint(row->sizeHint());
        m_list->addItem(item);
        m_list->setItemWidget(item, row);
    }
    // The samples are kept in a member because their rows store just an index into it, which
    // showContextMenu looks up later. Rows and vector are replaced together here, so they match.
    m_samples = m_organizer.availableSamples();
    if (!m_samples.empty()) m_list->addItem(headerItem(tr("Sample Rules")));
    for (std::size_t i = 0; i < m_samples.size(); ++i) {
        auto* item = new QListWidgetItem;
        item->setData(kindRole, sampleRow);
        item->setData(valueRole, static_cast<int>(i));
        item->setFlags(Qt::ItemIsEnabled);
        QWidget* row = makeSampleRow(m_samples[i]);
        item->setSizeHint(row->sizeHint());
        m_list->addItem(item);
        m_list->setItemWidget(item, row);
    }
    // The flag is no counter: syncListSelection sets and clears it itself, so it is released first
    // and the selection restored last.
    m_syncing = false;
    syncListSelection();
}

// Makes the list's selection follow the model's. With no rule selected in the model, the loop does
// not run and the list stays without a selection.
void OrganizerView::syncListSelection() {
    m_syncing = true;
    m_list->clearSelection();
    const auto selected = m_organizer.selectedRuleID();
    for (int i = 0; selected && i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        if (item->data(kindRole).toInt() == ruleRow && item->data(valueRole).toString() == text(selected->string())) {
            item->setSelected(true);
            // The current item is where the arrow keys go on from and what dropEvent takes as the
            // dragged row. NoUpdate moves it without touching the selection made in the line
            // above.
            m_list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
        }
    }
    m_syncing = false;
}

void OrganizerView::listSelectionChanged() {
    if (m_syncing) return;
    // The id stays empty when nothing is selected and the current item is a rule or absent, and
    // the model is then asked to select nothing. A selected rule row supplies its id, while a
    // header or sample reached by the keys restores the old selection.
    std::optional<Uuid> id;
    const auto items = m_list->selectedItems();
    if (!items.isEmpty() && items.front()->data(kindRole).toInt() == ruleRow) {
        id = Uuid::parse(items.front()->data(valueRole).toString().toStdString());
    } else if (const QListWidgetItem* current = m_list->currentItem();
               current != nullptr && current->data(kindRole).toInt() != ruleRow) {
        // The keys moved onto a header or a sample: no choice of rule.
        syncListSelection();
        return;
    }
    // After the list's own signal: the change may save an edit and rebuild the list.
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            // The model may save a pending edit first, or refuse and raise the question about an
            // unfinished rule. In both cases the list is then made to match whatever the model has
            // selected.
            m_organizer.selectRule(id);
            // A refused change (an unfinished edit) keeps the model's selection.
            syncListSelection();
        },
        Qt::QueuedConnection);
}

bool OrganizerView::eventFilter(QObject* watched, QEvent* event) {
    // The event is observed, not consumed: it goes on to the base class, so the scroll area still
    // lays itself out.
    if (m_detail != nullptr && watched == m_detail->viewport() && event->type() == QEvent::Resize) fitPlanHeight();
    return QWidget::eventFilter(watched, event);
}

void OrganizerView::fitPlanHeight() {
    // A plan is read in its table: scrolled to (as it is once made), the plan
    // fills the pane, so its table takes the height the window leaves below
    // the plan's header rather than a few rows of it.
    const bool planShown = m_organizer.plan().has_value() && !m_organizer.isExecuting();
    // With a first minimum of 300, a viewport of 700 gives a shown plan 700, while one of 250
    // leaves it at 300 and the pane scrolls. During a run, or without a plan, the height goes back
    // to 300.
    m_planView->setMinimumHeight(planShown ? std::max(m_planMinimumHeight, m_detail->viewport()->height())
                                           : m_planMinimumHeight);
}

void OrganizerView::showEditor() {
    const auto selected = m_organizer.selectedRule();
    // The same rule keeps its editor widget and is just given the new values, so a save or a
    // change in the list does not replace the form the user is working in.
    if (m_editor != nullptr && selected && m_editor->rule().id == selected->id) {
        m_editor->setRule(*selected);
        return;
    }
    if (m_editor != nullptr) {
        RuleEditor* leaving = m_editor;
        // Cleared before leave(), which can save and so bring the model's signals back into this
        // method. The nested call then finds no editor and does not take the same one down twice.
        m_editor = nullptr;
        leaving->leave();
        // Deletion waits for the event loop, because this call may come from within the editor
        // itself. Hiding it now keeps two editors from showing at once until then.
        leaving->hide();
        leaving->deleteLater();
    }
    if (m_editor != nullptr) return;  // leaving saved and a nested call made the new editor
    if (selected) {
        m_noSelection->hide();
        m_editor = new RuleEditor(m_app, m_organizer, *selected);
        m_editorHost->addWidget(m_editor);
        m_editor->show();
    } else {
        m_noSelection->show();
    }
}

void OrganizerView::confirmRun() {
    // One confirmation at a time: asking again while the box is open has no effect.
    if (m_runQuestion) return;
    const auto& plan = m_organizer.plan();
    // The title counts the files that are ready to move, not all entries of the plan. Without a
    // plan it is 0, and the message function gets a null pointer.
    const auto ready = plan ? PlanCounts::of(*plan).ready : 0;
    m_runQuestion = makeQuestion(
        QMessageBox::Question, tr("Organize %Ln files?", nullptr, static_cast<int>(ready)),
        runConfirmationMessage(plan ? &*plan : nullptr, m_organizer.planLabel().value_or(QString())), window(),
        "runConfirmation");
    QPushButton* organize = m_runQuestion->addButton(tr("Organize Files"), QMessageBox::AcceptRole);
    QPushButton* cancel = m_runQuestion->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Return confirms here, unlike in the other questions: the user has just asked for this run.
    // Escape still cancels.
    m_runQuestion->setDefaultButton(organize);
    m_runQuestion->setEscapeButton(cancel);
    connect(m_runQuestion, &QMessageBox::buttonClicked, this, [this, organize](QAbstractButton* button) {
        if (button == organize) m_organizer.run();
    });
    // open() returns at once, so nothing is known yet at this point. The answer arrives through
    // buttonClicked.
    m_runQuestion->open();
}

// Brings the boxes in line with the model, for four separate questions in turn: a question without
// a box gets one, and a box whose question has gone is closed. The method can be called at any
// time and repeatedly. A box that is already open keeps the text it was made with.
void OrganizerView::showQuestions() {
    const auto& toDelete = m_organizer.ruleToDelete();
    if (toDelete && !m_deleteQuestion) {
        // The id is copied, because the handler runs long after this call, when the reference into
        // the model may no longer hold a rule.
        const Uuid id = toDelete->id;
        m_deleteQuestion = makeQuestion(
            QMessageBox::Warning, tr("Delete “%1”?").arg(text(toDelete->name)),
            tr("This can’t be undone. Only the rule is deleted: files it already organized stay where they are, and "
               "you can still put them back from Recovery."),
            window(), "deleteConfirmation");
        QPushButton* remove = m_deleteQuestion->addButton(tr("Delete Rule"), QMessageBox::DestructiveRole);
        QPushButton* cancel = m_deleteQuestion->addButton(tr("Cancel"), QMessageBox::RejectRole);
        // Return and Escape both cancel, since a deleted rule cannot be brought back.
        m_deleteQuestion->setDefaultButton(cancel);
        m_deleteQuestion->setEscapeButton(cancel);
        connect(m_deleteQuestion, &QMessageBox::buttonClicked, this, [this, remove, id](QAbstractButton* button) {
            if (button == remove) m_organizer.deleteRule(id);
        });
        // Closed in any way: the question is answered.
        connect(m_deleteQuestion, &QDialog::finished, this, [this] { m_organizer.clearRuleToDelete(); });
        m_deleteQuestion->open();
    } else if (!toDelete && m_deleteQuestion) {
        m_deleteQuestion->close();
    }

    // Just the outer optional decides. A click on empty space during an unfinished edit asks to
    // switch to no rule: the inner id is then empty, but the question stands.
    const bool unsaved = m_organizer.unsavedSwitchTarget().has_value();
    if (unsaved && !m_unsavedQuestion) {
        m_unsavedQuestion = makeQuestion(
            QMessageBox::Warning, tr("This Rule Isn’t Finished"),
            tr("Your changes can’t be saved yet: a rule needs a name, a folder to look in and a destination."),
            window(), "unfinishedRule");
        QPushButton* keep = m_unsavedQuestion->addButton(tr("Keep Editing"), QMessageBox::RejectRole);
        QPushButton* discard = m_unsavedQuestion->addButton(tr("Discard Changes"), QMessageBox::DestructiveRole);
        // Neither Return nor Escape loses the edit; discarding takes a deliberate click.
        m_unsavedQuestion->setDefaultButton(keep);
        m_unsavedQuestion->setEscapeButton(keep);
        connect(m_unsavedQuestion, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton* button) {
            if (button == discard) m_organizer.discardEditAndSwitch();
        });
        // QMessageBox reports the clicked button before it finishes, so discardEditAndSwitch still
        // finds the target that is cleared here. The order is the same for the other questions.
        connect(m_unsavedQuestion, &QDialog::finished, this, [this] { m_organizer.clearUnsavedSwitchTarget(); });
        m_unsavedQuestion->open();
    } else if (!unsaved && m_unsavedQuestion) {
        m_unsavedQuestion->close();
    }

    const auto& start = m_organizer.automaticStart();
    if (start && !m_automaticQuestion) {
        const auto count = static_cast<int>(start->count);
        // Both names go into one arg() call, which fills %1 and %2 in a single pass. With chained
        // calls, a folder called “%2” would have the rule's name put into it.
        QString message = tr("%Ln files already in %1 match “%2”. Running automatically, the rule organizes them "
                             "at once, and then each file that arrives or changes there.",
                             nullptr, count)
                              .arg(folderList(start->rule.sourceFolders), text(start->rule.name));
        // Agreeing is possible while automation is off, but then moves nothing yet, so the message
        // says so. The setting is read once, when the box is made.
        if (!m_app.settings().automationEnabled()) {
            message += QLatin1Char(' ') + tr("Automation is off in Settings: they move once it is on.");
        }
        m_automaticQuestion = makeQuestion(QMessageBox::Question,
                                           tr("Organize %Ln Files Already There?", nullptr, count), message,
                                           window(), "automaticStart");
        QPushButton* organize = m_automaticQuestion->addButton(tr("Run Automatically"), QMessageBox::AcceptRole);
        QPushButton* cancel = m_automaticQuestion->addButton(tr("Not Now"), QMessageBox::RejectRole);
        // The files move without a further preview, so Return and Escape both leave the rule not
        // automatic.
        m_automaticQuestion->setDefaultButton(cancel);
        m_automaticQuestion->setEscapeButton(cancel);
        connect(m_automaticQuestion, &QMessageBox::buttonClicked, this, [this, organize](QAbstractButton* button) {
            if (button == organize) m_organizer.confirmAutomaticStart();
        });
        // Closed in any other way: nothing runs by itself, and the editor
        // shows the rule as it stays stored.
        connect(m_automaticQuestion, &QDialog::finished, this, [this] {
            // Copied before declining, which ends the question, because the rule's id is still
            // needed to find its editor.
            const auto declined = m_organizer.automaticStart();
            m_organizer.declineAutomaticStart();
            // By now the editor may be gone or show another rule, whose switch must be left alone.
            if (declined && m_editor != nullptr && m_editor->rule().id == declined->rule.id) {
                m_editor->showStoredAutomaticSwitch();
            }
        });
        m_automaticQuestion->open();
    } else if (!start && m_automaticQuestion) {
        m_automaticQuestion->close();
    }

    const auto& review = m_organizer.automationReview();
    if (review && !m_reviewQuestion) {
        const auto count = static_cast<int>(review->count);
        const QString message =
            tr("%Ln files already in %1 would be organized by the rules that run automatically there, as the rule "
               "list now stands. Not Now leaves them where they are; files that arrive or change there are still "
               "organized.",
               nullptr, count)
                .arg(folderList(review->folders));
        m_reviewQuestion = makeQuestion(QMessageBox::Question, tr("Organize %Ln Files Already There?", nullptr, count),
                                        message, window(), "automationReview");
        QPushButton* organize = m_reviewQuestion->addButton(tr("Organize Them"), QMessageBox::AcceptRole);
        QPushButton* cancel = m_reviewQuestion->addButton(tr("Not Now"), QMessageBox::RejectRole);
        // Dismissing the box with Return or Escape leaves the counted files in place.
        m_reviewQuestion->setDefaultButton(cancel);
        m_reviewQuestion->setEscapeButton(cancel);
        connect(m_reviewQuestion, &QMessageBox::buttonClicked, this, [this, organize](QAbstractButton* button) {
            if (button == organize) m_organizer.confirmAutomationReview();
        });
        // Closed in any other way: the files stay.
        connect(m_reviewQuestion, &QDialog::finished, this, [this] { m_organizer.declineAutomationReview(); });
        m_reviewQuestion->open();
    } else if (!review && m_reviewQuestion) {
        // The member is emptied before the box closes. Closing runs the finished handler, which
        // calls the model and can lead back here; the nested call then sees no box and is free to
        // open one for a newer question. The QPointer does not keep the box alive, it just turns
        // null when the box is deleted.
        QPointer<QMessageBox> box = std::exchange(m_reviewQuestion, nullptr);
        box->close();
    }
}

void OrganizerView::showContextMenu(const QPoint& position) {
    QListWidgetItem* item = m_list->itemAt(position);
    if (item == nullptr) return;
    auto* menu = new QMenu(this);
    // The menu deletes itself when it closes. The early returns below delete it by hand, because a
    // menu that was never shown never closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (item->data(kindRole).toInt() == ruleRow) {
        const auto id = Uuid::parse(item->data(valueRole).toString().toStdString());
        const auto& rules = m_organizer.rules();
        const auto rule = std::find_if(rules.begin(), rules.end(), [&](const OrganizationRule& r) { return r.id == id; });
        // A row whose id does not parse, or is no longer among the model's rules, gets no menu.
        if (!id || rule == rules.end()) {
            delete menu;
            return;
        }
        // popup() does not wait, so the rule list can change while the menu is open. The actions
        // work on this copy instead of a reference into the model's vector.
        const OrganizationRule copy = *rule;
        menu->addAction(tr("Preview This Rule"), this, [this, copy] { m_organizer.previewRules({copy.id}); });
        menu->addAction(tr("Duplicate"), this, [this, copy] { duplicate(copy); });
        menu->addAction(tr("Delete…"), this, [this, copy] { m_organizer.requestDelete(copy.id); });
    } else if (item->data(kindRole).toInt() == sampleRow) {
        const auto index = static_cast<std::size_t>(item->data(valueRole).toInt());
        // Guards the lookup, since the row stores a bare index and not the sample itself.
        if (index >= m_samples.size()) {
            delete menu;
            return;
        }
        const OrganizationRule sample = m_samples[index];
        menu->addAction(tr("Preview This Rule"), this, [this, sample] { m_organizer.previewSample(sample); });
        menu->addAction(tr("Add to My Rules"), this, [this, sample] { addSample(sample); });
    } else {
        delete menu;
        return;
    }
    // The position is in the viewport's coordinates, as it was for itemAt above, so the viewport
    // has to do the mapping and not the list's outer frame.
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

void OrganizerView::duplicate(const OrganizationRule& rule) {
    OrganizationRule copy = rule;
    // With the old id, the copy and its original could not be told apart: selecting one would mark
    // both rows. Everything else is carried over, the switches included, and “Invoices” becomes
    // “Invoices copy”.
    copy.id = Uuid::random();
    copy.name += " copy";
    m_organizer.addRule(copy);
}

void OrganizerView::addSample(const OrganizationRule& sample) {
    OrganizationRule copy = sample;
    // The sample's own id is not reused, so the added rule is independent of the sample it came
    // from. The name stays as it is.
    copy.id = Uuid::random();
    m_organizer.addRule(copy);
}

}  // namespace stellwick
