/*
 * Gives each reason for a failed journal write two texts: a localized phrase for the user and a
 * fixed name for the log.
 */
#include "Kestrune/fileops/JournalShortfall.hpp"

#include "Kestrune/foundation/LocalizedText.hpp"

namespace kestrune {

std::string description(JournalWriteFailure failure) {
    switch (failure) {
        case JournalWriteFailure::diskFull: return localized("the disk is full");
        case JournalWriteFailure::notWritable: return localized("the journal’s file can’t be written");
        case JournalWriteFailure::unavailable: return localized("the journal couldn’t be written");
    }
    // Reached only by a value outside the enumerators, which is then worded like unavailable.
    return localized("the journal couldn’t be written");
}

// These names bypass localization, so log lines read the same in any user language.
std::string_view rawValue(JournalWriteFailure failure) {
    switch (failure) {
        case JournalWriteFailure::diskFull: return "diskFull";
        case JournalWriteFailure::notWritable: return "notWritable";
        case JournalWriteFailure::unavailable: return "unavailable";
    }
    return "unavailable";
}

}  // namespace kestrune
