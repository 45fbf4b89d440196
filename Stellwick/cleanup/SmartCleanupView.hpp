#pragma once

#include <QWidget>

#include <optional>

#include "Kestrune/cleanup/CleanupCategory.hpp"
#include "Kestrune/scanning/ScanTree.hpp"
#include "Kestrune/foundation/Uuid.hpp"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace stellwick {

class AppModel;
class CategoryHeader;
class CategoryItemsTable;
class CleanupModel;
class CleanupReviewSheet;
class CloudDeleteSheet;
class FilterBar;

// The Smart Cleanup screen: the invitation to scan without a tree or cloud
// scope, the categories beside the chosen one's items once results exist,
// and a spinner otherwise; the toolbar (Choose Folder…, the scope, Re-analyze)
// and the bottom bar with the ticked total, the Trash and the review. Made
// each time the section is shown, which asks for an analysis if needed.
// GUI thread.
class SmartCleanupView final : public QWidget {
    Q_OBJECT
public:
    explicit SmartCleanupView(AppModel& app, QWidget* parent = nullptr);

    [[nodiscard]] CleanupReviewSheet* reviewSheet() const { return m_review; }
    [[nodiscard]] CloudDeleteSheet* cloudDeleteSheet() const { return m_cloudSheet; }
    [[nodiscard]] CategoryItemsTable* itemsTable() const { return m_table; }
    void openReview();

private:
    QWidget* makeToolbar();
    QWidget* makeResults();
    void chooseContent();
    void rebuildCategories();
    void showCategory();
    void refreshBottomBar();
    void showSheets();

    AppModel& m_app;
    CleanupModel& m_model;
    QStackedWidget* m_content = nullptr;
    QWidget* m_needsScan = nullptr;
    QWidget* m_working = nullptr;
    QLabel* m_workingText = nullptr;
    QWidget* m_results = nullptr;
    QLabel* m_banner = nullptr;
    QWidget* m_bannerDivider = nullptr;
    QListWidget* m_categories = nullptr;
    QStackedWidget* m_detail = nullptr;
    QWidget* m_categoryColumn = nullptr;
    QVBoxLayout* m_categoryLayout = nullptr;
    CategoryHeader* m_header = nullptr;
    FilterBar* m_filterBar = nullptr;
    CategoryItemsTable* m_table = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_trash = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_reviewButton = nullptr;
    QWidget* m_undoRoom = nullptr;  // keeps the bottom bar clear of the undo bar
    QPushButton* m_chooseFolder = nullptr;
    QPushButton* m_reanalyze = nullptr;
    CleanupReviewSheet* m_review = nullptr;
    CloudDeleteSheet* m_cloudSheet = nullptr;
    bool m_showReview = false;
    bool m_rebuildingList = false;
    std::optional<kestrune::ScanTree::Clock::time_point> m_treeDate;
    std::optional<kestrune::Uuid> m_newestOperation;
};

}  // namespace stellwick
