#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace stellwick {

class AppModel;

// The three-page welcome tour: what the application is for, how to start
// with a scan, and why files are safe. Closing it in any way records
// "hasSeenWelcome". GUI thread.
class WelcomeView final : public QDialog {
    Q_OBJECT
public:
    static constexpr int pageCount = 3;

    explicit WelcomeView(AppModel& model, QWidget* parent = nullptr);

    [[nodiscard]] int page() const { return m_page; }
    void showPage(int page);

protected:
    void done(int result) override;

private:
    QWidget* makePage(int page);
    void scanHome();
    void chooseFolder();

    AppModel& m_model;
    int m_page = 0;
    QStackedLayout* m_pages = nullptr;
    QPushButton* m_skip = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QWidget* m_dots = nullptr;
};

// Presents the tour over `window` while the model's showWelcome is true, a
// turn of the event loop after it is asked for, and asks for it when the window
// is first shown to a user who has not seen it.
void installWelcomeTour(AppModel& model, QWidget& window);

}  // namespace stellwick
