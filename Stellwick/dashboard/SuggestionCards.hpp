#pragma once

#include <QWidget>

#include "Stellwick/app/SuggestionSources.hpp"

class QVBoxLayout;

namespace stellwick {

class AppModel;

// The card "Duplicates": how to start a search, its progress, or its result.
class DuplicateSummaryCard final : public QWidget {
    Q_OBJECT
public:
    explicit DuplicateSummaryCard(AppModel& model, QWidget* parent = nullptr);

private:
    void rebuild();
    AppModel& m_model;
    QVBoxLayout* m_body = nullptr;
};

// The card "Cleanup Suggestions": the five categories with the most to recover.
class RecommendationsCard final : public QWidget {
    Q_OBJECT
public:
    explicit RecommendationsCard(AppModel& model, QWidget* parent = nullptr);

private:
    void rebuild();
    AppModel& m_model;
    QVBoxLayout* m_body = nullptr;
};

}  // namespace stellwick
