#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace stellwick {

// The running processes of installed applications, read from a /proc tree:
// a process of the user runs an application when its executable is the
// AppImage or lies inside the bundle, or when its environment names the
// AppImage in APPIMAGE. Blocking reads; any thread.
namespace RunningApplications {

// The process ids of `uid` that run the application at `appPath`.
[[nodiscard]] std::vector<pid_t> processesOf(const std::string& procRoot, uid_t uid, const std::string& appPath);
// The paths among `appPaths` that some process of `uid` runs.
[[nodiscard]] std::set<std::string> runningPaths(const std::string& procRoot, uid_t uid,
                                                 const std::vector<std::string>& appPaths);
// Asks every process of `uid` that runs the application to end (SIGTERM),
// checking again, on a descriptor held for the process, that it still
// belongs to `uid` and runs that application, so a reused process id is
// never signalled. The number of processes asked.
int terminate(const std::string& procRoot, uid_t uid, const std::string& appPath);

}  // namespace RunningApplications
}  // namespace stellwick
