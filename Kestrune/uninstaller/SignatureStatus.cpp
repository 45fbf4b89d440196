/*
 * Maps the signature checker's result codes to a SignatureStatus and gives each kind its localized
 * line. A code of 0 alone does not make a signature validated: the identity read afterwards must
 * be present and its app groups well formed.
 */
#include "Kestrune/uninstaller/SignatureStatus.hpp"

#include "Kestrune/foundation/LocalizedText.hpp"

namespace kestrune {

std::string SignatureStatus::description() const {
    switch (kind) {
        case Kind::validated: return localized("Signature verified");
        case Kind::unsigned_: return localized("Not signed");
        case Kind::invalid: return localized("Signature not valid (the app may have been modified)");
        case Kind::unreadable: return localized("Signature couldn’t be read");
        case Kind::malformed: return localized("Signature verified, but its app groups are malformed");
        case Kind::notYetValidated: return localized("Checking signature…");
    }
    return {};
}

SignatureStatus signatureStatusForCheck(std::int32_t checkStatus,
                                        const std::optional<SigningIdentity>& identityAfterPass) {
    switch (checkStatus) {
        case 0:
            // A passed check without an identity is invalid, with 0 kept as its status.
            if (!identityAfterPass) return SignatureStatus::invalid(0);
            // Tested before validated, so malformed groups are never reported as verified ones;
            // the team is still kept.
            if (identityAfterPass->malformedGroups) return SignatureStatus::malformed(identityAfterPass->teamID);
            return SignatureStatus::validated(identityAfterPass->teamID, identityAfterPass->appGroups);
        // These codes mean that the check could not be carried out, so they are kept apart from a
        // bad signature: -36 gives unreadable with status -36, while an unlisted code gives
        // invalid.
        case SignatureStatus::codeObjectNotFound:
        case SignatureStatus::quarantined:
        case SignatureStatus::ioError:
        case SignatureStatus::permissionError:
            return SignatureStatus::unreadable(checkStatus);
        case SignatureStatus::notSigned:
            return SignatureStatus::unsignedCode();
        default:
            return SignatureStatus::invalid(checkStatus);
    }
}

}  // namespace kestrune
