/*
 * Describes why a scan's root could not be used and turns that into the sentence the user reads.
 * Each factory fills just the fields that message() later puts into the text for its kind.
 */
#include "Kestrune/scanning/ScanError.hpp"

#include <utility>

#include "Kestrune/foundation/LocalizedText.hpp"

namespace kestrune {

ScanError ScanError::rootNotFound(std::string path) {
    return ScanError{Kind::rootNotFound, std::move(path), {}};
}

ScanError ScanError::rootNotDirectory(std::string path) {
    return ScanError{Kind::rootNotDirectory, std::move(path), {}};
}

ScanError ScanError::rootUnreadable(std::string path, std::string reason) {
    return ScanError{Kind::rootUnreadable, std::move(path), std::move(reason)};
}

std::string ScanError::message() const {
    switch (kind) {
    case Kind::rootNotFound:
        return localizedFormat(
            "The folder “%@” no longer exists or its volume was disconnected.", {path});
    case Kind::rootNotDirectory:
        return localizedFormat("“%@” is not a folder.", {path});
    case Kind::rootUnreadable:
        return localizedFormat(
            "“%@” could not be read: %@. Grant access by choosing the folder again.",
            {path, reason});
    }
    // Reached only when kind holds a value outside the enumeration. The switch has no default, so
    // a compiler can warn when a new kind lacks its sentence.
    return {};
}

}  // namespace kestrune
