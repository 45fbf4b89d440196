// Writes a deterministic tree of real files for the duplicate search
// benchmark: the same seed and file count always give the same names, sizes
// and bytes. Sizes are drawn from a few hundred values, so most files share
// their size with many others and only their content tells them apart:
//
//   80 %   small, 1 KiB to 31 KiB in 480 steps of 64 bytes
//   19.5 % medium, 32 KiB to 96 KiB in 256 steps of 256 bytes
//   0.5 %  large, 1 to 4 MiB, rarely sharing a size
//
// About one file in five is a copy of an earlier one, and one in thirty of the
// medium and large files is a near copy: same size and bytes but one, in the
// middle where a cheap sample does not look. No hidden names, empty files,
// links or hard links, so every tool sees the same candidates.
//
//   generate_duplicate_tree DIR FILES [SEED]
//
// DIR must not exist yet. Prints the number of files and of bytes written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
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

private:
    std::uint64_t m_state;
};

struct Content {
    std::uint64_t seed = 0;
    std::int64_t size = 0;
    std::int64_t flippedAt = -1;  // a near copy differs from its original in this byte
};

constexpr std::array extensions{".jpg", ".txt", ".dat", ".pdf", ".mp3", ".png", ".doc", ".bin"};
constexpr int filesPerFolder = 100;
constexpr int foldersPerGroup = 50;

std::int64_t drawSize(Random& random) {
    const std::uint64_t kind = random.below(1000);
    if (kind < 800) return 1024 + 64 * static_cast<std::int64_t>(random.below(480));
    if (kind < 995) return 32768 + 256 * static_cast<std::int64_t>(random.below(256));
    return (1 << 20) + static_cast<std::int64_t>(random.below(3 << 20));
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "generate_duplicate_tree: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

void writeContent(const std::string& path, const Content& content, std::vector<char>& buffer) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail(path);
    Random bytes(content.seed);
    std::int64_t written = 0;
    while (written < content.size) {
        const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(content.size - written,
                                                                           static_cast<std::int64_t>(buffer.size())));
        for (std::size_t i = 0; i < chunk; i += 8) {
            const std::uint64_t word = bytes.next();
            std::memcpy(buffer.data() + i, &word, std::min<std::size_t>(8, chunk - i));
        }
        if (content.flippedAt >= written && content.flippedAt < written + static_cast<std::int64_t>(chunk)) {
            buffer[static_cast<std::size_t>(content.flippedAt - written)] ^= 0x5A;
        }
        if (write(fd, buffer.data(), chunk) != static_cast<ssize_t>(chunk)) fail(path);
        written += static_cast<std::int64_t>(chunk);
    }
    if (close(fd) != 0) fail(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s DIR FILES [SEED]\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    const long long files = std::atoll(argv[2]);
    Random random(argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 0x5eed);
    if (mkdir(root.c_str(), 0755) != 0) fail(root);

    std::vector<Content> originals;
    std::vector<char> buffer(1 << 20);
    long long bytes = 0;
    std::string folder;
    for (long long i = 0; i < files; ++i) {
        if (i % filesPerFolder == 0) {
            const long long index = i / filesPerFolder;
            const std::string group = root + "/group" + std::to_string(index / foldersPerGroup);
            if (index % foldersPerGroup == 0 && mkdir(group.c_str(), 0755) != 0) fail(group);
            folder = group + "/folder" + std::to_string(index % foldersPerGroup);
            if (mkdir(folder.c_str(), 0755) != 0) fail(folder);
        }
        Content content;
        const std::uint64_t kind = random.below(100);
        if (!originals.empty() && kind < 20) {
            content = originals[random.below(originals.size())];
        } else if (!originals.empty() && kind < 23 && originals.back().size >= 32768) {
            content = originals.back();
            content.flippedAt = content.size / 4;  // between the first and the middle piece
        } else {
            content = {random.next(), drawSize(random), -1};
            originals.push_back(content);
        }
        const std::string path =
            folder + "/file" + std::to_string(i) + extensions[random.below(extensions.size())];
        writeContent(path, content, buffer);
        bytes += content.size;
    }
    std::printf("%lld %lld\n", files, bytes);
    return 0;
}
