#pragma once

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Kestrune/fileops/FileOperationKind.hpp"
#include "Kestrune/fileops/FileOperationStatus.hpp"
#include "Kestrune/foundation/Uuid.hpp"

namespace kestrune {

// One entry of the operation journal. The pending, final and failed forms of
// one operation share `id`; the store keeps one row per id. The identity pair
// is both present or both absent: in a pending record the item at the source
// before the change, in a succeeded record the item at the destination after
// it, in a record undone the item the undo put back (when it could read it),
// in a failed record none. A plain value.
struct FileOperationRecord {
    using Clock = std::chrono::system_clock;

    Uuid id;
    Clock::time_point date;  // when this form of the record was made
    FileOperationKind kind = FileOperationKind::copy;
    std::string sourcePath;
    std::optional<std::string> destinationPath;
    FileOperationStatus status = FileOperationStatus::pending;
    bool isReversible = false;  // false while pending, after a failure and once undone
    std::optional<std::string> message;
    std::optional<Uuid> batchID;
    std::optional<std::int32_t> destinationDevice;
    std::optional<std::uint64_t> destinationInode;

    friend bool operator==(const FileOperationRecord&, const FileOperationRecord&) = default;
};

// The JSON form: the field names as keys, kind and status as their case names,
// the date as an RFC 3339 UTC text with nanoseconds, the five optional fields
// left out when absent. Reading gives none when a required key is missing or
// any value has the wrong type or text.
[[nodiscard]] nlohmann::json toJson(const FileOperationRecord& record);
[[nodiscard]] std::optional<FileOperationRecord> fileOperationRecord(const nlohmann::json& json);

void PrintTo(const FileOperationRecord& record, std::ostream* out);

}  // namespace kestrune
