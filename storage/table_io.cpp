// The storage layer's file calls over the file layer.
#include "storage/table_io.h"

#include <algorithm>

#include "files/file_channel.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "resources/strings.h"
#include "storage/table_open.h"

namespace vx {

// TableReadAt casts positions to int32_t; with both limits equal, a position accepted here stays
// non-negative and within reach of the file layer.
static_assert(kMaxTablePosition == kMaxFilePosition);
static_assert(kPathBufferSize == kMaxPathName);

void TableFullPath(char *name) { FullPathName(name); }

uint16_t TableFileOpen(char *name, uint16_t *handle) { return FileOpen(name, 0, handle); }

uint16_t TableFileSize(uint16_t handle, uint64_t *size) { return FileSize(handle, size); }

uint16_t TableReadAt(uint16_t handle, uint64_t position, void *buffer, uint16_t length,
                     uint16_t *count) {
    return FileReadAt(handle, static_cast<int64_t>(position), buffer, length, count);
}

uint16_t TableBlockRead(const TableDef &table, uint64_t position, void *buffer, uint16_t length,
                        uint16_t *count) {
    if (table.channel) return table.channel->ReadAt(position, buffer, length, count);
    return TableReadAt(table.handle, position, buffer, length, count);
}

uint16_t BeginTableRead(TableDef &table) {
    FileStamp now;
    if (uint16_t id = FileStampOf(table.handle, &now)) return id;
    // Grown beyond what positions address since it was opened: an execution
    // would answer from the part it can address only.
    if (now.size > kMaxTablePosition) return MSG_CANNOT_OPEN;
    if (now.size != table.stampSize || now.modified != table.stampModified) {
        FileDropWindows(table.handle);
        table.blockValid = kNoBlock;
        table.stampSize = now.size;
        table.stampModified = now.modified;
    }
    table.readEnd = now.size;
    table.readEndSet = true;
    return 0;
}

void TableFileClose(uint16_t handle) { FileClose(handle); }

}  // namespace vx
