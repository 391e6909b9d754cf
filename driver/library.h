// The library's start: LibMain runs once, when the module is loaded.
#pragma once

namespace vx {

// Stores the instance (an address inside the module) and reads sLanguage
// once; 1 (the library loads).
int LibMain(void *instance);
// Reads sLanguage of [Intl] (default "eng") and sets the collation from it.
void ReadLanguageSetting();

}  // namespace vx
