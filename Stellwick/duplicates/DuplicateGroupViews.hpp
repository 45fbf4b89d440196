#pragma once

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QImage>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Kestrune/duplicates/DuplicateGroup.hpp"

class QDialog;
class QLabel;
class QTableView;

namespace stellwick {

class AppModel;
class BackgroundWork;
class DuplicatesModel;

// The groups of the shown result, one row each, read from the model on every
// paint: nothing is copied, so 100,000 groups cost one row count. The screen
// calls reload() when the result is replaced, before it selects the chosen
// group again: a reset clears the list's selection.
class DuplicateGroupListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { pathRole = Qt::UserRole + 1, selectedCountRole, reclaimableRole, copiesRole, sizeRole, hashRole };

    explicit DuplicateGroupListModel(DuplicatesModel& model, QObject* parent = nullptr);
    void reload();
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    DuplicatesModel& m_model;  // the application's; outlives the list
};

// Paints one group: the first file's icon and name, "N copies · size each",
// the red badge of its selected copies and what removing the extra copies frees.
class DuplicateGroupDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int rowHeight = 44;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The copies of one group, one row each: the Remove checkbox (off and fixed
// for a protected copy), the name, the folder, the date and the markers.
class DuplicateCopiesModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { removeColumn, nameColumn, locationColumn, modifiedColumn, markersColumn, columnTotal };
    enum Role { protectedRole = Qt::UserRole + 1, ownershipRole, cloudRole, pathRole };

    DuplicateCopiesModel(AppModel& app, DuplicatesModel& model, QObject* parent = nullptr);
    void setGroup(std::optional<kestrune::DuplicateGroup> group);
    [[nodiscard]] const std::optional<kestrune::DuplicateGroup>& group() const { return m_group; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    AppModel& m_app;
    DuplicatesModel& m_model;
    std::optional<kestrune::DuplicateGroup> m_group;
};

// The markers and buttons of a copy: lock, warning triangle and cloud when
// they apply, then Preview and Reveal, which it reports by signal.
class DuplicateMarkersDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    enum class Marker { locked, ownership, cloud, quickLook, reveal };
    // The markers of the row in their order, each with its rectangle in `cell`.
    [[nodiscard]] static std::vector<std::pair<Marker, QRect>> layout(const QModelIndex& index, const QRect& cell);

signals:
    void quickLookRequested(const QString& path);
    void revealRequested(const QString& path);
};

// The chosen group: preview or icon, name, copies and size, what removing
// frees, the digest, hard links, and the table of copies.
class DuplicateGroupDetail final : public QWidget {
    Q_OBJECT
public:
    DuplicateGroupDetail(AppModel& app, DuplicatesModel& model, QWidget* parent = nullptr);
    ~DuplicateGroupDetail() override;

    void setGroup(const kestrune::DuplicateGroup& group);
    [[nodiscard]] QTableView* copiesTable() const { return m_table; }
    [[nodiscard]] DuplicateCopiesModel& copies() const { return *m_copies; }
    [[nodiscard]] bool hasPreview() const { return m_hasPreview; }
    // The copy shown in the preview window; none closes it.
    [[nodiscard]] const std::optional<std::string>& quickLookPath() const { return m_quickLookPath; }
    void setQuickLookPath(std::optional<std::string> path);

signals:
    void previewLoaded();

private:
    void showIcon(const std::string& path);
    void presentQuickLook();

    AppModel& m_app;
    DuplicatesModel& m_model;
    QLabel* m_preview = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_copiesLine = nullptr;
    QLabel* m_frees = nullptr;
    QLabel* m_digest = nullptr;
    QLabel* m_hardLinks = nullptr;
    QTableView* m_table = nullptr;
    DuplicateCopiesModel* m_copies = nullptr;
    std::optional<std::string> m_quickLookPath;
    std::string m_shownHash;
    bool m_hasPreview = false;
    std::unique_ptr<BackgroundWork> m_work;  // last member: stopped first
};

}  // namespace stellwick
