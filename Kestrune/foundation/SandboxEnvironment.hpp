#pragma once

#include <string>

namespace kestrune {

// Facts about this process that decide what it may do: whether it runs
// sandboxed, and where the user's real home folder is (not the sandbox's).
// Both read the process state at each call; any thread.
namespace SandboxEnvironment {

// True whenever the environment holds APP_SANDBOX_CONTAINER_ID, whatever its
// value (an empty value counts too).
[[nodiscard]] bool isSandboxed();

// The home folder of the current user's entry in the user database, which a
// sandbox cannot redirect; $HOME only when the database has no usable entry,
// and "/" when neither is known.
[[nodiscard]] std::string realHomeDirectory();

}  // namespace SandboxEnvironment
}  // namespace kestrune
