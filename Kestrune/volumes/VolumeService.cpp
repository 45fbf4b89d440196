#include "Kestrune/volumes/VolumeService.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string_view>
#include <utility>

#include "Kestrune/foundation/MountTable.hpp"
#include "Kestrune/foundation/NaturalOrder.hpp"
#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {
namespace {

using namespace std::string_view_literals;

// File systems that hold no user data: kernel interfaces, container layers,
// application images and desktop helper mounts.
constexpr std::array pseudoFileSystemTypes = {
    "proc"sv,          "sysfs"sv,       "cgroup"sv,      "cgroup2"sv,       "devpts"sv,
    "devtmpfs"sv,      "mqueue"sv,      "debugfs"sv,     "tracefs"sv,       "securityfs"sv,
    "pstore"sv,        "bpf"sv,         "configfs"sv,    "fusectl"sv,       "hugetlbfs"sv,
    "autofs"sv,        "binfmt_misc"sv, "efivarfs"sv,    "rpc_pipefs"sv,    "nsfs"sv,
    "selinuxfs"sv,     "nfsd"sv,        "overlay"sv,     "squashfs"sv,      "fuse.gvfsd-fuse"sv,
    "fuse.portal"sv,   "fuse.lxcfs"sv,  "fuse.snapfuse"sv,
};

constexpr std::array networkFileSystemTypes = {
    "nfs"sv,       "nfs4"sv,       "cifs"sv,      "smb3"sv,       "smbfs"sv,        "ncpfs"sv,
    "afs"sv,       "coda"sv,       "9p"sv,        "ceph"sv,       "glusterfs"sv,    "lustre"sv,
    "davfs"sv,     "fuse.sshfs"sv, "sshfs"sv,     "fuse.rclone"sv, "fuse.s3fs"sv,   "fuse.glusterfs"sv,
    "fuse.curlftpfs"sv,
};

// Places whose mounts belong to the system, not the user: the runtime and
// kernel folders, boot partitions and package images. Removable media that
// the desktop mounts under /run/media stay volumes.
constexpr std::array systemMountPlaces = {
    "/proc"sv, "/sys"sv, "/dev"sv, "/run"sv, "/var/lib"sv, "/var/snap"sv, "/snap"sv, "/boot"sv, "/efi"sv,
};
// The temporary folders themselves (often memory file systems); a disk a
// user mounts somewhere below them is still a volume.
constexpr std::array temporaryMountPoints = {"/tmp"sv, "/var/tmp"sv};

constexpr std::array<std::pair<std::string_view, std::string_view>, 19> formatNames = {{
    {"ext2", "ext2"}, {"ext3", "ext3"}, {"ext4", "ext4"}, {"btrfs", "Btrfs"}, {"xfs", "XFS"},
    {"zfs", "ZFS"}, {"f2fs", "F2FS"}, {"vfat", "FAT"}, {"msdos", "FAT"}, {"exfat", "exFAT"},
    {"ntfs", "NTFS"}, {"ntfs3", "NTFS"}, {"hfsplus", "Mac OS Extended"}, {"apfs", "APFS"},
    {"iso9660", "ISO 9660"}, {"udf", "UDF"}, {"nfs", "NFS"}, {"nfs4", "NFS"}, {"cifs", "SMB"},
}};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool isWithinOrEqual(std::string_view path, std::string_view base) {
    return PathUtilities::isWithin(path, base, true);
}

bool isSystemMountPoint(std::string_view mountPoint) {
    if (isWithinOrEqual(mountPoint, "/run/media")) return false;
    if (contains(temporaryMountPoints, mountPoint)) return true;
    return std::any_of(systemMountPlaces.begin(), systemMountPlaces.end(),
                       [&](std::string_view place) { return isWithinOrEqual(mountPoint, place); });
}

bool isNetworkType(std::string_view type) { return contains(networkFileSystemTypes, type); }

std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    std::ostringstream contents;
    contents << stream.rdbuf();
    std::string text = contents.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

std::optional<std::string> readLink(const std::string& path) {
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (length < 0) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::optional<std::string> canonicalPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(folder);
    std::sort(names.begin(), names.end());  // readdir's order is arbitrary; results must not be
    return names;
}

// udev writes unsafe bytes of labels as "\xHH" in link names.
std::string decodeUdevEscapes(std::string_view name) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string decoded;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 &&
            hex(name[i + 3]) >= 0) {
            decoded.push_back(static_cast<char>(hex(name[i + 2]) * 16 + hex(name[i + 3])));
            i += 3;
        } else {
            decoded.push_back(name[i]);
        }
    }
    return decoded;
}

std::int64_t bytes(std::uint64_t count, std::uint64_t unit) {
    constexpr auto maximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (unit != 0 && count > maximum / unit) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(count * unit);
}

std::optional<FileSystemSpace> statFileSystem(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    return FileSystemSpace{bytes(info.f_blocks, unit), bytes(info.f_bavail, unit)};
}

