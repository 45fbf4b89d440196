#include "Kestrune/foundation/FileItem.hpp"

#include "Kestrune/foundation/PathUtilities.hpp"

namespace kestrune {

std::string FileItem::lowercasedExtension() const { return PathUtilities::lowercasedExtension(name); }

FileCategory FileItem::category() const { return FileCategory::forExtension(lowercasedExtension()); }

}  // namespace kestrune

// Equal rows have equal paths, so the path alone is a sound hash.
std::size_t std::hash<kestrune::FileItem>::operator()(const kestrune::FileItem& item) const noexcept {
    return std::hash<std::string>{}(item.path);
}
