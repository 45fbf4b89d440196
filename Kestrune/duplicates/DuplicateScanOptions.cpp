/*
 * Builds the ownership default here, so the header needs no environment include.
 */
#include "Kestrune/duplicates/DuplicateScanOptions.hpp"

#include "Kestrune/foundation/SandboxEnvironment.hpp"

namespace kestrune {

DuplicateScanOptions::DuplicateScanOptions() : ownership(SandboxEnvironment::realHomeDirectory()) {}

}  // namespace kestrune
