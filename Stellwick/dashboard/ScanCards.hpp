#pragma once

#include <QDateTime>
#include <QFrame>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "Stellwick/app/SectionModel.hpp"

class QMenu;
class QPushButton;
class QVBoxLayout;

namespace stellwick {

class AppModel;

// "5 minutes ago", "yesterday": a past moment relative to now, in words.
[[nodiscard]] QString relativeDateText(const QDateTime& moment, const QDateTime& now);
// "Scanned 5 minutes ago in 1.2 s · 3 items inaccessible · loaded from cache";
// "Refreshed …" when the tree came from a refresh of the changed folders.
[[nodiscard]] QString scanStatusLine(const kestrune::ScanTree& tree, bool fromCache, const QDateTime& now,
                                     bool refreshed = false);
// Where an entry lies: the root's name for an item directly in the root,
// else its folder relative to the root.
[[nodiscard]] QString entryLocation(const std::string& path, const std::string& rootPath);

// One entry of a tree: icon, name, location and size. A click shows it in the
// Disk Explorer; its menu reveals it or copies its path.
class EntryRow final : public QFrame {
    Q_OBJECT
public:
    EntryRow(AppModel& model, TreePtr tree, std::int32_t index, QWidget* parent = nullptr);

    [[nodiscard]] const std::string& path() const { return m_path; }
    void activate();
    // The context menu, made afresh; the caller owns it.
    [[nodiscard]] QMenu* makeMenu();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& m_model;  // outlives the Dashboard
    TreePtr m_tree;     // kept so the index stays valid
    std::int32_t m_index;
    std::string m_path;
    bool m_hovered = false;
};

// The card "Last Scan": the current tree's figures with Open Disk Explorer and
// Rescan, or why there is none (failed, loading, never scanned).
class ScanSummaryCard final : public QWidget {
    Q_OBJECT
public:
    explicit ScanSummaryCard(AppModel& model, QWidget* parent = nullptr);

private:
    void refresh();
    void rebuild();
    // Whether the record of the scan that made the tree says it was a refresh.
    [[nodiscard]] bool treeWasRefreshed() const;

    AppModel& m_model;
    QVBoxLayout* m_body = nullptr;
    QPushButton* m_rescan = nullptr;
    QString m_shownState;  // rebuilt only when this changes, not on every progress step
};

// "Largest Folders" (folders) or "Largest Files" (files): eight entries of
// the current tree, recomputed when the tree or the size setting changes.
class LargestItemsCard final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { folders, files };
    LargestItemsCard(AppModel& model, Kind kind, QWidget* parent = nullptr);

    // The rows' entries: the eight largest folders kept to depth 2, or the
    // eight largest files of any size.
    [[nodiscard]] static std::vector<std::int32_t> entries(const kestrune::ScanTree& tree, Kind kind,
                                                           bool useAllocatedSize);

private:
    void rebuild();

    AppModel& m_model;
    Kind m_kind;
    QVBoxLayout* m_body = nullptr;
    QString m_shownState;
};

}  // namespace stellwick
