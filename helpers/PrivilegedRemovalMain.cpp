// stellwick-privileged-removal: the root side of the uninstaller's
// administrator route, run by pkexec with the paths as arguments. All of its
// work is PrivilegedTrashMove's; this only passes the arguments and endings.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Kestrune/uninstaller/PrivilegedTrashMove.hpp"

int main(int argc, char** argv) {
    // What root makes in the user's Trash is for the user alone.
    ::umask(077);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string output;
    std::string errors;
    const int status = kestrune::PrivilegedTrashMove::main(arguments, std::getenv("PKEXEC_UID"), output, errors);
    std::fputs(output.c_str(), stdout);
    std::fputs(errors.c_str(), stderr);
    return status;
}
