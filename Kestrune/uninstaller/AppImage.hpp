#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The bundle facts of a type-2 AppImage, read from the desktop entry at the
// root of its embedded squashfs image. The AppImage is never run nor
// extracted: its ELF header and the "AI\x02" magic are checked, the image's
// offset is the end of the ELF file, and `unsquashfs` lists the image's root
// and prints that one entry, with an argument vector, a time limit and capped
// output. Facts are cached per device, inode, size and modification time for
// the life of the process. Blocking; any thread.
struct AppImageFacts {
    std::optional<std::string> identifier;  // its desktop file ID when that has three or more dot-separated parts
    std::optional<std::string> name;        // Name
    std::optional<std::string> version;     // X-AppImage-Version

    friend bool operator==(const AppImageFacts&, const AppImageFacts&) = default;
};

namespace AppImage {

// Whether a file name names an AppImage: it ends in ".AppImage", in any case.
[[nodiscard]] bool hasAppImageName(std::string_view name);

// The offset of the squashfs image inside an open file: the end of its ELF
// file, when the file is an ELF file with the type-2 AppImage magic and a
// squashfs image starts there; none otherwise.
[[nodiscard]] std::optional<std::uint64_t> imageOffset(int fd);

// The facts of the AppImage at `path`; none when it is no AppImage or its
// root desktop entry cannot be read.
[[nodiscard]] std::optional<AppImageFacts> readFacts(const std::string& path);

// The application's own icon as the image holds it: the file at the image's
// root named by the desktop entry's `Icon` (as written, or with ".png",
// ".svg" or ".xpm"), else ".DirIcon"; a link at the root is followed inside
// the image. Printed by `unsquashfs -cat` like the desktop entry, never
// extracted to disk; none when there is none, it is larger than
// `maxIconBytes` or it cannot be read. Kept like the facts.
inline constexpr std::size_t maxIconBytes = 512u << 10;
[[nodiscard]] std::optional<std::string> readIcon(const std::string& path);

// The facts in a desktop entry's text (its [Desktop Entry] group), the
// identifier from the desktop file's name ("org.example.App.desktop").
[[nodiscard]] AppImageFacts parseDesktopEntry(std::string_view text, std::string_view desktopFileName);

}  // namespace AppImage
}  // namespace kestrune
