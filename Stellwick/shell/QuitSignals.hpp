#pragma once

#include <QObject>

#include <array>
#include <csignal>

class QSocketNotifier;

namespace stellwick {

// Ends the application through its own quit when it is asked to end from
// outside: SIGTERM (a logout, a service manager), SIGINT and SIGHUP. The
// windows close as for Quit, an open question going unanswered, every event
// loop ends, a dialog's own too, and what follows the main loop is done as
// after Quit: settings, the journal and the scan cache are saved. The
// handler only writes to a pipe; the quit runs on the GUI thread. Made once,
// right after the QApplication, and kept to the end of main, so that the
// handlers stay in place while the models are taken down.
class QuitSignals final : public QObject {
public:
    static constexpr std::array<int, 3> handled = {SIGTERM, SIGINT, SIGHUP};

    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    void received();

    int m_readEnd = -1;
    int m_writeEnd = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::array<struct sigaction, handled.size()> m_previous{};
    bool m_quitting = false;
};

}  // namespace stellwick
