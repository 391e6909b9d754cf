// The scratch files of a statement: its group file and its union-result file.
//
// A scratch file is made by the file layer's temporary-name facility
// (OF_TEMPNAME | OF_CREATE: a unique vx... name in the temporary directory,
// unlinked at once), its name kept in the statement's pool for messages.
// Dropping it closes it, which frees it.
#pragma once

#include <cstdint>

#include "storage/statement.h"

namespace vx {

// Creates the file; raises the file layer's id with the file's name, or
// MSG_SYS_NO_MEMORY when the name cannot be kept (nothing is left behind).
void CreateScratchFile(Pool *pool, ScratchFile &file);
// Closes the file (and so frees it); nothing when there is none. Never raises.
void DropScratchFile(ScratchFile &file);

// Writes `bytes` bytes at `position` of an open scratch file, in pieces the
// file layer takes; an end beyond its addressable positions raises
// MSG_DISK_FULL, a failed write the file layer's id.
void WriteScratch(uint16_t handle, uint64_t position, const uint8_t *data, uint32_t bytes);
// Reads exactly `bytes` bytes at `position`; a read that comes back short
// (the data is not there) raises MSG_IO_ERROR, a failed one the file
// layer's id.
void ReadScratch(uint16_t handle, uint64_t position, uint8_t *data, uint32_t bytes);

}  // namespace vx
