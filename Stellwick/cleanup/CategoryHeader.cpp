/*
 * Shows the heading of one cleanup category and a row that leads to the Duplicate Finder.
 * CategoryHeader builds its widgets once, and refresh() then fills them afresh from the
 * CleanupModel after each of three signals or a change of category, so no figures are stored here.
 * Deleting simulators passes through a question box that answers later, by signal.
 * DuplicateFinderRow works the same way on the summary that the duplicates model offers.
 */
#include "Stellwick/cleanup/CategoryHeader.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/app/SuggestionSources.hpp"
#include "Stellwick/cleanup/CleanupModel.hpp"
#include "Stellwick/cleanup/CleanupTexts.hpp"
#include "Stellwick/views/ElidedLabel.hpp"

namespace stellwick {

using kestrune::CleanupCategory;

// The labels are made without a parent; the layouts hand them to this widget, which then owns
// them. The first refresh() comes last because it writes to each of them.
CategoryHeader::CategoryHeader(CleanupModel& model, CleanupCategory category, QWidget* parent)
    : QWidget(parent), m_model(model), m_category(category) {
    setObjectName(QStringLiteral("cleanupCategoryHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    m_icon = new QLabel;
    m_icon->setFixedWidth(36);
    m_icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = new QLabel;
    m_title->setTextFormat(Qt::PlainText);
    makeTitle(*m_title);
    m_summary = plainLabel(QString(), true);
    m_summary->setWordWrap(true);
    m_simulators = new QPushButton;
    m_simulators->setObjectName(QStringLiteral("cleanupRemoveSimulators"));
    connect(m_simulators, &QPushButton::clicked, this, &CategoryHeader::confirmSimulators);
    texts->addWidget(m_title);
    texts->addWidget(m_summary);
    texts->addWidget(m_simulators, 0, Qt::AlignLeft);
    row->addLayout(texts, 1);

    auto* totals = new QVBoxLayout;
    totals->setSpacing(2);
    m_total = new QLabel;
    m_total->setTextFormat(Qt::PlainText);
    m_total->setObjectName(QStringLiteral("cleanupCategoryTotal"));
    makeTitle(*m_total);
    m_total->setAlignment(Qt::AlignRight);
    m_onDisk = plainLabel(QString(), true);
    m_onDisk->setObjectName(QStringLiteral("cleanupCategoryOnDisk"));
    QFont caption = m_onDisk->font();
    // Scaled from the label's own font so that it follows the user's setting: 10 points become
    // 8.5.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_onDisk->setFont(caption);
    m_onDisk->setAlignment(Qt::AlignRight);
    totals->addWidget(m_total);
    totals->addWidget(m_onDisk);
    totals->addStretch(1);
    row->addLayout(totals);

    // One slot serves all three signals because refresh() reads everything again and does not
    // depend on what changed.
    connect(&m_model, &CleanupModel::filterChanged, this, &CategoryHeader::refresh);
    connect(&m_model, &CleanupModel::resultsChanged, this, &CategoryHeader::refresh);
    connect(&m_model, &CleanupModel::unavailableSimulatorsChanged, this, &CategoryHeader::refresh);
    refresh();
}

void CategoryHeader::setCategory(CleanupCategory category) {
    m_category = category;
    refresh();
}

// Safe to call at any time after construction, in any order with the model's signals, since it
// only reads the model and rewrites the widgets.
void CategoryHeader::refresh() {
    m_icon->setPixmap(categoryIcon(m_category).pixmap(28, 28));
    m_title->setText(categoryTitle(m_category));
    m_summary->setText(categorySummary(m_category));
    const int simulators = m_model.unavailableSimulators();
    // Needs both the developer files and at least one simulator, so a count that falls to 0 hides
    // the button at the next refresh.
    m_simulators->setVisible(m_category == CleanupCategory::developerFiles && simulators >= 1);
    m_simulators->setText(tr("Remove %n Unavailable Simulators…", nullptr, simulators));
    // Adds up only the items the filter lets through: itemIndices gives places within
    // result->items. Two such items of 3 and 5 MB give a total of 8 MB, whatever else the category
    // holds. Without a result both sums stay 0.
    std::int64_t logical = 0;
    std::int64_t recoverable = 0;
    if (const auto* result = m_model.result(m_category)) {
        for (const std::size_t index : m_model.itemIndices(m_category)) {
            logical += result->items[index].logicalSize;
            recoverable += result->items[index].estimatedRecoverable;
        }
    }
    m_total->setText(QString::fromStdString(kestrune::ByteFormat::string(logical)));
    // Growing folders are not offered for removal, so a figure for freed space is left out.
    m_onDisk->setVisible(m_category != CleanupCategory::fastGrowingFolders);
    m_onDisk->setText(tr("about %1 on disk").arg(QString::fromStdString(kestrune::ByteFormat::string(recoverable))));
}

void CategoryHeader::confirmSimulators() {
    // The box is open exactly while m_question is set, so a second click cannot stack another
    // question on it.
    if (m_question) return;
    m_question = new QMessageBox(this);
    m_question->setObjectName(QStringLiteral("cleanupSimulatorQuestion"));
    m_question->setIcon(QMessageBox::Warning);
    m_question->setText(tr("Permanently delete %n unavailable simulators?", nullptr, static_cast<int>(m_model.unavailableSimulators())));
    m_question->setInformativeText(tr("These are simulators whose iOS version is no longer installed. Xcode deletes "
                                      "them directly, so they don’t go to the Trash and this can’t be undone."));
    QPushButton* remove = m_question->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("cleanupSimulatorDelete"));
    QPushButton* cancel = m_question->addButton(QMessageBox::Cancel);
    // Cancel is the default as well as the Escape button, so pressing Return or Escape deletes
    // nothing.
    m_question->setDefaultButton(cancel);
    m_question->setEscapeButton(cancel);
    // Runs for every way of closing the box. The clicked button is read while the box still
    // exists; deleteLater is used because the box is still sending this signal. The pointer is
    // cleared before the model is called, so whatever that call sets off finds no open question.
    connect(m_question, &QMessageBox::finished, this, [this, remove] {
        const bool confirmed = m_question->clickedButton() == remove;
        m_question->deleteLater();
        m_question = nullptr;
        if (confirmed) m_model.deleteUnavailableSimulators();
    });
    // Returns at once, which is why the deletion sits in the handler above and not after this
    // line.
    m_question->open();
}

// --- DuplicateFinderRow --------------------------------------------------------------------

DuplicateFinderRow::DuplicateFinderRow(AppModel& app, QWidget* parent) : QPushButton(parent), m_app(app) {
    setObjectName(QStringLiteral("cleanupDuplicatesLink"));
    setFlat(true);
    setToolTip(tr("Opens Duplicate Finder, which shows each set of copies together and lets you choose which one to "
                  "keep."));
    setAccessibleName(tr("Duplicate Files"));
    setAccessibleDescription(tr("Opens Duplicate Finder"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);
    auto* icon = new QLabel;
    icon->setPixmap(symbolIcon(QStringLiteral("doc.on.doc")).pixmap(16, 16));
    // Lets presses on the label fall through to the button beneath; the other labels in the row
    // need the same for the whole row to be clickable.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* title = new QLabel(tr("Duplicate Files"));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    // One line: a narrow column cuts the status rather than the row.
    m_status = new ElidedLabel(QString(), Qt::ElideRight);
    m_status->setColor(cleanupSecondaryColor());
    m_status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_status->setObjectName(QStringLiteral("cleanupDuplicatesStatus"));
    m_status->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* chevron = new QLabel;
    chevron->setPixmap(tintedSymbol(QStringLiteral("chevron.forward"), QColor(0xa0, 0xa0, 0xa8)).pixmap(12, 12));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(m_status);
    row->addWidget(chevron);
    // A push button's size hint comes from its own text and icon, both empty here, and not from
    // the layout inside it. Without this the row could be too low for its labels.
    setMinimumHeight(row->sizeHint().height());
    connect(this, &QPushButton::clicked, this, [this] { m_app.setSelection(SidebarSection::duplicates); });
    // The duplicates model need not offer a summary; the cast then gives null and the row keeps
    // its "Find…" text.
    if (auto* source = dynamic_cast<DuplicateSummarySource*>(&m_app.duplicates())) {
        source->observeSummary(this, [this] { refresh(); });
    }
    refresh();
}

// Tells three states apart: no summary (or no source for one), a search that found sets, and a
// search that found none. A summary with 0 groups is therefore not the same as a missing one.
void DuplicateFinderRow::refresh() {
    auto* source = dynamic_cast<DuplicateSummarySource*>(&m_app.duplicates());
    const auto summary = source ? source->duplicateSummary() : std::nullopt;
    if (!summary) {
        m_status->setFullText(tr("Find…"));
    } else if (summary->groups > 0) {
        // tr() fills in the count and picks the plural form first, and arg() then puts the size in
        // place of %1. The cast is there because tr() takes an int.
        m_status->setFullText(tr("%1 · %Ln sets", nullptr, static_cast<int>(summary->groups))
                              .arg(QString::fromStdString(kestrune::ByteFormat::string(summary->reclaimableBytes))));
    } else {
        m_status->setFullText(tr("None found"));
    }
}

}  // namespace stellwick
