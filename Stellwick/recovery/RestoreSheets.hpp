#pragma once

#include <QDialog>
#include <QStyledItemDelegate>

#include <string>
#include <vector>

#include "Stellwick/recovery/RecoveryModel.hpp"

class QCheckBox;
class QLabel;
class QListView;
class QPushButton;
class QStandardItemModel;

namespace stellwick {

// What restoring a pending entry will do, as the preview says it.
[[nodiscard]] QString consequenceSentence(const RecoveryItem& item, bool restoreWithNewName);
// What restoring did, as the result sheet says it.
[[nodiscard]] QString outcomeSentence(const RestoreOutcome& outcome);
// The entries the preview will restore: the available ones, and those whose
// original name is taken when a new name is allowed.
[[nodiscard]] std::vector<RecoveryItem> willRestore(const std::vector<RecoveryItem>& pending, bool withNewName);

// One row of a sheet's list: a name, a sentence below it, and at the end a
// status badge or a reveal button; the result sheet leads with a tick or a
// cross. Reads its item's roles only. GUI thread only.
class SheetRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum Role {
        sentenceRole = Qt::UserRole + 1,
        sentenceLinesRole,  // at most this many lines
        badgeTextRole,
        badgeColorRole,
        markRole,        // 0 none, 1 succeeded, 2 failed
        revealPathRole,    // a path to reveal, or nothing
        sentencePathRole,  // the path the sentence names, kept on one line
    };
    using QStyledItemDelegate::QStyledItemDelegate;

    // The row's name on one line, cut in the middle when it must be.
    [[nodiscard]] QString nameLine(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The row's sentence as drawn: wrapped, the path it names never split.
    [[nodiscard]] QStringList sentenceLines(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void revealRequested(const std::string& path);
};

// The confirmation before a restore: every pending entry with what will
// happen to it, the choice of a new name where the original is taken, and
// "Restore". It shows the model's pending list and holds nothing of its own:
// closing it in any way clears that list. GUI thread only.
class RestorePreviewSheet final : public QDialog {
    Q_OBJECT
public:
    RestorePreviewSheet(RecoveryModel& model, QWidget* parent = nullptr);

    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    [[nodiscard]] QListView* list() const { return m_list; }
    [[nodiscard]] QCheckBox* newNameToggle() const { return m_toggle; }
    [[nodiscard]] QPushButton* restoreButton() const { return m_restore; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }

    void reject() override;

private:
    void refresh();

    RecoveryModel& m_model;  // borrowed; outlives the sheet
    QLabel* m_title = nullptr;
    QListView* m_list = nullptr;
    QStandardItemModel* m_rows = nullptr;
    QCheckBox* m_toggle = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_restore = nullptr;
};

// The outcome of each entry of the last restore. Closing it in any way
// clears the model's outcomes. GUI thread only.
class RestoreResultSheet final : public QDialog {
    Q_OBJECT
public:
    // `reveal` shows a path in the file manager.
    RestoreResultSheet(RecoveryModel& model, std::function<void(const std::string&)> reveal,
                       QWidget* parent = nullptr);

    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    [[nodiscard]] QListView* list() const { return m_list; }
    [[nodiscard]] QPushButton* doneButton() const { return m_done; }

    void reject() override;

private:
    RecoveryModel& m_model;  // borrowed; outlives the sheet
    QLabel* m_title = nullptr;
    QListView* m_list = nullptr;
    QPushButton* m_done = nullptr;
};

// The title of the result sheet: "Restored %n Items" (one: "Item"), or "%lld of %lld
// Restored" when any failed.
[[nodiscard]] QString resultTitle(const std::vector<RestoreOutcome>& outcomes);

}  // namespace stellwick
