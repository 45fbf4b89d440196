#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune {

// The ten kinds of file, chosen by the name's extension alone (never content).
// The raw value is the case name ("diskImage"), which is also the stored and
// JSON form. Behaves like an enumeration: `FileCategory::image`, switch, ==,
// <. The extension table is built once and read-only after; any thread.
class FileCategory final {
public:
    enum Value : std::uint8_t { image, video, audio, document, archive, diskImage, installer, code, application, other };

    constexpr FileCategory() = default;  // other
    constexpr FileCategory(Value value) : m_value(value) {}  // NOLINT: used like the enumeration
    constexpr operator Value() const { return m_value; }     // NOLINT

    // The extension without its dot, any letter case; `other` when unknown.
    [[nodiscard]] static FileCategory forExtension(std::string_view extension);
    // The category of the last component's extension.
    [[nodiscard]] static FileCategory forPath(std::string_view path);
    // None for a text that is none of the ten case names; readers of stored
    // values treat that as `other`.
    [[nodiscard]] static std::optional<FileCategory> fromRawValue(std::string_view raw);
    // The order of every list and legend of categories.
    static constexpr std::array<Value, 10> allCases{image,     video,     audio, document,    archive,
                                                    diskImage, installer, code,  application, other};

    [[nodiscard]] std::string_view rawValue() const;
    [[nodiscard]] std::string displayName() const;  // localized title, "Disk Images"
    [[nodiscard]] std::string_view symbolName() const;

private:
    Value m_value = other;
};

}  // namespace kestrune

template <>
struct std::hash<kestrune::FileCategory> {
    std::size_t operator()(kestrune::FileCategory category) const noexcept {
        return static_cast<std::size_t>(static_cast<kestrune::FileCategory::Value>(category));
    }
};
