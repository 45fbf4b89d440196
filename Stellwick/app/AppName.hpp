#pragma once

#include <QString>

namespace stellwick {

// The application's name as users see it, and its version text "1.0 (1)".
[[nodiscard]] QString appDisplayName();
[[nodiscard]] QString appVersionText();

}  // namespace stellwick
