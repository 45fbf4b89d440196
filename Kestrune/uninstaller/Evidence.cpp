/*
 * Builds evidence values and turns them into sentences for the user. The named constructors go
 * through `make`, which sets the kind and its text; the three kinds with an extra payload then
 * fill their own field. `description` reads back the same fields by kind, so a new kind needs a
 * constructor and a case here that agree on what `text` holds.
 */
#include "Kestrune/uninstaller/Evidence.hpp"

#include "Kestrune/foundation/LocalizedText.hpp"

namespace kestrune {
namespace {

// The other fields keep their defaults, which equality relies on: two values of one kind and text
// compare equal unless an extra field was set.
Evidence make(Evidence::Kind kind, std::string text) {
    Evidence evidence;
    evidence.kind = kind;
    evidence.text = std::move(text);
    return evidence;
}

}  // namespace

Evidence Evidence::bundleIdentifier(std::string identifier) { return make(Kind::bundleIdentifier, std::move(identifier)); }
Evidence Evidence::embeddedIdentifier(std::string identifier) {
    return make(Kind::embeddedIdentifier, std::move(identifier));
}
Evidence Evidence::identifierPrefix(std::string prefix) { return make(Kind::identifierPrefix, std::move(prefix)); }
Evidence Evidence::appGroup(std::string group, bool validated) {
    Evidence evidence = make(Kind::appGroup, std::move(group));
    // Part of equality, so the same group before and after verification gives two different
    // values.
    evidence.validated = validated;
    return evidence;
}
Evidence Evidence::launchdProgram(std::string program) { return make(Kind::launchdProgram, std::move(program)); }
Evidence Evidence::vendorPrefix(std::string prefix) { return make(Kind::vendorPrefix, std::move(prefix)); }
Evidence Evidence::nameMatch(std::string name) { return make(Kind::nameMatch, std::move(name)); }
Evidence Evidence::executableName(std::string name) { return make(Kind::executableName, std::move(name)); }
Evidence Evidence::productFamily(std::string name, std::string detail) {
    Evidence evidence = make(Kind::productFamily, std::move(name));
    evidence.detail = std::move(detail);
    return evidence;
}
Evidence Evidence::receipt(std::string packageID, std::optional<std::string> version) {
    Evidence evidence = make(Kind::receipt, std::move(packageID));
    evidence.version = std::move(version);
    return evidence;
}

std::string Evidence::description() const {
    // There is no `default`, so a compiler can warn when a new kind has no sentence.
    switch (kind) {
        case Kind::bundleIdentifier: return localizedFormat("Named after the app’s identifier (%@)", {text});
        case Kind::embeddedIdentifier: return localizedFormat("Named after an extension inside the app (%@)", {text});
        case Kind::identifierPrefix: return localizedFormat("Name starts with the app’s identifier (%@)", {text});
        case Kind::appGroup:
            return validated ? localizedFormat("App group declared in the app’s verified signature (%@)", {text})
                             : localizedFormat("App group declared in the app’s signature, not yet verified (%@)",
                                               {text});
        case Kind::launchdProgram: return localizedFormat("Runs a program from the app (%@)", {text});
        case Kind::vendorPrefix: return localizedFormat("Uses the vendor’s identifier prefix (%@)", {text});
        case Kind::nameMatch: return localizedFormat("Named like the app (“%@”)", {text});
        case Kind::executableName: return localizedFormat("Named after the app’s program (%@)", {text});
        // The arguments fill the placeholders in order: family name first, then the detail.
        case Kind::productFamily: return localizedFormat("Part of the %@ apps (%@)", {text, detail});
        case Kind::receipt:
            // A receipt without a known version gets a sentence of its own, so no empty version is
            // shown.
            return version ? localizedFormat("Installer package %@, version %@", {text, *version})
                           : localizedFormat("Installer package %@", {text});
    }
    // Reached only for a value outside the enumeration.
    return {};
}

}  // namespace kestrune
