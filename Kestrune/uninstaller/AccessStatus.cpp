/*
 * Turns the outcome of a read into localized text, putting the message in place of %@ for an
 * error.
 */
#include "Kestrune/uninstaller/AccessStatus.hpp"

#include "Kestrune/foundation/LocalizedText.hpp"

namespace kestrune {

std::string AccessStatus::description() const {
    switch (kind) {
        case Kind::ok: return localized("Readable");
        case Kind::permissionDenied: return localized("Permission denied");
        case Kind::volumeUnavailable: return localized("Volume not available");
        case Kind::error: return localizedFormat("Couldn’t be read: %@", {message});
    }
    // Reached only if kind holds a value outside the enumerators.
    return {};
}

}  // namespace kestrune
