/*
 * Builds the failure values and turns them into a sentence for the user, a fixed name for logs or
 * a debug printout. The factories set the case through the private constructor, fill the fields
 * that case uses and leave the others empty. The readers rely on that: errorDescription picks its
 * fields by case, and PrintTo prints the ones that are filled. A new case needs a factory, a
 * sentence and a name; the two switches have no default label, so a compiler that warns about
 * unhandled enum values points at both.
 */
#include "Kestrune/fileops/FileOperationError.hpp"

#include <climits>
#include <ostream>

#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {

FileOperationError FileOperationError::sourceMissing(std::string path) {
    FileOperationError error(Case::sourceMissing);
    error.m_path = std::move(path);
    return error;
}

FileOperationError FileOperationError::destinationExists(std::string path) {
    FileOperationError error(Case::destinationExists);
    error.m_path = std::move(path);
    return error;
}

// The reason is placed inside a sentence that adds its own full stop, so pass a fragment: "it is
// not a folder" reads as “The destination “/a/b” can’t be used: it is not a folder.”
FileOperationError FileOperationError::destinationInvalid(std::string path, std::string reason) {
    FileOperationError error(Case::destinationInvalid);
    error.m_path = std::move(path);
    error.m_reason = std::move(reason);
    return error;
}

FileOperationError FileOperationError::protectedPath(std::string path, std::string reason) {
    FileOperationError error(Case::protectedPath);
    error.m_path = std::move(path);
    error.m_reason = std::move(reason);
    return error;
}

FileOperationError FileOperationError::permissionDenied(std::string path) {
    FileOperationError error(Case::permissionDenied);
    error.m_path = std::move(path);
    return error;
}

FileOperationError FileOperationError::changedSinceScan(std::string path) {
    FileOperationError error(Case::changedSinceScan);
    error.m_path = std::move(path);
    return error;
}

FileOperationError FileOperationError::sameLocation(std::string path) {
    FileOperationError error(Case::sameLocation);
    error.m_path = std::move(path);
    return error;
}

FileOperationError FileOperationError::destinationInsideSource(std::string path) {
    FileOperationError error(Case::destinationInsideSource);
    error.m_path = std::move(path);
    return error;
}

// The rejected name is kept in m_path, and errorDescription shows it whole instead of taking its
// last component: a refused "a/b" would otherwise be shown as "b".
FileOperationError FileOperationError::invalidName(std::string name) {
    FileOperationError error(Case::invalidName);
    error.m_path = std::move(name);
    return error;
}

// Leaves the path empty. The reason has to be a full sentence, as the format adds no full stop
// after it.
FileOperationError FileOperationError::notReversible(std::string reason) {
    FileOperationError error(Case::notReversible);
    error.m_reason = std::move(reason);
    return error;
}

// An empty path is allowed and means that the message stands by itself; with a path,
// errorDescription puts the item's name in front of it.
FileOperationError FileOperationError::underlying(std::string path, std::string message) {
    FileOperationError error(Case::underlying);
    error.m_path = std::move(path);
    error.m_message = std::move(message);
    return error;
}

// Shares the underlying case, so kind() can't tell it from other underlying failures; only the
// message differs.
FileOperationError FileOperationError::trashedItemNotTheCheckedOne(std::string path) {
    return underlying(std::move(path),
                      localized("What reached the Trash isn’t the item that was checked. Look in the Trash before emptying it."));
}

FileOperationError FileOperationError::changedDuringOperation(std::string path) {
    FileOperationError error(Case::changedDuringOperation);
    error.m_path = std::move(path);
    return error;
}

FileOperationError FileOperationError::unsupportedVolume(std::string path) {
    FileOperationError error(Case::unsupportedVolume);
    error.m_path = std::move(path);
    return error;
}

// The provider chooses between two sentences: with one, the user reads that it doesn't let apps
// use the Trash; without one, that the disk has no Trash.
FileOperationError FileOperationError::trashUnavailable(std::string path,
                                                        std::optional<std::string> provider) {
    FileOperationError error(Case::trashUnavailable);
    error.m_path = std::move(path);
    error.m_provider = std::move(provider);
    return error;
}

FileOperationError FileOperationError::cancelled() { return FileOperationError(Case::cancelled); }

