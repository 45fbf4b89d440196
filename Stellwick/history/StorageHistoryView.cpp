/*
 * Lays the history cards out in one scrolling column, with categories and the folder trend side by
 * side, and starts the first load of the model they share.
 */
#include "Stellwick/history/StorageHistoryView.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Stellwick/app/AppModel.hpp"
#include "Stellwick/history/HistoryCards.hpp"
#include "Stellwick/history/HistoryModel.hpp"
#include "Stellwick/history/WhatChangedCard.hpp"

namespace stellwick {

StorageHistoryView::StorageHistoryView(AppModel& app, QWidget* parent)
    : QScrollArea(parent), m_history(static_cast<HistoryModel&>(app.history())) {
    // The cast above is unchecked: app.history() must really be a HistoryModel.
    setObjectName(QStringLiteral("history"));
    setAccessibleName(QStringLiteral("history"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // Always shown, so the cards keep their width when a rebuild changes the content's height.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(new ScanHistoryCard(app, m_history));
    column->addWidget(new WhatChangedCard(app, m_history));
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addWidget(new CategoryCard(app, m_history), 1, Qt::AlignTop);
    row->addWidget(new FolderTrendCard(m_history), 1, Qt::AlignTop);
    column->addLayout(row);
    column->addWidget(new VolumeHistoryCard(m_history));
    column->addStretch();
    setWidget(content);

    // Comes after the cards exist, so results arriving from the workers find them in place.
    m_history.reload();
}

}  // namespace stellwick
