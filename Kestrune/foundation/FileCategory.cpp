#include "Kestrune/foundation/FileCategory.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

struct CategoryText {
    std::string_view raw;
    std::string_view title;
    std::string_view symbol;
};

// Indexed by FileCategory::Value.
constexpr std::array<CategoryText, 10> texts{{
    {"image", "Images", "photo"},
    {"video", "Videos", "film"},
    {"audio", "Audio", "music.note"},
    {"document", "Documents", "doc.text"},
    {"archive", "Archives", "archivebox"},
    {"diskImage", "Disk Images", "externaldrive"},
    {"installer", "Installers", "shippingbox"},
    {"code", "Source Code", "chevron.left.forwardslash.chevron.right"},
    {"application", "Applications", "app"},
    {"other", "Other", "doc"},
}};

// Extensions of up to eight bytes, lower-cased, packed into a number (the
// first letter lowest; names hold no NUL, so no two extensions share one).
// A category is asked for every file of a scan (its totals, the cleanup
// analysis), and a look-up by number costs a fraction of one by text.
std::optional<std::uint64_t> packedLowercased(std::string_view extension) {
    if (extension.empty() || extension.size() > sizeof(std::uint64_t)) return std::nullopt;
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        char c = extension[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        packed |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * i);
    }
    return packed;
}

// The packed extensions' categories, by open addressing; 0 marks a free slot.
class PackedTable {
public:
    void insert(std::uint64_t key, FileCategory::Value value) {
        for (std::size_t slot = slotOf(key);; slot = (slot + 1) % slotCount) {
            if (m_keys[slot] == 0 || m_keys[slot] == key) {
                m_keys[slot] = key;
                m_values[slot] = value;
                return;
            }
        }
    }
    [[nodiscard]] std::optional<FileCategory::Value> find(std::uint64_t key) const {
        for (std::size_t slot = slotOf(key);; slot = (slot + 1) % slotCount) {
            if (m_keys[slot] == key) return m_values[slot];
            if (m_keys[slot] == 0) return std::nullopt;
        }
    }

    // The 130 or so extensions fill a quarter: probes stay short, and a free slot always ends one.
    static constexpr std::size_t slotCount = 512;

private:
    // The top nine bits of a multiplicative hash.
    static std::size_t slotOf(std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 55);
    }

    std::array<std::uint64_t, slotCount> m_keys{};
    std::array<FileCategory::Value, slotCount> m_values{};
};

// Longer extensions by their lower-cased text.
using ExtensionTable = std::unordered_map<std::string, FileCategory::Value>;

struct ExtensionTables {
    PackedTable packed;
    ExtensionTable longer;
};

const ExtensionTables& extensionTables() {
    // Built once under the static-initialization guard, read without locks after.
    static const ExtensionTables tables = [] {
        // Vectors, not initializer lists: a list's backing array would not outlive
        // this declaration once copied into the pair.
        const std::pair<FileCategory::Value, std::vector<const char*>> rows[] = {
            {FileCategory::image, {"jpg", "jpeg", "png", "gif", "heic", "heif", "tif", "tiff", "bmp", "webp", "raw",
                                   "cr2", "cr3", "nef", "arw", "dng", "svg", "psd", "ico"}},
            {FileCategory::video,
             {"mov", "mp4", "m4v", "mkv", "avi", "wmv", "flv", "webm", "mpg", "mpeg", "3gp", "mts", "m2ts"}},
            {FileCategory::audio, {"mp3", "m4a", "aac", "wav", "aiff", "aif", "flac", "ogg", "opus", "caf", "alac"}},
            {FileCategory::document, {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "pages", "numbers", "key",
                                      "txt", "rtf", "rtfd", "md", "csv", "odt", "ods", "odp", "epub", "html", "htm"}},
            {FileCategory::archive,
             {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "zst", "lz", "lzma", "cab", "sit", "sitx"}},
            {FileCategory::diskImage, {"dmg", "iso", "img", "sparseimage", "sparsebundle", "toast", "vmdk", "qcow2",
                                       "vhd", "vhdx"}},
            {FileCategory::installer, {"pkg", "mpkg", "msi", "exe", "deb", "rpm", "apk", "xip"}},
            {FileCategory::code, {"swift", "m", "h", "c", "cpp", "hpp", "py", "js", "ts", "tsx", "jsx", "java", "kt",
                                  "go", "rs", "rb", "php", "sh", "json", "yaml", "yml", "xml", "css", "scss", "sql"}},
            // An AppImage is an application here, run from wherever it lies.
            {FileCategory::application, {"app", "framework", "plugin", "bundle", "appex", "kext", "appimage"}},
        };
        ExtensionTables result;
        for (const auto& [category, extensions] : rows) {
            for (const char* extension : extensions) {
                if (const auto key = packedLowercased(extension)) {
                    result.packed.insert(*key, category);
                } else {
                    result.longer[extension] = category;
                }
            }
        }
        return result;
    }();
    return tables;
}

}  // namespace

FileCategory FileCategory::forExtension(std::string_view extension) {
    const ExtensionTables& tables = extensionTables();
    if (const auto key = packedLowercased(extension)) {
        const auto found = tables.packed.find(*key);
        return found ? FileCategory(*found) : FileCategory(other);
    }
    std::string text(extension);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto found = tables.longer.find(text);
    return found == tables.longer.end() ? FileCategory(other) : FileCategory(found->second);
}

FileCategory FileCategory::forPath(std::string_view path) {
    return forExtension(PathUtilities::lowercasedExtension(path));
}

std::optional<FileCategory> FileCategory::fromRawValue(std::string_view raw) {
    for (const Value value : allCases) {
        if (texts[value].raw == raw) return FileCategory(value);
    }
    return std::nullopt;
}

std::string_view FileCategory::rawValue() const { return texts[m_value].raw; }

std::string FileCategory::displayName() const { return localized(texts[m_value].title); }

std::string_view FileCategory::symbolName() const { return texts[m_value].symbol; }

}  // namespace kestrune
