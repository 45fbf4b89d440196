#pragma once

#include <optional>
#include <string>

#include "Kestrune/uninstaller/SignatureStatus.hpp"
#include "Kestrune/uninstaller/SigningIdentity.hpp"

namespace kestrune {

// Reads what a bundle's code signature says and checks it. The entitlement
// index asks through this seam so tests can give it other answers. Both calls
// block as long as the platform needs, may run on any thread and for several
// bundles at once, and report nothing besides their result.
class CodeSignatureInspecting {
public:
    virtual ~CodeSignatureInspecting() = default;
    // None when the signature cannot be read at all.
    [[nodiscard]] virtual std::optional<SigningIdentity> identity(const std::string& bundlePath) const = 0;
    // Never `notYetValidated`.
    [[nodiscard]] virtual SignatureStatus validate(const std::string& bundlePath) const = 0;
};

// The platform's inspector. Applications on this system carry no code
// signature: every readable bundle or AppImage has no identity and is
// unsigned; one the process may not read is unreadable (codeObjectNotFound).
// No state; any thread.
class SecurityFrameworkInspector final : public CodeSignatureInspecting {
public:
    [[nodiscard]] std::optional<SigningIdentity> identity(const std::string& bundlePath) const override;
    [[nodiscard]] SignatureStatus validate(const std::string& bundlePath) const override;
};

}  // namespace kestrune
