/*
 * Sends a line either to the innermost live LogCapture or to syslog, never to both. captureMutex
 * guards the chain of captures, linked through m_previous, while a capture's own m_mutex guards
 * its lines. write takes captureMutex first and m_mutex inside it, so code that holds m_mutex must
 * not log.
 */
#include "Kestrune/foundation/Log.hpp"

#include <syslog.h>

#include "Kestrune/foundation/AppIdentity.hpp"

namespace kestrune {
namespace {

std::mutex captureMutex;
LogCapture* activeCapture = nullptr;

int priority(Log::Level level) {
    switch (level) {
        case Log::Level::debug: return LOG_DEBUG;
        case Log::Level::info: return LOG_INFO;
        case Log::Level::notice: return LOG_NOTICE;
        case Log::Level::error: return LOG_ERR;
        case Log::Level::fault: return LOG_CRIT;
    }
    return LOG_NOTICE;
}

void openSystemLog() {
    static std::once_flag once;
    // openlog keeps the pointer, so the ident must outlive every call.
    static const std::string ident(bundleIdentifier);
    std::call_once(once, [] { openlog(ident.c_str(), LOG_PID, LOG_USER); });
}

}  // namespace

void Log::write(Level level, std::string_view category, std::string_view message) {
    {
        std::lock_guard lock(captureMutex);
        // The append happens under captureMutex, which the destructor also takes, so the capture
        // cannot go away in the middle of it.
        if (activeCapture) {
            activeCapture->append({level, std::string(category), std::string(message)});
            return;
        }
    }
    openSystemLog();
    // The views need not end in a zero byte, hence the explicit lengths. Passed as arguments,
    // their percent signs are not read as format.
    syslog(priority(level), "%.*s: %.*s", static_cast<int>(category.size()), category.data(),
           static_cast<int>(message.size()), message.data());
}

LogCapture::LogCapture() {
    std::lock_guard lock(captureMutex);
    m_previous = activeCapture;
    activeCapture = this;
}

LogCapture::~LogCapture() {
    std::lock_guard lock(captureMutex);
    // Captures must end in the reverse order of their start, since this restores the one that was
    // active at construction.
    if (activeCapture == this) activeCapture = m_previous;
}

void LogCapture::append(Log::Line line) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(std::move(line));
}

std::vector<Log::Line> LogCapture::lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(std::string_view fragment) const {
    std::lock_guard lock(m_mutex);
    for (const auto& line : m_lines) {
        if (line.message.find(fragment) != std::string::npos) return true;
    }
    return false;
}

}  // namespace kestrune
