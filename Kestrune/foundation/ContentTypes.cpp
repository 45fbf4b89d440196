/*
 * Picks a media type and a localized description for an item from its shape flags and its name's
 * extension, without touching the disk. forItem() tests the flags in a fixed order and consults
 * one of two constant tables on the way: one for packages, one for files. Whichever branch wins
 * hands its pair to make(), which builds the result the caller owns. The tables are built on first
 * use and only read afterwards, so concurrent calls share them without a lock.
 */
#include "Kestrune/foundation/ContentTypes.hpp"

#include <unordered_map>

#include "Kestrune/foundation/LocalizedText.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

// Both views point at string literals, which live as long as the program, so the tables own no
// text. An entry built from a temporary string would be left dangling.
struct Entry {
    std::string_view identifier;
    std::string_view description;  // English key of the string table
};

using Table = std::unordered_map<std::string_view, Entry>;

// Files by lower-case extension.
const Table& fileTypes() {
    // A function-local static is initialized once, even when several threads make the first call
    // together. Keys must be written in lower case and without the dot, since forItem() looks up a
    // lower-cased extension and the match is exact: a key "JPG" would never be found. An extension
    // listed twice compiles without complaint but keeps just one of its entries. Spellings of one
    // format, such as "jpg" and "jpeg", each need a row of their own.
    static const Table table = {
        {"jpg", {"image/jpeg", "JPEG image"}},
        {"jpeg", {"image/jpeg", "JPEG image"}},
        {"png", {"image/png", "PNG image"}},
        {"gif", {"image/gif", "GIF image"}},
        {"heic", {"image/heic", "HEIC image"}},
        {"heif", {"image/heif", "HEIF image"}},
        {"tif", {"image/tiff", "TIFF image"}},
        {"tiff", {"image/tiff", "TIFF image"}},
        {"bmp", {"image/bmp", "BMP image"}},
        {"webp", {"image/webp", "WebP image"}},
        {"raw", {"image/x-raw", "Raw image"}},
        {"cr2", {"image/x-canon-cr2", "Canon raw image"}},
        {"cr3", {"image/x-canon-cr3", "Canon raw image"}},
        {"nef", {"image/x-nikon-nef", "Nikon raw image"}},
        {"arw", {"image/x-sony-arw", "Sony raw image"}},
        {"dng", {"image/x-adobe-dng", "DNG image"}},
        {"svg", {"image/svg+xml", "SVG image"}},
        {"psd", {"image/vnd.adobe.photoshop", "Photoshop document"}},
        {"ico", {"image/vnd.microsoft.icon", "Icon"}},
        {"mov", {"video/quicktime", "QuickTime movie"}},
        {"mp4", {"video/mp4", "MPEG-4 movie"}},
        {"m4v", {"video/x-m4v", "MPEG-4 movie"}},
        {"mkv", {"video/x-matroska", "Matroska video"}},
        {"avi", {"video/x-msvideo", "AVI movie"}},
        {"wmv", {"video/x-ms-wmv", "Windows Media video"}},
        {"flv", {"video/x-flv", "Flash video"}},
        {"webm", {"video/webm", "WebM video"}},
        {"mpg", {"video/mpeg", "MPEG movie"}},
        {"mpeg", {"video/mpeg", "MPEG movie"}},
        {"3gp", {"video/3gpp", "3GPP movie"}},
        {"mts", {"video/mp2t", "AVCHD video"}},
        {"m2ts", {"video/mp2t", "AVCHD video"}},
        {"mp3", {"audio/mpeg", "MP3 audio"}},
        {"m4a", {"audio/mp4", "MPEG-4 audio"}},
        {"aac", {"audio/aac", "AAC audio"}},
        {"wav", {"audio/x-wav", "WAV audio"}},
        {"aiff", {"audio/x-aiff", "AIFF audio"}},
        {"aif", {"audio/x-aiff", "AIFF audio"}},
        {"flac", {"audio/flac", "FLAC audio"}},
        {"ogg", {"audio/ogg", "Ogg audio"}},
        {"opus", {"audio/x-opus+ogg", "Opus audio"}},
        {"caf", {"audio/x-caf", "Core Audio file"}},
        {"alac", {"audio/mp4", "Apple Lossless audio"}},
        {"pdf", {"application/pdf", "PDF document"}},
        {"doc", {"application/msword", "Word document"}},
        {"docx", {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "Word document"}},
        {"xls", {"application/vnd.ms-excel", "Excel spreadsheet"}},
        {"xlsx", {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "Excel spreadsheet"}},
        {"ppt", {"application/vnd.ms-powerpoint", "PowerPoint presentation"}},
        {"pptx", {"application/vnd.openxmlformats-officedocument.presentationml.presentation",
                  "PowerPoint presentation"}},
        {"pages", {"application/x-iwork-pages-sffpages", "Pages document"}},
        {"numbers", {"application/x-iwork-numbers-sffnumbers", "Numbers spreadsheet"}},
        {"key", {"application/x-iwork-keynote-sffkey", "Keynote presentation"}},
        {"txt", {"text/plain", "Plain text"}},
        {"rtf", {"application/rtf", "Rich text document"}},
        {"rtfd", {"application/x-rtfd", "Rich text document with attachments"}},
        {"md", {"text/markdown", "Markdown document"}},
        {"csv", {"text/csv", "CSV document"}},
        {"odt", {"application/vnd.oasis.opendocument.text", "OpenDocument text"}},
        {"ods", {"application/vnd.oasis.opendocument.spreadsheet", "OpenDocument spreadsheet"}},
        {"odp", {"application/vnd.oasis.opendocument.presentation", "OpenDocument presentation"}},
        {"epub", {"application/epub+zip", "EPUB book"}},
        {"html", {"text/html", "HTML document"}},
        {"htm", {"text/html", "HTML document"}},
        {"log", {"text/x-log", "Log file"}},
        {"zip", {"application/zip", "ZIP archive"}},
        {"rar", {"application/vnd.rar", "RAR archive"}},
        {"7z", {"application/x-7z-compressed", "7-Zip archive"}},
        {"tar", {"application/x-tar", "Tar archive"}},
        {"gz", {"application/gzip", "Gzip archive"}},
        {"tgz", {"application/x-compressed-tar", "Gzip tar archive"}},
        {"bz2", {"application/x-bzip2", "Bzip2 archive"}},
        {"xz", {"application/x-xz", "XZ archive"}},
        {"zst", {"application/zstd", "Zstandard archive"}},
        {"lz", {"application/x-lzip", "Lzip archive"}},
        {"lzma", {"application/x-lzma", "LZMA archive"}},
        {"cab", {"application/vnd.ms-cab-compressed", "Cabinet archive"}},
        {"sit", {"application/x-stuffit", "StuffIt archive"}},
        {"sitx", {"application/x-stuffitx", "StuffIt X archive"}},
        {"dmg", {"application/x-apple-diskimage", "Disk image"}},
        {"iso", {"application/x-cd-image", "Disc image"}},
        {"img", {"application/x-raw-disk-image", "Disk image"}},
        {"sparseimage", {"application/x-apple-diskimage", "Sparse disk image"}},
        {"sparsebundle", {"application/x-apple-diskimage", "Sparse bundle disk image"}},
        {"toast", {"application/x-toast", "Disc image"}},
        {"vmdk", {"application/x-vmdk-disk", "Virtual machine disk"}},
        {"qcow2", {"application/x-qemu-disk", "Virtual machine disk"}},
        {"vhd", {"application/x-vhd-disk", "Virtual hard disk"}},
        {"vhdx", {"application/x-vhdx-disk", "Virtual hard disk"}},
        {"pkg", {"application/x-installer-package", "Installer package"}},
        {"mpkg", {"application/x-installer-package", "Installer package"}},
        {"msi", {"application/x-msi", "Windows installer"}},
        {"exe", {"application/vnd.microsoft.portable-executable", "Windows program"}},
        {"deb", {"application/vnd.debian.binary-package", "Debian package"}},
        {"rpm", {"application/x-rpm", "RPM package"}},
        {"apk", {"application/vnd.android.package-archive", "Android package"}},
        {"xip", {"application/x-xip", "Signed archive"}},
        {"swift", {"text/x-swift", "Swift source"}},
        {"m", {"text/x-objcsrc", "Objective-C source"}},
        {"h", {"text/x-chdr", "C header"}},
        {"c", {"text/x-csrc", "C source"}},
        {"cpp", {"text/x-c++src", "C++ source"}},
        {"hpp", {"text/x-c++hdr", "C++ header"}},
        {"py", {"text/x-python", "Python script"}},
        {"js", {"text/javascript", "JavaScript source"}},
        {"ts", {"application/typescript", "TypeScript source"}},
        {"tsx", {"application/typescript", "TypeScript source"}},
        {"jsx", {"text/javascript", "JavaScript source"}},
        {"java", {"text/x-java", "Java source"}},
        {"kt", {"text/x-kotlin", "Kotlin source"}},
        {"go", {"text/x-go", "Go source"}},
        {"rs", {"text/rust", "Rust source"}},
        {"rb", {"application/x-ruby", "Ruby script"}},
        {"php", {"application/x-php", "PHP script"}},
        {"sh", {"application/x-shellscript", "Shell script"}},
        {"json", {"application/json", "JSON document"}},
        {"yaml", {"application/yaml", "YAML document"}},
        {"yml", {"application/yaml", "YAML document"}},
        {"xml", {"application/xml", "XML document"}},
        {"css", {"text/css", "CSS style sheet"}},
        {"scss", {"text/x-scss", "Sass style sheet"}},
        {"sql", {"application/sql", "SQL script"}},
    };
    return table;
}

