/*
 * Picks the put-back files out of the journal and returns those the review leaves alone.
 */
#include "Kestrune/organizer/FilesPutBack.hpp"

#include "Kestrune/organizer/SettledFiles.hpp"

namespace kestrune {

std::set<std::string> filesPutBack(const std::vector<FileOperationRecord>& journal) {
    return SettledFiles::review(SettledFiles::putBack(journal)).leftAlone;
}

}  // namespace kestrune