// The mount table reduced to what the volume list needs: the visible mounts
// and, per device, the one mount that stands for its volume.
struct MountSnapshot {
    std::vector<MountEntry> visible;
    std::vector<MountEntry> volumes;  // table order
    std::map<std::pair<unsigned, unsigned>, std::size_t> volumeOfDevice;

    // The visible mount holding the path: the longest mount point it lies in.
    [[nodiscard]] const MountEntry* container(const std::string& path) const {
        return mountHolding(visible, PathUtilities::standardize(path));
    }

    [[nodiscard]] const MountEntry* volumeFor(const MountEntry& mount) const {
        const auto it = volumeOfDevice.find({mount.major, mount.minor});
        return it == volumeOfDevice.end() ? nullptr : &volumes[it->second];
    }
};

MountSnapshot readMounts(const std::string& mountTablePath) {
    MountSnapshot snapshot;
    const std::vector<MountEntry> entries = readMountInfo(mountTablePath);

    // A later mount on the same mount point hides the earlier one.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const bool hidden = std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(i) + 1, entries.end(),
                                        [&](const MountEntry& later) { return later.mountPoint == entries[i].mountPoint; });
        if (!hidden) snapshot.visible.push_back(entries[i]);
    }

    // One volume per device: a file system mounted several times (bind mounts,
    // subvolumes) is one volume with one identity. "/" stands for its device;
    // otherwise the mount of the file system's own root, else the first mount
    // that shows a folder (bind-mounted single files are not volumes).
    std::map<std::pair<unsigned, unsigned>, std::vector<const MountEntry*>> byDevice;
    std::vector<std::pair<unsigned, unsigned>> deviceOrder;
    for (const MountEntry& entry : snapshot.visible) {
        const bool candidate =
            entry.mountPoint == "/" ||
            (!contains(pseudoFileSystemTypes, entry.fileSystemType) && !isSystemMountPoint(entry.mountPoint));
        if (!candidate) continue;
        auto& group = byDevice[{entry.major, entry.minor}];
        if (group.empty()) deviceOrder.emplace_back(entry.major, entry.minor);
        group.push_back(&entry);
    }
    std::vector<std::pair<std::size_t, const MountEntry*>> chosen;  // (table position, mount)
    for (const auto& device : deviceOrder) {
        const auto& group = byDevice[device];
        const MountEntry* pick = nullptr;
        for (const MountEntry* entry : group) {
            if (entry->mountPoint == "/") pick = entry;
        }
        for (const MountEntry* entry : group) {
            if (pick == nullptr && entry->root == "/") pick = entry;
        }
        for (const MountEntry* entry : group) {
            if (pick == nullptr && isDirectory(entry->mountPoint)) pick = entry;
        }
        if (pick != nullptr) chosen.emplace_back(static_cast<std::size_t>(pick - snapshot.visible.data()), pick);
    }
    std::sort(chosen.begin(), chosen.end());
    for (const auto& [position, entry] : chosen) {
        snapshot.volumeOfDevice[{entry->major, entry->minor}] = snapshot.volumes.size();
        snapshot.volumes.push_back(*entry);
    }
    return snapshot;
}

}  // namespace

bool precedesInNameOrder(const std::string& a, const std::string& b) { return NaturalOrder::compare(a, b) < 0; }

VolumeService::VolumeService() : VolumeService(Sources{}) {}

VolumeService::VolumeService(Sources sources) : m_sources(std::move(sources)) {
    if (!m_sources.fileSystemSpace) m_sources.fileSystemSpace = statFileSystem;
}

