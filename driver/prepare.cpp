// Entry points that create statements or answer about them without running
// them: DBPREPARE (with the date-escape conversion of driver/date_escapes.h
// that runs before parsing), DBEXECUTE, DBCOUNT, DBNATIVESQL.
#include <cstring>
#include <string>

#include "common/text.h"
#include "common/trap.h"
#include "driver/date_escapes.h"
#include "driver/driver.h"
#include "driver/fetch.h"
#include "driver/options.h"
#include "expr/lexer.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "sql/select_parser.h"

namespace vx {
namespace {

// Enters a new statement at the end of the connection's array.
void EnterStatement(Connection *c, Statement *s) {
    if (c->statementCount == UINT16_MAX) RaiseError(MSG_SYS_NO_MEMORY);  // the count is 16-bit
    void *block = c->statements;
    const uint32_t size = (c->statementCount + 1u) * static_cast<uint32_t>(sizeof(Statement *));
    if (!PoolResize(c->pool, &block, size)) RaiseError(MSG_SYS_NO_MEMORY);
    c->statements = static_cast<Statement **>(block);
    c->statements[c->statementCount++] = s;
}

}  // namespace

}  // namespace vx

using namespace vx;

extern "C" {

int16_t DBPREPARE(Connection *c, const char *text, uint16_t, Statement **result) {
    DriverLock lock;
    if (!IsLiveConnection(c)) return RC_BAD_POINTER;
    if (!text || !result) return RC_BAD_POINTER;
    *result = nullptr;
    Statement *made = nullptr;
    ConventionsScope conventions(*c);
    const int16_t rc = WithTrap(c, [&]() -> int16_t {
        // The parser writes into the text (a subquery's closing parenthesis
        // is overwritten while it is parsed), so it works on a private copy;
        // the host's text is never changed.
        std::string copy = ConvertDateEscapes(text);
        const char *first = copy.c_str();
        char token[kTokenBufferSize];
        ReadToken(token, first, TOKEN_STATEMENT);
        if (std::strcmp(token, "SELECT") != 0) RaiseErrorText(MSG_MISSING_CLAUSE, "SELECT");
        char *cursor = copy.data();
        made = ParseSelect(c, cursor, UNION_KIND_NONE, nullptr);
        // Compiling a later `?` may have moved the shared parameter array
        // after a subquery or member took it: every statement of the tree
        // reads the final one.
        ShareParameterArray(*made);
        EnterStatement(c, made);
        RegisterStatement(made);
        return 0;
    });
    if (rc != 0) {
        if (made) EndStatement(made);  // built, but it could not be entered
        return rc;
    }
    *result = made;
    return 0;
}

int16_t DBEXECUTE(Statement *s) {
    DriverLock lock;
    if (!IsLiveStatement(s)) return RC_BAD_POINTER;
    return 0;  // the first DBFETCH executes
}

int32_t DBCOUNT(Statement *s) {
    DriverLock lock;
    if (!IsLiveStatement(s)) return RC_BAD_POINTER;
    if (s->orderByText && (s->flags & SF_EXECUTE)) return 0;
    if ((s->flags & SF_MATERIALISED) && !s->havingProgram && !(s->flags & SF_DISTINCT))
        return s->rowCount < 0 ? s->rowCount
                               : static_cast<int32_t>(ShownRows(*s, static_cast<uint32_t>(s->rowCount)));
    return static_cast<int32_t>(
        ShownRows(*s, s->materialisedRows != 0 ? s->materialisedRows : s->rowsFound));
}

int16_t DBNATIVESQL(Statement *s, char *buffer, int16_t *length) {
    DriverLock lock;
    if (!IsLiveStatement(s) || !length) return RC_BAD_POINTER;
    if (!s->nativeText) {
        *length = 0;
        return 0;
    }
    size_t n = TextLength(s->nativeText);
    const size_t room = *length > 0 ? static_cast<size_t>(*length) : 0;
    if (n > room) n = room;
    if (buffer) std::memcpy(buffer, s->nativeText, n);
    *length = static_cast<int16_t>(n);
    PoolFree(s->pool, s->nativeText);
    s->nativeText = nullptr;
    return 0;
}

}  // extern "C"
