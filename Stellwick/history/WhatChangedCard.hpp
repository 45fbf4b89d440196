#pragma once

#include <array>
#include <optional>
#include <string>

#include "Kestrune/storage/ScanComparison.hpp"
#include "Stellwick/history/HistoryWidgets.hpp"

class QTableWidget;

namespace stellwick {

class AppModel;
class HistoryModel;

// The totals of a comparison: the root, the period and three signed
// differences (space on disk, file sizes, file count) with their percentages.
[[nodiscard]] QWidget* makeComparisonSummary(const kestrune::ScanComparison& comparison);

// "What Changed": two pickers over the chosen root's scans and what changed
// between them: the summary, the hotspots, the large files, and on request
// every changed folder, from which a folder's size history is charted. Its
// toggles, expanded lists and selected folder are view state that lasts while
// the card is on screen.
class WhatChangedCard final : public HistoryCard {
    Q_OBJECT
public:
    WhatChangedCard(AppModel& app, HistoryModel& history, QWidget* parent = nullptr);

    [[nodiscard]] bool onlyMeaningful() const { return m_onlyMeaningful; }
    void setOnlyMeaningful(bool on);
    void setShowAllFolders(bool show);
    [[nodiscard]] const std::optional<std::string>& selectedChange() const { return m_selectedChange; }

protected:
    void fill(QVBoxLayout& column) override;

private:
    void addPickers(QVBoxLayout& column, const std::vector<kestrune::ScanRecord>& scans);
    void addComparison(QVBoxLayout& column, const kestrune::ScanComparison& comparison);
    QTableWidget* makeFolderTable(const kestrune::ScanComparison& comparison);
    void selectChange(std::optional<std::string> path);

    AppModel& m_app;
    HistoryModel& m_history;
    bool m_onlyMeaningful = true;
    bool m_showAllFolders = false;
    std::optional<std::string> m_selectedChange;
    std::array<bool, 3> m_showAllFiles{};  // per large-file list
};

}  // namespace stellwick
