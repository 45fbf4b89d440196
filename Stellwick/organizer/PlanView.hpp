#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Kestrune/fileops/FileOperationRecord.hpp"
#include "Kestrune/organizer/OrganizationPlan.hpp"

class QButtonGroup;
class QFontMetrics;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace stellwick {

class AppModel;
class OrganizerModel;

enum class PlanFilter { all, conflicts, overlaps, skipped };

// The counts the plan header, the filter and the run question show, taken
// in one pass over the plan.
struct PlanCounts {
    std::int64_t examined = 0;
    std::int64_t operations = 0;
    std::int64_t ready = 0;
    std::int64_t conflicts = 0;  // blocked
    std::int64_t overlaps = 0;   // matched by more than one rule
    std::int64_t skipped = 0;
    std::int64_t inPlace = 0;  // skipped as already where the rule puts them
    std::int64_t moved = 0;  // ready moves
    std::int64_t copied = 0;
    std::int64_t renamed = 0;

    [[nodiscard]] static PlanCounts of(const kestrune::OrganizationPlan& plan);
    [[nodiscard]] std::int64_t matched() const { return operations + skipped; }
};

// "12 files examined · 9 matched · …"; an outdated plan counts none ready.
[[nodiscard]] QString planSummary(const PlanCounts& counts, bool outdated = false);
// The lines of the question before a run.
[[nodiscard]] QString runConfirmationMessage(const kestrune::OrganizationPlan* plan, const QString& label);
// What a run did to files: "12 moved and 3 renamed"; empty when nothing.
[[nodiscard]] QString runDoneText(const std::vector<kestrune::FileOperationRecord>& completed);
// What the plan table says while it shows no row under `filter`.
[[nodiscard]] QString emptyPlanText(const PlanCounts& counts, PlanFilter filter);

// The part of a file name that tells it from the names of the rows around it
// in its table: from its first character unlike the start of the name most
// alike at its start, to its last unlike the end of the name most alike at
// its end (the whole name where another is the same). Offsets in its UTF-16
// text.
struct DistinctPart {
    qsizetype start = 0;
    qsizetype end = 0;
};
// The role under which a name cell gives its DistinctPart.
inline constexpr int distinctPartRole = Qt::UserRole + 1;

// A name cut to fit `width` where it is alike the others: its distinct part
// whole, widened to the words or numbers it lies in, after the name's start
// and before its end as far as they fit; where that part does not fit, the
// difference at either of its ends. Cut in its middle where none fits.
[[nodiscard]] QString elidedAround(const QFontMetrics& metrics, const QString& name, DistinctPart part, int width);

// The planned operations under one filter, in plan order. Cells are made
// when shown, so a plan of any size is shown at once.
class PlanTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PlanTableModel(std::string home, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_home(std::move(home)) {}

    // `plan` must stay alive until the next call; nullptr clears. An
    // outdated plan's rows are not marked ready.
    void setPlan(const kestrune::OrganizationPlan* plan, PlanFilter filter, bool outdated);
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::string m_home;
    const kestrune::OrganizationPlan* m_plan = nullptr;
    bool m_outdated = false;
    std::vector<std::int32_t> m_rows;
};

class SkippedTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SkippedTableModel(std::string home, QObject* parent = nullptr)
        : QAbstractTableModel(parent), m_home(std::move(home)) {}

    void setPlan(const kestrune::OrganizationPlan* plan);
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::string m_home;
    const kestrune::OrganizationPlan* m_plan = nullptr;
};

// The lower part of the organizer's detail pane: which rules to use,
// Preview and Run, the plan with its filters and tables, the run's progress
// and result, and what the automatic runs did.
class PlanView final : public QWidget {
    Q_OBJECT
public:
    // `confirmRun` asks the screen for its question before a run.
    PlanView(AppModel& app, OrganizerModel& organizer, std::function<void()> confirmRun, QWidget* parent = nullptr);

    [[nodiscard]] PlanFilter filter() const { return m_filter; }
    void setFilter(PlanFilter filter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitPlanColumns();
    QWidget* makeScopeBlock();
    QWidget* makePlanBlock();
    QWidget* makeProgressBlock();
    QWidget* makeResultBlock();
    QWidget* makeAutomationPanel();
    void refresh();
    void refreshPlan();
    void refreshResult();
    void refreshAutomation();
    void refreshTable();

    AppModel& m_app;
    OrganizerModel& m_organizer;
    std::function<void()> m_confirmRun;
    PlanFilter m_filter = PlanFilter::all;
    PlanCounts m_counts;

    QProgressBar* m_planning = nullptr;
    QPushButton* m_preview = nullptr;
    QPushButton* m_run = nullptr;
    QRadioButton* m_scopeSelected = nullptr;
    QRadioButton* m_scopeAll = nullptr;
    QLabel* m_scopeCaption = nullptr;
    QStackedWidget* m_middle = nullptr;

    QLabel* m_planTitle = nullptr;
    QLabel* m_planSummary = nullptr;
    QButtonGroup* m_filters = nullptr;
    QStackedWidget* m_tables = nullptr;
    QTableView* m_planTable = nullptr;
    QTableView* m_skippedTable = nullptr;
    PlanTableModel* m_planModel = nullptr;
    SkippedTableModel* m_skippedModel = nullptr;
    QLabel* m_emptyTable = nullptr;

    QLabel* m_progressText = nullptr;
    QProgressBar* m_progressBar = nullptr;

    QLabel* m_resultMark = nullptr;
    QLabel* m_resultTitle = nullptr;
    QLabel* m_resultCaption = nullptr;
    QLabel* m_resultDone = nullptr;
    QLabel* m_resultBlocked = nullptr;
    QLabel* m_resultStopped = nullptr;
    QToolButton* m_failuresToggle = nullptr;
    QListWidget* m_failures = nullptr;
    QPushButton* m_undo = nullptr;

    QWidget* m_automationDivider = nullptr;
    QWidget* m_automationPanel = nullptr;
    QLabel* m_watching = nullptr;
    std::vector<QLabel*> m_logLines;
};

}  // namespace stellwick
