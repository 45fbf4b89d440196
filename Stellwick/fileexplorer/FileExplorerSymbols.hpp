#pragma once

#include <QIcon>
#include <QString>

namespace stellwick {

// The icon of a symbol the File Explorer shows: the application's table
// first, then theme icons for the few symbols only this screen uses.
[[nodiscard]] QIcon explorerIcon(const QString& symbolName);

}  // namespace stellwick
