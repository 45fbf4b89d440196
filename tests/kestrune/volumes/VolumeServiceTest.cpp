/*
 * Runs the volume service against an invented machine and checks which mounts become volumes, how
 * they are named and ordered, and which volume a path belongs to. A test fills a temporary folder
 * with device links and a map with capacities, then hands over the text of a mount table; the
 * service built from these answers from them instead of from the real system. Paths given to
 * volumeContaining are real files and folders, because links are resolved and missing items are
 * refused. One test uses the running system, and the last one checks the name comparison by
 * itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "Kestrune/volumes/VolumeService.hpp"
#include "tests/support/TestSupport.hpp"

namespace kestrune {
namespace {

using testing::TemporaryDirectory;
using testing::makeFolders;
using testing::writeFile;

// Creates the link's parent folders first, since symlink does not. The target is stored as
// written, so a relative one counts from the folder of the link, not from the test's working
// directory. Inside this namespace the name hides the POSIX link function that unistd.h declares.
void link(const std::string& target, const std::string& path) {
    makeFolders(path.substr(0, path.rfind('/')));
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// A fake system: a mount table file, /sys and /dev/disk trees, and a table
// of capacities by path standing in for statvfs.
struct FakeSystem {
    TemporaryDirectory folder;
    std::map<std::string, FileSystemSpace> spaces;

    // Writes the table to disk and points the sources at the temporary tree. The capacity callback
    // keeps a pointer to this object and reads the map when called, so the FakeSystem must stay in
    // place and outlive the service it returns.
    VolumeService service(const std::string& mountInfo) {
        writeFile(folder / "mountinfo", mountInfo);
        VolumeService::Sources sources;
        sources.mountTablePath = folder / "mountinfo";
        sources.sysRoot = folder / "sys";
        sources.devDiskRoot = folder / "dev/disk";
        sources.fileSystemSpace = [this](const std::string& path) -> std::optional<FileSystemSpace> {
            const auto it = spaces.find(path);
            // A path without an entry plays a file system whose capacity cannot be read.
            if (it == spaces.end()) return std::nullopt;
            return it->second;
        };
        return VolumeService(std::move(sources));
    }
};

TEST(VolumeService, DesktopWithUsbStickListsItsDisksButNoSystemMounts) {
    FakeSystem system;
    const std::string sys = system.folder / "sys";
    const std::string disk = system.folder / "dev/disk";
    // The removable flag lies in the disk's folder and not in the partition's, so a mounted
    // partition such as nvme0n1p2 has to be traced to its parent disk to find it.
    writeFile(sys + "/block/nvme0n1/removable", "0\n");
    for (const char* partition : {"nvme0n1p1", "nvme0n1p2", "nvme0n1p3"}) {
        makeFolders(sys + "/block/nvme0n1/" + partition);
    }
    // The stick's disk lives below a USB port, as /sys/block links show it.
    const std::string stickDevice = sys + "/devices/pci0000:00/0000:00:14.0/usb1/1-2/host6/block/sdb";
    writeFile(stickDevice + "/removable", "1\n");
    makeFolders(stickDevice + "/sdb1");
    link("../devices/pci0000:00/0000:00:14.0/usb1/1-2/host6/block/sdb", sys + "/block/sdb");
    // Two levels up from by-uuid is the fake dev folder, where no device nodes are made. These
    // links dangle, so the device has to be matched by name without opening the target.
    link("../../nvme0n1p2", disk + "/by-uuid/0f3c-root");
    link("../../nvme0n1p3", disk + "/by-uuid/77aa-home");
    link("../../nvme0n1p1", disk + "/by-uuid/EF01-0001");
    link("../../sdb1", disk + "/by-uuid/1A2B-3C4D");
    link("../../sdb1", disk + "/by-label/Photos\\x202024");
    // /tmp and /boot/efi have capacities here on purpose: their absence from the result then comes
    // from what they are, not from a failed capacity lookup.
    system.spaces = {
        {"/", {500'000'000'000, 120'000'000'000}},
        {"/home", {1'000'000'000'000, 400'000'000'000}},
        {"/run/media/ana/My Stick", {64'000'000'000, 60'000'000'000}},
        {"/boot/efi", {500'000'000, 400'000'000}},
        {"/tmp", {8'000'000'000, 8'000'000'000}},
        {"/mnt/backup", {2'000'000'000'000, 1'000'000'000'000}},
    };
    // The fields before the dash are mount id, parent id, device number, root within the file
    // system, mount point and options; after it come type, source and super options. A space in a
    // mount point is written as octal \040, whereas the label link above uses \x20. /mnt/backup
    // appears twice, first as an autofs trigger and then as the ext4 mounted over it, and must be
    // listed once, as ext4.
    const VolumeService service = system.service(
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
        "23 27 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
        "26 23 0:24 / /dev/pts rw - devpts devpts rw\n"
        "24 27 0:23 / /run rw - tmpfs tmpfs rw\n"
        "27 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
        "28 27 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw\n"
        "29 27 259:3 / /home rw shared:2 - ext4 /dev/nvme0n1p3 rw\n"
        "41 27 0:45 / /tmp rw - tmpfs tmpfs rw\n"
        "42 27 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
        "43 24 0:50 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
        "44 27 0:51 / /mnt/backup rw - autofs systemd-1 rw\n"
        "45 44 8:33 / /mnt/backup rw - ext4 /dev/sdc1 rw\n"
        "40 24 8:17 / /run/media/ana/My\\040Stick rw,nosuid shared:50 - vfat /dev/sdb1 rw\n");

    VolumeInfo root{"/", "/", "0f3c-root", 500'000'000'000, 120'000'000'000, 120'000'000'000,
                    true, false, false, true, "ext4", false};
    VolumeInfo home{"/home", "home", "77aa-home", 1'000'000'000'000, 400'000'000'000, 400'000'000'000,
                    true, false, false, false, "ext4", false};
    // No sysfs entry or uuid link exists for sdc1, so this volume has no uuid and counts as
    // internal and not removable.
    VolumeInfo backup{"/mnt/backup", "backup", std::nullopt, 2'000'000'000'000, 1'000'000'000'000,
                      1'000'000'000'000, true, false, false, false, "ext4", false};
    VolumeInfo stick{"/run/media/ana/My Stick", "Photos 2024", "1A2B-3C4D", 64'000'000'000, 60'000'000'000,
                     60'000'000'000, false, true, true, false, "FAT", false};
    // Names are compared without regard to case: backup, home, Photos 2024. A plain byte order
    // would put the capital P first.
    EXPECT_EQ(service.mountedVolumes(), (std::vector<VolumeInfo>{root, backup, home, stick}));
    EXPECT_EQ(service.volumeInfo("/run/media/ana/My Stick"), stick);
    EXPECT_EQ(service.volumeInfo("/proc"), std::nullopt);
    EXPECT_EQ(stick.symbolName(), "externaldrive");
    EXPECT_EQ(home.symbolName(), "internaldrive");
}

TEST(VolumeService, ContainerOverlayRootIsAVolumeAndBindMountedFilesAreNot) {
    FakeSystem system;
    const std::string project = makeFolders(system.folder / "project");
    system.spaces = {{"/", {100'000'000'000, 50'000'000'000}}, {project, {900'000'000'000, 9'000'000'000}}};
    // The two bind-mounted files share device 8:1 with the project folder and come before it in
    // the table. Leaving them out must not take the project's mount with them, although its root
    // within the file system is not "/" either.
    const VolumeService service = system.service(
        "600 500 0:150 / / rw,relatime master:300 - overlay overlay rw,lowerdir=/l1:/l2\n"
        "601 600 0:155 / /proc rw - proc proc rw\n"
        "602 600 0:156 / /dev rw - tmpfs tmpfs rw,size=65536k\n"
        "603 602 0:157 / /dev/pts rw - devpts devpts rw\n"
        "610 600 8:1 /var/lib/docker/containers/abc/resolv.conf /etc/resolv.conf rw - ext4 /dev/sda1 rw\n"
        "611 600 8:1 /var/lib/docker/containers/abc/hosts /etc/hosts rw - ext4 /dev/sda1 rw\n"
        "612 600 8:1 /home/ana/project " + testing::mountTablePath(project) + " rw - ext4 /dev/sda1 rw\n");

    const VolumeInfo root{"/", "/", std::nullopt, 100'000'000'000, 50'000'000'000, 50'000'000'000,
                          true, false, false, true, "overlay", false};
    const VolumeInfo shared{project, "project", std::nullopt, 900'000'000'000, 9'000'000'000, 9'000'000'000,
                            true, false, false, false, "ext4", false};
    EXPECT_EQ(service.mountedVolumes(), (std::vector<VolumeInfo>{root, shared}));
    EXPECT_EQ(root.id(), "/");
    EXPECT_EQ(service.volumeContaining(writeFile(project + "/src/main.cpp", "x")), shared);
    // The deepest mount over this path is /proc, which is not a volume. The answer is then
    // nothing, not the "/" volume further up.
    EXPECT_EQ(service.volumeContaining("/proc/self/status"), std::nullopt);
}

TEST(VolumeService, NetworkMountsAreNetworkVolumesKeyedByTheirPath) {
    FakeSystem system;
    system.spaces = {{"/", {100'000'000'000, 50'000'000'000}},
                     {"/mnt/nas", {4'000'000'000'000, 1'000'000'000'000}},
                     {"/media/share", {2'000'000'000'000, 5'000'000'000}}};
    const VolumeService service = system.service(
        "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "30 27 0:60 / /mnt/nas rw - nfs4 nas.local:/export rw\n"
        "31 27 0:61 / /media/share rw - cifs //server/share rw\n");
    const auto volumes = service.mountedVolumes();
    // Stops the test here on a wrong count, because the lines below index into the list.
    ASSERT_EQ(volumes.size(), 3u);
    EXPECT_EQ(volumes[1], (VolumeInfo{"/mnt/nas", "nas", std::nullopt, 4'000'000'000'000, 1'000'000'000'000,
                                      1'000'000'000'000, false, false, false, false, "NFS", true}));
    EXPECT_EQ(volumes[1].id(), "/mnt/nas");
    EXPECT_EQ(volumes[1].symbolName(), "network");
    EXPECT_EQ(volumes[2].name, "share");
    EXPECT_TRUE(volumes[2].isNetwork);
}

TEST(VolumeService, RootComesFirstThenNamesInNaturalOrderAndEmptyVolumesAreLeftOut) {
    FakeSystem system;
    const std::string disk = system.folder / "dev/disk";
    link("../../vda", disk + "/by-label/Zeta");
    // Two mounts must drop out for different reasons: /media/empty reports a total of 0, and
    // /media/gone, which is in the table but not in this map, reports no capacity.
    system.spaces = {{"/", {100, 50}},          {"/media/d10", {100, 50}}, {"/media/d2", {100, 50}},
                     {"/media/one", {100, 50}}, {"/media/empty", {0, 0}}};
    // The escape takes two hex digits, so \x2010 reads as a space followed by 10.
    link("../../sdb1", disk + "/by-label/Disk\\x2010");
    link("../../sdc1", disk + "/by-label/Disk\\x202");
    link("../../sdd1", disk + "/by-label/disk\\x201");
    const VolumeService service = system.service(
        "30 27 8:17 / /media/d10 rw - ext4 /dev/sdb1 rw\n"
        "31 27 8:33 / /media/d2 rw - ext4 /dev/sdc1 rw\n"
        "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "32 27 8:49 / /media/one rw - ext4 /dev/sdd1 rw\n"
        "33 27 8:65 / /media/empty rw - ext4 /dev/sde1 rw\n"
        "34 27 8:81 / /media/gone rw - ext4 /dev/sdf1 rw\n");
    std::vector<std::string> names;
    for (const VolumeInfo& volume : service.mountedVolumes()) names.push_back(volume.name);
    // Root leads although Zeta would sort last and its row is third in the table. The others
    // follow by number: 1, 2, 10.
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "disk 1", "Disk 2", "Disk 10"}));
    EXPECT_EQ(service.volumeInfo("/media/empty"), std::nullopt);
}

TEST(VolumeService, VolumeContainingResolvesLinksAndFindsTheDeepestMount) {
    FakeSystem system;
    const std::string stick = makeFolders(system.folder / "media/my stick");
    const std::string photo = writeFile(stick + "/DCIM/a.jpg", "jpeg");
    const std::string other = writeFile(system.folder / "other/file", "x");
    link(stick, system.folder / "shortcut");
    system.spaces = {{"/", {100'000, 50'000}}, {stick, {1'000, 10}}};
    const VolumeService service = system.service(
        "27 1 254:0 / / rw - ext4 /dev/vda rw\n"
        "40 27 8:17 / " + testing::mountTablePath(stick) + " rw - vfat /dev/sdb1 rw\n");

    const auto onStick = service.volumeContaining(photo);
    ASSERT_TRUE(onStick);
    EXPECT_EQ(onStick->path, stick);
    EXPECT_EQ(onStick->name, "my stick");
    // As text this path lies outside the stick's mount point; it matches only once the shortcut
    // link is resolved.
    EXPECT_EQ(service.volumeContaining(system.folder / "shortcut/DCIM"), onStick);
    const auto onRoot = service.volumeContaining(other);
    ASSERT_TRUE(onRoot);
    EXPECT_TRUE(onRoot->isRootVolume);
    // The path's text lies below "/", yet an item that does not exist gets no volume.
    EXPECT_EQ(service.volumeContaining(system.folder / "missing"), std::nullopt);
}

TEST(VolumeService, SubvolumeMountsBelongToTheVolumeOfTheirFileSystem) {
    FakeSystem system;
    const std::string home = makeFolders(system.folder / "home");
    const std::string file = writeFile(home + "/ana/notes.txt", "x");
    system.spaces = {{"/", {256'000'000'000, 100'000'000'000}}, {home, {256'000'000'000, 100'000'000'000}}};
    // Both rows carry device 0:30, so they are two views of one file system with the same free
    // space. Listing both would count its 256 GB twice; the home mount is folded into "/", and
    // files below it are answered with that volume.
    const VolumeService service = system.service(
        "27 1 0:30 /@ / rw - btrfs /dev/nvme0n1p2 rw,subvol=/@\n"
        "28 27 0:30 /@home " + testing::mountTablePath(home) + " rw - btrfs /dev/nvme0n1p2 rw,subvol=/@home\n");
    const auto volumes = service.mountedVolumes();
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes.front().path, "/");
    EXPECT_EQ(service.volumeContaining(file), volumes.front());
}

TEST(VolumeService, MissingMountTableGivesNoVolumes) {
    VolumeService::Sources sources;
    // An unreadable table ends in an empty list, not in an exception.
    sources.mountTablePath = "/nonexistent/mountinfo";
    EXPECT_TRUE(VolumeService(sources).mountedVolumes().empty());
}

TEST(VolumeService, RunningSystemListsItsRootFirst) {
    // Built without sources, the service reads the real machine, so the checks below keep to what
    // should hold on different hosts.
    const VolumeService service;
    const auto volumes = service.mountedVolumes();
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.front().path, "/");
    EXPECT_TRUE(volumes.front().isRootVolume);
    EXPECT_GT(volumes.front().totalCapacity, 0);
    const auto root = service.volumeContaining("/");
    ASSERT_TRUE(root);
    // Compares identities and not whole volumes, since free space on a live system can change
    // between the two reads.
    EXPECT_EQ(root->id(), volumes.front().id());
    EXPECT_TRUE(VolumeService::fileExists("/"));
    EXPECT_FALSE(VolumeService::fileExists("/nonexistent/item"));
}

struct NameOrderCase {
    const char* name;
    const char* a;
    const char* b;
    bool expected;
};

// Compared as text, "Disk 10" would come before "Disk 2"; here the digit runs are read as 10 and
// 2. Names that differ only in case are equal, so neither precedes the other, as a sort's strict
// ordering requires.
constexpr NameOrderCase nameOrderCases[] = {
    {"digit runs compare by value", "Disk 2", "Disk 10", true},
    {"larger number after smaller", "Disk 10", "Disk 2", false},
    {"letter case is ignored", "apple", "Banana", true},
    {"same name in other case is not before", "Disk", "disk", false},
    {"prefix comes first", "Disk", "Disk 1", true},
    {"leading zeros do not change the value", "a02", "a3", true},
};

TEST(VolumeService, NameOrderFollowsTheFileManager) {
    for (const NameOrderCase& c : nameOrderCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(precedesInNameOrder(c.a, c.b), c.expected);
    }
}

}  // namespace
}  // namespace kestrune
