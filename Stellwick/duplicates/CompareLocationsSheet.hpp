#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QStyledItemDelegate>

#include <string>
#include <vector>

#include "Stellwick/duplicates/CrossLocationModel.hpp"

class QBoxLayout;
class QComboBox;
class QLabel;
class QListView;
class QListWidget;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace stellwick {

class AppModel;
class Metric;

// Looks the duplicates sheets share.
namespace sheetstyle {
[[nodiscard]] QColor removeColor();   // what will be removed
[[nodiscard]] QColor keepColor();     // what stays
[[nodiscard]] QColor warningColor();  // rejected, unreadable, skipped
[[nodiscard]] QColor secondaryColor();
[[nodiscard]] QFont caption(const QFont& base);
// A plain-text label in `color` (none: the palette's), word-wrapped.
[[nodiscard]] QLabel* label(const QString& text, const QColor& color = {}, bool wrap = true);
// A symbol followed by a plain-text label, in one colour.
[[nodiscard]] QWidget* symbolLabel(const QString& symbol, const QString& text, const QColor& color, const QFont& font);
// What an empty result shows: a large symbol, a title and a description, centred.
[[nodiscard]] QWidget* contentUnavailableView(const QString& symbol, const QString& title, const QString& description);
}  // namespace sheetstyle

// The rows of the compared copies: per group a header, then one row per
// copy. Reads the model's result and selection; no disk access. GUI thread.
class ComparedFilesItemModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        isHeaderRole = Qt::UserRole + 1,
        pathRole,         // a copy's full path
        detailRole,       // the header's "2 copies · 30 KB each"; a copy's "Always kept" note
        checkedRole,      // the copy is ticked
        checkEnabledRole  // its checkbox may change
    };

    explicit ComparedFilesItemModel(CrossLocationModel& model, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    // The row of a copy's path; -1 when it is not listed.
    [[nodiscard]] int rowOf(const std::string& path) const;

private:
    struct Row {
        int group = 0;
        int file = -1;  // -1: the group's header
    };
    void rebuild();

    CrossLocationModel& m_model;  // borrowed; outlives this
    std::vector<Row> m_rows;
};

// Paints a header or a copy: checkbox, short path with its note, and
// "Move to Trash" or "Keeping"; a click on the checkbox (or Space) toggles.
class ComparedFileDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    ComparedFileDelegate(CrossLocationModel& model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    [[nodiscard]] static QRect checkboxRect(const QRect& row);

private:
    CrossLocationModel& m_model;  // borrowed; outlives this
};

// The sheet in which the user compares folders or drives and moves the
// extra copies to the Trash. It holds no comparison state: everything comes
// from the application's one comparison model, so closing and opening it
// again shows the same locations, result and outcome. GUI thread only.
class CompareLocationsSheet final : public QDialog {
    Q_OBJECT
public:
    CompareLocationsSheet(AppModel& app, CrossLocationModel& model, QWidget* parent = nullptr);

    // What tests drive and read.
    [[nodiscard]] QListWidget* locationList() const { return m_locationList; }
    [[nodiscard]] QComboBox* keepPicker() const { return m_picker; }
    [[nodiscard]] QPushButton* addButton() const { return m_add; }
    [[nodiscard]] QPushButton* compareButton() const { return m_compare; }
    [[nodiscard]] QPushButton* compareAgainButton() const { return m_compareAgain; }
    [[nodiscard]] QPushButton* cancelButton() const { return m_cancel; }
    [[nodiscard]] QPushButton* reviewButton() const { return m_review; }
    [[nodiscard]] QListView* filesList() const { return m_files; }
    [[nodiscard]] QStackedWidget* blocks() const { return m_blocks; }
    [[nodiscard]] QMessageBox* confirmation() const { return m_confirmation; }
    [[nodiscard]] QProgressBar* progressBar() const { return m_progressBar; }
    // The texts of every visible label, in layout order.
    [[nodiscard]] QStringList visibleTexts() const;

    // The confirmation's "Move to Trash".
    void confirmRemoval();

private:
    QWidget* makeLocationsBlock();
    QWidget* makeProgressBlock();
    QWidget* makeSetupBlock();
    QWidget* makeResultBlock();
    void refreshLocations();
    void refreshPicker();
    void refreshBlocks();
    void refreshProgress();
    void refreshResult();
    void refreshSelection();
    void refreshOutcome();
    void askToConfirm();
    [[nodiscard]] QString shortPath(const std::string& path) const;

    AppModel& m_app;              // borrowed; outlives the sheet
    CrossLocationModel& m_model;  // borrowed; outlives the sheet
    QListWidget* m_locationList = nullptr;
    QLabel* m_noLocations = nullptr;
    QVBoxLayout* m_rejectedLines = nullptr;
    QPushButton* m_add = nullptr;
    QWidget* m_pickerRow = nullptr;
    QComboBox* m_picker = nullptr;
    QStackedWidget* m_blocks = nullptr;
    QWidget* m_progressBlock = nullptr;
    QWidget* m_setupBlock = nullptr;
    QWidget* m_resultBlock = nullptr;
    QLabel* m_progressLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressValue = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_compare = nullptr;
    QVBoxLayout* m_unavailableLines = nullptr;
    QWidget* m_groupsPart = nullptr;
    Metric* m_groupsMetric = nullptr;
    Metric* m_removeMetric = nullptr;
    Metric* m_spaceMetric = nullptr;
    QWidget* m_noKeptCopy = nullptr;
    QLabel* m_noKeptCopyText = nullptr;
    QListView* m_files = nullptr;
    ComparedFilesItemModel* m_fileRows = nullptr;
    QWidget* m_noDuplicates = nullptr;
    QLabel* m_noDuplicatesText = nullptr;
    QWidget* m_outcome = nullptr;
    QVBoxLayout* m_outcomeLines = nullptr;
    QPushButton* m_compareAgain = nullptr;
    QPushButton* m_review = nullptr;
    QMessageBox* m_confirmation = nullptr;
};

// Opens the sheet over `parent`, gone once closed.
void presentCompareLocationsSheet(AppModel& app, CrossLocationModel& model, QWidget* parent);

}  // namespace stellwick
