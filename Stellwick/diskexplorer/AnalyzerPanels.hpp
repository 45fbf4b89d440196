#pragma once

#include <QFrame>
#include <QWidget>

#include <functional>
#include <memory>

#include "Kestrune/scanning/ScanTree.hpp"
#include "Stellwick/diskexplorer/EntryContextMenu.hpp"

class QBoxLayout;
class QLabel;
class QHBoxLayout;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace stellwick {

class AnalyzerModel;
class BackgroundWork;
class DiskExplorerHost;

// The crumbs from the scanned root down to the focused folder, and its size.
class BreadcrumbBar final : public QWidget {
    Q_OBJECT
public:
    BreadcrumbBar(DiskExplorerHost& host, AnalyzerModel& model, QWidget* parent = nullptr);
    // Reads the model's current tree and focus again.
    void refresh();

private:
    DiskExplorerHost& m_host;  // borrowed; outlives the bar
    AnalyzerModel& m_model;    // borrowed; outlives the bar
    std::shared_ptr<const kestrune::ScanTree> m_tree;
    QHBoxLayout* m_crumbs = nullptr;
    QLabel* m_size = nullptr;
};

// Under the chart: one entry's facts and actions, or a count and total for several.
class SelectionDetail final : public QWidget {
    Q_OBJECT
public:
    // With the buttons beside the texts, and with them in a row under the facts.
    static constexpr int besideHeight = 176;
    static constexpr int underHeight = 206;

    SelectionDetail(DiskExplorerHost& host, AnalyzerModel& model, QWidget* parent = nullptr);
    ~SelectionDetail() override;
    void setTrashRequest(TrashRequest onTrash) { m_onTrash = std::move(onTrash); }
    // Reads the model's current tree and selection again.
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void elideTexts();
    void placePreview();
    void arrange();
    // The facts laid out without wrapping.
    [[nodiscard]] int factsWidth() const;

    DiskExplorerHost& m_host;  // borrowed; outlives the panel
    AnalyzerModel& m_model;    // borrowed; outlives the panel
    std::shared_ptr<const kestrune::ScanTree> m_tree;
    TrashRequest m_onTrash;
    std::vector<std::string> m_paths;  // what the buttons act on
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_facts = nullptr;
    QPushButton* m_reveal = nullptr;
    QPushButton* m_quickLook = nullptr;
    QPushButton* m_trash = nullptr;
    QWidget* m_buttons = nullptr;
    QBoxLayout* m_buttonLayout = nullptr;
    QHBoxLayout* m_row = nullptr;
    QVBoxLayout* m_column = nullptr;
    bool m_buttonsUnder = false;
    QLabel* m_preview = nullptr;     // the thumbnail, else the item's icon
    bool m_showsOneEntry = false;    // the preview belongs to the one-entry view only
    QString m_fullTitle;             // before eliding to the width
    QString m_fullSubtitle;
    std::string m_thumbnailPath;     // the file whose thumbnail is wanted now
    std::unique_ptr<BackgroundWork> m_work;  // last member: stopped first
};

// "Highlighting images: 12 MB in this folder" with Clear, while a category is highlighted.
class HighlightBanner final : public QWidget {
    Q_OBJECT
public:
    HighlightBanner(DiskExplorerHost& host, AnalyzerModel& model, QWidget* parent = nullptr);
    void refresh();
    [[nodiscard]] QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DiskExplorerHost& m_host;  // borrowed; outlives the banner
    AnalyzerModel& m_model;    // borrowed; outlives the banner
    QLabel* m_text = nullptr;
};

// The strip shown while a live scan is on screen: the charts change as the scan runs.
class LiveScanBanner final : public QWidget {
    Q_OBJECT
public:
    explicit LiveScanBanner(QWidget* parent = nullptr);
    void refresh();

private:
    QLabel* m_text = nullptr;
};

// The basket's paths in a popup, each with its icon, the path cut at its head
// and a button that takes it out; it stays open while items are removed.
class BasketItemList final : public QFrame {
    Q_OBJECT
public:
    static constexpr int listWidth = 420;
    static constexpr int listHeight = 240;

    BasketItemList(AnalyzerModel& model, QWidget* parent);
    // Rows for the basket as it is now.
    void refresh();

private:
    AnalyzerModel& m_model;  // borrowed; outlives the list
    QVBoxLayout* m_rows = nullptr;
};

// The basket's count, total, list, Clear and Move to Trash.
class BasketBar final : public QWidget {
    Q_OBJECT
public:
    BasketBar(AnalyzerModel& model, std::function<void()> onTrash, QWidget* parent = nullptr);
    void refresh();
    // Opens the list of the basket's paths above the count.
    void showItems();
    [[nodiscard]] BasketItemList* itemList() const { return m_list; }

private:
    AnalyzerModel& m_model;  // borrowed; outlives the bar
    std::function<void()> m_onTrash;
    QToolButton* m_items = nullptr;
    QLabel* m_total = nullptr;
    BasketItemList* m_list = nullptr;
};

}  // namespace stellwick
