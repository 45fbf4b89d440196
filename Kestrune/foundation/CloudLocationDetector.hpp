#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/foundation/CloudItemStatus.hpp"
#include "Kestrune/foundation/CloudProvider.hpp"

namespace kestrune {

struct FileStat;

// Tells from a path alone whether an item lies in a cloud drive, in which one,
// and whether a path is a drive's root folder, with the drive folders under
// one home folder. An immutable value; any thread. Everything but roots() is
// string work and makes no system call.
class CloudLocationDetector final {
public:
    struct Root {
        CloudProvider provider;
        std::string path;
        friend bool operator==(const Root&, const Root&) = default;
    };

    explicit CloudLocationDetector(std::string_view homeDirectory);

    [[nodiscard]] const std::string& homeDirectory() const { return m_homeDirectory; }

    [[nodiscard]] std::optional<CloudProvider> provider(std::string_view path) const;
    // The iCloud container folder, the iCloud Drive root, the file-provider
    // folder and each drive folder directly inside it.
    [[nodiscard]] bool isProviderRoot(std::string_view path) const;
    // `status` is the item's record read without following links, none when it
    // could not be read: an unreadable item in a drive counts as cloud-only.
    [[nodiscard]] CloudItemStatus status(std::string_view path, const std::optional<FileStat>& status) const;
    // The drives present now: iCloud Drive first when its root exists, then the
    // file-provider folder's visible entries in byte order of their names.
    [[nodiscard]] std::vector<Root> roots() const;

    friend bool operator==(const CloudLocationDetector&, const CloudLocationDetector&) = default;

private:
    [[nodiscard]] std::string iCloudContainerFolder() const;
    [[nodiscard]] std::string iCloudDriveRoot() const;
    [[nodiscard]] std::string fileProviderFolder() const;
    [[nodiscard]] std::string olderOneDriveFolder() const;

    std::string m_homeDirectory;
    // The roots isProviderRoot compares with, standardized once: a run of
    // moves asks it at every change. Below a home of "/" their plain
    // concatenations begin with "//" and would never equal a path.
    std::string m_containerRoot;
    std::string m_driveRoot;
    std::string m_fileProviders;
    std::string m_olderOneDrive;
};

}  // namespace kestrune
