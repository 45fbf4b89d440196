#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

// The root side of the administrator's removal: the work of the small
// program that pkexec runs, which moves items the user may not move into a
// fresh staging folder in the user's Trash and gives them to the user. Root
// never resolves a name inside a folder the user can write: the Trash, its
// files/ and info/, the staging folder and every moved item are held by
// descriptor from the moment they are looked up (links refused), and every
// change is made through those descriptors. Nothing is replaced and nothing
// outside the moved items and the Trash changes owner or place. Blocking;
// any thread.
namespace PrivilegedTrashMove {

// Exit statuses of the program (pkexec keeps 126 and 127 for itself).
inline constexpr int done = 0;
inline constexpr int failed = 1;          // an item or the staging folder could not be made or moved
inline constexpr int trashRefused = 2;    // the Trash, files/ or info/ is not a real folder of the user's
inline constexpr int badArguments = 3;

struct Request {
    std::uint32_t uid = 0;       // the user the moved items are given to
    std::string trashFolder;     // the user's home Trash ($XDG_DATA_HOME/Trash), no links on the way
    std::string home;            // the user's real home: the staging folder's place of origin
    std::string stagingName;     // "Removed by Stellwick <stamp>"; a random suffix is added
    std::vector<std::string> paths;  // the items, in standard form
    friend bool operator==(const Request&, const Request&) = default;
};

struct Result {
    int status = done;
    std::string message;        // for the error output; empty when done
    std::string stagingFolder;  // its path when it holds anything
};

// The moments a test may act as the user's own process would, between the
// program's steps. `name` is the staging folder's name, or the item's path.
enum class Step { stagingMade, stagingHeld, itemHeld, itemMoved };

struct Hooks {
    std::function<void(Step, const std::string& name)> at;
    // The staging folder's suffix; random letters and digits when none.
    std::function<std::string()> suffix;
};

// The program's arguments for `request`, and the request read back from them.
[[nodiscard]] std::vector<std::string> arguments(const Request& request);
[[nodiscard]] std::optional<Request> parse(const std::vector<std::string>& arguments);

// Moves the request's items; items already gone are passed over. The staging
// folder gets its trash info and is reported when it holds anything, and is
// removed again when nothing moved. A failure stops at once with the reason;
// what moved before it stays in the staging folder, the user's.
[[nodiscard]] Result run(const Request& request, const Hooks& hooks = {});

// The program's entry: reads the arguments (after the program's name),
// checks them against pkexec's record of the invoking user, runs, writes the
// staging folder to `output` and any reason to `errors`, and gives the status.
int main(const std::vector<std::string>& arguments, const char* pkexecUid, std::string& output,
         std::string& errors);

}  // namespace PrivilegedTrashMove
}  // namespace kestrune