std::string FileOperationError::errorDescription() const {
    // Worked out before the switch, also when the path is empty; the cases that can lack a path by
    // design return without using it.
    const std::string name = PathUtilities::lastPathComponent(m_path);
    switch (m_case) {
        case Case::sourceMissing:
            return localizedFormat("“%@” no longer exists.", {name});
        case Case::destinationExists:
            return localizedFormat("An item named “%@” already exists at the destination.", {name});
        case Case::destinationInvalid:
            return localizedFormat("The destination “%@” can’t be used: %@.", {m_path, m_reason});
        case Case::protectedPath:
            return localizedFormat("“%@” is in a protected location (%@).", {name, m_reason});
        case Case::permissionDenied:
            return localizedFormat("You don’t have permission to modify “%@”.", {name});
        case Case::changedSinceScan:
            return localizedFormat("“%@” changed since it was scanned. Rescan and review it again.",
                                   {name});
        case Case::sameLocation:
            return localizedFormat("“%@” is already at that location.", {name});
        case Case::destinationInsideSource:
            return localizedFormat("A folder can’t be moved or copied into itself (“%@”).", {name});
        // The length is counted in bytes, not characters: 128 letters "é" take 256 bytes in UTF-8
        // and get the sentence about length.
        case Case::invalidName:
            // The one reason a name of ordinary characters is refused: say it.
            if (m_path.size() > NAME_MAX) {
                return localizedFormat("“%@” is too long for a file name: a name can have at most 255 bytes.",
                                       {m_path});
            }
            return localizedFormat("“%@” is not a valid file name.", {m_path});
        case Case::notReversible:
            return localizedFormat("This operation can’t be undone: %@", {m_reason});
        case Case::underlying:
            // Without a path the message is a whole sentence of its own.
            if (m_path.empty()) return m_message;
            return localizedFormat("“%@”: %@", {name, m_message});
        case Case::changedDuringOperation:
            return localizedFormat(
                "“%@” or a folder containing it changed while the operation was starting, so "
                "nothing was done.",
                {name});
        case Case::unsupportedVolume:
            return localizedFormat(
                "The volume holding “%@” can’t move items safely without risking an overwrite, so "
                "nothing was done.",
                {name});
        case Case::trashUnavailable:
            if (m_provider) {
                return localizedFormat(
                    "“%@” is in %@, which doesn’t let apps move it to the Trash. Nothing was deleted.",
                    {name, *m_provider});
            }
            return localizedFormat(
                "“%@” is on a disk without a Trash, so it wasn’t moved. Nothing was deleted.", {name});
        case Case::cancelled:
            return localized("The operation was cancelled.");
    }
    // Reached only by a value outside the enum, as each case above returns.
    return {};
}

// These names are fixed and not localized, so log lines read the same in every language.
std::string_view caseName(FileOperationError::Case kind) {
    using Case = FileOperationError::Case;
    switch (kind) {
        case Case::sourceMissing: return "sourceMissing";
        case Case::destinationExists: return "destinationExists";
        case Case::destinationInvalid: return "destinationInvalid";
        case Case::protectedPath: return "protectedPath";
        case Case::permissionDenied: return "permissionDenied";
        case Case::changedSinceScan: return "changedSinceScan";
        case Case::sameLocation: return "sameLocation";
        case Case::destinationInsideSource: return "destinationInsideSource";
        case Case::invalidName: return "invalidName";
        case Case::notReversible: return "notReversible";
        case Case::underlying: return "underlying";
        case Case::changedDuringOperation: return "changedDuringOperation";
        case Case::unsupportedVolume: return "unsupportedVolume";
        case Case::trashUnavailable: return "trashUnavailable";
        case Case::cancelled: return "cancelled";
    }
    return "underlying";
}

// The case and the path are always printed, the other fields only when filled: cancelled() gives
// cancelled(path: ""). GoogleTest finds a function of this name and signature through
// argument-dependent lookup and uses it to show values in failed assertions.
void PrintTo(const FileOperationError& error, std::ostream* out) {
    *out << caseName(error.kind()) << "(path: \"" << error.path() << "\"";
    if (!error.reason().empty()) *out << ", reason: \"" << error.reason() << "\"";
    if (!error.message().empty()) *out << ", message: \"" << error.message() << "\"";
    if (error.provider()) *out << ", provider: \"" << *error.provider() << "\"";
    *out << ")";
}

}  // namespace kestrune
