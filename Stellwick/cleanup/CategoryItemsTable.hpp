#pragma once

#include <QAbstractTableModel>
#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Kestrune/cleanup/CleanupCategory.hpp"
#include "Kestrune/cleanup/CleanupItem.hpp"

class QDialog;
class QLabel;
class QPushButton;
class QTableView;

namespace stellwick {

class AppModel;
class CleanupModel;

// The rows of one category that pass the filter, sorted: positions into the
// category's result, never copies, so a list of 100,000 items costs one
// index each. The tick column reads and writes the cleanup model's ticked
// paths. data() does no I/O. GUI thread.
class CleanupItemsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { tick, name, location, size, modified, columnCount_ };
    enum Role { pathRole = Qt::UserRole + 1, warningsRole, previewableRole };

    explicit CleanupItemsModel(CleanupModel& model, QObject* parent = nullptr);

    void setCategory(kestrune::CleanupCategory category);
    [[nodiscard]] kestrune::CleanupCategory category() const { return m_category; }
    // Re-reads the rows (filter or results changed), keeping the sort.
    void reload();
    [[nodiscard]] const kestrune::CleanupItem& itemAt(int row) const;
    [[nodiscard]] std::vector<std::string> shownPaths() const;
    [[nodiscard]] std::optional<int> rowOf(const std::string& path) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    void sort(int column, Qt::SortOrder order) override;

private:
    void applySort();

    CleanupModel& m_model;
    kestrune::CleanupCategory m_category = kestrune::CleanupCategory::largeFiles;
    std::vector<std::size_t> m_rows;
    int m_sortColumn = size;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
};

// Whether Preview can show the item: a file (or package) that is on this disk.
[[nodiscard]] bool isPreviewable(const kestrune::CleanupItem& item);

// The items of one category: "Select All (n)" and "Deselect All" for the
// shown rows, then the sortable table with tick boxes (what a cleanup
// removes) apart from the highlighted rows (what the menu, double-click and
// Preview act on). GUI thread.
class CategoryItemsTable final : public QWidget {
    Q_OBJECT
public:
    CategoryItemsTable(AppModel& app, CleanupModel& model, kestrune::CleanupCategory category,
                       QWidget* parent = nullptr);
    ~CategoryItemsTable() override;

    // Another category while the table stays: sort and highlight are kept,
    // an open preview closes.
    void setCategory(kestrune::CleanupCategory category);
    [[nodiscard]] QTableView* table() const { return m_table; }
    [[nodiscard]] CleanupItemsModel* itemsModel() const { return m_items; }
    [[nodiscard]] const std::optional<std::string>& quickLookPath() const { return m_quickLookPath; }
    void setQuickLookPath(std::optional<std::string> path);
    // Space: closes an open preview, else previews the first highlighted
    // previewable row; false when there was nothing to do.
    bool toggleQuickLook();
    // The context menu's actions for these paths (none for no path).
    void populateMenu(class QMenu& menu, const std::vector<std::string>& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    void refreshHeader();
    void restoreHighlight();
    void presentQuickLook();
    void showMenu(const QPoint& position);
    [[nodiscard]] std::vector<std::string> targetPaths(const QModelIndex& clicked) const;

    AppModel& m_app;
    CleanupModel& m_model;
    CleanupItemsModel* m_items = nullptr;
    QTableView* m_table = nullptr;
    QWidget* m_headerRow = nullptr;
    QPushButton* m_selectAll = nullptr;
    QWidget* m_empty = nullptr;
    std::set<std::string> m_highlighted;
    bool m_restoring = false;
    std::optional<std::string> m_quickLookPath;
};

}  // namespace stellwick
