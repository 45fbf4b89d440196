#include "Kestrune/uninstaller/AppImage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "Kestrune/platform/ChildProcess.hpp"
#include "Kestrune/platform/FileDescriptor.hpp"

namespace kestrune {
namespace {

using namespace std::chrono_literals;

// unsquashfs reads only the image's tables and one small file; a healthy run
// takes milliseconds.
constexpr auto timeLimit = 5s;
constexpr std::size_t listingCap = 256u << 10;
// A desktop entry is a few hundred bytes; the facts sit in its first group.
constexpr std::size_t entryCap = 64u << 10;

bool readExactly(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = ::pread(fd, bytes + filled, size - filled, static_cast<off_t>(offset + filled));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

// Reads unsigned fields of either byte order.
struct Fields {
    const unsigned char* bytes;
    bool bigEndian;

    std::uint64_t at(std::size_t offset, std::size_t size) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            const std::size_t index = bigEndian ? offset + i : offset + size - 1 - i;
            value = (value << 8) | bytes[index];
        }
        return value;
    }
};

// The end of the ELF file: past its headers, its header tables and every
// segment and section that occupies file space. None when the header is no
// ELF header or the tables lie beyond the file.
std::optional<std::uint64_t> elfEnd(int fd, std::uint64_t fileSize) {
    unsigned char header[64] = {};
    if (fileSize < 52 || !readExactly(fd, header, std::min<std::uint64_t>(64, fileSize), 0)) return std::nullopt;
    if (header[0] != 0x7F || header[1] != 'E' || header[2] != 'L' || header[3] != 'F') return std::nullopt;
    const bool is64 = header[4] == 2;
    if (header[4] != 1 && !is64) return std::nullopt;
    if (header[5] != 1 && header[5] != 2) return std::nullopt;
    if (is64 && fileSize < 64) return std::nullopt;
    const Fields fields{header, header[5] == 2};
    const std::uint64_t programOffset = is64 ? fields.at(32, 8) : fields.at(28, 4);
    const std::uint64_t sectionOffset = is64 ? fields.at(40, 8) : fields.at(32, 4);
    const std::uint64_t headerSize = fields.at(is64 ? 52 : 40, 2);
    const std::uint64_t programEntrySize = fields.at(is64 ? 54 : 42, 2);
    const std::uint64_t programCount = fields.at(is64 ? 56 : 44, 2);
    const std::uint64_t sectionEntrySize = fields.at(is64 ? 58 : 46, 2);
    const std::uint64_t sectionCount = fields.at(is64 ? 60 : 48, 2);

    std::uint64_t end = headerSize;
    // Both tables: at most 65535 entries of at most 65535 bytes, so no overflow.
    const auto table = [&](std::uint64_t offset, std::uint64_t entrySize, std::uint64_t count,
                           std::size_t minimumEntry) -> bool {
        if (count == 0) return true;
        if (entrySize < minimumEntry || offset > fileSize || entrySize * count > fileSize - offset) return false;
        end = std::max(end, offset + entrySize * count);
        return true;
    };
    if (!table(programOffset, programEntrySize, programCount, is64 ? 56 : 32)) return std::nullopt;
    if (!table(sectionOffset, sectionEntrySize, sectionCount, is64 ? 64 : 40)) return std::nullopt;

    unsigned char entry[64];
    for (std::uint64_t i = 0; i < programCount; ++i) {
        if (!readExactly(fd, entry, is64 ? 56 : 32, programOffset + i * programEntrySize)) return std::nullopt;
        const Fields segment{entry, fields.bigEndian};
        const std::uint64_t offset = is64 ? segment.at(8, 8) : segment.at(4, 4);
        const std::uint64_t size = is64 ? segment.at(32, 8) : segment.at(16, 4);
        if (offset > fileSize || size > fileSize - offset) return std::nullopt;
        end = std::max(end, offset + size);
    }
    constexpr std::uint64_t noBits = 8;  // SHT_NOBITS: takes no file space
    for (std::uint64_t i = 0; i < sectionCount; ++i) {
        if (!readExactly(fd, entry, is64 ? 64 : 40, sectionOffset + i * sectionEntrySize)) return std::nullopt;
        const Fields section{entry, fields.bigEndian};
        if (section.at(4, 4) == noBits) continue;
        const std::uint64_t offset = is64 ? section.at(24, 8) : section.at(16, 4);
        const std::uint64_t size = is64 ? section.at(32, 8) : section.at(20, 4);
        if (offset > fileSize || size > fileSize - offset) return std::nullopt;
        end = std::max(end, offset + size);
    }
    return end;
}

std::string trimmed(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// The escapes of a desktop entry's string values.
std::string unescaped(std::string_view value) {
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            result += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's': result += ' '; break;
            case 'n': result += '\n'; break;
            case 't': result += '\t'; break;
            case 'r': result += '\r'; break;
            case '\\': result += '\\'; break;
            default: result += '\\'; result += value[i]; break;
        }
    }
    return result;
}

