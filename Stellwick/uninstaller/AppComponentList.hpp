#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "Kestrune/uninstaller/AppFootprintReport.hpp"
#include "Kestrune/uninstaller/FootprintMeasurer.hpp"

class QCheckBox;
class QPushButton;

namespace stellwick {

class AppModel;
class UninstallerModel;

// The eight sections of the component list, in the list's order.
enum class ComponentSection { application, appData, shared, productFamily, services, uncertain, inaccessible, unlinked };

inline constexpr std::array<ComponentSection, 8> allComponentSections = {
    ComponentSection::application, ComponentSection::appData,   ComponentSection::shared,
    ComponentSection::productFamily, ComponentSection::services, ComponentSection::uncertain,
    ComponentSection::inaccessible, ComponentSection::unlinked};

// The section a component belongs to: the bundle first, then access, then ownership.
[[nodiscard]] ComponentSection sectionFor(const kestrune::AppComponent& component);
[[nodiscard]] QString sectionTitle(ComponentSection section);
[[nodiscard]] std::optional<QString> sectionExplanation(ComponentSection section);

// The texts of sizes and of what a data container holds. Sizes are always
// space on disk.
[[nodiscard]] QString sizeText(std::int64_t bytes, bool isMinimum);
[[nodiscard]] QString measuredSizeText(const kestrune::AppComponent& component);
[[nodiscard]] QString userDataSummary(const kestrune::AppComponent& component);
// A row's short size ("…" while measured again), its detail and ownership texts.
[[nodiscard]] QString shortSizeText(const kestrune::AppComponent& component, bool refreshing);
[[nodiscard]] QString sizeDetail(const kestrune::AppComponent& component);
[[nodiscard]] std::optional<QString> ownershipBadge(const kestrune::Ownership& ownership);
[[nodiscard]] QString ownershipDetail(const kestrune::Ownership& ownership);
[[nodiscard]] QString componentDisplayName(const kestrune::AppComponent& component);
// "a, b and c" in the list style of English.
[[nodiscard]] QString joinedList(const QStringList& items);

// The all-files view of one report: the summary, the personal-data switch
// and the list of components in their sections, each row with its choice
// control, badge, size and details. Rebuilt by its owner when the model
// changes; the open details and the shown vendor items are kept by path in
// `state`, which the owner keeps across rebuilds.
struct ComponentListState {
    std::set<std::string> expanded;
    bool showUnlinked = false;
};

[[nodiscard]] QWidget* makeComponentSummary(AppModel& app, UninstallerModel& model,
                                            const kestrune::AppFootprintReport& report);
// None when the report has no removable personal data.
[[nodiscard]] QWidget* makeAppDataToggle(UninstallerModel& model);
[[nodiscard]] QWidget* makeComponentList(AppModel& app, UninstallerModel& model,
                                         const kestrune::AppFootprintReport& report, ComponentListState& state,
                                         const std::function<void()>& stateChanged);

// Confirms an uninstall that would move the application's data to the
// Trash; the destructive button waits for the acknowledgement switch.
class AppDataConfirmationSheet final : public QDialog {
    Q_OBJECT
public:
    AppDataConfirmationSheet(AppModel& app, UninstallerModel& model, const kestrune::InstalledApp& installed,
                             QWidget* parent = nullptr);

private:
    QCheckBox* m_understood = nullptr;
    QPushButton* m_removeData = nullptr;
};

}  // namespace stellwick
