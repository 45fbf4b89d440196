#pragma once

#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <QSize>

#include "Stellwick/app/SidebarSection.hpp"

class QLabel;
class QMessageBox;
class QVBoxLayout;

namespace stellwick {

class AppModel;
class SidebarView;
class UndoOfferBar;

// The line under the window's title that says what the screen looks at.
[[nodiscard]] QString statusLine(AppModel& model);

// The main window's default and smallest sizes.
inline constexpr QSize mainWindowDefaultSize{1280, 800};
inline constexpr QSize mainWindowMinimumSize{1080, 620};
// Room a window manager's frame takes around a window: its title bar above,
// thin borders on the other sides. A window not yet shown has no frame to
// measure, so its first size leaves this much.
inline constexpr QMargins typicalWindowFrame{6, 40, 6, 6};

// The size the main window opens at: its default where that fits, frame
// included, in `available` (the screen less its panels), else as much of it
// as fits, never under the smallest size.
[[nodiscard]] QSize firstWindowSize(const QRect& available, const QMargins& frame = typicalWindowFrame);

// The main window: the section sidebar beside the selected section's screen,
// with the scan progress strip and the banners above the screen, the undo bar
// floating over its bottom edge, and the one application-wide alert. It keeps
// no state of its own: everything it shows follows AppModel. GUI thread only.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);

    [[nodiscard]] AppModel& model() const { return m_model; }
    // The alert box currently shown, if any.
    [[nodiscard]] QMessageBox* alertBox() const { return m_alertBox; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSelection();
    void updateTitles();
    void showAlert();
    void placeUndoBar();

    AppModel& m_model;
    SidebarView* m_sidebar = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QWidget* m_screenArea = nullptr;
    QVBoxLayout* m_screenLayout = nullptr;
    QWidget* m_screen = nullptr;
    UndoOfferBar* m_undoBar = nullptr;
    QMessageBox* m_alertBox = nullptr;
};

}  // namespace stellwick