// A path inside the image from a link at its root: relative to the root,
// "." and ".." resolved, never leaving the image. None when it would.
std::optional<std::string> insideImage(std::string_view target) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t slash = std::min(target.find('/', start), target.size());
        const std::string_view part = target.substr(start, slash - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = slash + 1;
    }
    if (parts.empty()) return std::nullopt;
    std::string path;
    for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
    return path;
}

// One entry at the root of the image, from `unsquashfs -lln -max-depth 1`:
// lines of mode, owner, size, date, time and "squashfs-root/<name>", a
// link's followed by " -> <target>".
struct RootItem {
    std::string name;
    std::string pathInImage;  // the name, or where a link by that name leads inside the image
    bool isLink = false;
    std::uint64_t size = 0;   // a file's bytes
};

// The third field (mode, owner, size) of a listing line; the largest value
// when it is no number, so the item counts as too large.
std::uint64_t sizeField(std::string_view fields) {
    for (int skipped = 0; skipped < 2; ++skipped) {
        fields.remove_prefix(std::min(fields.find_first_not_of(' '), fields.size()));
        fields.remove_prefix(std::min(fields.find(' '), fields.size()));
    }
    fields.remove_prefix(std::min(fields.find_first_not_of(' '), fields.size()));
    const std::string_view digits = fields.substr(0, fields.find(' '));
    if (digits.empty() || digits.size() > 18) return UINT64_MAX;
    std::uint64_t size = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return UINT64_MAX;
        size = size * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return size;
}

std::vector<RootItem> rootItems(const std::string& listing) {
    std::vector<RootItem> items;
    std::size_t start = 0;
    while (start < listing.size()) {
        const std::size_t end = std::min(listing.find('\n', start), listing.size());
        const std::string_view line(listing.data() + start, end - start);
        start = end + 1;
        if (line.empty() || (line[0] != '-' && line[0] != 'l')) continue;
        constexpr std::string_view root = " squashfs-root/";
        const std::size_t at = line.find(root);
        if (at == std::string_view::npos) continue;
        std::string_view name = line.substr(at + root.size());
        std::string_view target;
        if (line[0] == 'l') {
            const std::size_t arrow = name.find(" -> ");
            if (arrow == std::string_view::npos || name.find(" -> ", arrow + 1) != std::string_view::npos) continue;
            target = name.substr(arrow + 4);
            name = name.substr(0, arrow);
        }
        if (name.empty() || name.find('/') != std::string_view::npos) continue;
        std::optional<std::string> path = line[0] == 'l' ? insideImage(target) : std::optional<std::string>(name);
        if (!path) continue;
        items.push_back({std::string(name), *path, line[0] == 'l', sizeField(line.substr(0, at))});
    }
    return items;
}

// The root desktop entry of the image: the first by name.
std::optional<RootItem> rootDesktopEntry(const std::vector<RootItem>& items) {
    std::optional<RootItem> found;
    constexpr std::string_view suffix = ".desktop";
    for (const RootItem& item : items) {
        if (item.name.size() <= suffix.size() || !item.name.ends_with(suffix)) continue;
        if (!found || item.name < found->name) found = item;
    }
    return found;
}

