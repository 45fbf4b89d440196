/*
 * Two dashboard cards that mirror the duplicate search and the cleanup analysis. Each constructor
 * connects the model's signals and, where the model's object also implements the source interface,
 * an observer; these lead to rebuild(), which empties the body and fills it again from the current
 * state. The cards keep no copy of results between rebuilds, so the model and its sources stay the
 * single place to ask. Clicks go the other way: they start a search or pick a category in the
 * source and switch the sidebar section.
 */
#include "Stellwick/dashboard/SuggestionCards.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "Kestrune/foundation/ByteFormat.hpp"
#include "Stellwick/app/AppLook.hpp"
#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/dashboard/DashboardWidgets.hpp"
#include "Stellwick/views/SharedViews.hpp"

namespace stellwick {
namespace {

// Upper bound on the rows: the card takes the first suggestions in the order the source gives them
// and sorts nothing itself.
constexpr std::size_t shownSuggestions = 5;

QWidget* progressRow(const QString& text) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar;
    // An empty range (0 to 0) puts QProgressBar into its busy state, which suits work without a
    // known length.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(120);
    layout->addWidget(spinner);
    layout->addWidget(dashboardLabel(text, DashboardText::body, true));
    layout->addStretch(1);
    return row;
}

QWidget* buttonRow(QPushButton* button) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    // The stretch takes up the spare width, so the button keeps its natural size at the start of
    // the row.
    layout->addStretch(1);
    return row;
}

}  // namespace

DuplicateSummaryCard::DuplicateSummaryCard(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("duplicatesCard"));
    m_body = cardBody(*this, tr("Duplicates"), QStringLiteral("doc.on.doc"), 10);
    connect(&model, &AppModel::treeChanged, this, &DuplicateSummaryCard::rebuild);
    // A scan state change only switches the button, without a rebuild. The button is looked up by
    // object name because it exists just in the state that offers a search; in the others
    // findChild gives null and nothing happens.
    connect(&model, &AppModel::scanStateChanged, this, [this] {
        if (auto* find = findChild<QPushButton*>(QStringLiteral("findDuplicates"))) find->setEnabled(m_model.tree() != nullptr);
    });
    // The object behind duplicates() need not implement the summary interface. Without it the card
    // has nothing to observe, and rebuild() ends in the branch that offers a search.
    if (auto* source = dynamic_cast<DuplicateSummarySource*>(&model.duplicates())) {
        source->observeSummary(this, [this] { rebuild(); });
    }
    rebuild();
}

// The order of the cases matters: an available summary wins even while a search is running,
// progress shows only when there is no summary, and the offer to search is what remains, also when
// there is no source.
void DuplicateSummaryCard::rebuild() {
    clearLayout(m_body);
    auto* source = dynamic_cast<DuplicateSummarySource*>(&m_model.duplicates());
    const auto summary = source ? source->duplicateSummary() : std::nullopt;
    if (!summary && source && source->isSearching()) {
        m_body->addWidget(progressRow(tr("Looking for duplicates…")));
        return;
    }
    if (!summary) {
        auto* text = dashboardLabel(tr("Find files with identical content (verified with SHA-256)."), DashboardText::body, true);
        text->setWordWrap(true);
        m_body->addWidget(text);
        auto* find = new QPushButton(tr("Find Duplicates"));
        find->setObjectName(QStringLiteral("findDuplicates"));
        find->setEnabled(m_model.tree() != nullptr);
        connect(find, &QPushButton::clicked, this, [this] {
            m_model.setSelection(SidebarSection::duplicates);
            // The source is asked for again at the click instead of being kept from the rebuild,
            // so the handler holds no pointer into the model.
            if (auto* current = dynamic_cast<DuplicateSummarySource*>(&m_model.duplicates())) current->startSearch();
        });
        m_body->addWidget(buttonRow(find));
        return;
    }
    const QLocale locale;
    const QColor primary = palette().color(QPalette::WindowText);
    auto* figures = new QWidget;
    auto* row = new QHBoxLayout(figures);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    // The labels name their figures, so they take the figure's number: "1 Group".
    const auto count = [](std::int64_t value) { return static_cast<int>(std::min<std::int64_t>(value, INT_MAX)); };
    // count() serves only to choose the plural form, as tr() takes an int. The figure itself is
    // printed in full: for 3,000,000,000 groups the form is chosen for 2,147,483,647, but the text
    // shows 3,000,000,000.
    row->addWidget(new Metric(tr("Groups", nullptr, count(summary->groups)),
                              locale.toString(static_cast<qlonglong>(summary->groups)), primary));
    row->addWidget(new Metric(tr("Extra copies", nullptr, count(summary->extraCopies)),
                              locale.toString(static_cast<qlonglong>(summary->extraCopies)), primary));
    row->addWidget(new Metric(tr("Up to"), QString::fromStdString(kestrune::ByteFormat::string(summary->reclaimableBytes)),
                              accentColor()));
    row->addStretch(1);
    m_body->addWidget(figures);
    auto* note = dashboardLabel(tr("Savings are logical sizes; reflinked copies and hard links may share storage, so actual "
                                   "recovery can be lower."),
                                DashboardText::caption, true);
    note->setWordWrap(true);
    m_body->addWidget(note);
    auto* review = new QPushButton(tr("Review Duplicates"));
    review->setObjectName(QStringLiteral("reviewDuplicates"));
    connect(review, &QPushButton::clicked, this, [this] { m_model.setSelection(SidebarSection::duplicates); });
    m_body->addWidget(buttonRow(review));
}