// Packages by lower-case extension; any other package is a "Package".
const Table& packageTypes() {
    // Kept apart from the file types because the two are searched for different shapes: a plain
    // file named "notes.app" does not become an "Application", and a package is never looked up
    // among the files. The key rules are those of the file table. Adding a row here only names a
    // package; whether a folder counts as one is decided by the caller through isPackage.
    static const Table table = {
        {"app", {"application/x-app-bundle", "Application"}},
        {"framework", {"application/x-framework-bundle", "Framework"}},
        {"bundle", {"application/x-bundle", "Bundle"}},
        {"plugin", {"application/x-plugin-bundle", "Plug-in"}},
        {"kext", {"application/x-kernel-extension", "Kernel extension"}},
        {"appex", {"application/x-app-extension", "App extension"}},
        {"xpc", {"application/x-xpc-service", "XPC service"}},
        {"photoslibrary", {"application/x-photos-library", "Photos library"}},
        {"musiclibrary", {"application/x-music-library", "Music library"}},
        {"imovielibrary", {"application/x-imovie-library", "iMovie library"}},
        {"xcodeproj", {"application/x-xcode-project", "Xcode project"}},
        {"xcworkspace", {"application/x-xcode-workspace", "Xcode workspace"}},
        {"xcarchive", {"application/x-xcode-archive", "Xcode archive"}},
    };
    return table;
}

