#pragma once

#include <QMainWindow>

#include "Stellwick/app/SidebarSection.hpp"

class QListWidget;
class QStackedWidget;

namespace stellwick {

// The main window: the section sidebar beside the selected section's screen.
// Sections not built yet show an empty placeholder. GUI thread only.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    void selectSection(SidebarSection section);
    [[nodiscard]] SidebarSection selectedSection() const;

private:
    QListWidget* m_sidebar = nullptr;
    QStackedWidget* m_screens = nullptr;
};

}  // namespace stellwick
