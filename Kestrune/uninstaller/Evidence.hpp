#pragma once

#include <optional>
#include <string>

namespace kestrune {

// One reason that links an item to an application. A tagged value: `text` is
// the case's payload (the identifier, group, program, prefix, name, family
// name or package id); `detail`, `validated` and `version` belong to the
// cases named beside them and stay empty otherwise, so equality covers case
// and payload. Make one with the named constructors.
struct Evidence {
    enum class Kind {
        bundleIdentifier,
        embeddedIdentifier,
        identifierPrefix,
        appGroup,
        launchdProgram,
        vendorPrefix,
        nameMatch,
        executableName,
        productFamily,
        receipt,
    };

    Kind kind = Kind::bundleIdentifier;
    std::string text;
    std::string detail;                  // productFamily
    bool validated = false;              // appGroup: the signature that declares it was verified
    std::optional<std::string> version;  // receipt

    [[nodiscard]] static Evidence bundleIdentifier(std::string identifier);
    [[nodiscard]] static Evidence embeddedIdentifier(std::string identifier);
    [[nodiscard]] static Evidence identifierPrefix(std::string prefix);
    [[nodiscard]] static Evidence appGroup(std::string group, bool validated);
    [[nodiscard]] static Evidence launchdProgram(std::string program);
    [[nodiscard]] static Evidence vendorPrefix(std::string prefix);
    [[nodiscard]] static Evidence nameMatch(std::string name);
    [[nodiscard]] static Evidence executableName(std::string name);
    [[nodiscard]] static Evidence productFamily(std::string name, std::string detail);
    [[nodiscard]] static Evidence receipt(std::string packageID, std::optional<std::string> version);

    // Localized, with the payload inserted unchanged.
    [[nodiscard]] std::string description() const;

    friend bool operator==(const Evidence&, const Evidence&) = default;
};

}  // namespace kestrune
