/*
 * Builds the user's text for a database failure, with one localized sentence for each kind of
 * failed step.
 */
#include "Kestrune/storage/SQLiteError.hpp"

#include "Kestrune/foundation/LocalizedText.hpp"

namespace kestrune {

std::string SQLiteError::description() const {
    switch (kind) {
    case Kind::open: return localizedFormat("Could not open the database: %@", {message});
    case Kind::prepare: return localizedFormat("Could not prepare SQL (%@): %@", {message, sql});
    case Kind::step: return localizedFormat("Database error: %@", {message});
    case Kind::bind: return localizedFormat("Could not bind value: %@", {message});
    }
    // Reached only if `kind` holds no named enumerator.
    return message;
}

}  // namespace kestrune
