/*
 * Forwards symbol names unchanged to the application's shared symbolIcon lookup.
 */
#include "Stellwick/fileexplorer/FileExplorerSymbols.hpp"

#include "Stellwick/app/AppLook.hpp"

namespace stellwick {

QIcon explorerIcon(const QString& symbolName) { return symbolIcon(symbolName); }

}  // namespace stellwick