// Translation happens here, at each call, rather than when the tables are built, so the tables
// hold nothing but English keys. Fixed descriptions such as "Folder" pass through here as well and
// therefore need their own entries in the string table. The identifier is copied as it is and
// never translated.
ContentType make(std::string_view identifier, std::string_view description) {
    return {std::string(identifier), localized(description)};
}

}  // namespace

// The order of the tests is the rule of this function, because several flags can be set at once
// and the first match returns. Every path ends in a result, so an unknown item still gets a type
// and a description.
ContentType ContentTypes::forItem(std::string_view name, const ItemShape& shape) {
    // First, so that a link is described as a link whatever its name suggests: a link called
    // "photo.jpg" is a "Symbolic link", not a "JPEG image".
    if (shape.isSymlink) return make("inode/symlink", "Symbolic link");
    // A named string rather than a temporary, since both lookups below view its characters.
    // Neither table has an empty key, so an empty extension matches nothing and falls to the
    // defaults.
    const std::string extension = PathUtilities::lowercasedExtension(name);
    // Must come before the folder test: DirectoryLister sets isDirectory as well for a package,
    // and in the reverse order each package would be called a "Folder".
    if (shape.isPackage) {
        if (auto found = packageTypes().find(extension); found != packageTypes().end()) {
            return make(found->second.identifier, found->second.description);
        }
        // Returning here keeps a package from falling through to the file table. One whose
        // extension is listed only there, such as "rtfd", is therefore a "Package".
        return make("application/x-package", "Package");
    }
    // A folder that is not a package ignores its extension: a folder named "backup.zip" remains a
    // "Folder".
    if (shape.isDirectory) return make("inode/directory", "Folder");
    // Ahead of the extension lookup, so a pipe named "events.log" is a "Special file" and not a
    // "Log file".
    if (shape.isSpecial) return make("inode/x-special", "Special file");
    // The extension outranks the execute bit: "build.sh" with the bit set is a "Shell script",
    // while "build" with the same bit finds no row and goes on to the next test.
    if (auto found = fileTypes().find(extension); found != fileTypes().end()) {
        return make(found->second.identifier, found->second.description);
    }
    // Reached only by names the file table does not know, so the bit serves as a fallback and not
    // as an override.
    if (shape.isExecutable) return make("application/x-executable", "Executable");
    // The generic media type for unidentified bytes, used when neither the flags nor the extension
    // say more.
    return make("application/octet-stream", "Document");
}

}  // namespace kestrune
