/*
 * Places two panes around a draggable divider. The leading width is not kept in the widget: each
 * layout reads the saved preference and passes it through the limits, so a resize changes what is
 * shown and not what is saved. Only a drag, which arrives through eventFilter(), writes the
 * preference, and it then lays the panes out again.
 */
#include "Stellwick/views/PanelSplit.hpp"

#include <QMouseEvent>

#include <algorithm>

#include "Stellwick/app/PreferencesStore.hpp"

namespace stellwick {

double PanelSplitLimits::upper(double width) const {
    // The leading minimum wins over the trailing one. With 260, 540 and a maximum of 480, a width
    // of 1000 allows 459, but a width of 700 would leave 159 and so gives 260.
    return std::max(leadingMin, std::min(width - trailingMin - 1, leadingMax));
}

double PanelSplitLimits::leadingWidth(double saved, double width) const {
    const double preferred = saved > 0 ? saved : leadingIdeal;
    return std::min(upper(width), std::max(preferred, leadingMin));
}

double PanelSplitLimits::dragged(double start, double translation, double width) const {
    return std::min(upper(width), std::max(leadingMin, start + translation));
}

PanelSplit::PanelSplit(PreferencesStore& preferences, std::string key, PanelSplitLimits limits, QWidget* leading,
                       QWidget* trailing, QWidget* parent)
    : QWidget(parent),
      m_preferences(preferences),
      m_key(std::move(key)),
      m_limits(limits),
      m_leading(leading),
      m_trailing(trailing),
      m_divider(new QWidget(this)),
      m_handle(new QWidget(this)) {
    m_leading->setParent(this);
    m_trailing->setParent(this);
    m_trailing->setMinimumWidth(0);
    m_divider->setAutoFillBackground(true);
    QPalette colours = m_divider->palette();
    colours.setColor(QPalette::Window, palette().color(QPalette::Mid));
    m_divider->setPalette(colours);
    m_handle->setCursor(Qt::SplitHCursor);
    m_handle->installEventFilter(this);
    m_handle->setObjectName(QStringLiteral("panelSplitHandle"));
}

int PanelSplit::leadingPaneWidth() const {
    return static_cast<int>(m_limits.leadingWidth(m_preferences.doubleValue(m_key), width()));
}

void PanelSplit::resizeEvent(QResizeEvent*) {
    layoutPanes();
}

void PanelSplit::layoutPanes() {
    const int leading = leadingPaneWidth();
    m_leading->setGeometry(0, 0, leading, height());
    m_divider->setGeometry(leading, 0, 1, height());
    // The grab strip reaches 4 pixels to each side of the divider and overlaps both panes, so it
    // must be raised above them.
    m_handle->setGeometry(leading - 4, 0, 9, height());
    m_handle->raise();
    m_trailing->setGeometry(leading + 1, 0, std::max(0, width() - leading - 1), height());
}

bool PanelSplit::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_handle) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        // Global coordinates are used because the handle itself moves during the drag.
        m_pressX = static_cast<QMouseEvent*>(event)->globalPosition().x();
        return true;
    }
    if (event->type() == QEvent::MouseMove) {
        const double x = static_cast<QMouseEvent*>(event)->globalPosition().x();
        if (!m_dragStart) {
            // A click without movement leaves the preference untouched.
            if (std::abs(x - m_pressX) < 1) return true;
            m_dragStart = leadingPaneWidth();
        }
        // The whole distance is added to the width at the start, so overshooting a limit does not
        // build up.
        m_preferences.set(m_key, m_limits.dragged(*m_dragStart, x - m_pressX, width()));
        layoutPanes();
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        m_dragStart.reset();
        return true;
    }
    return false;
}

}  // namespace stellwick
