#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "Kestrune/scanning/ScanTree.hpp"

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;

namespace stellwick {

class AnalyzerModel;
class BasketBar;
class BreadcrumbBar;
class DiskExplorerHost;
class FolderTableView;
class HighlightBanner;
class InlinePreview;
class LiveScanBanner;
class SelectionDetail;

// The Disk Explorer section: the folder table beside a chart of the focused
// folder while a scan is shown, else "Scanning…", "Scan Failed" or the
// need-a-scan placeholder. Its items ask for the Trash through one pending
// list and a confirmation; it changes nothing on disk itself. GUI thread only.
class DiskAnalyzerView final : public QWidget {
    Q_OBJECT
public:
    enum class State { explorer, scanning, failed, needsScan };

    static constexpr int tableMinimumWidth = 420;
    static constexpr int chartMinimumWidth = 380;

    // `host` and `model` outlive the screen.
    DiskAnalyzerView(DiskExplorerHost& host, AnalyzerModel& model, QWidget* parent = nullptr);

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] const std::vector<std::string>& pendingTrash() const { return m_pendingTrash; }
    // Opens the confirmation for the paths (nothing for none).
    void requestTrash(std::vector<std::string> paths);
    [[nodiscard]] QWidget* chart() const { return m_chart; }
    [[nodiscard]] FolderTableView* table() const { return m_table; }
    // "live" or the scan date, "-", the palette: a change builds the chart anew.
    [[nodiscard]] QString chartIdentityKey() const;
    // Makes an "untitled folder" in the folder and opens the rename sheet on it.
    void newFolder(const std::string& parent);
    // Renames the item unless the trimmed name is empty or unchanged; closes the sheet first.
    void commitRename(const std::string& path, const QString& name);
    [[nodiscard]] QDialog* renameSheet() const { return m_renameSheet; }

private:
    QWidget* makeExplorerContent();
    QWidget* makePlaceholder(const QString& objectName, const QString& title, const QString& description,
                             const std::vector<QPushButton*>& buttons, QLabel** descriptionLabel = nullptr,
                             QLabel** titleLabel = nullptr);
    void refreshState();
    // The table as wide as its columns need while the chart keeps its minimum,
    // or as wide as the user dragged it; extra width is shared.
    void placeSplit();
    void refreshTree();
    void rebuildChart();
    void refreshToolbar();
    // The preview in place of the chart while it is switched on and the selection can be previewed.
    void refreshPreview();
    void closeConfirmation(bool confirmed);
    void presentRenameSheet();
    void presentQuickLook();

    DiskExplorerHost& m_host;  // borrowed; outlives the screen
    AnalyzerModel& m_model;    // borrowed; outlives the screen
    std::shared_ptr<const kestrune::ScanTree> m_tree;
    State m_state = State::needsScan;
    std::vector<std::string> m_pendingTrash;

    QStackedWidget* m_states = nullptr;
    QLabel* m_failureMessage = nullptr;
    QLabel* m_needsScanTitle = nullptr;
    QLabel* m_needsScanMessage = nullptr;
    QPushButton* m_scanFolder = nullptr;
    LiveScanBanner* m_liveBanner = nullptr;
    BreadcrumbBar* m_breadcrumbs = nullptr;
    QSplitter* m_split = nullptr;
    FolderTableView* m_table = nullptr;
    HighlightBanner* m_highlightBanner = nullptr;
    QWidget* m_highlightDivider = nullptr;
    QVBoxLayout* m_chartHolder = nullptr;
    QWidget* m_chart = nullptr;
    InlinePreview* m_preview = nullptr;
    QAction* m_previewToggle = nullptr;
    QString m_chartKey;
    bool m_chartIsSunburst = true;
    SelectionDetail* m_selectionDetail = nullptr;
    QWidget* m_basketDivider = nullptr;
    BasketBar* m_basketBar = nullptr;
    QWidget* m_undoRoom = nullptr;
    QLineEdit* m_search = nullptr;
    QAction* m_back = nullptr;
    QAction* m_forward = nullptr;
    QAction* m_up = nullptr;
    QAction* m_treemapStyle = nullptr;
    QAction* m_sunburstStyle = nullptr;
    QAction* m_sizeOnDisk = nullptr;
    QAction* m_rescan = nullptr;
    QDialog* m_confirmation = nullptr;
    QDialog* m_renameSheet = nullptr;
};

}  // namespace stellwick
