#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The system log. Lines go to syslog(3) under the bundle identifier, the
// category leading the message ("fileops: copy failed: ..."). Lines never carry
// a path: callers log case names and error numbers, not the user's files.
// Any thread.
namespace Log {

enum class Level { debug, info, notice, error, fault };

struct Line {
    Level level{};
    std::string category;
    std::string message;
    friend bool operator==(const Line&, const Line&) = default;
};

void write(Level level, std::string_view category, std::string_view message);
inline void info(std::string_view category, std::string_view message) {
    write(Level::info, category, message);
}
inline void notice(std::string_view category, std::string_view message) {
    write(Level::notice, category, message);
}
inline void error(std::string_view category, std::string_view message) {
    write(Level::error, category, message);
}

}  // namespace Log

// Collects every log line written while it lives, on any thread, so tests can
// assert on what was logged. Captures nest: the innermost one receives lines.
class LogCapture final {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<Log::Line> lines() const;
    [[nodiscard]] bool contains(std::string_view fragment) const;  // in any message

private:
    friend void Log::write(Log::Level, std::string_view, std::string_view);
    void append(Log::Line line);

    mutable std::mutex m_mutex;
    std::vector<Log::Line> m_lines;
    LogCapture* m_previous = nullptr;
};

}  // namespace kestrune
