// The library's own state: set once by LibMain when the module is loaded.
#pragma once

#include <string>

namespace vx {

struct LibraryState {
    void *instance = nullptr;  // the module's instance handle (an address inside it)
    std::string modulePath;    // the loaded module's file, for files kept beside it
};

const LibraryState &Library();

// Stores the instance and reads sLanguage once; 1 (the library loads).
int LibMain(void *instance);
// Reads sLanguage of [Intl] (default "eng") and sets the collation from it.
void ReadLanguageSetting();

}  // namespace vx
