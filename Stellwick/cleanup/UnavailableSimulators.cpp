/*
 * Runs the simulator tool and counts the devices in its JSON listing. Every failure on the way
 * ends as 0, so a caller of count cannot tell a failed run from an empty listing.
 */
#include "Stellwick/cleanup/UnavailableSimulators.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <limits>

#include "Kestrune/platform/ChildProcess.hpp"

namespace stellwick::UnavailableSimulators {
namespace {

// The tool answers in seconds; a deletion of many devices may take minutes.
// The limit only keeps a hung tool from holding its worker for ever.
constexpr auto timeLimit = std::chrono::minutes(10);
// 64 × 1,048,576 = 67,108,864 bytes.
constexpr std::size_t outputCap = 64u << 20;

}  // namespace

std::optional<std::string> runSimctl(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program, "simctl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    kestrune::ChildProcessResult result = kestrune::ChildProcess::run(argv, timeLimit, outputCap);
    if (!result.succeeded()) return std::nullopt;
    // A member of a local is not moved on return by itself; the explicit move saves copying the
    // output.
    return std::move(result.output);
}

int countInListing(std::string_view output) {
    // With exceptions off, bad JSON gives a discarded value, tested next.
    const nlohmann::json document = nlohmann::json::parse(output, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded() || !document.is_object()) return 0;
    const auto devices = document.find("devices");
    if (devices == document.end() || !devices->is_object()) return 0;
    long long total = 0;
    for (const auto& [runtime, list] : devices->items()) {
        // One odd value voids the whole count: lists of 2 and 1 give 3, but a list of 2 beside a
        // number gives 0.
        if (!list.is_array()) return 0;
        total += static_cast<long long>(list.size());
    }
    return total > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(total);
}

int count(const std::string& program) {
    const auto output = runSimctl(program, {"list", "devices", "unavailable", "-j"});
    return output ? countInListing(*output) : 0;
}

}  // namespace stellwick::UnavailableSimulators
