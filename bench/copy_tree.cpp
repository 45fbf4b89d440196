// Copy driver for the copy benchmark: copies one item the way the file
// operation service does (FileCopier, which keeps holes, attributes, ACLs and
// hard links), so bench/compare_copy.sh can time it against cp -a.
//
//   copy_tree SOURCE DESTINATION   ->   exit status 0 when the copy succeeded
//
// Both paths must be absolute; DESTINATION must not exist.
#include <cstdio>
#include <string>

#include "Kestrune/platform/FileCopier.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE DESTINATION\n", argv[0]);
        return 2;
    }
    const auto copied = kestrune::FileCopier::copy(argv[1], argv[2]);
    if (!copied) {
        std::fprintf(stderr, "copy_tree: %s\n", copied.error().message.c_str());
        return 1;
    }
    return 0;
}
