#include "Kestrune/foundation/PlatformError.hpp"

#include <cstring>

namespace kestrune {

PlatformError PlatformError::fromErrno(int number) {
    char buffer[256];
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(number, buffer, sizeof buffer);
    return PlatformError{std::string(posixDomain), number, text ? text : "", nullptr};
}

}  // namespace kestrune
