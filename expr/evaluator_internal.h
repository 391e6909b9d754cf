// The evaluator's machine, shared by the run loop (evaluator.cpp) and the
// built-in functions (functions.cpp). Not for use outside expr/.
#pragma once

#include <cstdint>
#include <cstring>

#include "expr/evaluator.h"
#include "expr/program.h"
#include "storage/table_def.h"

namespace vx::detail {

// One stacked value: its tag and where its data lies in the work area
// (`length`: characters for text, 8 for numbers and dates, 1 for logicals,
// 0 for a value with a state bit).
struct Slot {
    uint8_t tag;
    uint32_t offset;
    uint32_t length;
};

struct Machine {
    Statement *statement;
    uint32_t used = 0;   // bytes of the work area in use
    uint32_t count = 0;  // values on the stack
    bool ojPending = false;
    bool ojMatched = true;
    // Set by an outer-join mark whose comparison holds without being made:
    // the run loop steps over the instruction after the mark.
    bool skipNext = false;
    // The tables of the last fields loaded (the statement's, or the run's
    // own when there is no statement), so that a scan resolves each once.
    ResolvedTables *resolved;
    Slot stack[kValueStackSize];
    uint8_t work[kWorkAreaSize];

    Slot &Top(uint32_t below = 0) { return stack[count - 1 - below]; }
    const uint8_t *Data(const Slot &s) const { return work + s.offset; }
    const char *Text(const Slot &s) const { return reinterpret_cast<const char *>(work + s.offset); }
    char *Text(const Slot &s) { return reinterpret_cast<char *>(work + s.offset); }
    double Number(const Slot &s) const {
        double d;
        std::memcpy(&d, work + s.offset, sizeof d);
        return d;
    }
    Value ValueOf(const Slot &s) const { return Value{s.tag, Data(s), s.length}; }

    // ---- pushing ----
    void NeedSlot();                           // raises 3946 when the stack is full
    void Room(uint32_t offset, uint32_t bytes);  // raises 3946 beyond the work area
    void PushState(uint8_t state);
    void PushNumber(double d, uint8_t type);   // VT_NUMBER or VT_DATE
    void PushLogical(bool b);
    void PushText(const char *text, uint32_t length);

    // ---- results: the value at stack index `base` replaces it and all above ----
    void ResultState(uint32_t base, uint8_t state);
    void ResultNumber(uint32_t base, double d, uint8_t type);
    void ResultLogical(uint32_t base, bool b);
    // A text of `length` characters already written at the base's offset.
    void ResultTextInPlace(uint32_t base, uint32_t length);
    void ResultCopy(uint32_t base, uint32_t from);  // the value at `from` moves down to base
};

// The state of several operands: VS_NULL when any has the VS_NULL bit, else
// VS_UNKNOWN when any is VS_UNKNOWN, else 0 (all have values).
uint8_t CombinedState(const Machine &m, uint32_t base, uint32_t n);

// Compares two non-null values as the comparison operators do: characters
// with CompareText, everything else by value (numbers and dates by their
// difference, logicals by byte).
int CompareSlots(const Machine &m, const Slot &a, const Slot &b);

// Numeric arguments used as counts, positions, widths and order codes:
// truncated toward zero, modulo 65536.
uint16_t ToCount(double d);

// Every handler runs the instruction at pc; the run loop then moves on by
// the instruction's length (expr/program.h), or past the next instruction
// too where the dispatch table says so (evaluator.cpp).
using Handler = void (*)(Machine &m, const uint8_t *pc);

// The built-in functions (functions.cpp).
void RunTrim(Machine &m, const uint8_t *pc);      // OP_RTRIM, OP_LTRIM
void RunCase(Machine &m, const uint8_t *pc);      // OP_UPPER, OP_LOWER
void RunSubstr(Machine &m, const uint8_t *pc);
void RunSpace(Machine &m, const uint8_t *pc);
void RunLeftRight(Machine &m, const uint8_t *pc);  // OP_LEFT, OP_RIGHT
void RunLen(Machine &m, const uint8_t *pc);
void RunDatePart(Machine &m, const uint8_t *pc);  // OP_MONTH, OP_DAY, OP_YEAR
void RunDtoc(Machine &m, const uint8_t *pc);
void RunCtod(Machine &m, const uint8_t *pc);
void RunStr(Machine &m, const uint8_t *pc);
void RunDtos(Machine &m, const uint8_t *pc);
void RunVal(Machine &m, const uint8_t *pc);
void RunIif(Machine &m, const uint8_t *pc);
void RunAbs(Machine &m, const uint8_t *pc);
void RunRound(Machine &m, const uint8_t *pc);
void RunCoalesce(Machine &m, const uint8_t *pc);
void RunNullif(Machine &m, const uint8_t *pc);
void RunCast(Machine &m, const uint8_t *pc);
void RunCaseWhen(Machine &m, const uint8_t *pc);

}  // namespace vx::detail
