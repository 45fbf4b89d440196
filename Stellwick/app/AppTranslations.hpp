#pragma once

namespace stellwick {

// Installs the application's English texts, built from Stellwick/translations/:
// they hold the singular and plural forms of every text with a count (%n), which
// Qt picks only from a loaded translation. Call once after the QApplication
// exists, before any window is built; returns false when the texts are missing
// from the build, in which case counts read in their plural form.
bool installAppTranslations();

}  // namespace stellwick
