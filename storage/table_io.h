// The file calls of the storage layer, over the file layer.
//
// Table files are addressed by 32-bit positions; kMaxTablePosition is the
// last offset they can reach, so files of 2 GiB or more are refused when a
// table is opened. Every call returns 0 or a message id; the callers raise.
#pragma once

#include <cstdint>

namespace vx {

inline constexpr uint32_t kMaxTablePosition = 0x7FFFFFFF;

// Makes `name` (a buffer of at least 80 bytes) an absolute upper-case path.
void TableFullPath(char *name);
// Opens a table file read-only and shared.
uint16_t TableFileOpen(char *name, uint16_t *handle);
// The size of an open file in bytes.
uint16_t TableFileSize(uint16_t handle, uint64_t *size);
// Reads up to `length` bytes at `position`; a short read (0 at the end of
// the file) is success.
uint16_t TableReadAt(uint16_t handle, uint32_t position, void *buffer, uint16_t length,
                     uint16_t *count);
// Closes a handle (0 is ignored).
void TableFileClose(uint16_t handle);

}  // namespace vx
