#pragma once

#include <string>

namespace kestrune::testing {

// A folder of names that are not UTF-8 beside the name they decode to:
// "\xff\xfe.bin", its decoded twin "\uFFFD\uFFFD.bin" (another file, other
// contents), the Latin-1 "caf\xe9.txt", and the folder "\xe9t\xe9" holding
// "a.txt" and "b.txt". Each file holds a text naming it.
struct UndecodableNames {
    std::string folder;
    std::string invalid;        // folder + "/\xff\xfe.bin"
    std::string decodedTwin;    // folder + "/\xEF\xBF\xBD\xEF\xBF\xBD.bin"
    std::string latin1;         // folder + "/caf\xe9.txt"
    std::string invalidFolder;  // folder + "/\xe9t\xe9"
};
UndecodableNames writeUndecodableNames(const std::string& folder);

}  // namespace kestrune::testing
