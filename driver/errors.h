// Error records and their delivery to the host.
//
// An entry point that catches a raised error appends an ErrorRecord to the
// list of the statement or connection it was called for and returns 3; the
// host reads the records oldest first with DBERROR. Setup dialogs show the
// pending error in a warning box instead (ShowWarning, platform/message_box.h).
#pragma once

#include <cstdint>

#include "platform/message_box.h"
#include "storage/statement.h"

struct VxWindow;

namespace vx {

struct ErrorRecord {
    ErrorRecord *next;  // younger record, null for the last
    uint16_t errorClass;  // always 3
    uint16_t messageId;
    char argument[1];   // zero-terminated, empty when the error had none
};

// Appends a record to the owner's list, allocated from the owner's pool; a
// failed allocation drops the error without notice.
void AddErrorRecord(Connection *owner, uint16_t errorClass, uint16_t id, const char *text);
void AddErrorRecord(Statement *owner, uint16_t errorClass, uint16_t id, const char *text);
// Records the pending error of the trap on the owner (the usual catch).
template <class Owner>
void RecordPendingError(Owner *owner);
// Frees every record of the statement's list when one is given, else of the connection's.
void ClearErrorRecords(Connection *connection, Statement *statement);

// The error class DBERROR delivers.
inline constexpr int16_t kDeliveredErrorClass = 4;
inline constexpr uint16_t kRecordedErrorClass = 3;

}  // namespace vx
