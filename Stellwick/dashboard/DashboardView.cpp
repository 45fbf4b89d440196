/*
 * Lays out the dashboard: the banner and the volumes at full width, the cards in columns below,
 * all inside a scroll area. The content widget only builds and arranges; each part is given the
 * app model to work with. The view around it adds the scrolling and, whenever it is shown, asks
 * the cleanup model for an analysis if one is needed.
 */
#include "Stellwick/dashboard/DashboardView.hpp"

#include <QVBoxLayout>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/dashboard/LowSpaceBanner.hpp"
#include "Stellwick/dashboard/MasonryLayout.hpp"
#include "Stellwick/dashboard/RecentOperationsCard.hpp"
#include "Stellwick/dashboard/ScanCards.hpp"
#include "Stellwick/dashboard/SpaceAccountingCard.hpp"
#include "Stellwick/dashboard/StorageBreakdownCard.hpp"
#include "Stellwick/dashboard/SuggestionCards.hpp"
#include "Stellwick/dashboard/VolumesOverview.hpp"

namespace stellwick {

// The type selection and the loading mode concern the storage breakdown card alone.
DashboardContent::DashboardContent(AppModel& model, std::optional<kestrune::FileCategory> typeSelection,
                                   bool loadSynchronously, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("dashboardContent"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(spacing);
    layout->addWidget(new LowSpaceBanner(model, this));
    layout->addWidget(new VolumesOverview(model, this));
    auto* masonry = new QWidget(this);
    masonry->setObjectName(QStringLiteral("dashboardCards"));
    m_cards = new MasonryLayout(minimumColumnWidth, spacing, masonry);
    m_cards->addWidget(new ScanSummaryCard(model, masonry));
    m_cards->addWidget(new SpaceAccountingCard(model, masonry));
    m_cards->addWidget(new StorageBreakdownCard(model, typeSelection, loadSynchronously, masonry));
    m_cards->addWidget(new LargestItemsCard(model, LargestItemsCard::Kind::folders, masonry));
    m_cards->addWidget(new LargestItemsCard(model, LargestItemsCard::Kind::files, masonry));
    m_cards->addWidget(new DuplicateSummaryCard(model, masonry));
    m_cards->addWidget(new RecommendationsCard(model, masonry));
    m_cards->addWidget(new RecentOperationsCard(model, masonry));
    layout->addWidget(masonry);
    // Takes up spare height, so the cards stay at the top.
    layout->addStretch(1);
}

DashboardView::DashboardView(AppModel& model, QWidget* parent) : QScrollArea(parent), m_model(model) {
    setObjectName(QStringLiteral("dashboard"));
    setAccessibleName(QStringLiteral("dashboard"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // A bar that came and went would change the width left for the columns.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Made without a parent because setWidget takes ownership.
    m_content = new DashboardContent(model, std::nullopt, false);
    setWidget(m_content);
}

// Runs at each showing, not just the first; whether there is work to do is left to the model.
void DashboardView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    m_model.cleanup().analyzeIfNeeded();
}

}  // namespace stellwick
