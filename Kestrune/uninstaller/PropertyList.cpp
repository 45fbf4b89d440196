#include "Kestrune/uninstaller/PropertyList.hpp"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "Kestrune/platform/FileDescriptor.hpp"

namespace kestrune {
namespace {

// Info.plist files are a few kilobytes; anything far beyond is not one.
constexpr off_t maximumBytes = 8 << 20;

}  // namespace

std::optional<PropertyList> PropertyList::readDictionary(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen()) return std::nullopt;
    struct stat status{};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maximumBytes) {
        return std::nullopt;
    }
    std::vector<char> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled == 0) return std::nullopt;
    plist_t root = nullptr;
    ::plist_from_memory(bytes.data(), static_cast<std::uint32_t>(filled), &root);
    if (!root) return std::nullopt;
    if (::plist_get_node_type(root) != PLIST_DICT) {
        ::plist_free(root);
        return std::nullopt;
    }
    return PropertyList(root);
}

PropertyList::~PropertyList() {
    if (m_root) ::plist_free(static_cast<plist_t>(m_root));
}

PropertyList::PropertyList(PropertyList&& other) noexcept : m_root(std::exchange(other.m_root, nullptr)) {}

PropertyList& PropertyList::operator=(PropertyList&& other) noexcept {
    if (this != &other) {
        if (m_root) ::plist_free(static_cast<plist_t>(m_root));
        m_root = std::exchange(other.m_root, nullptr);
    }
    return *this;
}

std::optional<std::string> PropertyList::text(const char* key) const {
    plist_t value = ::plist_dict_get_item(static_cast<plist_t>(m_root), key);
    if (!value || ::plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
    char* raw = nullptr;
    ::plist_get_string_val(value, &raw);
    if (!raw) return std::string();
    std::string result(raw);
    std::free(raw);
    return result;
}

std::optional<std::vector<std::string>> PropertyList::texts(const char* key) const {
    plist_t value = ::plist_dict_get_item(static_cast<plist_t>(m_root), key);
    if (!value || ::plist_get_node_type(value) != PLIST_ARRAY) return std::nullopt;
    std::vector<std::string> result;
    const std::uint32_t count = ::plist_array_get_size(value);
    for (std::uint32_t index = 0; index < count; ++index) {
        plist_t element = ::plist_array_get_item(value, index);
        if (!element || ::plist_get_node_type(element) != PLIST_STRING) return std::nullopt;
        char* raw = nullptr;
        ::plist_get_string_val(element, &raw);
        result.emplace_back(raw ? raw : "");
        std::free(raw);
    }
    return result;
}

}  // namespace kestrune