RecommendationsCard::RecommendationsCard(AppModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("suggestionsCard"));
    m_body = cardBody(*this, tr("Cleanup Suggestions"), QStringLiteral("sparkles"), 4);
    // The braced list works because the three signals have the same member pointer type. Each of
    // them announces a state that rebuild() branches on.
    for (auto signal : {&AppModel::treeChanged, &AppModel::isRestoringScanChanged, &AppModel::isLiveScanChanged}) {
        connect(&model, signal, this, &RecommendationsCard::rebuild);
    }
    if (auto* source = dynamic_cast<CleanupSuggestionSource*>(&model.cleanup())) {
        source->observeSuggestions(this, [this] { rebuild(); });
    }
    rebuild();
}

// A ladder of early returns: no tree, no source, analysis running, analysis outdated, nothing
// found, and finally the rows. Later steps rely on the earlier ones, for example on source not
// being null.
void RecommendationsCard::rebuild() {
    clearLayout(m_body);
    if (!m_model.tree()) {
        auto* text = dashboardLabel(m_model.isRestoringScan() ? tr("Loading last scan…")
                                                              : tr("Scan a folder to get suggestions."),
                                    DashboardText::body, true);
        text->setObjectName(QStringLiteral("suggestionsText"));
        m_body->addWidget(text);
        return;
    }
    const auto showPending = [this] {
        auto* pending = dashboardLabel(tr("Suggestions appear here once Smart Cleanup has looked at the scan."),
                                       DashboardText::body, true);
        pending->setObjectName(QStringLiteral("suggestionsText"));
        pending->setWordWrap(true);
        m_body->addWidget(pending);
    };
    auto* source = dynamic_cast<CleanupSuggestionSource*>(&m_model.cleanup());
    if (!source) {
        // Said plainly rather than spinning for an analysis that never comes.
        showPending();
        return;
    }
    // Asked before isAnalysisCurrent(), so that a rebuild during a running analysis shows progress
    // and does not queue another start.
    if (source->isAnalyzing()) {
        m_body->addWidget(progressRow(tr("Analyzing…")));
        return;
    }
    if (!source->isAnalysisCurrent()) {
        // No analysis yet is not "nothing found" (a scan restored at start has
        // none): the card starts one, queued, as rebuilding may run inside a
        // change of the model's own state.
        if (m_model.isLiveScan()) {
            // Nothing is queued during a live scan. The change of isLiveScan rebuilds the card
            // again, and that pass can reach the timer below.
            showPending();
            return;
        }
        m_body->addWidget(progressRow(tr("Analyzing…")));
        // With the card as context object the queued call is dropped if the card is destroyed
        // first. The source is looked up again when the timer fires, since the model may have
        // moved on by then.
        QTimer::singleShot(0, this, [this] {
            if (auto* current = dynamic_cast<CleanupSuggestionSource*>(&m_model.cleanup())) current->analyzeIfNeeded();
        });
        return;
    }
    const std::vector<CleanupSuggestionSource::Suggestion> suggestions = source->suggestions();
    if (suggestions.empty()) {
        auto* tidy = dashboardLabel(tr("Nothing stands out. Your scanned folder looks tidy."), DashboardText::body, true);
        tidy->setObjectName(QStringLiteral("suggestionsText"));
        m_body->addWidget(tidy);
        return;
    }
    // With seven suggestions five rows appear, with three all three.
    for (std::size_t index = 0; index < std::min(suggestions.size(), shownSuggestions); ++index) {
        const auto& suggestion = suggestions[index];
        auto* row = new QPushButton;
        row->setObjectName(QStringLiteral("suggestionRow"));
        row->setFlat(true);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(4, 2, 4, 2);
        auto* icon = new QLabel;
        icon->setPixmap(symbolIcon(QString::fromUtf8(kestrune::symbolName(suggestion.category).data())).pixmap(16, 16));
        layout->addWidget(icon);
        layout->addWidget(dashboardLabel(QString::fromStdString(kestrune::title(suggestion.category))));
        layout->addStretch(1);
        layout->addWidget(dashboardLabel(
            tr("%1 · %2").arg(QLocale().toString(static_cast<qlonglong>(suggestion.itemCount)),
                              QString::fromStdString(kestrune::ByteFormat::string(suggestion.recoverableBytes))),
            DashboardText::body, true));
        // QPushButton derives its size hint from its own text and icon and ignores a layout placed
        // inside it, so the height is taken from the layout. This has to follow the last
        // addWidget, or the hint would miss some labels.
        row->setMinimumHeight(layout->sizeHint().height());
        // Copied for the handler: suggestion refers into a local vector that is gone by the time
        // of a click.
        const kestrune::CleanupCategory category = suggestion.category;
        connect(row, &QPushButton::clicked, this, [this, category] {
            // The category is selected before the section changes, so the cleanup section opens
            // with the choice already made.
            if (auto* current = dynamic_cast<CleanupSuggestionSource*>(&m_model.cleanup())) current->selectCategory(category);
            m_model.setSelection(SidebarSection::cleanup);
        });
        m_body->addWidget(row);
    }
    auto* note = dashboardLabel(tr("Suggestions are for review only. Nothing is removed without your confirmation."),
                                DashboardText::caption, true);
    note->setWordWrap(true);
    m_body->addWidget(note);
}

}  // namespace stellwick
