#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kestrune/uninstaller/SigningIdentity.hpp"

namespace kestrune {

// The result of checking a bundle's code signature. A tagged value: `teamID`
// belongs to `validated` and `malformed`, `groups` to `validated`, `status`
// (the signature checker's own 32-bit result code) to `invalid` and
// `unreadable`; they stay empty otherwise.
struct SignatureStatus {
    enum class Kind { validated, unsigned_, invalid, unreadable, malformed, notYetValidated };

    // Result codes of the signature checker that the mapping tells apart.
    static constexpr std::int32_t codeObjectNotFound = -67068;
    static constexpr std::int32_t quarantined = -67026;
    static constexpr std::int32_t notSigned = -67062;
    static constexpr std::int32_t ioError = -36;
    static constexpr std::int32_t permissionError = -54;

    Kind kind = Kind::notYetValidated;
    std::optional<std::string> teamID;
    std::vector<std::string> groups;
    std::int32_t status = 0;

    [[nodiscard]] static SignatureStatus validated(std::optional<std::string> teamID, std::vector<std::string> groups) {
        return {Kind::validated, std::move(teamID), std::move(groups), 0};
    }
    [[nodiscard]] static SignatureStatus unsignedCode() { return {Kind::unsigned_, {}, {}, 0}; }
    [[nodiscard]] static SignatureStatus invalid(std::int32_t status) { return {Kind::invalid, {}, {}, status}; }
    [[nodiscard]] static SignatureStatus unreadable(std::int32_t status) { return {Kind::unreadable, {}, {}, status}; }
    [[nodiscard]] static SignatureStatus malformed(std::optional<std::string> teamID) {
        return {Kind::malformed, std::move(teamID), {}, 0};
    }
    [[nodiscard]] static SignatureStatus notYetValidated() { return {}; }

    // The status line, localized; payloads do not enter it.
    [[nodiscard]] std::string description() const;
    // The signature itself passed the check: `validated` and `malformed`.
    [[nodiscard]] bool isVerified() const { return kind == Kind::validated || kind == Kind::malformed; }
    // The groups of `validated`; empty for every other case.
    [[nodiscard]] std::vector<std::string> verifiedGroups() const {
        return kind == Kind::validated ? groups : std::vector<std::string>{};
    }

    friend bool operator==(const SignatureStatus&, const SignatureStatus&) = default;
};

// The status for the strict validity check's result code and, when it passed
// (0), the identity read again afterwards. Pure; any thread.
[[nodiscard]] SignatureStatus signatureStatusForCheck(std::int32_t checkStatus,
                                                      const std::optional<SigningIdentity>& identityAfterPass);

}  // namespace kestrune
