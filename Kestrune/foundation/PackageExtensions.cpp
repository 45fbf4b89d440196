/*
 * Tells whether a folder extension marks a package, from one fixed set of lower-case names. The
 * case-insensitive look-up lowers its input into a stack buffer and hands that to the exact one.
 */
#include "Kestrune/foundation/PackageExtensions.hpp"

namespace kestrune::PackageExtensions {

const std::unordered_set<std::string>& all() {
    static const std::unordered_set<std::string> extensions{
        "app",           "framework", "bundle",        "plugin",    "kext",       "appex",
        "xpc",           "photoslibrary", "musiclibrary", "imovielibrary", "fcpbundle", "logicx",
        "band",          "xcodeproj", "xcworkspace",   "xcarchive", "playground",
    };
    return extensions;
}

bool contains(std::string_view lowercasedExtension) {
    // A look-up without a key string: asked for every folder of every path
    // the protection check judges.
    for (const std::string& extension : all()) {
        if (extension == lowercasedExtension) return true;
    }
    return false;
}

bool containsIgnoringCase(std::string_view extension) {
    // The longest entry in the set has 13 characters, so longer text than this cannot match. An
    // entry of more than 16 needs a higher limit, or it is never found here.
    constexpr std::size_t longest = 16;
    if (extension.empty() || extension.size() > longest) return false;
    char lowered[longest];
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = extension[i];
        lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return contains(std::string_view(lowered, extension.size()));
}

}  // namespace kestrune::PackageExtensions
