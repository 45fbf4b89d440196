#include "Stellwick/shell/QuitSignals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>

namespace stellwick {
namespace {

// Where the handler writes; one QuitSignals at a time.
volatile sig_atomic_t s_writeEnd = -1;

extern "C" void noteQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a quit that has not been read.
    [[maybe_unused]] const ssize_t written = ::write(s_writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    s_writeEnd = m_writeEnd;
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::received);
    struct sigaction action {};
    action.sa_handler = noteQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < handled.size(); ++i) ::sigaction(handled[i], &action, &m_previous[i]);
}

QuitSignals::~QuitSignals() {
    if (m_readEnd < 0) return;
    for (std::size_t i = 0; i < handled.size(); ++i) ::sigaction(handled[i], &m_previous[i], nullptr);
    s_writeEnd = -1;
    ::close(m_writeEnd);
    ::close(m_readEnd);
}

void QuitSignals::received() {
    char bytes[64];
    while (::read(m_readEnd, bytes, sizeof bytes) > 0) {
    }
    if (m_quitting) return;
    m_quitting = true;
    // As Quit does: every window is asked to close, an open question as if
    // Not Now were chosen, and the main loop ends.
    QCoreApplication::quit();
    // Nothing may keep it running: a window that would not close, or a
    // dialog's own event loop, which the quit leaves running otherwise.
    QCoreApplication::exit(0);
}

}  // namespace stellwick
