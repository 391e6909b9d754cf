// Creating and dropping a statement's scratch files.
#include "storage/scratch_file.h"

#include "common/trap.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "resources/strings.h"

namespace vx {

void CreateScratchFile(Pool *pool, ScratchFile &file) {
    char name[kMaxPathName] = {};
    uint16_t handle = 0;
    if (uint16_t id = FileOpen(name, OF_TEMPNAME | OF_CREATE, &handle)) RaiseErrorText(id, name);
    char *path = PoolCopyText(pool, name);
    if (!path) {
        FileClose(handle);
        RaiseError(MSG_SYS_NO_MEMORY);
    }
    file.handle = handle;
    file.path = path;
}

void DropScratchFile(ScratchFile &file) {
    if (file.handle == 0) return;
    FileClose(file.handle);  // the file has no name left: closing frees it
    file.handle = 0;
    file.path = nullptr;  // in the pool, freed with it
}

}  // namespace vx
