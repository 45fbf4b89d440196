#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "Kestrune/fileops/FileOperationError.hpp"
#include "Kestrune/foundation/AnchoredDirectory.hpp"
#include "Kestrune/foundation/Cancellation.hpp"
#include "Kestrune/foundation/PlatformError.hpp"

namespace kestrune {

// Any failure a change can end with before the service maps it: one of the
// service's own errors, a stop request, or an error of the platform (an errno
// value or a code of our file-manager layers, with its chain of causes).
using OperationFailure = std::variant<FileOperationError, Cancelled, PlatformError>;

// The error callers see for a failure of the operation on `path`: the
// service's own error unchanged, a stop as `cancelled`, missing items,
// refusals and taken names by their codes, anything else as `underlying` with
// the platform's text. Pure; any thread.
[[nodiscard]] FileOperationError fileOperationError(const OperationFailure& failure,
                                                    std::string_view path);

// The error of the same case for a folder that could not be held or an item
// that could not be made in it; it carries the path or name given there.
[[nodiscard]] FileOperationError fileOperationError(const AnchoredDirectoryError& error);

// The error for a failed call through held folders, by symbolic errno name:
// taken names carry `destination`, everything else `path`.
[[nodiscard]] FileOperationError errnoError(int code, std::string_view path,
                                            std::string_view destination);

// True only for a platform refusal (no permission to read or write, EACCES,
// EPERM); the service's own `permissionDenied` is not one.
[[nodiscard]] bool isPermissionError(const OperationFailure& failure);

// The log text of a failure, which never names a path: "app check <case>" for
// the service's own errors, "system <domain> <code>" followed by
// " <- <domain> <code>" for each underlying cause otherwise.
[[nodiscard]] std::string logDescription(const OperationFailure& failure);

}  // namespace kestrune
