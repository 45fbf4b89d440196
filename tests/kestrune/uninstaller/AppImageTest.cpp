/*
 * Follows an AppImage from its raw bytes to the facts and the icon shown for it. The first test
 * parses desktop entries given as plain text, the second looks for the squashfs image behind the
 * ELF header, and the last two read whole files. Those files are built by writeAppImage, so
 * mksquashfs has to be installed. The tables carry a name per case that SCOPED_TRACE adds to a
 * failure.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Kestrune/uninstaller/AppImage.hpp"
#include "tests/kestrune/uninstaller/AppFixtures.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;

// The identifier comes from the file name alone and needs at least three parts, none of them
// empty: "org.example.Foo" counts, "example.Bar" and "org..Foo" do not. A missing identifier does
// not discard the name.
TEST(AppImage, ParsesTheFirstGroupOfTheDesktopEntryAndTheIdentifierFromItsFileName) {
    const struct {
        const char* name;
        const char* file;
        const char* text;
        // In the first case the blanks around "=" are dropped, `\s` becomes a space and the
        // translated Name[de] is passed over, so the name is "Foo Editor".
        AppImageFacts expected;
    } cases[] = {
        {"three parts and the facts", "org.example.Foo.desktop",
         "# comment\n[Desktop Entry]\nName[de]=Fuu\nName = Foo\\sEditor\nX-AppImage-Version=1.2\n",
         {"org.example.Foo", "Foo Editor", "1.2"}},
        {"two parts name no identifier", "example.Bar.desktop", "[Desktop Entry]\nName=Bar\n",
         {std::nullopt, "Bar", std::nullopt}},
        {"an empty part names none", "org..Foo.desktop", "[Desktop Entry]\nName=Foo\n", {std::nullopt, "Foo", std::nullopt}},
        {"later groups are not read", "a.b.c.desktop",
         "[Desktop Entry]\nType=Application\n[Desktop Action New]\nName=New Window\n", {"a.b.c", std::nullopt, std::nullopt}},
        {"keys before the group are not read", "a.b.c.desktop", "Name=Outside\n[Desktop Entry]\n",
         {"a.b.c", std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppImage::parseDesktopEntry(c.text, c.file), c.expected);
    }
    EXPECT_TRUE(AppImage::hasAppImageName("Foo.AppImage"));
    EXPECT_TRUE(AppImage::hasAppImageName("foo.appimage"));
    // Something must stand before the extension, and the extension must come last; its case does
    // not matter.
    EXPECT_FALSE(AppImage::hasAppImageName(".AppImage"));
    EXPECT_FALSE(AppImage::hasAppImageName("Foo.AppImage.zip"));
}

TEST(AppImage, FindsTheImageOnlyBehindAValidElfFileWithTheMagic) {
    TemporaryDirectory temp;
    testing::writeAppImage(temp / "Good.AppImage", "org.example.Good.desktop", testing::desktopEntry("Good"));
    std::string header = testing::tinyElfHeader();
    // Cuts off the 64-byte header, so that each case can put its own start before the same image.
    const std::string image = testing::readFile(temp / "Good.AppImage").substr(64);

    std::string noMagic = header;
    // Byte 8 holds the first byte of the AppImage magic. The rest stays a valid ELF header, so the
    // refusal rests on the magic alone.
    noMagic[8] = 0;
    std::string tablesBeyondTheFile = header;
    tablesBeyondTheFile[40] = 0x7F;  // section table offset far past the end
    tablesBeyondTheFile[60] = 1;     // one section
    // The header has no tables, so the ELF file ends at byte 64, but the image now starts at byte
    // 68. It must not be searched for further on.
    std::string shiftedImage = header + "xxxx" + image;  // the image no longer starts where the ELF file ends
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"a type-2 AppImage", header + image, 64},
        {"an ELF file without the magic", noMagic + image, std::nullopt},
        {"not an ELF file", "#!/bin/sh\n" + image, std::nullopt},
        {"tables beyond the file", tablesBeyondTheFile + image, std::nullopt},
        {"no squashfs where the ELF file ends", shiftedImage, std::nullopt},
        {"the header alone", header, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::writeFile(temp / "candidate", c.bytes);
        // imageOffset works on an open descriptor, which stays the caller's to close. The check
        // below is an EXPECT so that a mismatch does not skip the close.
        const int fd = ::open((temp / "candidate").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(AppImage::imageOffset(fd), c.expected);
        ::close(fd);
    }
}

TEST(AppImage, ReadsTheRootEntryThroughALinkCapsAHugeOneAndRefusesACutImage) {
    TemporaryDirectory temp;
    testing::writeAppImage(temp / "Foo.AppImage", "org.example.Foo.desktop", testing::desktopEntry("Foo", "3.1"));
    testing::writeAppImage(temp / "Linked.AppImage", "org.example.Linked.desktop", testing::desktopEntry("Linked"),
                           {true, false});
    // Only 128 bytes of the image are left, so the file is 192 bytes long. The image can still be
    // recognised by its start, but its contents are gone, and the result is nullopt, not partial
    // facts.
    testing::writeAppImage(temp / "Cut.AppImage", "org.example.Cut.desktop", testing::desktopEntry("Cut"), {false, true});
    // Name first, then far more than anyone reads.
    std::string huge = testing::desktopEntry("Huge");
    while (huge.size() < (2u << 20)) huge += "# padding padding padding padding padding padding\n";
    // The entry is at least 2 MiB long. Name= stands in its first lines and the identifier comes
    // from the file name, so neither depends on the padding.
    testing::writeAppImage(temp / "Huge.AppImage", "org.example.Huge.desktop", huge);

    EXPECT_EQ(AppImage::readFacts(temp / "Foo.AppImage"), (AppImageFacts{"org.example.Foo", "Foo", "3.1"}));
    // In this AppImage the root entry is a link to usr/share/applications inside the image. The
    // facts match those of a plain entry.
    EXPECT_EQ(AppImage::readFacts(temp / "Linked.AppImage"), (AppImageFacts{"org.example.Linked", "Linked", std::nullopt}));
    EXPECT_EQ(AppImage::readFacts(temp / "Cut.AppImage"), std::nullopt);
    EXPECT_EQ(AppImage::readFacts(temp / "Huge.AppImage"), (AppImageFacts{"org.example.Huge", "Huge", std::nullopt}));

    // Facts are kept per file state: a rewritten AppImage is read again.
    testing::writeAppImage(temp / "Foo.AppImage", "org.example.Foo.desktop", testing::desktopEntry("Foo", "3.2"));
    // "3.1" and "3.2" are equally long, so the file's size alone could not be relied on to tell
    // the two states apart.
    EXPECT_EQ(AppImage::readFacts(temp / "Foo.AppImage")->version, "3.2");
}

// The icon is read from the image as the desktop entry is: the root file its
// Icon= names, else .DirIcon (a link inside the image is followed), never a
// path outside the image, never more than the cap.
TEST(AppImage, ReadsItsOwnIconFromTheImage) {
    TemporaryDirectory temp;
    // Only the first bytes are those of a PNG. That is enough, as the icon's bytes are compared as
    // they are and nothing decodes them.
    const std::string png = "\x89PNG\r\n\x1a\n own icon";
    const std::string other = "\x89PNG\r\n\x1a\n dir icon";
    // An empty `icon` leaves the Icon= line out altogether instead of writing one without a value.
    const auto entry = [](const std::string& icon) {
        return testing::desktopEntry("Tool") + (icon.empty() ? "" : "Icon=" + icon + "\n");
    };
    using Files = std::map<std::string, std::string>;
    // `files` maps paths in the image to bytes, `links` maps them to link targets. An `expected`
    // of nullopt means that no icon may be returned.
    struct Case {
        const char* name;
        std::string entry;
        Files files;
        Files links;
        std::optional<std::string> expected;
    };
    // "tool" finds tool.png, while "tool.svg" is taken as the full file name. One byte over
    // maxIconBytes is the smallest size refused, and such an icon is dropped whole, not cut to the
    // cap.
    const Case cases[] = {
        {"the named icon beside the entry", entry("tool"), {{"tool.png", png}, {"other.png", other}}, {}, png},
        {"named with its extension", entry("tool.svg"), {{"tool.svg", "<svg/>"}}, {}, "<svg/>"},
        {"the named one before .DirIcon", entry("tool"), {{"tool.png", png}, {"usr/share/icons/dir.png", other}},
         {{".DirIcon", "usr/share/icons/dir.png"}}, png},
        {"no file by that name: .DirIcon through its link", entry("missing"), {{"usr/share/icons/dir.png", other}},
         {{".DirIcon", "usr/share/icons/dir.png"}}, other},
        {"a path is never looked up", entry("/usr/share/icons/tool.png"), {{".DirIcon", other}}, {}, other},
        {"a link out of the image is not followed", entry(""), {}, {{".DirIcon", "../../etc/hostname"}}, std::nullopt},
        {"larger than the cap", entry("tool"), {{"tool.png", std::string(AppImage::maxIconBytes + 1, 'x')}}, {},
         std::nullopt},
        {"no icon at all", entry(""), {}, {}, std::nullopt},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a path of its own, Tool0.AppImage, Tool1.AppImage and so on, so nothing
        // kept for one file can answer for another.
        const std::string image = temp / ("Tool" + std::to_string(index++) + ".AppImage");
        testing::writeAppImage(image, "org.example.Tool.desktop", c.entry, {}, c.files, c.links);
        EXPECT_EQ(AppImage::readIcon(image), c.expected);
    }
    // A file that does not exist is answered like one without an icon.
    EXPECT_EQ(AppImage::readIcon(temp / "missing.AppImage"), std::nullopt);
}

}  // namespace
}  // namespace kestrune
