#pragma once

#include <string>

#include "Kestrune/fileops/TrashHandling.hpp"

namespace kestrune {

// A Trash that is just a folder: items are renamed into `directory` under a
// free name ("a 2.txt" when "a.txt" is taken), never over an existing item.
// It has no second route. For setups and tests that must keep items away from
// the desktop Trash; blocking.
class DirectoryTrash final : public TrashHandling {
public:
    explicit DirectoryTrash(std::string directory) : m_directory(std::move(directory)) {}

    [[nodiscard]] const std::string& directory() const { return m_directory; }

    // Makes the folder and its parents when missing. Failures are the
    // platform's; an item on another file system is refused (EXDEV), not copied.
    [[nodiscard]] Expected<std::string, OperationFailure> trash(const AnchoredDirectory& folder,
                                                               const std::string& name) override;

private:
    std::string m_directory;
};

}  // namespace kestrune
