// Writes a deterministic folder tree for the scan benchmark: the same seed and
// entry count always give the same names, sizes, links and shape. Sizes spread
// from empty to several GiB, but only a few small files get real bytes; the
// rest are sparse, so a million entries cost little disk space.
//
//   generate_scan_tree DIR ENTRIES [SEED]
//   generate_scan_tree --wide DIR ENTRIES [SEED]   every entry in DIR itself
//   generate_scan_tree --deep DIR LEVELS [SEED]    one chain of LEVELS folders, each
//                                                  holding 10 to 50 files
//
// DIR must not exist yet. Prints the number of entries made below DIR. Once
// the tree is whole, writes DIR.done holding "LAYOUT ENTRIES SEED" (layout
// "nested", "wide" or "deep", ENTRIES the levels of a deep one), so the bench
// scripts reuse a tree made by hand, and make it again when the parameters
// differ or a run was cut short.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }
    bool chance(std::uint64_t oneIn) { return below(oneIn) == 0; }

private:
    std::uint64_t m_state;
};

constexpr std::array extensions{".txt", ".jpg", ".png", ".c",   ".h",  ".json", ".py", ".md",
                                ".o",   ".html", ".js", ".so",  ".mp3", ".pdf", ".log", ""};
constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";

std::string randomName(Random& random, bool folder) {
    // Mostly 6 to 20 characters, now and then much longer, like real names.
    std::size_t length = 4 + random.below(16);
    if (random.chance(20)) length += random.below(40);
    std::string name;
    if (random.chance(25)) name.push_back('.');
    for (std::size_t i = 0; i < length; ++i) name.push_back(letters[random.below(sizeof letters - 1)]);
    if (!folder) name += extensions[random.below(extensions.size())];
    return name;
}

// Log-uniform over 0 bytes ... 4 GiB, so every order of magnitude shows up.
std::int64_t randomSize(Random& random) {
    if (random.chance(10)) return 0;
    const int bits = static_cast<int>(random.below(33));
    return static_cast<std::int64_t>(random.below(std::uint64_t{1} << bits) + 1);
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "generate_scan_tree: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// Written beside the tree and renamed into place, so a marker is only ever whole.
void markWhole(const std::string& marker, const char* layout, long long target, std::uint64_t seed) {
    const std::string written = marker + ".part";
    FILE* file = std::fopen(written.c_str(), "w");
    if (file == nullptr) fail(written);
    std::fprintf(file, "%s %lld %llu\n", layout, target, static_cast<unsigned long long>(seed));
    if (std::fclose(file) != 0) fail(written);
    if (rename(written.c_str(), marker.c_str()) != 0) fail(marker);
}

// A file of a random size inside the open folder `folder`: sparse unless small.
void writeFileAt(int folder, const std::string& name, Random& random) {
    const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return;  // a repeated random name
        fail(name);
    }
    static const std::vector<char> bytes(4096, 'x');
    const std::int64_t size = randomSize(random);
    bool ok = true;
    if (size <= 4096 && random.chance(16)) {
        ok = write(fd, bytes.data(), static_cast<std::size_t>(size)) == size;
    } else if (size > 0) {
        ok = ftruncate(fd, size) == 0;
    }
    if (!ok) fail(name);
    close(fd);
}

// One chain of `levels` folders below `root`, each holding a few files, made
// through open folders: the paths grow far past what the system takes in one
// call, so only a reader that works relative to open folders keeps its cost
// per item flat.
long long makeDeepTree(const std::string& root, long long levels, Random& random) {
    int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) fail(root);
    long long made = 0;
    for (long long level = 0; level < levels; ++level) {
        const long long files = 10 + static_cast<long long>(random.below(41));
        for (long long i = 0; i < files; ++i) {
            writeFileAt(folder, randomName(random, false), random);
            ++made;
        }
        const std::string name = "level" + std::to_string(level) + "-" + randomName(random, true).substr(0, 6);
        if (mkdirat(folder, name.c_str(), 0755) != 0) fail(name);
        ++made;
        const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0) fail(name);
        close(folder);
        folder = next;
    }
    close(folder);
    return made;
}

}  // namespace

int main(int argc, char** argv) {
    // One folder holding everything: mail folders, photo imports, caches.
    const bool wide = argc > 1 && std::strcmp(argv[1], "--wide") == 0;
    const bool deep = argc > 1 && std::strcmp(argv[1], "--deep") == 0;
    if (wide || deep) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s [--wide | --deep] DIR ENTRIES-OR-LEVELS [SEED]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const long long target = std::atoll(argv[2]);
    const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261216;
    Random random(seed);
    const std::string marker = root + ".done";
    if (unlink(marker.c_str()) != 0 && errno != ENOENT) fail(marker);
    if (mkdir(root.c_str(), 0755) != 0) fail(root);
    if (deep) {
        const long long made = makeDeepTree(root, target, random);
        markWhole(marker, "deep", target, seed);
        std::printf("%lld\n", made);
        return 0;
    }

    static const std::vector<char> bytes(4096, 'x');
    struct Pending {
        std::string path;
        int depth;
    };
    std::vector<Pending> folders{{root, 0}};
    std::string lastFile;
    long long made = 0;
    int topLevel = 0;

    while (made < target) {
        if (folders.empty()) folders.push_back({root + "/top" + std::to_string(topLevel++), 0});
        Pending folder = std::move(folders.back());
        folders.pop_back();
        if (folder.depth == 0 && folder.path != root) {
            if (mkdir(folder.path.c_str(), 0755) != 0) fail(folder.path);
            ++made;
        }
        // Wide and shallow near the top, leafy below, a few very full folders.
        long long files = static_cast<long long>(random.below(16));
        if (random.chance(50)) files += static_cast<long long>(random.below(600));
        if (wide) files = target * 2;  // repeated random names are skipped
        const int subfolders = folder.depth < 9 && !wide ? static_cast<int>(random.below(6)) : 0;

        for (long long i = 0; i < files && made < target; ++i) {
            const std::string path = folder.path + "/" + randomName(random, false);
            if (!lastFile.empty() && random.chance(200)) {
                if (link(lastFile.c_str(), path.c_str()) == 0) ++made;
                continue;
            }
            if (random.chance(100)) {
                if (symlink("../elsewhere", path.c_str()) == 0) ++made;
                continue;
            }
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) {
                if (errno == EEXIST) continue;  // a repeated random name
                fail(path);
            }
            const std::int64_t size = randomSize(random);
            bool ok = true;
            if (size <= 4096 && random.chance(16)) {
                ok = write(fd, bytes.data(), static_cast<std::size_t>(size)) == size;
            } else if (size > 0) {
                ok = ftruncate(fd, size) == 0;  // sparse: no blocks on disk
            }
            if (!ok) fail(path);
            close(fd);
            lastFile = path;
            ++made;
        }
        for (int i = 0; i < subfolders && made < target; ++i) {
            const std::string path = folder.path + "/" + randomName(random, true);
            if (mkdir(path.c_str(), 0755) != 0) {
                if (errno == EEXIST) continue;
                fail(path);
            }
            ++made;
            folders.push_back({path, folder.depth + 1});
        }
    }
    markWhole(marker, wide ? "wide" : "nested", target, seed);
    std::printf("%lld\n", made);
    return 0;
}
