#pragma once

#include <QAbstractListModel>
#include <QDialog>
#include <QStyledItemDelegate>

#include <vector>

#include "Kestrune/duplicates/DuplicateCandidate.hpp"
#include "Kestrune/foundation/FileOwnershipClassifier.hpp"

class QLabel;
class QListView;
class QPushButton;

namespace stellwick {

class AppModel;
class DuplicatesModel;

// The copies chosen for removal, each with its path and, when it is not a
// personal file, why it needs care. Rows are painted, never made as widgets.
class DuplicateReviewListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { pathRole = Qt::UserRole + 1, noteRole };

    DuplicateReviewListModel(DuplicatesModel& model, QObject* parent = nullptr);
    void reload();
    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    DuplicatesModel& m_model;
    std::vector<kestrune::DuplicateCandidate> m_files;
    kestrune::FileOwnershipClassifier m_classifier;
};

class DuplicateReviewDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The last step before the chosen copies go to the Trash: what goes, the
// warnings about copies outside the personal folders and in cloud drives,
// and the space it frees. "Move to Trash" runs the model's verified removal
// under a progress overlay and closes the sheet when it has returned. The
// sheet checks nothing itself. Opened with open(); deletes itself on close.
class DuplicateReviewSheet final : public QDialog {
    Q_OBJECT
public:
    DuplicateReviewSheet(AppModel& app, DuplicatesModel& model, QWidget* parent);

    [[nodiscard]] bool isWorking() const { return m_working; }
    void confirm();

private:
    void refresh();

    AppModel& m_app;
    DuplicatesModel& m_model;
    bool m_working = false;
    QLabel* m_title = nullptr;
    QLabel* m_outside = nullptr;
    QLabel* m_total = nullptr;
    QLabel* m_savings = nullptr;
    QLabel* m_cloud = nullptr;
    QListView* m_list = nullptr;
    DuplicateReviewListModel* m_files = nullptr;
    QPushButton* m_confirm = nullptr;
    QWidget* m_overlay = nullptr;
};

}  // namespace stellwick
