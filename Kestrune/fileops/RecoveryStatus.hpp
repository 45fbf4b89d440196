#pragma once

#include <iosfwd>
#include <string>

#include "Kestrune/fileops/FileOperationRecord.hpp"

namespace kestrune {

// Whether a recorded operation can still be taken back on the disk as it is
// now, and if not, why. A snapshot: undo judges the record again and relies on
// its own identity checks while it moves the item.
enum class RecoveryStatus {
    available,
    originalOccupied,
    alreadyUndone,
    notReversible,
    itemMissing,
    itemReplaced,
    identityUnknown,
    originalFolderMissing,
    originalLocationRedirected,
    volumeUnavailable,
    permissionRequired,
};

// The localized short title, e.g. "Original name taken".
[[nodiscard]] std::string title(RecoveryStatus status);
// The localized reason, lower case and without a full stop, shown after a
// lead-in; empty for `available`.
[[nodiscard]] std::string reason(RecoveryStatus status);
// True for `available` and `originalOccupied` (the latter under a new name).
[[nodiscard]] bool canRestore(RecoveryStatus status);

// Judges the record against the disk: its status and kind, the volumes of
// both paths, the item where the operation left it and its recorded identity,
// and for put-backs the original folder and name. Reads only the record, the
// mount table and the file system and changes nothing; never fails. Any thread.
[[nodiscard]] RecoveryStatus evaluateRecoveryStatus(const FileOperationRecord& record,
                                                    const std::string& mountTablePath = "/proc/self/mountinfo");

void PrintTo(RecoveryStatus status, std::ostream* out);

}  // namespace kestrune
