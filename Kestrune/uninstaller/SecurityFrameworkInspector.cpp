#include <unistd.h>

#include "Kestrune/uninstaller/CodeSignatureInspecting.hpp"

namespace kestrune {

std::optional<SigningIdentity> SecurityFrameworkInspector::identity(const std::string&) const { return std::nullopt; }

SignatureStatus SecurityFrameworkInspector::validate(const std::string& bundlePath) const {
    if (::access(bundlePath.c_str(), R_OK) != 0) return SignatureStatus::unreadable(SignatureStatus::codeObjectNotFound);
    // The check of code that carries no signature at all.
    return signatureStatusForCheck(SignatureStatus::notSigned, std::nullopt);
}

}  // namespace kestrune
