#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

namespace kestrune {

// Owns one open file descriptor (-1 for none) and closes it when destroyed
// or replaced. Move-only; one thread at a time.
class FileDescriptor final {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }

private:
    void close() {
        if (m_fd >= 0) ::close(m_fd);
    }

    int m_fd = -1;
};

// Writes all of `data` to `fd`, going on after signals and short writes.
// False with errno set when a write fails (EIO when one writes nothing).
[[nodiscard]] inline bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace kestrune
