#pragma once

namespace stellwick {

// Registers the model of every built section with the application's state, so
// that AppModel makes each on first use without knowing the sections, and the
// Duplicate Finder's form of saved defaults that Settings shows. Call once,
// before the first AppModel; calling again changes nothing.
void registerSectionModels();

}  // namespace stellwick
