/*
 * Lays down the fixture files whose names are not valid UTF-8, and hands back their paths byte for
 * byte.
 */
#include "tests/support/UndecodableNames.hpp"

#include "tests/support/TestSupport.hpp"

namespace kestrune::testing {

UndecodableNames writeUndecodableNames(const std::string& folder) {
    UndecodableNames names{folder, folder + "/\xff\xfe.bin", folder + "/\xEF\xBF\xBD\xEF\xBF\xBD.bin",
                           folder + "/caf\xe9.txt", folder + "/\xe9t\xe9"};
    // The folders are never made separately: writeFile creates missing ones, the Latin-1 folder
    // among them.
    writeFile(names.invalid, "the file named with bytes ff fe");
    writeFile(names.decodedTwin, "the twin named with two replacement characters");
    writeFile(names.latin1, "the Latin-1 file");
    writeFile(names.invalidFolder + "/a.txt", "a inside the Latin-1 folder");
    writeFile(names.invalidFolder + "/b.txt", "b inside the Latin-1 folder");
    return names;
}

}  // namespace kestrune::testing
