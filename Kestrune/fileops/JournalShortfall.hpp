#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// Why the operation journal could not keep a write, as far as the user can
// act on it.
enum class JournalWriteFailure {
    diskFull,     // the disk holding the journal is full
    notWritable,  // the journal's file or its folder may not be written
    unavailable,  // any other failure of the store
};

// The words that end the user's sentence: "the disk is full", ...
[[nodiscard]] std::string description(JournalWriteFailure failure);
// The case's name, for the log.
[[nodiscard]] std::string_view rawValue(JournalWriteFailure failure);

// The changes of an operation, batch or run that were made while the journal
// could not keep their records: they happened, but Recovery does not know of
// them and cannot undo them. A plain value.
struct JournalShortfall {
    int unrecordedChanges = 0;
    std::optional<JournalWriteFailure> reason;  // of the last write that failed

    [[nodiscard]] bool isEmpty() const { return unrecordedChanges == 0; }

    friend bool operator==(const JournalShortfall&, const JournalShortfall&) = default;
};

}  // namespace kestrune
