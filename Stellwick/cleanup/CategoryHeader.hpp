#pragma once

#include <QPushButton>
#include <QWidget>

#include "Kestrune/cleanup/CleanupCategory.hpp"

class QLabel;
class QMessageBox;

namespace stellwick {

class AppModel;
class ElidedLabel;
class CleanupModel;

// Heads the detail column: the category's symbol, title and summary, the
// size of its items under the filter and what removing them frees; for the
// developer files, the deletion of unavailable simulators behind a question.
// GUI thread.
class CategoryHeader final : public QWidget {
    Q_OBJECT
public:
    CategoryHeader(CleanupModel& model, kestrune::CleanupCategory category, QWidget* parent = nullptr);

    void setCategory(kestrune::CleanupCategory category);
    [[nodiscard]] QMessageBox* simulatorQuestion() const { return m_question; }

private:
    void refresh();
    void confirmSimulators();

    CleanupModel& m_model;
    kestrune::CleanupCategory m_category;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_simulators = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_onDisk = nullptr;
    QMessageBox* m_question = nullptr;
};

// The last row of the category list on this computer: leads to the Duplicate
// Finder and tells what its last search found. It starts no search.
class DuplicateFinderRow final : public QPushButton {
    Q_OBJECT
public:
    explicit DuplicateFinderRow(AppModel& app, QWidget* parent = nullptr);

private:
    void refresh();

    AppModel& m_app;
    ElidedLabel* m_status = nullptr;
};

}  // namespace stellwick
