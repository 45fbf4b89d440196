#include "Kestrune/foundation/FileCategory.hpp"

#include <string>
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

using ExtensionTable = std::unordered_map<std::string, FileCategory::Value>;

const ExtensionTable& extensionTable() {
    // Built once under the static-initialization guard, read without locks after.
    static const ExtensionTable table = [] {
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
        ExtensionTable result;
        for (const auto& [category, extensions] : rows) {
            for (const char* extension : extensions) result[extension] = category;
        }
        return result;
    }();
    return table;
}

}  // namespace

FileCategory FileCategory::forExtension(std::string_view extension) {
    std::string key(extension);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const ExtensionTable& table = extensionTable();
    const auto found = table.find(key);
    return found == table.end() ? FileCategory(other) : FileCategory(found->second);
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
