#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QModelIndex;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace stellwick {

class AppModel;
class RecoveryItemModel;
class RecoveryModel;
class RecoveryRowDelegate;
class RestorePreviewSheet;
class RestoreResultSheet;

// The Recovery section: the journal entries of the Recovery model grouped in
// batches, with filters, search, the selection's restore button, removal of
// entries whose items are gone, and the two sheets of a restore. The screen
// keeps no data: it shows and changes the model. It asks for a load when it
// is made (each time the section is shown) and whenever the application's
// recent operations change. GUI thread only.
class RecoveryView final : public QWidget {
    Q_OBJECT
public:
    enum class Content { error, noResults, list, empty };

    // `app` outlives the screen.
    explicit RecoveryView(AppModel& app, QWidget* parent = nullptr);

    [[nodiscard]] Content content() const;
    [[nodiscard]] RecoveryModel& model() const { return m_model; }
    [[nodiscard]] QListView* list() const { return m_list; }
    [[nodiscard]] RecoveryItemModel* itemModel() const { return m_items; }
    [[nodiscard]] RecoveryRowDelegate* delegate() const { return m_delegate; }
    [[nodiscard]] QLineEdit* searchField() const { return m_search; }
    [[nodiscard]] QComboBox* kindPicker() const { return m_kind; }
    [[nodiscard]] QComboBox* statusPicker() const { return m_status; }
    [[nodiscard]] QComboBox* datePicker() const { return m_date; }
    [[nodiscard]] QWidget* progressIndicator() const { return m_progress; }
    [[nodiscard]] QPushButton* clearMissingButton() const { return m_clearMissing; }
    [[nodiscard]] QToolButton* reloadButton() const { return m_reload; }
    [[nodiscard]] QPushButton* restoreButton() const { return m_restore; }
    [[nodiscard]] QLabel* errorDescription() const { return m_errorText; }
    [[nodiscard]] RestorePreviewSheet* previewSheet() const;
    [[nodiscard]] RestoreResultSheet* resultSheet() const;

    // The context menu for a row: the selection when the row is selected,
    // else the row alone. Null on a batch header or outside the rows.
    [[nodiscard]] QMenu* makeContextMenu(const QModelIndex& index);

private:
    QWidget* makeToolbar();
    QWidget* makeFooter();
    QWidget* makePlaceholder(const QString& objectName, const QString& symbol, const QString& title,
                             const QString& description, QLabel** descriptionLabel = nullptr);
    void rebuildList();
    void applySelectionToView();
    void takeSelectionFromView();
    void refreshContent();
    void refreshToolbar();
    void refreshFooter();
    void refreshSheets();
    void reveal(const std::string& path);

    AppModel& m_app;          // borrowed; outlives the screen
    RecoveryModel& m_model;   // owned by m_app
    RecoveryItemModel* m_items = nullptr;
    RecoveryRowDelegate* m_delegate = nullptr;
    bool m_syncingSelection = false;

    QLineEdit* m_search = nullptr;
    QComboBox* m_kind = nullptr;
    QComboBox* m_status = nullptr;
    QComboBox* m_date = nullptr;
    QWidget* m_progress = nullptr;
    QPushButton* m_clearMissing = nullptr;
    QToolButton* m_reload = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_errorPlaceholder = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_noResults = nullptr;
    QWidget* m_empty = nullptr;
    QListView* m_list = nullptr;
    QPushButton* m_restore = nullptr;
    QPointer<RestorePreviewSheet> m_preview;
    QPointer<RestoreResultSheet> m_result;
};

}  // namespace stellwick
