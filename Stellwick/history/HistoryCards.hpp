#pragma once

#include "Stellwick/history/HistoryWidgets.hpp"

namespace stellwick {

class AppModel;
class HistoryModel;

// "Scans": the recorded scans of the chosen root as a size chart over time
// and a table with a delete button per scan.
class ScanHistoryCard final : public HistoryCard {
    Q_OBJECT
public:
    ScanHistoryCard(AppModel& app, HistoryModel& history, QWidget* parent = nullptr);

protected:
    void fill(QVBoxLayout& column) override;

private:
    AppModel& m_app;
    HistoryModel& m_history;
};

// The newest scan's category totals of the chosen root as bars.
class CategoryCard final : public HistoryCard {
    Q_OBJECT
public:
    CategoryCard(AppModel& app, HistoryModel& history, QWidget* parent = nullptr);

protected:
    void fill(QVBoxLayout& column) override;

private:
    AppModel& m_app;
    HistoryModel& m_history;
};

// "Folder Growth": one folder's allocated size in every recorded scan.
class FolderTrendCard final : public HistoryCard {
    Q_OBJECT
public:
    FolderTrendCard(HistoryModel& history, QWidget* parent = nullptr);

protected:
    void fill(QVBoxLayout& column) override;

private:
    HistoryModel& m_history;
};

// Used and free space of the chosen volume over time, with the days until
// it fills at the current rate.
class VolumeHistoryCard final : public HistoryCard {
    Q_OBJECT
public:
    VolumeHistoryCard(HistoryModel& history, QWidget* parent = nullptr);

protected:
    void fill(QVBoxLayout& column) override;

private:
    HistoryModel& m_history;
};

}  // namespace stellwick
