/*
 * Checks the reading of the kernel's mountinfo format and the two questions asked of the resulting
 * table. Text is parsed into entries in the order of its lines, and that order matters, because a
 * later mount covers an earlier one at the same place. One lookup climbs from a path to the mount
 * holding it, the other looks from a folder downwards. Both return pointers into the list they
 * were given, so the list has to outlive them.
 */
#include <gtest/gtest.h>

#include "Kestrune/foundation/MountTable.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::writeFile;

TEST(MountTable, ParsesFieldsAroundOptionalTagsAndDecodesOctalEscapes) {
    // Between the mount options and the lone "-" stand one tag, two tags or none, so the type and
    // the source have to be found from the separator and not by counting fields.
    const auto entries = parseMountInfo(
        "27 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
        "40 24 8:17 / /run/media/ana/My\\040Stick rw,nosuid shared:50 master:3 - vfat /dev/sdb1 rw\n"
        "41 27 0:45 /sub\\134dir /mnt/tab\\011here rw - btrfs /dev/sdc rw\n"
        "garbage line\n"
        "42 27 x:1 / /mnt/bad rw - ext4 /dev/sdd rw\n"
        "43 27 8:1 / /mnt/no-separator rw ext4 /dev/sdd rw\n");
    // Bad lines are skipped without ending the parse: one without fields, one with the device
    // "x:1", one without a separator.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (MountEntry{259, 2, "/", "/", "ext4", "/dev/nvme0n1p2"}));
    EXPECT_EQ(entries[1], (MountEntry{8, 17, "/", "/run/media/ana/My Stick", "vfat", "/dev/sdb1"}));
    EXPECT_EQ(entries[2], (MountEntry{0, 45, "/sub\\dir", "/mnt/tab\there", "btrfs", "/dev/sdc"}));
    // An escape needs three octal digits, so the cut-off one at the end stays as it is written.
    EXPECT_EQ(decodeMountInfoEscapes("a\\040b\\04"), "a b\\04");
    // Octal 400 is 256, one more than a byte can hold.
    EXPECT_EQ(decodeMountInfoEscapes("\\400"), "\\400") << "no byte has that value";
}

TEST(MountTable, TablesAreReadFromFilesAndTheNearestMountWins) {
    TemporaryDirectory temp;
    const std::string table = writeFile(temp / "mountinfo",
                                        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                        "40 22 8:17 / /media/my\\040disk rw,nosuid shared:9 - ext4 /dev/sdb1 rw\n"
                                        "41 22 8:17 / /media rw,nosuid shared:9 - ext4 /dev/sdb1 rw\n"
                                        "42 22 8:17 / /media/my\\040disk rw,nosuid shared:9 - ext4 /dev/sdb1 rw\n");
    const auto mounts = readMountInfo(table);
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts[1].mountPoint, "/media/my disk");
    // The second and fourth entries are equal in every field, so only the address tells which one
    // was chosen.
    EXPECT_EQ(mountHolding(mounts, "/media/my disk/a"), &mounts[3]) << "the later of two mounts on one place";
    EXPECT_EQ(mountHolding(mounts, "/media/my disk"), &mounts[3]);
    // "my diskette" merely begins like "my disk", so the next mount up, "/media", holds it.
    EXPECT_EQ(mountHolding(mounts, "/media/my diskette"), &mounts[2]);
    EXPECT_EQ(mountHolding(mounts, "/home/a"), &mounts[0]);
    // A table that cannot be read gives an empty list, not an error.
    EXPECT_TRUE(readMountInfo(temp / "missing").empty());
    EXPECT_EQ(mountHolding({}, "/home"), nullptr);
}

// What a move of a folder would carry along: a mount at it or below it, by
// whole components, never one above it.
TEST(MountTable, MountsAtOrBelowAFolderAreFoundByWholeComponents) {
    const auto mounts = parseMountInfo(
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "40 22 0:50 / /home/ana/Mounts/a/backup rw - tmpfs tmpfs rw\n"
        "41 22 0:51 / /home/ana/Mounts-2x rw - tmpfs tmpfs rw\n"
        "42 22 0:52 / /home/ana/Mounts rw - tmpfs tmpfs rw\n");
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mountAtOrBelow(mounts, "/home/ana/Mounts"), &mounts[3]) << "the mount at the folder comes first";
    EXPECT_EQ(mountAtOrBelow(mounts, "/home/ana/Mounts/a"), &mounts[1]);
    EXPECT_EQ(mountAtOrBelow(mounts, "/home/ana/Mounts/a/backup/x"), nullptr) << "a mount above is no mount below";
    EXPECT_EQ(mountAtOrBelow(mounts, "/home/ana/Mounts-2"), nullptr) << "a shared prefix is not below";
    EXPECT_EQ(mountAtOrBelow(mounts, "/home/ana/Mount"), nullptr);
    // No mount is at "/home" itself and three are below it, so the first in table order is
    // returned.
    EXPECT_EQ(mountAtOrBelow(mounts, "/home"), &mounts[1]);
}

}  // namespace
}  // namespace kestrune
