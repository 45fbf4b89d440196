/*
 * Translates failures from several sources into the one FileOperationError that callers report,
 * and gives the log its own form of them. An OperationFailure holds the app's own error, a
 * cancellation or a platform error, and the functions here test for these in turn. The user's form
 * keeps a kind, a path and perhaps a message, while the log form keeps domains and codes down the
 * chain of causes.
 */
#include "Kestrune/fileops/OperationFailure.hpp"

#include <cerrno>

namespace kestrune {
namespace {

// How the platform reports a stop request when it has to be told as an error:
// ECANCELED, so that its log form is "system POSIX 125" like any errno.
const PlatformError cancellationAsPlatformError = PlatformError::fromErrno(ECANCELED);

}  // namespace

FileOperationError fileOperationError(const OperationFailure& failure, std::string_view path) {
    // The app's own error is returned as it is, with the paths it already carries; the path
    // argument is used only for platform errors.
    if (const auto* own = std::get_if<FileOperationError>(&failure)) return *own;
    if (std::holds_alternative<Cancelled>(failure)) return FileOperationError::cancelled();
    const auto& platform = std::get<PlatformError>(failure);
    // A file-manager error is judged by its own code alone; the errno it may wrap is not consulted
    // here.
    if (platform.domain == PlatformError::fileManagerDomain) {
        switch (platform.code) {
            case PlatformError::noSuchFile:
            case PlatformError::readNoSuchFile:
                return FileOperationError::sourceMissing(std::string(path));
            case PlatformError::readNoPermission:
            case PlatformError::writeNoPermission:
                return FileOperationError::permissionDenied(std::string(path));
            case PlatformError::writeFileExists:
                return FileOperationError::destinationExists(std::string(path));
            case PlatformError::userCancelled:
                return FileOperationError::cancelled();
            default:
                // Codes without a case keep the platform's message through the return at the end.
                break;
        }
    } else if (platform.isPosix(EACCES) || platform.isPosix(EPERM)) {
        return FileOperationError::permissionDenied(std::string(path));
    }
    // A bare POSIX ENOENT or EEXIST also ends here as underlying, whereas errnoError gives those
    // numbers kinds of their own.
    return FileOperationError::underlying(std::string(path), platform.message);
}

FileOperationError fileOperationError(const AnchoredDirectoryError& error) {
    using Kind = AnchoredDirectoryError::Kind;
    switch (error.kind) {
        case Kind::changedDuringOperation: return FileOperationError::changedDuringOperation(error.path);
        case Kind::permissionDenied: return FileOperationError::permissionDenied(error.path);
        case Kind::destinationExists: return FileOperationError::destinationExists(error.path);
        case Kind::underlying: return FileOperationError::underlying(error.path, error.message);
    }
    return FileOperationError::changedDuringOperation(error.path);
}

// For a raw errno from a call with a source and a destination. Only the "already exists" errors
// name the destination; the others name the source path.
FileOperationError errnoError(int code, std::string_view path, std::string_view destination) {
    switch (code) {
        case EPERM:
        case EACCES:
            return FileOperationError::permissionDenied(std::string(path));
        case ENOENT:
            return FileOperationError::sourceMissing(std::string(path));
        case EEXIST:
        // A rename onto a folder that still has contents may report ENOTEMPTY instead of EEXIST,
        // so both mean an occupied destination.
        case ENOTEMPTY:
            return FileOperationError::destinationExists(std::string(destination));
        case EINVAL:
        case ENOTSUP:
            return FileOperationError::unsupportedVolume(std::string(path));
        default:
            return FileOperationError::underlying(std::string(path),
                                                  PlatformError::fromErrno(code).message);
    }
}

// Looks only at platform errors: a FileOperationError gives false even when its kind is
// permissionDenied, and so does a cancellation.
bool isPermissionError(const OperationFailure& failure) {
    const auto* platform = std::get_if<PlatformError>(&failure);
    if (!platform) return false;
    if (platform->domain == PlatformError::fileManagerDomain) {
        return platform->code == PlatformError::writeNoPermission ||
               platform->code == PlatformError::readNoPermission;
    }
    return platform->isPosix(EACCES) || platform->isPosix(EPERM);
}

std::string logDescription(const OperationFailure& failure) {
    if (const auto* own = std::get_if<FileOperationError>(&failure)) {
        return "app check " + std::string(caseName(own->kind()));
    }
    // Borrowed, not copied: the pointer refers to the file's constant or into the failure, which
    // both outlive the loop below.
    const PlatformError* current = std::holds_alternative<Cancelled>(failure)
                                       ? &cancellationAsPlatformError
                                       : &std::get<PlatformError>(failure);
    std::string text = "system " + current->domain + " " + std::to_string(current->code);
    // Follows the causes from the outermost inwards. A file-manager error wrapping EACCES logs its
    // own domain and code, then " <- POSIX 13".
    for (current = current->underlying.get(); current; current = current->underlying.get()) {
        text += " <- " + current->domain + " " + std::to_string(current->code);
    }
    return text;
}

}  // namespace kestrune