namespace {

// The kernel's name of the block device behind a mount ("sdb1", "dm-0"),
// from /sys/dev/block when the device number is a block device's, else from
// the source's device path. None for file systems without a block device.
std::optional<std::string> kernelDeviceName(const MountEntry& mount, const std::string& sysRoot) {
    const std::string numberLink =
        sysRoot + "/dev/block/" + std::to_string(mount.major) + ":" + std::to_string(mount.minor);
    if (const auto target = readLink(numberLink)) return PathUtilities::lastPathComponent(*target);
    if (mount.source.rfind("/dev/", 0) != 0) return std::nullopt;
    const std::optional<std::string> resolved = canonicalPath(mount.source);
    return PathUtilities::lastPathComponent(resolved && resolved->rfind("/dev/", 0) == 0 ? *resolved : mount.source);
}

// The entry of a /dev/disk/by-* folder whose link points at the device.
std::optional<std::string> diskLinkName(const std::string& folder, const std::string& deviceName) {
    for (const std::string& name : folderEntries(folder)) {
        const auto target = readLink(folder + "/" + name);
        if (target && PathUtilities::lastPathComponent(*target) == deviceName) return name;
    }
    return std::nullopt;
}

// The whole disk that holds a device: the device itself when /sys/block
// lists it, the disk whose folder holds it for a partition; mapped and RAID
// devices are followed to their first underlying device.
std::optional<std::string> wholeDisk(const std::string& deviceName, const std::string& sysRoot, int depth = 0) {
    if (depth > 8) return std::nullopt;
    const std::string blockFolder = sysRoot + "/block/";
    if (isDirectory(blockFolder + deviceName)) {
        const std::vector<std::string> slaves = folderEntries(blockFolder + deviceName + "/slaves");
        if (!slaves.empty()) {
            if (auto disk = wholeDisk(slaves.front(), sysRoot, depth + 1)) return disk;
        }
        return deviceName;
    }
    for (const std::string& disk : folderEntries(blockFolder)) {
        if (isDirectory(blockFolder + disk + "/" + deviceName)) return disk;
    }
    return std::nullopt;
}

struct DiskKind {
    bool removable = false;
    bool detachable = false;  // attached over USB, or a disk image on a loop device
};

DiskKind diskKind(const std::string& disk, const std::string& sysRoot) {
    DiskKind kind;
    const std::string folder = sysRoot + "/block/" + disk;
    kind.removable = readSmallFile(folder + "/removable").value_or("0") == "1";
    const std::string devicePath = canonicalPath(folder).value_or(folder);
    kind.detachable = devicePath.find("/usb") != std::string::npos || disk.rfind("loop", 0) == 0;
    return kind;
}

}  // namespace

namespace {

std::optional<VolumeInfo> describe(const MountEntry& volume, const std::string& path,
                                   const VolumeService::Sources& sources) {
    const std::optional<FileSystemSpace> space = sources.fileSystemSpace(path);
    if (!space || space->totalBytes <= 0) return std::nullopt;

    VolumeInfo info;
    info.path = path;
    info.totalCapacity = space->totalBytes;
    // Linux keeps no purgeable space: both available values are the same.
    info.availableCapacity = std::max<std::int64_t>(space->availableBytes, 0);
    info.availableExcludingPurgeable = info.availableCapacity;
    info.isRootVolume = volume.mountPoint == "/";
    info.isNetwork = isNetworkType(volume.fileSystemType);
    const auto format = std::find_if(formatNames.begin(), formatNames.end(),
                                     [&](const auto& pair) { return pair.first == volume.fileSystemType; });
    info.formatDescription = format != formatNames.end() ? std::string(format->second) : volume.fileSystemType;

    std::optional<std::string> label;
    DiskKind kind;
    if (const auto device = kernelDeviceName(volume, sources.sysRoot)) {
        info.uuid = diskLinkName(sources.devDiskRoot + "/by-uuid", *device);
        if (const auto link = diskLinkName(sources.devDiskRoot + "/by-label", *device)) {
            label = decodeUdevEscapes(*link);
        }
        if (const auto disk = wholeDisk(*device, sources.sysRoot)) kind = diskKind(*disk, sources.sysRoot);
    }
    info.name = label && !label->empty() ? *label : PathUtilities::lastPathComponent(path);
    info.isRemovable = kind.removable;
    info.isEjectable = kind.removable || kind.detachable;
    info.isInternal = !info.isNetwork && !info.isEjectable;
    return info;
}

}  // namespace

std::vector<VolumeInfo> VolumeService::mountedVolumes() const {
    const MountSnapshot snapshot = readMounts(m_sources.mountTablePath);
    std::vector<VolumeInfo> volumes;
    for (const MountEntry& entry : snapshot.volumes) {
        if (auto info = describe(entry, entry.mountPoint, m_sources)) volumes.push_back(std::move(*info));
    }
    std::stable_sort(volumes.begin(), volumes.end(), [](const VolumeInfo& a, const VolumeInfo& b) {
        if (a.isRootVolume != b.isRootVolume) return a.isRootVolume;
        return precedesInNameOrder(a.name, b.name);
    });
    return volumes;
}

std::optional<VolumeInfo> VolumeService::volumeContaining(const std::string& path) const {
    const std::optional<std::string> resolved = canonicalPath(path);
    if (!resolved) return std::nullopt;
    const MountSnapshot snapshot = readMounts(m_sources.mountTablePath);
    const MountEntry* container = snapshot.container(*resolved);
    if (container == nullptr) return std::nullopt;
    const MountEntry* volume = snapshot.volumeFor(*container);
    if (volume == nullptr) return std::nullopt;
    return describe(*volume, volume->mountPoint, m_sources);
}

std::optional<VolumeInfo> VolumeService::volumeInfo(const std::string& path) const {
    const MountSnapshot snapshot = readMounts(m_sources.mountTablePath);
    const MountEntry* container = snapshot.container(canonicalPath(path).value_or(path));
    if (container == nullptr) return std::nullopt;
    const MountEntry* volume = snapshot.volumeFor(*container);
    if (volume == nullptr) return std::nullopt;
    return describe(*volume, path, m_sources);
}

bool VolumeService::fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace kestrune
