// The scratch files of a statement: its group file and its union-result file.
//
// A scratch file is made by the file layer's temporary-name facility
// (OF_TEMPNAME | OF_CREATE: a file of the temporary directory that has no
// name, or whose vx... name is unlinked at once). Dropping it closes it,
// which frees it.
#pragma once

#include <cstdint>

#include "storage/statement.h"

namespace vx {

// Creates the file; raises the file layer's id with the name the file layer
// gives (nothing is left behind).
void CreateScratchFile(ScratchFile &file);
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
