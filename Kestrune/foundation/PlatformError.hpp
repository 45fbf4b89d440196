#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kestrune {

// A failure reported by the operating system or one of our platform layers:
// a domain, a code within it, the system's text, and the error it wraps, if
// any. The file-operation errors are mapped from these by domain and code.
// A plain value; any thread.
struct PlatformError {
    // Error numbers of the C library; `code` is the errno value.
    static constexpr std::string_view posixDomain = "POSIX";
    // Failures of our file-manager layers (copier, Trash), with the codes below.
    static constexpr std::string_view fileManagerDomain = "FileManager";

    // Codes of the file-manager domain.
    static constexpr int noSuchFile = 4;
    static constexpr int readNoPermission = 257;
    static constexpr int readNoSuchFile = 260;
    static constexpr int writeNoPermission = 513;
    static constexpr int writeFileExists = 516;
    static constexpr int userCancelled = 3072;
    static constexpr int featureUnsupported = 3328;

    std::string domain;
    int code = 0;
    std::string message;
    std::shared_ptr<const PlatformError> underlying;  // the cause, when one is known

    // An errno value with the C library's text for it.
    [[nodiscard]] static PlatformError fromErrno(int number);
    [[nodiscard]] bool isPosix(int number) const { return domain == posixDomain && code == number; }

    friend bool operator==(const PlatformError& a, const PlatformError& b) {
        if (a.domain != b.domain || a.code != b.code || a.message != b.message) return false;
        if (!a.underlying || !b.underlying) return a.underlying == b.underlying;
        return *a.underlying == *b.underlying;
    }
};

}  // namespace kestrune
