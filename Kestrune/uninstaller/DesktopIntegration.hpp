#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {

// The files a desktop integrator wrote beside a menu entry of the data home
// when it integrated an AppImage: its icons (in every size and theme), and,
// for an integrator that names its files after a digest of the AppImage
// ("appimagekit_<digest>-Name.desktop"), the MIME packages, metainfo and
// icons carrying that digest. Found through the menu entry only, never by a
// name alone. Reads folders only. Stateless; any thread.
namespace DesktopIntegration {

// The integration files of the menu entry at `launcherPath`, below
// `dataHome` (the user's $XDG_DATA_HOME), in a stable order. An icon named by
// the entry's `Icon=` is left out when another menu entry of the data home
// names the same icon: it is not this one's alone.
[[nodiscard]] std::vector<std::string> filesOf(const std::string& launcherPath, const std::string& dataHome);

// "appimagekit_<digest>" for such a menu entry's file name, else empty.
[[nodiscard]] std::string digestPrefix(std::string_view launcherName);

}  // namespace DesktopIntegration
}  // namespace kestrune