// Only complete lines of output that was cut at the cap.
std::string completeLines(std::string text) {
    const std::size_t lastBreak = text.rfind('\n');
    text.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    return text;
}

// The keys of a desktop entry's first [Desktop Entry] group that the
// AppImage's facts and icon come from; the first of each counts.
struct EntryValues {
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> icon;
};

EntryValues entryValues(std::string_view text) {
    EntryValues values;
    bool inEntry = false;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            if (inEntry) break;  // the facts are in the first group only
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimmed(std::string_view(line).substr(0, equals));
        const std::string value = unescaped(trimmed(std::string_view(line).substr(equals + 1)));
        if (key == "Name" && !values.name) values.name = value;
        if (key == "X-AppImage-Version" && !values.version) values.version = value;
        if (key == "Icon" && !values.icon) values.icon = value;
    }
    return values;
}

// The image of one open AppImage, read by unsquashfs through our descriptor:
// it reads the very file we checked.
class Image {
public:
    Image(int fd, std::uint64_t offset)
        : m_fd(fd),
          m_offset(std::to_string(offset)),
          m_path("/proc/self/fd/" + std::to_string(ChildProcess::passedDescriptor)) {}

    std::optional<std::vector<RootItem>> root() const {
        const ChildProcessResult listing = ChildProcess::run(
            {"unsquashfs", "-o", m_offset, "-p", "1", "-lln", "-max-depth", "1", m_path}, timeLimit, listingCap, m_fd);
        if (!listing.succeeded()) return std::nullopt;
        return rootItems(listing.output);
    }
    ChildProcessResult print(const std::string& pathInImage, std::size_t cap) const {
        return ChildProcess::run({"unsquashfs", "-o", m_offset, "-p", "1", "-no-wildcards", "-cat", m_path, pathInImage},
                                 timeLimit, cap, m_fd);
    }
    // The root desktop entry: its file name and text; none without one.
    std::optional<std::pair<std::string, std::string>> desktopEntry(const std::vector<RootItem>& items) const {
        const auto entry = rootDesktopEntry(items);
        if (!entry) return std::nullopt;
        const ChildProcessResult printed = print(entry->pathInImage, entryCap);
        if (printed.succeeded()) return std::pair{entry->name, printed.output};
        if (printed.ending == ChildProcessResult::Ending::outputCapped) {
            return std::pair{entry->name, completeLines(printed.output)};
        }
        return std::nullopt;
    }

private:
    int m_fd;
    std::string m_offset;
    std::string m_path;
};

std::optional<Image> openImage(int fd, std::uint64_t fileSize) {
    const auto offset = AppImage::imageOffset(fd);
    if (!offset || *offset >= fileSize) return std::nullopt;
    return Image(fd, *offset);
}

std::optional<AppImageFacts> readUncached(int fd, std::uint64_t fileSize) {
    const auto image = openImage(fd, fileSize);
    if (!image) return std::nullopt;
    const auto items = image->root();
    if (!items) return std::nullopt;
    const auto entry = image->desktopEntry(*items);
    if (!entry) return std::nullopt;
    return AppImage::parseDesktopEntry(entry->second, entry->first);
}

// The root items that may be the icon, best first.
std::vector<const RootItem*> iconCandidates(const std::vector<RootItem>& items, const std::optional<std::string>& icon) {
    std::vector<std::string> names;
    // A name, never a path: the desktop would look for a path outside the image.
    if (icon && !icon->empty() && icon->find('/') == std::string::npos) {
        const std::string& name = *icon;
        if (name.ends_with(".png") || name.ends_with(".svg") || name.ends_with(".xpm")) names.push_back(name);
        for (const char* extension : {".png", ".svg", ".xpm"}) names.push_back(name + extension);
    }
    names.emplace_back(".DirIcon");
    std::vector<const RootItem*> found;
    for (const std::string& name : names) {
        for (const RootItem& item : items) {
            if (item.name == name) found.push_back(&item);
        }
    }
    return found;
}

