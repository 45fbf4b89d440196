#pragma once

#include <QComboBox>
#include <QDialog>

#include <vector>

#include "Kestrune/cleanup/CleanupItem.hpp"

class QCheckBox;
class QPushButton;

namespace stellwick {

class AppModel;
class CleanupModel;

// "Clean Up": this computer or the folder of one cloud drive. The drives are
// read again whenever the menu is built; choosing one sets the cleanup
// model's scope, which empties the results and analyses anew. Disabled
// without a drive and while an analysis runs. GUI thread.
class CleanupScopePicker final : public QComboBox {
    Q_OBJECT
public:
    CleanupScopePicker(AppModel& app, CleanupModel& model, QWidget* parent = nullptr);

    // Reads the drives and shows the current scope.
    void refresh();
    void showPopup() override;

private:
    AppModel& m_app;
    CleanupModel& m_model;
    bool m_hasDrives = false;
};

// The provider's name when every item lies in one cloud drive, else "your
// cloud drives".
[[nodiscard]] QString cloudProviderName(const std::vector<kestrune::CleanupItem>& items, const AppModel& app);

// Asks before items that the cloud drive refused to put in the Trash are
// deleted for good: they are listed, and "Delete n Items" works only once
// the user has ticked that it cannot be undone. Closing it any other way
// keeps them. GUI thread; opened with open().
class CloudDeleteSheet final : public QDialog {
    Q_OBJECT
public:
    CloudDeleteSheet(AppModel& app, CleanupModel& model, std::vector<kestrune::CleanupItem> items,
                     QWidget* parent = nullptr);

private:
    void refreshButtons();
    void deleteItems();

    AppModel& m_app;
    CleanupModel& m_model;
    std::vector<kestrune::CleanupItem> m_items;
    QCheckBox* m_acknowledged = nullptr;
    QPushButton* m_delete = nullptr;
    bool m_working = false;
};

}  // namespace stellwick
