#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Kestrune/foundation/UserLibrary.hpp"

namespace kestrune {

// Who a file belongs to, told to the user before it is offered for removal.
struct FileOwnership {
    enum class Kind { managed, personal, codeLibrary, outsidePersonalFolders };

    Kind kind = Kind::personal;
    std::string tool;  // the managing tool's name; empty unless managed

    [[nodiscard]] static FileOwnership managed(std::string toolName) { return {Kind::managed, std::move(toolName)}; }
    [[nodiscard]] static FileOwnership personal() { return {Kind::personal, {}}; }
    [[nodiscard]] static FileOwnership codeLibrary() { return {Kind::codeLibrary, {}}; }
    [[nodiscard]] static FileOwnership outsidePersonalFolders() { return {Kind::outsidePersonalFolders, {}}; }

    // The user text ("Managed by npm", ...); none for personal files.
    [[nodiscard]] std::optional<std::string> description() const;

    friend bool operator==(const FileOwnership&, const FileOwnership&) = default;
};

// Decides from a path alone whether a tool manages a file, it is a code
// library, or it lies in the user's personal folders. A plain value; its
// tables are built once, so any thread may classify.
class FileOwnershipClassifier final {
public:
    // Personal folders: the home's Desktop, Documents, Downloads, Pictures,
    // Movies, Music and Public, the desktop's user folders (user-dirs.dirs,
    // read now), the two cloud-drive folders in its Library, the folders where
    // other volumes are mounted, then `additionalFolders`. From a home folder
    // alone the Library's XDG folders are read now and resolved, as the
    // application's own library is; the application hands its library.
    explicit FileOwnershipClassifier(std::string_view homeDirectory,
                                     const std::vector<std::string>& additionalFolders = {});
    FileOwnershipClassifier(UserLibrary library, const std::vector<std::string>& additionalFolders = {});

    [[nodiscard]] const std::string& homeDirectory() const { return m_homeDirectory; }
    [[nodiscard]] const UserLibrary& library() const { return m_library; }
    [[nodiscard]] const std::vector<std::string>& personalFolders() const { return m_personalFolders; }

    [[nodiscard]] FileOwnership classify(std::string_view path) const;
    // The tool that manages the path (localized), or none.
    [[nodiscard]] std::optional<std::string> managedOwner(std::string_view path) const;

    // managedOwner for every item directly in `folder` (standard form),
    // judged once for the folder: the rule looks at an item's ancestors and
    // at the places holding it, which its siblings share, and at its own path
    // only where that path is itself one of the places the rule names (a
    // folder holding "/Applications" or the Library). Such a folder is
    // `askEachItem`: each of its items must be asked by its own path.
    struct FolderContents {
        std::optional<std::string> owner;
        bool askEachItem = false;
    };
    [[nodiscard]] FolderContents managedOwnerOfContents(std::string_view folder) const;
    // What classify gives every item directly in `folder` (standard form)
    // whose name does not mark it as a code library, judged once for the
    // folder; none where the folder holds a place the rules name, whose
    // items must each be classified by their own path.
    [[nodiscard]] std::optional<FileOwnership> ownershipOfContents(std::string_view folder) const;
    // Whether the item's name marks it as a code library.
    [[nodiscard]] static bool marksCodeLibrary(std::string_view path);

    friend bool operator==(const FileOwnershipClassifier&, const FileOwnershipClassifier&) = default;

private:
    std::string m_homeDirectory;
    UserLibrary m_library;
    std::vector<std::string> m_personalFolders;
    // Made once, not per path: a search classifies every copy it finds.
    std::string m_homeApplications;
    std::string m_libraryMobileDocuments;
    std::string m_libraryCloudStorage;
    // The folders directly holding a place the rule names by its path.
    std::vector<std::string> m_namedPlaceParents;
};

}  // namespace kestrune
