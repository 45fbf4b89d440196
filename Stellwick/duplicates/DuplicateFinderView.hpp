#pragma once

#include <QFrame>
#include <QPointer>

#include "Stellwick/duplicates/DuplicateReviewSheet.hpp"
#include <QWidget>

#include <array>
#include <optional>
#include <string>

#include "Kestrune/duplicates/DuplicateScanResult.hpp"

class QAction;
class QComboBox;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace stellwick {

class AppModel;
class DuplicateGroupDetail;
class DuplicateGroupListModel;
class DuplicatesModel;

// The screen of the Duplicate Finder. It keeps only which sheet or popover is
// open: everything it shows is read from the duplicates model and the root
// model, and every search, selection rule and removal is the model's. One of
// seven contents shows at a time (see Content). The Compare Locations and
// Similar Photos buttons only announce themselves through their signals; the
// sheets behind them connect there. GUI thread only.
class DuplicateFinderView final : public QWidget {
    Q_OBJECT
public:
    enum class Content { pendingScan, loadingScan, chooseFolder, progress, start, noGroups, results };

    explicit DuplicateFinderView(AppModel& app, QWidget* parent = nullptr);

    // The first that holds decides, in this order.
    struct ContentFacts {
        bool pendingScope = false;
        bool scanning = false;
        bool hasTree = false;
        bool restoring = false;
        bool running = false;
        bool hasResult = false;
        bool hasGroups = false;
    };
    [[nodiscard]] static Content contentFor(const ContentFacts& facts);

    // The options popover's two buttons: "Save as Default Options" and the
    // search button with its title.
    struct OptionButtons {
        bool saveEnabled = false;
        QString findTitle;
        bool findEnabled = false;
    };
    [[nodiscard]] static OptionButtons optionButtons(bool differFromDefaults, bool hasResult, bool running,
                                                     bool changedSinceLastRun);
    // "Folder" without a path, "/" for the root, else the last component.
    [[nodiscard]] static QString displayName(const std::optional<std::string>& path);
    // The progress bar's label: the stage's title.
    [[nodiscard]] static QString stageTitle(kestrune::DuplicateScanProgress::Stage stage);

    [[nodiscard]] Content content() const { return m_content; }
    [[nodiscard]] QWidget* optionsPopover() const { return m_popover; }
    [[nodiscard]] DuplicateReviewSheet* reviewSheet() const { return m_review; }
    [[nodiscard]] QListView* groupList() const { return m_list; }
    [[nodiscard]] DuplicateGroupDetail* groupDetail() const { return m_detail; }

    void showOptions();
    void showReview();

    // The toolbar's "Compare Locations…" and "Similar Photos…": each opens its sheet over this view.
    void showCompareLocations();
    void showSimilarPhotos();

private:
    void makeToolbar();
    void ensurePage(Content content);
    QWidget* makePendingPage();
    QWidget* makeLoadingPage();
    QWidget* makeChooseFolderPage();
    QWidget* makeProgressPage();
    QWidget* makeStartPage();
    QWidget* makeNoGroupsPage();
    QWidget* makeResultsPage();
    void updateContent();
    void updateToolbar();
    void updatePending();
    void updateProgress();
    void updateStart();
    void updateSummary();
    void updateBottomBar();
    void updateDetail();
    void updatePreferredMenu();
    void selectListRow();
    void chooseFolder();
    void addPreferredFolder();

    AppModel& m_app;
    DuplicatesModel& m_model;
    Content m_content = Content::chooseFolder;

    QToolBar* m_toolbar = nullptr;
    QAction* m_chooseAction = nullptr;
    QAction* m_optionsAction = nullptr;
    QAction* m_compareAction = nullptr;
    QAction* m_similarAction = nullptr;
    QAction* m_findAgainAction = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_undoRoom = nullptr;  // keeps the bottom bar clear of the undo bar

    QLabel* m_pendingTitle = nullptr;
    QLabel* m_pendingFiles = nullptr;
    QLabel* m_progressTitle = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressValue = nullptr;
    QPushButton* m_findButton = nullptr;
    QLabel* m_noGroupsText = nullptr;

    QHBoxLayout* m_summary = nullptr;
    QListView* m_list = nullptr;
    DuplicateGroupListModel* m_groups = nullptr;
    QStackedWidget* m_detailPane = nullptr;
    DuplicateGroupDetail* m_detail = nullptr;
    QComboBox* m_strategy = nullptr;
    QToolButton* m_preferred = nullptr;
    QLabel* m_violation = nullptr;
    QLabel* m_selectedText = nullptr;
    QPushButton* m_reviewButton = nullptr;

    QFrame* m_popover = nullptr;
    QPushButton* m_saveDefaults = nullptr;
    QPushButton* m_popoverFind = nullptr;
    QPointer<DuplicateReviewSheet> m_review;
    bool m_resultsShown = false;
    std::array<bool, 7> m_built{};
};

}  // namespace stellwick
