#pragma once

#include <QFrame>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Kestrune/foundation/FileOwnershipClassifier.hpp"
#include "Stellwick/app/SectionModel.hpp"
#include "Stellwick/dashboard/TypeSlice.hpp"

class QLabel;
class QMenu;
class QMouseEvent;
class QPushButton;
class QVBoxLayout;

namespace stellwick {

class AppModel;
class TrashConfirmation;

// One file of a kind: icon, name, folder, the tool that manages it (if
// one does), size and date; preview it, reveal it, show it in the Disk
// Explorer, copy its path or move it to the Trash (not where the policy
// protects it).
class TypeFileRow final : public QFrame {
    Q_OBJECT
public:
    TypeFileRow(AppModel& model, TreePtr tree, std::int32_t index, const kestrune::FileOwnershipClassifier& ownership,
                TrashConfirmation& trash, std::function<void(const std::string&)> preview, QWidget* parent = nullptr);
    [[nodiscard]] const std::string& path() const { return m_path; }
    // The context menu, made afresh; the caller owns it.
    [[nodiscard]] QMenu* makeMenu();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    AppModel& m_model;
    TreePtr m_tree;  // the index belongs to this tree
    std::string m_path;
    TrashConfirmation& m_trash;  // the detail's, which outlives its rows
    std::function<void(const std::string&)> m_preview;
};

// A folder holding the most of a kind: its share of the kind, not its whole
// size. A click shows it in the Disk Explorer.
class TypeFolderRow final : public QFrame {
    Q_OBJECT
public:
    TypeFolderRow(AppModel& model, const kestrune::ScanTree& tree, const kestrune::ScanTree::CategoryFolder& folder,
                  QWidget* parent = nullptr);
    [[nodiscard]] const std::string& path() const { return m_path; }
    // The context menu, made afresh; the caller owns it.
    [[nodiscard]] QMenu* makeMenu();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    AppModel& m_model;
    std::string m_path;
};

// The detail of one kind below the ring: its share, its largest files and the
// folders holding the most of it, loaded off the GUI thread from the one tree
// it was made for.
class TypeDetail final : public QWidget {
    Q_OBJECT
public:
    TypeDetail(AppModel& model, TreePtr tree, TypeSlice slice, std::int64_t total, bool loadSynchronously,
               std::function<void()> onClose, QWidget* parent = nullptr);

    [[nodiscard]] const TreePtr& tree() const { return m_tree; }
    void setSlice(TypeSlice slice, std::int64_t total);
    [[nodiscard]] bool showAll() const { return m_showAll; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] TrashConfirmation& trashConfirmation() const { return *m_trash; }
    // The file shown in the preview window, which steps through the listed
    // files; none closes it.
    [[nodiscard]] const std::optional<std::string>& quickLookPath() const { return m_quickLookPath; }
    void setQuickLookPath(std::optional<std::string> path);

private:
    struct LoadKey {
        kestrune::FileCategory category;
        bool allocated = true;
        bool showAll = false;
        friend bool operator==(const LoadKey&, const LoadKey&) = default;
    };
    void load();
    void rebuild();
    void presentQuickLook();

    AppModel& m_model;
    TreePtr m_tree;
    TypeSlice m_slice;
    std::int64_t m_total = 0;
    bool m_loadSynchronously;
    std::function<void()> m_onClose;
    bool m_showAll = false;
    std::vector<std::int32_t> m_files;
    std::vector<kestrune::ScanTree::CategoryFolder> m_folders;
    std::optional<LoadKey> m_loadedKey;
    std::uint64_t m_generation = 0;
    bool m_loading = false;
    TrashConfirmation* m_trash = nullptr;
    QVBoxLayout* m_body = nullptr;
    kestrune::FileOwnershipClassifier m_ownership;  // made once: it reads the desktop's user folders
    std::optional<std::string> m_quickLookPath;
};

}  // namespace stellwick
