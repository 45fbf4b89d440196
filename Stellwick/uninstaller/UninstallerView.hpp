#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "Kestrune/uninstaller/InstalledApp.hpp"
#include "Kestrune/uninstaller/SystemFootprint.hpp"
#include "Stellwick/uninstaller/AppComponentList.hpp"

class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace stellwick {

class AppModel;
class UninstallerModel;

// What the system-footprint notice says: its title, message, whether it
// warns (orange) or informs, and the title of the vendor uninstaller's button.
struct SystemFootprintNoticeTexts {
    QString title;
    QString message;
    bool warns = false;
    std::optional<QString> uninstallerButton;
    friend bool operator==(const SystemFootprintNoticeTexts&, const SystemFootprintNoticeTexts&) = default;
};
[[nodiscard]] SystemFootprintNoticeTexts systemFootprintNoticeTexts(const kestrune::InstalledApp& app,
                                                                    const kestrune::SystemFootprint& footprint);

// The texts of the uninstall dialog and the system-parts dialog for the model's current report.
[[nodiscard]] QString uninstallMessage(const UninstallerModel& model);
[[nodiscard]] QString systemPartsMessage(const UninstallerModel& model);

class UninstallerDetailPane;

// The App Uninstaller: the installed applications with a search field and
// the leftovers entry on top, beside the detail of what is selected (the
// leftovers, one application, or a placeholder) with its confirmations. It
// holds no data: the model does. GUI thread only.
class UninstallerView final : public QWidget {
    Q_OBJECT
public:
    explicit UninstallerView(AppModel& app, QWidget* parent = nullptr);

    [[nodiscard]] QString searchText() const;
    // The applications the search keeps, in the model's order.
    [[nodiscard]] std::vector<kestrune::InstalledApp> filteredApps() const;
    [[nodiscard]] bool showAllFiles() const;
    void setShowAllFiles(bool show);

    // The uninstall flow: sizes measured again, then the data sheet or the dialog.
    void startUninstall();
    void confirmSystemParts();
    void openVendorUninstaller();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildList();
    void filterList();
    void updateLeftoversSize();
    void showDetail();
    void syncListSelection();
    void presentUninstallDialog();
    void presentDataSheet();

    AppModel& m_app;
    UninstallerModel& m_model;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_loading = nullptr;
    QLabel* m_noMatch = nullptr;  // a search that no application's name matches
    QWidget* m_detailHost = nullptr;
    QVBoxLayout* m_detailLayout = nullptr;
    QWidget* m_detail = nullptr;
    std::optional<std::string> m_detailFor;  // what the shown detail is for
    bool m_syncing = false;
    QPointer<QWidget> m_presented;  // the dialog or sheet on screen
};

// The detail of one application: header, system-footprint notice, the
// simple card or the full list, and the action bar. Rebuilds its content
// when the model changes, keeping the full list's open rows and scroll.
class UninstallerDetailPane final : public QWidget {
    Q_OBJECT
public:
    UninstallerDetailPane(AppModel& app, UninstallerView& screen, kestrune::InstalledApp installed,
                          QWidget* parent = nullptr);

    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] bool canUninstall() const;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget* notice();
    QWidget* content();
    QWidget* actionBar();

    AppModel& m_app;
    UninstallerModel& m_model;
    UninstallerView& m_screen;
    kestrune::InstalledApp m_installed;
    QVBoxLayout* m_body = nullptr;
    ComponentListState m_listState;
    QPointer<QScrollArea> m_scroll;
    bool m_rebuildPending = false;
    bool m_showParts = false;
};

}  // namespace stellwick
