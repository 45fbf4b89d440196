/*
 * Loads a property-list file into a libplist tree and copies values out of it. readDictionary
 * checks, reads and parses the file, then hands the root node to a PropertyList, which frees it
 * once, even after moves. text and texts look up one key and return copies, so their results
 * outlive the tree. toJson walks the whole tree through jsonOf, which recurses into arrays and
 * dictionaries and turns other nodes into numbers, texts, booleans or null.
 */
#include "Kestrune/uninstaller/PropertyList.hpp"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <utility>
#include <vector>

#include "Kestrune/platform/FileDescriptor.hpp"

namespace kestrune {
namespace {

// Info.plist files are a few kilobytes; anything far beyond is not one.
constexpr off_t maximumBytes = 8 << 20;

// Seconds from the Unix epoch to 2001-01-01, where property-list dates count from.
constexpr std::int64_t referenceDateOffset = 978'307'200;

// Takes over a string allocated by libplist: copies it and then frees it, so the caller must not
// use or free the pointer afterwards. Null gives an empty text.
std::string takeString(char* raw) {
    std::string result = raw ? raw : "";
    std::free(raw);
    return result;
}

// Packs up to three bytes into 24 bits and emits them as four 6-bit letters, with "=" standing in
// for missing bytes. The single byte 0x4D makes the chunk 0x4D0000, whose first two indexes are 19
// and 16, giving "TQ==". With size 0 the pointer is never read, so it may be null.
std::string base64(const unsigned char* bytes, std::size_t size) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    for (std::size_t index = 0; index < size; index += 3) {
        const std::uint32_t chunk = (std::uint32_t{bytes[index]} << 16) |
                                    (index + 1 < size ? std::uint32_t{bytes[index + 1]} << 8 : 0) |
                                    (index + 2 < size ? std::uint32_t{bytes[index + 2]} : 0);
        text += alphabet[(chunk >> 18) & 63];
        text += alphabet[(chunk >> 12) & 63];
        text += index + 1 < size ? alphabet[(chunk >> 6) & 63] : '=';
        text += index + 2 < size ? alphabet[chunk & 63] : '=';
    }
    return text;
}

// Nesting deeper than any preference has is cut off rather than recursed into.
constexpr int maximumDepth = 64;

nlohmann::json jsonOf(plist_t node, int depth = 0) {
    // The root has depth 0, so a node at depth 64 is still converted and one at 65 becomes null,
    // which bounds the stack used on a deeply nested file.
    if (depth > maximumDepth) return nullptr;
    switch (::plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        ::plist_get_bool_val(node, &value);
        return value != 0;
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        ::plist_get_uint_val(node, &value);
        // Negative integers arrive in two's complement.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            // A value with all 64 bits set becomes -1 here.
            return static_cast<std::int64_t>(value);
        }
        return value;
    }
    case PLIST_REAL: {
        double value = 0;
        ::plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING: {
        char* raw = nullptr;
        ::plist_get_string_val(node, &raw);
        return takeString(raw);
    }
    case PLIST_DATA: {
        char* raw = nullptr;
        std::uint64_t length = 0;
        ::plist_get_data_val(node, &raw, &length);
        std::string text = base64(reinterpret_cast<const unsigned char*>(raw), raw ? length : 0);
        std::free(raw);
        return text;
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t microseconds = 0;
        ::plist_get_date_val(node, &seconds, &microseconds);
        // The offset is 64 bits wide, so adding the 32-bit seconds cannot overflow. Zero seconds
        // comes out as 2001-01-01T00:00:00Z; the microseconds are dropped.
        const std::time_t unix = static_cast<std::time_t>(seconds + referenceDateOffset);
        std::tm parts{};
        ::gmtime_r(&unix, &parts);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
        return std::string(text);
    }
    case PLIST_ARRAY: {
        nlohmann::json list = nlohmann::json::array();
        const std::uint32_t count = ::plist_array_get_size(node);
        for (std::uint32_t index = 0; index < count; ++index) list.push_back(jsonOf(::plist_array_get_item(node, index), depth + 1));
        return list;
    }
    case PLIST_DICT: {
        nlohmann::json object = nlohmann::json::object();
        plist_dict_iter iterator = nullptr;
        ::plist_dict_new_iter(node, &iterator);
        while (iterator) {
            char* key = nullptr;
            plist_t value = nullptr;
            ::plist_dict_next_item(node, iterator, &key, &value);
            // libplist reports the end of the dictionary with nulls. The key is a copy that must
            // be freed, here or by takeString, while the value still belongs to the tree and must
            // not be.
            if (!key || !value) {
                std::free(key);
                break;
            }
            object[takeString(key)] = jsonOf(value, depth + 1);
        }
        std::free(iterator);
        return object;
    }
    case PLIST_UID: {
        std::uint64_t value = 0;
        ::plist_get_uid_val(node, &value);
        return value;
    }
    default:
        return nullptr;
    }
}

}  // namespace

std::optional<PropertyList> PropertyList::readDictionary(const std::string& path) {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer before the file type could
    // be checked.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.isOpen()) return std::nullopt;
    struct stat status{};
    // The status is taken from the open descriptor, not the path, so the file checked is the file
    // read. The size limit also keeps the later cast to 32 bits lossless.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > maximumBytes) {
        return std::nullopt;
    }
    std::vector<char> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    // A read may return fewer bytes than asked for, or be interrupted by a signal, so it is
    // repeated until the buffer is full. A file that shrank meanwhile ends the loop early, and
    // only the filled part is parsed.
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
    // The key lookups rely on the root being a dictionary. No PropertyList owns the tree yet, so
    // it has to be freed here.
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
    // Moving an object onto itself would otherwise free the tree and keep the dangling pointer.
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
        // One element that is not a text refuses the whole list, whereas an empty array gives an
        // empty list, not none.
        if (!element || ::plist_get_node_type(element) != PLIST_STRING) return std::nullopt;
        char* raw = nullptr;
        ::plist_get_string_val(element, &raw);
        result.emplace_back(raw ? raw : "");
        std::free(raw);
    }
    return result;
}

nlohmann::json PropertyList::toJson() const {
    return jsonOf(static_cast<plist_t>(m_root));
}

}  // namespace kestrune
