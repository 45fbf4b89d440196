/*
 * Holds the settings in memory on top of a PreferencesStore. The constructor reads the stored keys
 * once, falling back where a value is missing or unusable. After that a setter updates its member,
 * signals if the value changed, and then writes the store, so a slot sees the new member before it
 * is saved. Automation differs: it is saved as on only after a separate confirmation, and its
 * pending question is kept in memory alone. Structured values are stored as JSON text.
 */
#include "Stellwick/app/AppSettings.hpp"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

namespace stellwick {
namespace {

// A JSON document kept as text under its key, as the core's preference
// interface stores it; none when the key holds no text or no valid JSON.
std::optional<nlohmann::json> storedDocument(const PreferencesStore& preferences, std::string_view key) {
    const auto value = preferences.object(key);
    if (!value || !value->is_string()) return std::nullopt;
    // With exceptions off, bad text yields a discarded value instead of a throw, and the next test
    // turns that into none.
    nlohmann::json parsed = nlohmann::json::parse(value->get<std::string>(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

// The JSON text of a document, or none when it cannot be encoded.
std::optional<std::string> encoded(const nlohmann::json& document) {
    try {
        // dump() throws when a string is not valid UTF-8. Callers then skip the write, which
        // leaves the previously stored text in place.
        return document.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// This text is what gets stored, and the constructor compares against it, so renaming a value
// would lose saved choices.
QString rawValue(AnalyzerChartStyle style) {
    return style == AnalyzerChartStyle::treemap ? QStringLiteral("treemap") : QStringLiteral("sunburst");
}

// Translated for display, so it varies with the language and cannot serve as the stored value.
QString title(AnalyzerChartStyle style) {
    return style == AnalyzerChartStyle::treemap ? QCoreApplication::translate("Settings", "Treemap")
                                                : QCoreApplication::translate("Settings", "Sunburst");
}

QString rawValue(ChartPalette palette) {
    // With no default label, compilers can warn when a new palette lacks a case. A value outside
    // the enumeration gives an empty string.
    switch (palette) {
        case ChartPalette::balanced: return QStringLiteral("balanced");
        case ChartPalette::muted: return QStringLiteral("muted");
        case ChartPalette::vivid: return QStringLiteral("vivid");
        case ChartPalette::colorblindFriendly: return QStringLiteral("colorblindFriendly");
    }
    return {};
}

QString title(ChartPalette palette) {
    switch (palette) {
        case ChartPalette::balanced: return QCoreApplication::translate("Settings", "Balanced");
        case ChartPalette::muted: return QCoreApplication::translate("Settings", "Muted");
        case ChartPalette::vivid: return QCoreApplication::translate("Settings", "Vivid");
        case ChartPalette::colorblindFriendly: return QCoreApplication::translate("Settings", "Colorblind Friendly");
    }
    return {};
}

// Assigns the members directly, so loading emits no signals and writes nothing back.
AppSettings::AppSettings(PreferencesStore& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences) {
    m_showHiddenFiles = preferences.boolValue("showHiddenFiles");
    // Settings read with value_or(true) are on until a usable stored value says otherwise.
    m_useAllocatedSize = preferences.strictBool("useAllocatedSize").value_or(true);
    m_watchForChanges = preferences.strictBool("watchForChanges").value_or(true);
    m_liveScanUpdates = preferences.strictBool("liveScanUpdates").value_or(true);
    m_automationEnabled = preferences.boolValue("automationEnabled");
    // Only a confirmed on state is ever written by the setters, so a stored one needs no second
    // confirmation.
    m_automationConfirmed = m_automationEnabled;
    m_protectedFolders = preferences.stringList("protectedFolders");
    m_hasSeenWelcome = preferences.boolValue("hasSeenWelcome");
    m_showMenuBar = preferences.boolValue("showMenuBar");
    m_lowSpaceAlerts = preferences.boolValue("lowSpaceAlerts");
    m_lowSpaceThresholdGB = preferences.integerValue("lowSpaceThresholdGB");
    m_lowSpaceAllVolumes = preferences.boolValue("lowSpaceAllVolumes");
    // Text that does not parse, or does not describe a monitor, leaves the member at its initial
    // value.
    if (const auto document = storedDocument(preferences, kestrune::LowSpaceMonitor::preferenceKey)) {
        if (auto monitor = kestrune::lowSpaceMonitor(*document)) m_lowSpaceMonitor = std::move(*monitor);
    }
    m_offerCleanupAfterRemoval = preferences.strictBool("offerCleanupAfterRemoval").value_or(true);
    m_dismissedFullDiskAccess = preferences.boolValue("dismissedFullDiskAccess");
    if (const auto palette = preferences.object("chartPalette"); palette && palette->is_string()) {
        const QString stored = QString::fromStdString(palette->get<std::string>());
        for (ChartPalette candidate : allChartPalettes) {
            // An unknown name matches no candidate, so the initial palette stays.
            if (rawValue(candidate) == stored) m_chartPalette = candidate;
        }
    }
    if (const auto chart = preferences.object("analyzerChart"); chart && chart->is_string()) {
        if (chart->get<std::string>() == "treemap") m_analyzerChart = AnalyzerChartStyle::treemap;
    }
    if (const auto document = storedDocument(preferences, "cleanupConfiguration")) {
        if (auto configuration = kestrune::cleanupConfiguration(*document)) {
            m_cleanup = std::move(*configuration);
            // Added on every load of a readable configuration, even if the stored text left these
            // categories out. Turning one off therefore lasts only until the settings are next
            // loaded.
            m_cleanup.enabledCategories.insert(kestrune::sandboxExcludedCleanupCategories.begin(),
                                               kestrune::sandboxExcludedCleanupCategories.end());
        }
    }
}

// Shared path of the plain boolean setters. The member changes before the signal, so slots read
// the new value. The write happens even when nothing changed, which stores a value that so far was
// only a default.
void AppSettings::setBool(bool& member, bool value, const char* key, void (AppSettings::*changed)()) {
    const bool differs = member != value;
    member = value;
    if (differs) emit(this->*changed)();
    m_preferences.set(key, value);
}

void AppSettings::setShowHiddenFiles(bool value) {
    setBool(m_showHiddenFiles, value, "showHiddenFiles", &AppSettings::showHiddenFilesChanged);
}
void AppSettings::setUseAllocatedSize(bool value) {
    setBool(m_useAllocatedSize, value, "useAllocatedSize", &AppSettings::useAllocatedSizeChanged);
}
void AppSettings::setWatchForChanges(bool value) {
    setBool(m_watchForChanges, value, "watchForChanges", &AppSettings::watchForChangesChanged);
}
void AppSettings::setLiveScanUpdates(bool value) {
    setBool(m_liveScanUpdates, value, "liveScanUpdates", &AppSettings::liveScanUpdatesChanged);
}
// A change in either direction drops the confirmation, so switching on first stores false, and
// only confirmAutomationEnabled stores true. If the program ends in between, automation is off at
// the next start. Setting the same value again keeps the confirmation.
void AppSettings::setAutomationEnabled(bool value) {
    const bool differs = m_automationEnabled != value;
    m_automationEnabled = value;
    if (differs) m_automationConfirmed = false;
    m_preferences.set("automationEnabled", m_automationEnabled && m_automationConfirmed);
    if (differs) emit automationEnabledChanged();
}
// Emits no signal, since the visible on state is already set; only the stored value catches up.
// Does nothing while automation is off.
void AppSettings::confirmAutomationEnabled() {
    if (!m_automationEnabled || m_automationConfirmed) return;
    m_automationConfirmed = true;
    m_preferences.set("automationEnabled", true);
}
void AppSettings::setAutomationQuestion(std::optional<AutomationQuestion> question) {
    if (question == m_automationQuestion) return;
    m_automationQuestion = std::move(question);
    emit automationQuestionChanged();
}
// The question is cleared first, so a second answer returns early and slots find none pending.
// Declining switches automation off before the answer is announced; accepting does not confirm it,
// which remains a separate call.
void AppSettings::answerAutomationQuestion(bool organize) {
    if (!m_automationQuestion) return;
    setAutomationQuestion(std::nullopt);
    if (!organize) setAutomationEnabled(false);
    emit automationQuestionAnswered(organize);
}
void AppSettings::setHasSeenWelcome(bool value) {
    setBool(m_hasSeenWelcome, value, "hasSeenWelcome", &AppSettings::hasSeenWelcomeChanged);
}
void AppSettings::setShowMenuBar(bool value) {
    setBool(m_showMenuBar, value, "showMenuBar", &AppSettings::showMenuBarChanged);
}
void AppSettings::setLowSpaceAlerts(bool value) {
    setBool(m_lowSpaceAlerts, value, "lowSpaceAlerts", &AppSettings::lowSpaceAlertsChanged);
}
void AppSettings::setLowSpaceAllVolumes(bool value) {
    setBool(m_lowSpaceAllVolumes, value, "lowSpaceAllVolumes", &AppSettings::lowSpaceAllVolumesChanged);
}
void AppSettings::setOfferCleanupAfterRemoval(bool value) {
    setBool(m_offerCleanupAfterRemoval, value, "offerCleanupAfterRemoval",
            &AppSettings::offerCleanupAfterRemovalChanged);
}
void AppSettings::setDismissedFullDiskAccess(bool value) {
    setBool(m_dismissedFullDiskAccess, value, "dismissedFullDiskAccess",
            &AppSettings::dismissedFullDiskAccessChanged);
}

void AppSettings::setProtectedFolders(std::vector<std::string> value) {
    // Compared before the move, which leaves the argument unspecified; the write below uses the
    // member for the same reason.
    const bool differs = m_protectedFolders != value;
    m_protectedFolders = std::move(value);
    if (differs) emit protectedFoldersChanged();
    m_preferences.set("protectedFolders", m_protectedFolders);
}

// Accepts any number. AppModel treats values below 1 as a request for the default threshold, so 0
// is a meaningful setting.
void AppSettings::setLowSpaceThresholdGB(std::int64_t value) {
    const bool differs = m_lowSpaceThresholdGB != value;
    m_lowSpaceThresholdGB = value;
    if (differs) emit lowSpaceThresholdGBChanged();
    m_preferences.set("lowSpaceThresholdGB", value);
}

void AppSettings::setLowSpaceMonitor(kestrune::LowSpaceMonitor value) {
    const bool differs = !(m_lowSpaceMonitor == value);
    m_lowSpaceMonitor = std::move(value);
    if (differs) emit lowSpaceMonitorChanged();
    // If encoding fails, the new monitor applies in memory while the store keeps the earlier one.
    if (const auto text = encoded(kestrune::toJson(m_lowSpaceMonitor))) {
        m_preferences.setString(kestrune::LowSpaceMonitor::preferenceKey, *text);
    }
}

void AppSettings::setChartPalette(ChartPalette value) {
    const bool differs = m_chartPalette != value;
    m_chartPalette = value;
    if (differs) emit chartPaletteChanged();
    // Stored by name rather than by number, so reordering the enumeration does not change a saved
    // choice.
    m_preferences.set("chartPalette", rawValue(value).toStdString());
}

void AppSettings::setAnalyzerChart(AnalyzerChartStyle value) {
    const bool differs = m_analyzerChart != value;
    m_analyzerChart = value;
    if (differs) emit analyzerChartChanged();
    // The constructor recognises only "treemap"; any other stored text leaves the initial style.
    m_preferences.set("analyzerChart", rawValue(value).toStdString());
}

void AppSettings::setCleanup(kestrune::CleanupConfiguration value) {
    // Must come before the move, or the old value would be lost to the comparison.
    const bool differs = !(m_cleanup == value);
    m_cleanup = std::move(value);
    if (differs) emit cleanupChanged();
    if (const auto text = encoded(kestrune::toJson(m_cleanup))) m_preferences.setString("cleanupConfiguration", *text);
}

}  // namespace stellwick
