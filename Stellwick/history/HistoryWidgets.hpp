#pragma once

#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <chrono>
#include <string>

class QMenu;
class QVBoxLayout;

namespace stellwick {

class AppModel;
class HistoryModel;

// The section's symbols: the shared table's icon, else a theme icon of our own choice.
[[nodiscard]] QIcon historyIcon(const QString& symbolName);
// A recorded scan's date, abbreviated with the time shortened.
[[nodiscard]] QString scanDateText(std::chrono::system_clock::time_point date);

// Text sizes of the section, relative to the application font.
enum class TextSize { caption, callout, body, title };
// A plain-text label (names and paths are never rich text) in that size, the
// secondary colour when `secondary`.
[[nodiscard]] QLabel* makeLabel(const QString& text, TextSize size = TextSize::body, bool secondary = false);
void setTextSize(QWidget& widget, TextSize size);

// A titled card whose content is built again from the model whenever what it
// shows changes; changes that come together are shown once. View state that
// must outlive a rebuild stays in the card's members.
class HistoryCard : public QWidget {
    Q_OBJECT
public:
    HistoryCard(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    // Builds the content now (tests and first display call it directly).
    void refresh();

protected:
    // Fills the fresh content's column.
    virtual void fill(QVBoxLayout& column) = 0;
    // Coalesces the signals of one model update into one rebuild.
    void scheduleRefresh();

private:
    QVBoxLayout* m_holder = nullptr;
    QWidget* m_content = nullptr;
    bool m_scheduled = false;
};

// The icon buttons beside an existing item: reveal, its size history (a
// folder), and the Disk Explorer (an item of the current scan). Null when
// the item does not exist.
[[nodiscard]] QWidget* makePathButtons(AppModel& app, HistoryModel& history, const std::string& path);
// The same actions as a context menu, or the notice that the item is gone.
void fillPathActions(QMenu& menu, AppModel& app, HistoryModel& history, const std::string& path);
// Shows fillPathActions for `path` as the widget's context menu.
void attachPathActions(QWidget& widget, AppModel& app, HistoryModel& history, const std::string& path);

// Existence as the rows test it: a link counts whatever it points to; a link to a folder is no folder.
[[nodiscard]] bool itemExists(const std::string& path);
[[nodiscard]] bool isFolder(const std::string& path);

}  // namespace stellwick
