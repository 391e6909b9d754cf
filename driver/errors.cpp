// Error records, DBERROR and the warning box.
#include "driver/errors.h"

#include <cstddef>
#include <cstring>

#include "common/text.h"
#include "common/trap.h"
#include "driver/driver.h"
#include "platform/message_box.h"

namespace vx {
namespace {

// Walks to the end of the list before linking, so the head stays the oldest record, the one
// DBERROR delivers first.
void Append(Pool *pool, ErrorRecord **head, uint16_t errorClass, uint16_t id, const char *text) {
    size_t length = text ? std::strlen(text) : 0;
    // The text is stored in the record itself: a 5-character text takes the offset of `argument`
    // plus 6 bytes, a null text that offset plus 1 for the zero.
    auto *record = static_cast<ErrorRecord *>(
        PoolAlloc(pool, static_cast<uint32_t>(offsetof(ErrorRecord, argument) + length + 1)));
    if (!record) return;
    record->next = nullptr;
    record->errorClass = errorClass;
    record->messageId = id;
    std::memcpy(record->argument, text ? text : "", length + 1);
    ErrorRecord **tail = head;
    while (*tail) tail = &(*tail)->next;
    *tail = record;
}

// `next` is read before the record goes back to the pool, since the record may not be touched
// afterwards.
void FreeAll(Pool *pool, ErrorRecord **head) {
    for (ErrorRecord *r = *head; r;) {
        ErrorRecord *next = r->next;
        PoolFree(pool, r);
        r = next;
    }
    *head = nullptr;
}

}  // namespace

void AddErrorRecord(Connection *owner, uint16_t errorClass, uint16_t id, const char *text) {
    Append(owner->pool, &owner->errors, errorClass, id, text);
}

void AddErrorRecord(Statement *owner, uint16_t errorClass, uint16_t id, const char *text) {
    Append(owner->pool, &owner->errors, errorClass, id, text);
}

template <class Owner>
void RecordPendingError(Owner *owner) {
    const ErrorTrap &t = TheErrorTrap();
    AddErrorRecord(owner, kRecordedErrorClass, t.pendingId, t.pendingText);
}
// The template's body is visible only in this file, so each owner type used elsewhere must be
// instantiated here.
template void RecordPendingError<Connection>(Connection *);
template void RecordPendingError<Statement>(Statement *);

// With both given, only the statement's list is emptied; the connection's records stay.
void ClearErrorRecords(Connection *connection, Statement *statement) {
    if (statement) FreeAll(statement->pool, &statement->errors);
    else if (connection) FreeAll(connection->pool, &connection->errors);
}

}  // namespace vx

using namespace vx;

extern "C" int16_t DBERROR(Connection *c, Statement *s, int16_t *errorClass, int32_t *code,
                           char *buffer, int16_t *length) {
    DriverLock lock;
    if (!IsLiveConnection(c)) return RC_BAD_POINTER;
    if (s && !IsLiveStatement(s)) return RC_BAD_POINTER;
    ErrorRecord **head = s ? &s->errors : &c->errors;
    if (!*head) return RC_NO_ERROR;
    if (!errorClass || !code || !buffer || !length) return RC_BAD_POINTER;
    ErrorRecord *record = *head;
    ConventionsScope conventions(*c);  // the message in the connection's texts
    *errorClass = kDeliveredErrorClass;
    *code = record->messageId;
    int size = *length;
    size_t written = 0;
    if (size >= 1) {
        written = LoadMessage(buffer, record->messageId, static_cast<size_t>(size));
        size_t room = static_cast<size_t>(size) - written - 1;
        size_t argLength = std::strlen(record->argument);
        size_t take = argLength < room ? argLength : room;
        std::memcpy(buffer + written, record->argument, take);
        written += take;
        buffer[written] = 0;
    }
    *length = static_cast<int16_t>(written);
    *head = record->next;
    PoolFree(s ? s->pool : c->pool, record);
    return 0;
}
