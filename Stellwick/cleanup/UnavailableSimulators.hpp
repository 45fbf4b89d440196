#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stellwick {

// The developer tools' simulator command, run as a child process with an
// argument vector. The program is the tools' launcher ("/usr/bin/xcrun");
// callers pass it so a stand-in can take its place. Blocking; any thread.
namespace UnavailableSimulators {

inline constexpr std::string_view defaultTool = "/usr/bin/xcrun";

// "simctl" and the arguments; the standard output, or none when the tool is
// missing, fails to start, runs past its time limit or exits other than 0.
[[nodiscard]] std::optional<std::string> runSimctl(const std::string& program,
                                                   const std::vector<std::string>& arguments);

// The number of devices in the listing's "devices" object: the sum of the
// lengths of its arrays. 0 for anything else (not JSON, no such object, a
// value that is not an array).
[[nodiscard]] int countInListing(std::string_view output);

// Lists the unavailable devices and counts them; 0 on any failure.
[[nodiscard]] int count(const std::string& program);

}  // namespace UnavailableSimulators
}  // namespace stellwick
