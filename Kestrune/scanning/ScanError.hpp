#pragma once

#include <string>
#include <variant>

#include "Kestrune/foundation/Cancellation.hpp"

namespace kestrune {

// Why a scan produced no tree although it was not cancelled. The path is the
// resolved, standardized root; the reason of rootUnreadable is the system's
// text for the error. A plain value; any thread.
struct ScanError {
    enum class Kind { rootNotFound, rootNotDirectory, rootUnreadable };

    Kind kind{};
    std::string path;
    std::string reason;  // rootUnreadable only; empty otherwise

    [[nodiscard]] static ScanError rootNotFound(std::string path);
    [[nodiscard]] static ScanError rootNotDirectory(std::string path);
    [[nodiscard]] static ScanError rootUnreadable(std::string path, std::string reason);

    // The user's sentence, from the core library's text table.
    [[nodiscard]] std::string message() const;

    friend bool operator==(const ScanError&, const ScanError&) = default;
};

// How a scan can end without a tree: one of the errors above, or a cancel,
// which is an outcome and not an error to show.
using ScanFailure = std::variant<ScanError, Cancelled>;

[[nodiscard]] inline bool isCancellation(const ScanFailure& failure) {
    return std::holds_alternative<Cancelled>(failure);
}

}  // namespace kestrune
