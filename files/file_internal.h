// What the two halves of the file layer share (files/ only).
#pragma once

#include <cstdint>
#include <string>

namespace vx::files_internal {

// Enters a host descriptor into the handle table: its handle, or 0 when the
// table is full (the descriptor is then left to the caller).
uint16_t RegisterDescriptor(int fd);

// Records the mapped id of the last failed system call (0 after success).
void SetLastSystemMessage(uint16_t id);

// Resolves an absolute upper-case DOS name (1252) to its host path: 0,
// MSG_FILE_NOT_FOUND (last component missing; *hostPath then holds the
// path it would have, for creating), MSG_PATH_NOT_FOUND, MSG_ACCESS_DENIED,
// or MSG_TOO_MANY_FILES when no descriptor is left to list a directory.
uint16_t ResolveDosName(const char *dosName, std::string *hostPath);

}  // namespace vx::files_internal
