#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestrune::testing {

// A real folder made with mkdtemp under the temporary folder, removed with
// everything in it when the object goes away. Its path is canonical (no links).
class TemporaryDirectory final {
public:
    // In `$TMPDIR` (or /tmp), or in `base` when one is given ("/dev/shm" for
    // a folder on another volume than the temporary folder).
    explicit TemporaryDirectory(const std::string& base = {});
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }
    // path() + "/" + relative
    [[nodiscard]] std::string operator/(std::string_view relative) const;

private:
    std::string m_path;
};

// Writes a file (creating missing folders), returning its path.
std::string writeFile(const std::string& path, std::string_view contents);
// Makes a folder and its missing parents, returning its path.
std::string makeFolders(const std::string& path);
// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
// A path as a mount table writes it: space, tab, newline and backslash as
// octal escapes, so a fixture table holds a temporary folder of any name.
std::string mountTablePath(std::string_view path);
// Removes a tree without following links; missing is fine.
void removeTree(const std::string& path);
bool exists(const std::string& path);  // without following links
// Sleeps past the lag of the clock that dates changes on disk and a tick
// more, so that what was made before is dated before what comes after.
void waitPastTheClocksTick();

// Tests run as root, where access checks always pass. This runs `body` in a
// forked child that has dropped to user and group 65534; the result is the
// child's exit status: 0 when body returned true, 1 when false, other values
// when the child could not drop its rights or crashed.
int runAsUnprivileged(const std::function<bool()>& body);

// The conditions a forked child checks, by name, so the parent can say which
// of them failed instead of only that one did.
class ChildChecks final {
public:
    // Notes `what` when `condition` is false; gives `condition`.
    bool operator()(bool condition, std::string_view what);
    [[nodiscard]] bool passed() const { return m_failures.empty(); }
    [[nodiscard]] const std::string& failures() const { return m_failures; }

private:
    std::string m_failures;
};

// runAsUnprivileged for a body that names its conditions: empty when every
// one held, else the names of those that failed, or why the child could not
// run them (rights not dropped, an exception, a signal).
std::string runCheckedAsUnprivileged(const std::function<void(ChildChecks&)>& body);

// The user id that runAsUnprivileged switches to.
inline constexpr unsigned unprivilegedId = 65534;

}  // namespace kestrune::testing