std::optional<std::string> readIconUncached(int fd, std::uint64_t fileSize) {
    const auto image = openImage(fd, fileSize);
    if (!image) return std::nullopt;
    const auto items = image->root();
    if (!items) return std::nullopt;
    const auto entry = image->desktopEntry(*items);
    std::optional<std::string> icon;
    if (entry) icon = entryValues(entry->second).icon;
    for (const RootItem* item : iconCandidates(*items, icon)) {
        // A link's size is its target's length; the printed bytes are capped instead.
        if (!item->isLink && item->size > AppImage::maxIconBytes) continue;
        const ChildProcessResult printed = image->print(item->pathInImage, AppImage::maxIconBytes);
        if (printed.succeeded() && !printed.output.empty()) return printed.output;
    }
    return std::nullopt;
}

using CacheKey = std::tuple<dev_t, ino_t, off_t, time_t, long>;

std::mutex cacheLock;
std::map<CacheKey, std::optional<AppImageFacts>>& cache() {
    static std::map<CacheKey, std::optional<AppImageFacts>> facts;  // guarded by cacheLock
    return facts;
}
std::map<CacheKey, std::optional<std::string>>& iconCache() {
    static std::map<CacheKey, std::optional<std::string>> icons;  // guarded by cacheLock
    return icons;
}

// Runs `read` on the AppImage at `path` opened without following a link,
// once per file state, keeping the answer in `known`.
template <typename Value, typename Read>
std::optional<Value> cachedRead(const std::string& path, std::map<CacheKey, std::optional<Value>>& known, Read read) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen()) return std::nullopt;
    struct stat status{};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const CacheKey key{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    {
        const std::lock_guard lock(cacheLock);
        if (auto found = known.find(key); found != known.end()) return found->second;
    }
    std::optional<Value> value = read(file.get(), static_cast<std::uint64_t>(status.st_size));
    const std::lock_guard lock(cacheLock);
    known[key] = value;
    return value;
}

}  // namespace

bool AppImage::hasAppImageName(std::string_view name) {
    constexpr std::string_view suffix = ".appimage";
    if (name.size() <= suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(),
                      [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + ('a' - 'A') : a) == b; });
}

std::optional<std::uint64_t> AppImage::imageOffset(int fd) {
    struct stat status{};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    unsigned char magic[3] = {};
    if (fileSize < 16 || !readExactly(fd, magic, 3, 8)) return std::nullopt;
    if (magic[0] != 'A' || magic[1] != 'I' || magic[2] != 0x02) return std::nullopt;
    const auto end = elfEnd(fd, fileSize);
    if (!end) return std::nullopt;
    // The superblock: its magic, and the image's length, which must fit in
    // the file (a download cut short has none of its tables).
    unsigned char superblock[48] = {};
    if (*end > fileSize - sizeof superblock || !readExactly(fd, superblock, sizeof superblock, *end)) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(superblock), 4) != "hsqs") return std::nullopt;
    const std::uint64_t imageBytes = Fields{superblock, false}.at(40, 8);
    if (imageBytes > fileSize - *end) return std::nullopt;
    return end;
}

AppImageFacts AppImage::parseDesktopEntry(std::string_view text, std::string_view desktopFileName) {
    AppImageFacts facts;
    constexpr std::string_view suffix = ".desktop";
    std::string_view id = desktopFileName;
    if (id.size() > suffix.size() && id.substr(id.size() - suffix.size()) == suffix) {
        id.remove_suffix(suffix.size());
    }
    int parts = 1;
    bool emptyPart = id.empty() || id.front() == '.' || id.back() == '.';
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (id[i] != '.') continue;
        ++parts;
        if (i + 1 < id.size() && id[i + 1] == '.') emptyPart = true;
    }
    if (parts >= 3 && !emptyPart) facts.identifier = std::string(id);

    EntryValues values = entryValues(text);
    facts.name = std::move(values.name);
    facts.version = std::move(values.version);
    return facts;
}

std::optional<AppImageFacts> AppImage::readFacts(const std::string& path) {
    return cachedRead(path, cache(), readUncached);
}

std::optional<std::string> AppImage::readIcon(const std::string& path) {
    return cachedRead(path, iconCache(), readIconUncached);
}

}  // namespace kestrune
