#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/cleanup/CleanupConfiguration.hpp"
#include "Kestrune/cleanup/CleanupItem.hpp"
#include "Kestrune/foundation/CloudLocationDetector.hpp"
#include "Kestrune/foundation/ProtectedPathPolicy.hpp"
#include "Kestrune/foundation/UserLibrary.hpp"
#include "Kestrune/storage/FolderChange.hpp"

namespace kestrune {

class ScanTree;

// Turns a finished scan tree into cleanup suggestions: one result per enabled
// category, in category order, each cut to the configured number of items.
// One pass over the tree's entries, then direct look-ups of the Library's
// caches and backup folders; it lists no folder and reads only the mount
// table (the protection policy resolves a few real paths). Removes nothing.
// Nothing that is or holds a mount point, nor anything in a Trash, is ever an
// item; a folder is empty only when the scan saw everything below it.
//
// On this system the Library also holds the XDG base folders (their
// contents are never suggested; the cache home's children are the app
// caches), Downloads is also the desktop's download folder, installers also
// mean deb and rpm packages, screen recordings also "screencast…", a desktop
// user folder is never an empty folder and a virtual machine's disk is never
// a disk image. A hidden folder directly in the home holds applications' data
// as the Library does, so nothing inside it is offered, nor a hidden file
// directly in the home; per-volume Trash folders (".Trash", ".Trash-<uid>")
// and the home Trash never are. Nothing under the user's protected folders is
// offered. A value made for one home folder; analyze may run on several
// threads at once.
class CleanupEngine final {
public:
    // Reads the XDG folders and the desktop's user folders now. Every place
    // is taken in its resolved form (links followed), the form a scan's paths
    // have, and everything derived from one follows.
    explicit CleanupEngine(std::string_view homeDirectory, const std::vector<std::string>& userProtectedFolders = {});
    // The library is taken resolved (UserLibrary::resolved).
    explicit CleanupEngine(UserLibrary library, const std::vector<std::string>& userProtectedFolders = {});

    [[nodiscard]] const std::string& homeDirectory() const { return m_homeDirectory; }
    [[nodiscard]] const ProtectedPathPolicy& policy() const { return m_policy; }
    // The mount table read at each analysis (the policy's, the system's
    // unless a test gives a fixture).
    void setMountTablePath(std::string path) { m_policy.setMountTablePath(std::move(path)); }
    [[nodiscard]] const CloudLocationDetector& cloud() const { return m_cloud; }
    // The download folders of the home (never of a scope root).
    [[nodiscard]] const std::vector<std::string>& downloadFolders() const { return m_downloadFolders; }

    // `folderChanges` are the folder sizes of the previous recorded scan of
    // the same root against this one (empty for a cloud drive); `scopeRoot`
    // and `folderScope` mark an analysis of one cloud drive; `now` is seconds
    // since 1970, what every age counts back from. Blocking; never fails.
    [[nodiscard]] std::vector<CleanupCategoryResult> analyze(const ScanTree& tree,
                                                             const CleanupConfiguration& configuration,
                                                             const std::vector<FolderChange>& folderChanges,
                                                             const std::optional<std::string>& scopeRoot,
                                                             bool folderScope, double now) const;

private:
    std::string m_homeDirectory;
    ProtectedPathPolicy m_policy;
    CloudLocationDetector m_cloud;
    std::vector<std::string> m_downloadFolders;
    std::set<std::string> m_userFolders;  // the desktop's user folders
};

}  // namespace kestrune
