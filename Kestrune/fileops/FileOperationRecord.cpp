/*
 * Converts journal records to JSON and back. Writing turns ids, dates and enum values into text
 * and leaves absent optional fields out. Reading is all or nothing: the required keys are fetched
 * and parsed first, the optional ones follow, and the first value that doesn't fit ends the
 * reading without a record. Both directions spell out the key names and the date layout
 * separately, so a change to one needs the same change in the other.
 */
#include "Kestrune/fileops/FileOperationRecord.hpp"

#include <cstdio>
#include <ctime>
#include <ostream>

#include <nlohmann/json.hpp>

namespace kestrune {
namespace {

using Clock = FileOperationRecord::Clock;

// "2026-12-16T02:42:07.123456789Z": exact to the nanosecond, so a record reads
// back equal to the one written.
std::string dateText(Clock::time_point date) {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    std::int64_t seconds = nanoseconds / 1'000'000'000;
    std::int64_t fraction = nanoseconds % 1'000'000'000;
    // Division rounds toward zero, so a time before 1970 leaves a negative remainder, and a second
    // is borrowed. For -1 ns, 0 s and -1 ns become -1 s and 999999999 ns, printed as
    // 1969-12-31T23:59:59.999999999Z.
    if (fraction < 0) {
        fraction += 1'000'000'000;
        --seconds;
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ",
                  parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                  parts.tm_min, parts.tm_sec, static_cast<long long>(fraction));
    return buffer;
}

// Accepts the 30-character layout that dateText writes. %n stores how many characters were read,
// and comparing that with the text's length refuses trailing text; the fixed length refuses short
// fields such as "2026-1-2", which the widths alone would let through.
std::optional<Clock::time_point> parseDate(const std::string& text) {
    std::tm parts{};
    long long fraction = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%9lldZ%n", &parts.tm_year, &parts.tm_mon,
                    &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &fraction,
                    &consumed) != 7 ||
        static_cast<std::size_t>(consumed) != text.size() || text.size() != 30 || fraction < 0) {
        return std::nullopt;
    }
    // tm counts years from 1900 and months from 0, so 2026 and 12 become 126 and 11.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // timegm reads the parts as UTC, matching gmtime_r above; mktime would shift the result by the
    // local time zone.
    const std::time_t seconds = timegm(&parts);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(seconds) + std::chrono::nanoseconds(fraction)));
}

}  // namespace

nlohmann::json toJson(const FileOperationRecord& record) {
    nlohmann::json json = nlohmann::json::object();
    json["id"] = record.id.string();
    json["date"] = dateText(record.date);
    json["kind"] = rawValue(record.kind);
    json["sourcePath"] = record.sourcePath;
    if (record.destinationPath) json["destinationPath"] = *record.destinationPath;
    json["status"] = rawValue(record.status);
    json["isReversible"] = record.isReversible;
    if (record.message) json["message"] = *record.message;
    if (record.batchID) json["batchID"] = record.batchID->string();
    if (record.destinationDevice) json["destinationDevice"] = *record.destinationDevice;
    if (record.destinationInode) json["destinationInode"] = *record.destinationInode;
    return json;
}

std::optional<FileOperationRecord> fileOperationRecord(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    // Gives null both for a missing key and for a value that isn't text, which is enough for the
    // required keys. The optional ones ask present() first, so a key with a wrong value, null
    // included, is refused and not taken as absent.
    auto text = [&](const char* key) -> const std::string* {
        const auto found = json.find(key);
        return found != json.end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                         : nullptr;
    };
    auto present = [&](const char* key) { return json.contains(key); };

    FileOperationRecord record;
    const std::string* id = text("id");
    const std::string* date = text("date");
    const std::string* kind = text("kind");
    const std::string* source = text("sourcePath");
    const std::string* status = text("status");
    const auto reversible = json.find("isReversible");
    if (!id || !date || !kind || !source || !status || reversible == json.end() ||
        !reversible->is_boolean()) {
        return std::nullopt;
    }
    const auto parsedId = Uuid::parse(*id);
    const auto parsedDate = parseDate(*date);
    const auto parsedKind = fileOperationKind(*kind);
    const auto parsedStatus = fileOperationStatus(*status);
    if (!parsedId || !parsedDate || !parsedKind || !parsedStatus) return std::nullopt;
    record.id = *parsedId;
    record.date = *parsedDate;
    record.kind = *parsedKind;
    record.sourcePath = *source;
    record.status = *parsedStatus;
    record.isReversible = reversible->get<bool>();

    if (present("destinationPath")) {
        const std::string* destination = text("destinationPath");
        if (!destination) return std::nullopt;
        record.destinationPath = *destination;
    }
    if (present("message")) {
        const std::string* message = text("message");
        if (!message) return std::nullopt;
        record.message = *message;
    }
    if (present("batchID")) {
        const std::string* batch = text("batchID");
        const auto parsedBatch = batch ? Uuid::parse(*batch) : std::nullopt;
        if (!parsedBatch) return std::nullopt;
        record.batchID = *parsedBatch;
    }
    const bool hasDevice = present("destinationDevice");
    const bool hasInode = present("destinationInode");
    if (hasDevice != hasInode) return std::nullopt;  // the identity is a pair
    if (hasDevice) {
        const auto& device = json["destinationDevice"];
        const auto& inode = json["destinationInode"];
        // The JSON library parses non-negative integers as unsigned, so a negative inode is
        // refused here, while a device may be negative.
        if (!device.is_number_integer() || !inode.is_number_unsigned()) return std::nullopt;
        const auto deviceValue = device.get<std::int64_t>();
        // Checked before the cast, which would otherwise cut 4294967297 down to 1 and so name
        // another device.
        if (deviceValue < INT32_MIN || deviceValue > INT32_MAX) return std::nullopt;
        record.destinationDevice = static_cast<std::int32_t>(deviceValue);
        record.destinationInode = inode.get<std::uint64_t>();
    }
    return record;
}

void PrintTo(const FileOperationRecord& record, std::ostream* out) { *out << toJson(record).dump(); }

}  // namespace kestrune
