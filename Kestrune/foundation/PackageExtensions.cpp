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
    const auto& extensions = all();
    return extensions.find(std::string(lowercasedExtension)) != extensions.end();
}

}  // namespace kestrune::PackageExtensions
