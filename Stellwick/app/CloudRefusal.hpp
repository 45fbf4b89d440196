#pragma once

#include "Kestrune/fileops/FileOperationOutcome.hpp"

namespace stellwick {

// Whether the Trash refused an item of a cloud drive: one the drive may still
// delete for good, which a caller may offer to do. Any other refusal (a disk
// without a usable Trash) is an ordinary failure, reported with its reason.
[[nodiscard]] inline bool isCloudRefusal(const kestrune::FileOperationOutcome& outcome) {
    const auto error = outcome.error();
    return error && error->isTrashUnavailable() && error->provider().has_value();
}

}  // namespace stellwick
