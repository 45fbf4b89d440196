#pragma once

// A fresh folder for a benchmark's files in the temporary folder the system
// names ($TMPDIR, else /tmp), so a run can be pointed at another disk or kept
// off a full one.

#include <stdlib.h>

#include <stdexcept>
#include <string>

#include "Kestrune/foundation/SystemLocations.hpp"

namespace bench {

// "<temporary folder>/<prefix>-XXXXXX", made; throws when it cannot be made.
inline std::string temporaryFolder(const std::string& prefix) {
    std::string pattern = kestrune::SystemLocations::temporaryDirectory() + "/" + prefix + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder for " + prefix);
    return pattern;
}

}  // namespace bench
