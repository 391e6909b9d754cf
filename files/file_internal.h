// What the two halves of the file layer share (files/ only).
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <string>
#include <vector>

#include "files/file_channel.h"

namespace vx::files_internal {

// Enters a host descriptor into the handle table: its handle, or 0 when the
// table is full (the descriptor is then left to the caller).
uint16_t RegisterDescriptor(int fd);

// The host descriptor of an open handle, or -1.
int DescriptorOf(uint16_t handle);

// Reads until `count` bytes arrived at `offset` or the file ended: the
// number read, or -1 with errno set. Touches no state of the handle table.
ssize_t ReadAll(int fd, uint8_t *buffer, size_t count, uint64_t offset);

// Reads up to `length` bytes at `start` of `fd` into `buffer` through
// `ahead` (directly when no window can be allocated), stopping at the last
// addressable offset: the number read in *got (a short read is the file's
// end), and 0 or the errno of a failed read (*got then is what arrived
// before it). Sets ahead.lastReadEnd on success.
int ReadThrough(ReadAhead &ahead, int fd, uint64_t start, void *buffer, uint16_t length, uint64_t *got);

// Records the mapped id of the last failed system call (0 after success).
void SetLastSystemMessage(uint16_t id);

// Resolves an absolute upper-case DOS name (1252) to its host path: 0,
// MSG_FILE_NOT_FOUND (last component missing; *hostPath then holds the
// path it would have, for creating), MSG_PATH_NOT_FOUND, MSG_ACCESS_DENIED,
// or MSG_TOO_MANY_FILES when no descriptor is left to list a directory.
//
// Under a confinement (files/confinement.h) a component that is a symbolic
// link leading outside it is not there: MSG_PATH_NOT_FOUND on the way,
// MSG_FILE_NOT_FOUND with an empty *hostPath (nothing to create) at the end.
uint16_t ResolveDosName(const char *dosName, std::string *hostPath);

// The canonical host folders of the drives under the confinement in force:
// what names may lead into.
std::vector<std::string> ConfinementRoots();

// Whether WIN.INI's [Drives] names C:; *root then holds its folder (empty
// when the value is not an absolute path).
bool DrivesSectionMapsC(std::string *root);

}  // namespace vx::files_internal
