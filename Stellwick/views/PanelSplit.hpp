#pragma once

#include <QWidget>

#include <limits>
#include <optional>
#include <string>

namespace stellwick {

class PreferencesStore;

// The widths of one section's split pane, in pixels.
struct PanelSplitLimits {
    double leadingMin = 0;
    double leadingIdeal = 0;
    double leadingMax = std::numeric_limits<double>::infinity();
    double trailingMin = 0;

    // The sections' own limits, keyed by their preference.
    static PanelSplitLimits analyzer() { return {420, 520, std::numeric_limits<double>::infinity(), 380}; }
    static PanelSplitLimits duplicates() { return {260, 320, 480, 540}; }
    static PanelSplitLimits organizer() { return {240, 280, 360, 560}; }
    static PanelSplitLimits cleanup() { return {220, 250, 320, 520}; }
    static PanelSplitLimits uninstaller() { return {240, 280, 360, 480}; }

    // The most the leading pane may take of `width`: what leaves the trailing
    // pane its minimum and the 1-pixel divider, within the maximum, but
    // never less than the minimum.
    [[nodiscard]] double upper(double width) const;
    // The leading pane's width: the saved one when above 0, else the ideal,
    // kept between the minimum and upper().
    [[nodiscard]] double leadingWidth(double saved, double width) const;
    // A dragged width kept between the minimum and upper().
    [[nodiscard]] double dragged(double start, double translation, double width) const;
};

// Two panes side by side with a divider the user drags; the leading width is
// remembered under the section's preference key ("panelWidth.analyzer", ...)
// and is limited, never rewritten, when the window cannot honour it.
class PanelSplit final : public QWidget {
    Q_OBJECT
public:
    PanelSplit(PreferencesStore& preferences, std::string key, PanelSplitLimits limits, QWidget* leading,
               QWidget* trailing, QWidget* parent = nullptr);

    [[nodiscard]] int leadingPaneWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutPanes();

    PreferencesStore& m_preferences;
    std::string m_key;
    PanelSplitLimits m_limits;
    QWidget* m_leading;
    QWidget* m_trailing;
    QWidget* m_divider;
    QWidget* m_handle;
    std::optional<double> m_dragStart;
    double m_pressX = 0;
};

}  // namespace stellwick
