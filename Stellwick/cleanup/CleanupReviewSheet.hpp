#pragma once

#include <QDialog>
#include <QFrame>

#include <optional>
#include <utility>
#include <vector>

#include "Kestrune/cleanup/CleanupItem.hpp"
#include "Kestrune/cleanup/CleanupReview.hpp"

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace stellwick {

class AppModel;
class CleanupModel;

// The review's warnings with their counts, in the order of their sentences;
// the warning whose items are being shown stays listed (with 0) while its
// list is open.
[[nodiscard]] std::vector<std::pair<kestrune::CleanupWarning, int>> warningRows(
    const kestrune::CleanupReview& review, std::optional<kestrune::CleanupWarning> shown);

// Whether "Move n Items to Trash" may be pressed.
[[nodiscard]] bool canConfirmCleanup(bool working, std::size_t itemCount, bool cloudInvolved, bool acknowledged);

// The items of one warning, each with a tick that keeps it in the cleanup
// or leaves it out. The list is the one taken when it opened. GUI thread.
class WarningItemsPopover final : public QFrame {
    Q_OBJECT
public:
    WarningItemsPopover(AppModel& app, CleanupModel& model, kestrune::CleanupWarning warning,
                        std::vector<kestrune::CleanupItem> items, QWidget* parent = nullptr);

    [[nodiscard]] kestrune::CleanupWarning warning() const { return m_warning; }

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refreshTicks();

    AppModel& m_app;
    CleanupModel& m_model;
    kestrune::CleanupWarning m_warning;
    std::vector<kestrune::CleanupItem> m_items;
    std::vector<QCheckBox*> m_ticks;
};

// The last step before the ticked items go to the Trash: every item once,
// the totals, the warnings with the items behind each, and, when an item
// lies in a cloud drive, an acknowledgement. Rebuilt from the model's ticks
// whenever they change. Every way of closing it ends with the screen's
// review flag cleared. GUI thread; opened with open().
class CleanupReviewSheet final : public QDialog {
    Q_OBJECT
public:
    CleanupReviewSheet(AppModel& app, CleanupModel& model, QWidget* parent = nullptr);

    [[nodiscard]] WarningItemsPopover* popover() const { return m_popover; }

private:
    void rebuild();
    void showItems(kestrune::CleanupWarning warning, QWidget* anchor);
    void confirm();

    AppModel& m_app;
    CleanupModel& m_model;
    bool m_working = false;
    bool m_acknowledgedValue = false;
    std::optional<kestrune::CleanupWarning> m_shownWarning;
    kestrune::CleanupReview m_review;
    QTableWidget* m_table = nullptr;
    QGridLayout* m_totals = nullptr;
    QWidget* m_totalsBox = nullptr;
    QWidget* m_warningsBox = nullptr;
    QVBoxLayout* m_warnings = nullptr;
    QCheckBox* m_acknowledged = nullptr;
    QPushButton* m_confirm = nullptr;
    WarningItemsPopover* m_popover = nullptr;
};

}  // namespace stellwick
