#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrune {

struct MountEntry;

// The root side of the administrator's removal: the work of the small
// program that pkexec runs, which moves items the user may not move into a
// fresh staging folder in the user's Trash and gives them to the user. An
// item on another mount than the home Trash goes to the Trash of its own
// drive, `<top folder>/.Trash-<uid>`, which root makes when it is missing.
// Root never resolves a name inside a folder the user can write: the Trash,
// its files/ and info/, the staging folder and every moved item are held by
// descriptor from the moment they are looked up (links refused), and every
// change is made through those descriptors. Nothing is replaced, nothing
// mounted is moved, and nothing outside the moved items and the Trash
// changes owner or place. Blocking; any thread.
namespace PrivilegedTrashMove {

// Exit statuses of the program (pkexec keeps 126 and 127 for itself).
inline constexpr int done = 0;
inline constexpr int failed = 1;          // an item or the staging folder could not be made or moved
inline constexpr int trashRefused = 2;    // a Trash, files/ or info/ is not a real folder of the user's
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
    std::string message;                      // for the error output; empty when done
    std::vector<std::string> stagingFolders;  // the path of each that holds anything, one per Trash
};

// The moments a test may act as another process would, between the
// program's steps. `name` is the staging folder's name, a drive's Trash
// folder (trashMade), or the item's path. itemChecked comes after the moved
// item was found to hold no mount, before it is given to the user.
enum class Step { trashMade, stagingMade, stagingHeld, itemHeld, itemMoved, itemChecked };

struct Hooks {
    std::function<void(Step, const std::string& name)> at;
    // The staging folder's suffix; random letters and digits when none.
    std::function<std::string()> suffix;
};

// The program's arguments for `request`, and the request read back from them.
[[nodiscard]] std::vector<std::string> arguments(const Request& request);
[[nodiscard]] std::optional<Request> parse(const std::vector<std::string>& arguments);

// Moves the request's items; items already gone are passed over. Each Trash
// used gets a staging folder with its trash info, reported when it holds
// anything and removed again when nothing moved (and so is a drive's Trash
// the run made). A failure stops at once with the reason; what moved before
// it stays in its staging folder, the user's.
[[nodiscard]] Result run(const Request& request, const Hooks& hooks = {});

// The Trash the program uses for items on the drive whose top folder (where
// it is mounted) is `topFolder`.
[[nodiscard]] std::string volumeTrashFolder(const std::string& topFolder, std::uint32_t uid);

// The drives' Trash folders that the program may use for `paths`: one for
// each mount, among those holding the paths' folders, that does not hold the
// home Trash `homeTrash`, judged by the mount table `mounts` on real paths.
// For a caller that lists what a run left behind; the program itself decides
// on held descriptors.
[[nodiscard]] std::vector<std::string> volumeTrashFolders(const std::vector<std::string>& paths,
                                                          const std::string& homeTrash, std::uint32_t uid,
                                                          const std::vector<MountEntry>& mounts);

// The program's entry: reads the arguments (after the program's name),
// checks them against pkexec's record of the invoking user, runs, writes the
// staging folders to `output`, one a line, and any reason to `errors`, and gives the status.
int main(const std::vector<std::string>& arguments, const char* pkexecUid, std::string& output,
         std::string& errors);

}  // namespace PrivilegedTrashMove
}  // namespace kestrune
