// The file calls of the storage layer, over the file layer.
//
// kMaxTablePosition is the last offset table files can reach (4 TiB), so
// larger files are refused when a table is opened. Every call returns 0 or a
// message id; the callers raise.
#pragma once

#include <cstdint>

#include "storage/table_def.h"

namespace vx {

inline constexpr uint64_t kMaxTablePosition = 0x3FFFFFFFFFF;

// Makes `name` (a buffer of at least 80 bytes) an absolute upper-case path.
void TableFullPath(char *name);
// Opens a table file read-only and shared.
uint16_t TableFileOpen(char *name, uint16_t *handle);
// The size of an open file in bytes.
uint16_t TableFileSize(uint16_t handle, uint64_t *size);
// Reads up to `length` bytes at `position`; a short read (0 at the end of
// the file) is success.
uint16_t TableReadAt(uint16_t handle, uint64_t position, void *buffer, uint16_t length,
                     uint16_t *count);
// Reads up to `length` bytes of `table`'s file at `position`, as
// TableReadAt: through the table's channel when it has one (a worker
// thread's reader), else through its handle.
uint16_t TableBlockRead(const TableDef &table, uint64_t position, void *buffer, uint16_t length,
                        uint16_t *count);
// Starts an execution's reading of the table (and is called once when it is
// opened): compares the file's size and modification time with those seen
// last time; when they differ (the file was rewritten or grew), drops every
// read-ahead window of the file and the table's block, so that nothing read
// before is served again. Until the next call, records are read up to the
// size seen now: lines appended later are read by the next execution, so a
// scan of a growing file ends. 0 or the mapped id; MSG_CANNOT_OPEN when the
// file has grown beyond kMaxTablePosition.
uint16_t BeginTableRead(TableDef &table);
// Closes a handle (0 is ignored).
void TableFileClose(uint16_t handle);

}  // namespace vx
