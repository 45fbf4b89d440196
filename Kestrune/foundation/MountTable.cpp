/*
 * Turns mountinfo text into entries and answers which mount holds, equals or lies below a path.
 * Text flows from parseMountInfo through parseLine, which splits a line before decoding its
 * fields. MountTableWatch keeps one parsed table and reads it again when poll reports a change;
 * asking clears that report, so the order of asking, reading and storing matters. The lookups
 * return pointers into the vector they are given, which must outlive them.
 */
#include "Kestrune/foundation/MountTable.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

bool isOctal(char c) { return c >= '0' && c <= '7'; }

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t position = 0;
    while (position < line.size()) {
        const std::size_t start = line.find_first_not_of(' ', position);
        if (start == std::string_view::npos) break;
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(start, end - start));
        position = end;
    }
    return fields;
}

std::optional<unsigned> parseNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "8x" stops early at the x, and a value too large for unsigned
    // sets the error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Fields: id, parent id, major:minor, root, mount point, options, optional
// tagged fields ended by "-", then type, source and super-block options.
std::optional<MountEntry> parseLine(std::string_view line) {
    const std::vector<std::string_view> fields = splitFields(line);
    if (fields.size() < 7) return std::nullopt;
    // Six fixed fields come before the tagged ones, so the search starts at index 6. In "25 1 8:2
    // / / rw shared:1 - ext4 /dev/sda2 rw" it stops at 7, which puts the type at 8 and the source
    // at 9. Without a "-" it ends at fields.size() and the next check rejects the line.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") ++separator;
    if (separator + 2 >= fields.size()) return std::nullopt;

    const std::string_view device = fields[2];
    const std::size_t colon = device.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto major = parseNumber(device.substr(0, colon));
    const auto minor = parseNumber(device.substr(colon + 1));
    if (!major || !minor) return std::nullopt;

    MountEntry entry;
    entry.major = *major;
    entry.minor = *minor;
    // Decoding has to follow the split: a decoded space in a path would otherwise cut the field in
    // two.
    entry.root = decodeMountInfoEscapes(fields[3]);
    entry.mountPoint = decodeMountInfoEscapes(fields[4]);
    entry.fileSystemType = decodeMountInfoEscapes(fields[separator + 1]);
    entry.source = decodeMountInfoEscapes(fields[separator + 2]);
    if (entry.mountPoint.empty() || entry.mountPoint.front() != '/') return std::nullopt;
    return entry;
}

}  // namespace

std::string decodeMountInfoEscapes(std::string_view field) {
    std::string decoded;
    decoded.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A first digit of at most 3 keeps the value within one byte: \377 is 3*64 + 7*8 + 7 =
        // 255. A backslash that starts no such escape is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            decoded.push_back(static_cast<char>(value));
            i += 3;
        } else {
            decoded.push_back(field[i]);
        }
    }
    return decoded;
}

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t end = text.find('\n', position);
        if (end == std::string_view::npos) end = text.size();
        if (auto entry = parseLine(text.substr(position, end - position))) entries.push_back(std::move(*entry));
        // Steps over the newline; after a last line without one this lands past the end and stops
        // the loop.
        position = end + 1;
    }
    return entries;
}

std::vector<MountEntry> readMountInfo(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return {};
    std::ostringstream text;
    text << stream.rdbuf();
    return parseMountInfo(text.str());
}

MountTableWatch::MountTableWatch(std::string path) : m_path(std::move(path)) {
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // Only the kernel's own table tells of changes; a plain file is read anew.
    struct statfs system{};
    if (::fstatfs(fd, &system) == 0 && system.f_type == PROC_SUPER_MAGIC) {
        m_fd = fd;
    } else {
        ::close(fd);
    }
}

MountTableWatch::~MountTableWatch() {
    if (m_fd >= 0) ::close(m_fd);
}

bool MountTableWatch::mayHaveChanged() const {
    // The kernel flags the open table at every change of the mount namespace
    // and clears the flag as it reports it. An answer that is not a clear
    // "no change" counts as a change.
    pollfd watched{m_fd, POLLPRI, 0};
    const int ready = ::poll(&watched, 1, 0);
    return ready != 0 || (watched.revents & (POLLPRI | POLLERR)) != 0;
}

// A new reading makes a new vector, so a table handed out earlier stays unchanged for as long as
// its holder keeps it.
std::shared_ptr<const std::vector<MountEntry>> MountTableWatch::current() {
    if (m_fd < 0) return std::make_shared<const std::vector<MountEntry>>(readMountInfo(m_path));
    // Without a kept table the kernel is not asked, so a pending change stays flagged and costs at
    // most one more reading later.
    if (m_mounts && !mayHaveChanged()) return m_mounts;
    // Read from the start through the held descriptor: the flag it carries
    // covers every change after its opening, so one between this read and
    // the next question is reported then.
    std::string text;
    char buffer[16384];
    bool failed = ::lseek(m_fd, 0, SEEK_SET) != 0;
    while (!failed) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length < 0) failed = true;
        if (length <= 0) break;
        text.append(buffer, static_cast<std::size_t>(length));
    }
    if (failed) {
        // mayHaveChanged may already have cleared the flag for this change. Dropping the kept
        // table forces the next call to read again instead of returning the old one.
        m_mounts.reset();
        return std::make_shared<const std::vector<MountEntry>>(readMountInfo(m_path));
    }
    m_mounts = std::make_shared<const std::vector<MountEntry>>(parseMountInfo(text));
    return m_mounts;
}

const MountEntry* mountHolding(const std::vector<MountEntry>& mounts, std::string_view path) {
    const MountEntry* best = nullptr;
    for (const MountEntry& mount : mounts) {
        // Mount points that hold the same path are all leading parts of it, so the longest is the
        // nearest and equal length means the same place. There >= lets the later win: with "/",
        // "/data" and "/data" in this order, "/data/x" gets the third entry.
        if (PathUtilities::isWithinStandardPath(path, mount.mountPoint, true) &&
            (best == nullptr || mount.mountPoint.size() >= best->mountPoint.size())) {
            best = &mount;
        }
    }
    return best;
}

bool isMountPoint(const std::vector<MountEntry>& mounts, std::string_view path) {
    return std::any_of(mounts.begin(), mounts.end(), [&](const MountEntry& mount) { return mount.mountPoint == path; });
}

const MountEntry* mountAtOrBelow(const std::vector<MountEntry>& mounts, std::string_view path) {
    const MountEntry* below = nullptr;
    for (const MountEntry& mount : mounts) {
        if (mount.mountPoint == path) return &mount;
        // The first mount found below is only remembered, because one exactly at `path` may still
        // follow and takes precedence.
        if (below == nullptr && PathUtilities::isWithinStandardPath(mount.mountPoint, path, false)) below = &mount;
    }
    return below;
}

}  // namespace kestrune
