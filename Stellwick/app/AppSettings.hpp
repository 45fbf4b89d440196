#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kestrune/cleanup/CleanupConfiguration.hpp"
#include "Kestrune/volumes/LowSpaceMonitor.hpp"
#include "Stellwick/app/PreferencesStore.hpp"

namespace stellwick {

// The chart beside the Disk Explorer's table. Stored by case name.
enum class AnalyzerChartStyle { treemap, sunburst };
inline constexpr std::array<AnalyzerChartStyle, 2> allAnalyzerChartStyles = {AnalyzerChartStyle::treemap,
                                                                            AnalyzerChartStyle::sunburst};
[[nodiscard]] QString rawValue(AnalyzerChartStyle style);
[[nodiscard]] QString title(AnalyzerChartStyle style);

// The colours of charts and categories. Stored by case name.
enum class ChartPalette { balanced, muted, vivid, colorblindFriendly };
inline constexpr std::array<ChartPalette, 4> allChartPalettes = {ChartPalette::balanced, ChartPalette::muted,
                                                                ChartPalette::vivid, ChartPalette::colorblindFriendly};
[[nodiscard]] QString rawValue(ChartPalette palette);
[[nodiscard]] QString title(ChartPalette palette);

// The application's settings over the preferences store. Every key is read
// once at creation and nothing is written then; every assignment writes its
// key at once (an equal value too), and the property's signal is emitted only
// when the value changed. GUI thread only.
class AppSettings final : public QObject {
    Q_OBJECT
public:
    // Borrows the store, which must outlive the settings.
    explicit AppSettings(PreferencesStore& preferences, QObject* parent = nullptr);

    [[nodiscard]] PreferencesStore& preferences() const { return m_preferences; }

    [[nodiscard]] bool showHiddenFiles() const { return m_showHiddenFiles; }
    [[nodiscard]] bool useAllocatedSize() const { return m_useAllocatedSize; }
    [[nodiscard]] bool watchForChanges() const { return m_watchForChanges; }
    [[nodiscard]] bool liveScanUpdates() const { return m_liveScanUpdates; }
    [[nodiscard]] bool automationEnabled() const { return m_automationEnabled; }
    // Automation switched on is stored as off until the organizer lets it run
    // (nothing to ask about, or the user agreed), so that a start after the
    // app ended meanwhile, however it ended, takes nothing unasked.
    [[nodiscard]] bool automationConfirmed() const { return m_automationConfirmed; }
    void confirmAutomationEnabled();
    [[nodiscard]] const std::vector<std::string>& protectedFolders() const { return m_protectedFolders; }
    [[nodiscard]] bool hasSeenWelcome() const { return m_hasSeenWelcome; }
    [[nodiscard]] bool showMenuBar() const { return m_showMenuBar; }
    [[nodiscard]] bool lowSpaceAlerts() const { return m_lowSpaceAlerts; }
    [[nodiscard]] std::int64_t lowSpaceThresholdGB() const { return m_lowSpaceThresholdGB; }
    [[nodiscard]] bool lowSpaceAllVolumes() const { return m_lowSpaceAllVolumes; }
    [[nodiscard]] const kestrune::LowSpaceMonitor& lowSpaceMonitor() const { return m_lowSpaceMonitor; }
    [[nodiscard]] bool offerCleanupAfterRemoval() const { return m_offerCleanupAfterRemoval; }
    [[nodiscard]] bool dismissedFullDiskAccess() const { return m_dismissedFullDiskAccess; }
    [[nodiscard]] ChartPalette chartPalette() const { return m_chartPalette; }
    [[nodiscard]] AnalyzerChartStyle analyzerChart() const { return m_analyzerChart; }
    [[nodiscard]] const kestrune::CleanupConfiguration& cleanup() const { return m_cleanup; }

    void setShowHiddenFiles(bool value);
    void setUseAllocatedSize(bool value);
    void setWatchForChanges(bool value);
    void setLiveScanUpdates(bool value);
    void setAutomationEnabled(bool value);
    void setProtectedFolders(std::vector<std::string> value);
    void setHasSeenWelcome(bool value);
    void setShowMenuBar(bool value);
    void setLowSpaceAlerts(bool value);
    void setLowSpaceThresholdGB(std::int64_t value);
    void setLowSpaceAllVolumes(bool value);
    void setLowSpaceMonitor(kestrune::LowSpaceMonitor value);
    void setOfferCleanupAfterRemoval(bool value);
    void setDismissedFullDiskAccess(bool value);
    void setChartPalette(ChartPalette value);
    void setAnalyzerChart(AnalyzerChartStyle value);
    void setCleanup(kestrune::CleanupConfiguration value);

    // Automation switched on while files already lie in the folders of the
    // automatic rules: the organizer counted them, and nothing runs by itself
    // until the user agrees to their being organized at once. The screen
    // showing the switch asks while this is set. Not stored.
    struct AutomationQuestion {
        std::int64_t count = 0;
        std::vector<std::string> folders;
        friend bool operator==(const AutomationQuestion&, const AutomationQuestion&) = default;
    };
    [[nodiscard]] const std::optional<AutomationQuestion>& automationQuestion() const { return m_automationQuestion; }
    void setAutomationQuestion(std::optional<AutomationQuestion> question);
    // The user's answer to it: agreed, automation runs and takes them at
    // once; otherwise automation is switched off again.
    void answerAutomationQuestion(bool organize);

signals:
    void showHiddenFilesChanged();
    void useAllocatedSizeChanged();
    void watchForChangesChanged();
    void liveScanUpdatesChanged();
    void automationEnabledChanged();
    void protectedFoldersChanged();
    void hasSeenWelcomeChanged();
    void showMenuBarChanged();
    void lowSpaceAlertsChanged();
    void lowSpaceThresholdGBChanged();
    void lowSpaceAllVolumesChanged();
    void lowSpaceMonitorChanged();
    void offerCleanupAfterRemovalChanged();
    void dismissedFullDiskAccessChanged();
    void chartPaletteChanged();
    void analyzerChartChanged();
    void cleanupChanged();
    void automationQuestionChanged();
    void automationQuestionAnswered(bool organize);

private:
    void setBool(bool& member, bool value, const char* key, void (AppSettings::*changed)());

    PreferencesStore& m_preferences;
    bool m_showHiddenFiles = false;
    bool m_useAllocatedSize = true;
    bool m_watchForChanges = true;
    bool m_liveScanUpdates = true;
    bool m_automationEnabled = false;
    bool m_automationConfirmed = false;
    std::vector<std::string> m_protectedFolders;
    bool m_hasSeenWelcome = false;
    bool m_showMenuBar = false;
    bool m_lowSpaceAlerts = false;
    std::int64_t m_lowSpaceThresholdGB = 0;
    bool m_lowSpaceAllVolumes = false;
    kestrune::LowSpaceMonitor m_lowSpaceMonitor;
    bool m_offerCleanupAfterRemoval = true;
    bool m_dismissedFullDiskAccess = false;
    ChartPalette m_chartPalette = ChartPalette::balanced;
    AnalyzerChartStyle m_analyzerChart = AnalyzerChartStyle::sunburst;
    kestrune::CleanupConfiguration m_cleanup;
    std::optional<AutomationQuestion> m_automationQuestion;
};

}  // namespace stellwick
