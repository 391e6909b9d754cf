// The evaluator's run loop: fetch an opcode, dispatch through the handler
// table, move on by the instruction's length (or past the next instruction
// too where the table says so), until OP_END. Handlers are short; conversions and the functions live in named helpers
// (functions.cpp). Every error raises, which leaves the loop at once.
#include "expr/evaluator.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/text_encoding.h"
#include "common/trap.h"
#include "expr/convert.h"
#include "expr/evaluator_internal.h"
#include "expr/handles.h"
#include "expr/subquery_hooks.h"
#include "platform/collate.h"
#include "platform/settings.h"
#include "platform/virid.h"
#include "resources/strings.h"
#include "storage/statement_reset.h"
#include "storage/field_losses.h"
#include "storage/record_reader.h"
#include "storage/table_def.h"

namespace vx {
namespace detail {

// ==== the machine =============================================================

void Machine::NeedSlot() {
    // `count` is the index of the next free slot, so a `count` equal to kValueStackSize already
    // means the stack is full.
    if (count >= kValueStackSize) RaiseError(MSG_EVAL_STACK_OVERFLOW);
}

void Machine::Room(uint32_t offset, uint32_t bytes) {
    // The limit is tested in two halves because `offset + bytes` could wrap around in 32 bits and
    // pass a single comparison. Once `offset` is known to lie within the area, the subtraction
    // cannot go below zero.
    if (offset > kWorkAreaSize || bytes > kWorkAreaSize - offset) RaiseError(MSG_EVAL_STACK_OVERFLOW);
}

void Machine::PushState(uint8_t state) {
    NeedSlot();
    // A state takes no bytes in the work area, but its slot still records `used` as its offset, so
    // a later Result call on this slot knows where to write.
    stack[count++] = Slot{state, used, 0};
}

void Machine::PushNumber(double d, uint8_t type) {
    NeedSlot();
    Room(used, 8);
    // Copied with memcpy because values are packed without padding: after a one-byte logical or a
    // text, the next double may start at any address.
    std::memcpy(work + used, &d, 8);
    stack[count++] = Slot{type, used, 8};
    used += 8;
}

void Machine::PushLogical(bool b) {
    NeedSlot();
    Room(used, 1);
    work[used] = b ? 1 : 0;
    stack[count++] = Slot{VT_LOGICAL, used, 1};
    used += 1;
}

void Machine::PushText(const char *text, uint32_t length) {
    NeedSlot();
    // One byte more than the length is claimed for the closing NUL, which the slot's length leaves
    // out. "abc" pushed at offset 10 fills bytes 10 to 13, has length 3 and moves `used` to 14.
    Room(used, length + 1);
    std::memcpy(work + used, text, length);
    work[used + length] = 0;
    stack[count++] = Slot{VT_CHAR, used, length};
    used += length + 1;
}

// The Result methods replace the operands from `base` up with one value: they write at the base
// slot's offset, rewind `used` to just behind it and drop the slots above. They overwrite the base
// slot, so a handler must copy any operand slot it still needs beforehand.
void Machine::ResultState(uint32_t base, uint8_t state) {
    Slot &s = stack[base];
    s = Slot{state, s.offset, 0};
    used = s.offset;
    count = base + 1;
}

void Machine::ResultNumber(uint32_t base, double d, uint8_t type) {
    Slot &s = stack[base];
    // The space has to be checked even though operands are being released: the base slot may hold
    // a state, which owns no bytes and can lie at the very end of the work area.
    Room(s.offset, 8);
    std::memcpy(work + s.offset, &d, 8);
    s = Slot{type, s.offset, 8};
    used = s.offset + 8;
    count = base + 1;
}

void Machine::ResultLogical(uint32_t base, bool b) {
    Slot &s = stack[base];
    Room(s.offset, 1);
    work[s.offset] = b ? 1 : 0;
    s = Slot{VT_LOGICAL, s.offset, 1};
    used = s.offset + 1;
    count = base + 1;
}

// The caller has already put the characters at the base slot's offset. Only the NUL is written
// here, without a Room check, so the caller must know that `length + 1` bytes fit.
void Machine::ResultTextInPlace(uint32_t base, uint32_t length) {
    Slot &s = stack[base];
    work[s.offset + length] = 0;
    s = Slot{VT_CHAR, s.offset, length};
    used = s.offset + length + 1;
    count = base + 1;
}

void Machine::ResultCopy(uint32_t base, uint32_t from) {
    Slot &s = stack[base];
    const Slot src = stack[from];
    const uint32_t bytes = (src.tag & VS_MASK) ? 0 : (src.tag == VT_CHAR ? src.length + 1 : src.length);
    // Source and target may overlap, hence memmove: a 10-character text at offset 1 copied down to
    // offset 0 moves bytes 1 to 11 onto 0 to 10. A text takes its NUL along, and a state moves no
    // bytes.
    std::memmove(work + s.offset, work + src.offset, bytes);
    s = Slot{src.tag, s.offset, src.length};
    used = s.offset + bytes;
    count = base + 1;
}

// Reduces `n` operands to one state: a null wins at once, an unknown counts only if no null
// follows, and 0 means that all of them are real values.
uint8_t CombinedState(const Machine &m, uint32_t base, uint32_t n) {
    uint8_t state = 0;
    for (uint32_t i = base; i < base + n; ++i) {
        const uint8_t t = m.stack[i].tag;
        if (t & VS_NULL) return VS_NULL;
        if (t & VS_UNKNOWN) state = VS_UNKNOWN;
    }
    return state;
}

uint16_t ToCount(double d) {
    if (!std::isfinite(d)) return 0;
    // Fractions are cut off and the rest wraps modulo 65536, so 65537 becomes 1. fmod keeps the
    // sign of its first argument, so -1 stays -1 here and the next line lifts it to 65535.
    double m = std::fmod(std::trunc(d), 65536.0);
    if (m < 0) m += 65536.0;
    return static_cast<uint16_t>(m);
}

namespace {

// ==== helpers =================================================================

bool IsNull(const Slot &s) { return (s.tag & VS_MASK) != 0; }
// Narrower than IsNull, which also accepts an unknown. Comparisons use the difference to choose
// between a false result and an unknown one.
bool HasNullBit(const Slot &s) { return (s.tag & VS_NULL) != 0; }
uint8_t TypeOfSlot(const Slot &s) { return static_cast<uint8_t>(s.tag & ~VS_MASK); }

[[noreturn]] void FloatError() { RaiseError(MSG_FLOAT_EXCEPTION); }

// The numeric value of a number, date or logical (a logical counts 0 or 1).
double NumericValue(const Machine &m, const Slot &s) {
    // A logical owns a single byte, so reading it as a double would take in bytes of its
    // neighbours.
    if (TypeOfSlot(s) == VT_LOGICAL) return m.work[s.offset];
    return m.Number(s);
}

}  // namespace

// Compares two non-null values: characters with CompareText, everything
// else by value (numbers and dates by their difference, logicals by byte).
int CompareSlots(const Machine &m, const Slot &a, const Slot &b) {
    const uint8_t ta = TypeOfSlot(a), tb = TypeOfSlot(b);
    if (ta == VT_CHAR && tb == VT_CHAR) return CompareText(m.Text(a), a.length, m.Text(b), b.length);
    // A text against any other type has a fixed order, with the text as the smaller side, so the
    // result stays consistent when the operands are swapped.
    if (ta == VT_CHAR || tb == VT_CHAR) return ta == VT_CHAR ? -1 : 1;  // not produced by the compiler
    if (ta == VT_LOGICAL && tb == VT_LOGICAL) {
        return static_cast<int>(m.work[a.offset]) - static_cast<int>(m.work[b.offset]);
    }
    // A logical compared with a number or date arrives here and counts as 0 or 1, so TRUE equals
    // the number 1.
    const double diff = NumericValue(m, a) - NumericValue(m, b);
    return diff < 0 ? -1 : (diff > 0 ? 1 : 0);
}

namespace {

// Turns a three-way order (negative, zero, positive) into the truth of one comparison opcode. An
// opcode that is no comparison holds for nothing.
bool Holds(uint8_t comparison, int order) {
    switch (comparison) {
        case OP_GT: return order > 0;
        case OP_GE: return order >= 0;
        case OP_LT: return order < 0;
        case OP_LE: return order <= 0;
        case OP_EQ: return order == 0;
        case OP_NE: return order != 0;
        default: return false;
    }
}

// The range of day numbers of the years the calendar covers.
bool IsDayNumberInRange(double day) {
    // Both limits are computed once, on the first call, and both belong to the range.
    static const double first = DateToDayNumber(kFirstYear, 1, 1);
    static const double last = DateToDayNumber(kLastYear, 12, 31);
    return day >= first && day <= last;
}

// ==== leaves ==================================================================

void RunConstDouble(Machine &m, const uint8_t *pc) {
    // Both constants carry the same 8-byte operand behind the opcode; only the tag tells a date
    // from a number.
    m.PushNumber(ReadDouble(pc + 1), *pc == OP_DATE_CONST ? VT_DATE : VT_NUMBER);
}

void RunConstText(Machine &m, const uint8_t *pc) {
    const char *text = reinterpret_cast<const char *>(pc + 1);
    const size_t n = std::strlen(text);
    if (n > kMaxCharValue) RaiseError(MSG_STRING_TOO_LONG);
    // Constants have a limit of their own on the work area, tested before PushText applies the
    // general one. The NUL is counted in.
    if (m.used + n + 1 > kConstantLoadLimit) RaiseError(MSG_EVAL_STACK_OVERFLOW);
    m.PushText(text, static_cast<uint32_t>(n));
}

void RunConstBool(Machine &m, const uint8_t *pc) {
    m.PushLogical(pc[1] != 0);
}

void RunNull(Machine &m, const uint8_t *) {
    m.PushState(VS_NULL);
}

void CheckLoadLimit(const Machine &m) {
    // Looks only at what is already in use, not at the size of the value to come; the push that
    // follows checks that through Room.
    if (m.used >= kFieldLoadLimit) RaiseError(MSG_EVAL_STACK_OVERFLOW);
}

// Pushes the value of field `index` of the table named by `handle`.
void PushField(Machine &m, uint32_t handle, uint16_t index) {
    const TableDef *table = CachedTableFromHandle(*m.resolved, handle);
    if (!table || index >= table->fieldCount) RaiseError(MSG_EXPR_FIELD_NOT_FOUND);
    if (table->currentPos == POS_BEFORE_FIRST) return m.PushState(VS_UNKNOWN);
    if (table->currentPos == POS_EXHAUSTED) return m.PushState(VS_NULL_ROW);
    CheckLoadLimit(m);
    const FieldDef &field = table->fields[index];
    const char *text = FieldText(*table, field);
    const size_t stored = field.bufferSize ? strnlen(text, field.bufferSize) : std::strlen(text);
    switch (field.type) {
        case 'F': {
            // An exact number (a derived table's computed number), written
            // in its shortest form that reads back to the same double.
            if (stored == 0) return m.PushState(VS_NULL);
            double value;
            const auto [end, error] = std::from_chars(text, text + stored, value);
            if (error != std::errc() || end != text + stored) {
                NoteUnread(*table, field);
                return m.PushState(VS_NULL);
            }
            return m.PushNumber(value, VT_NUMBER);
        }
        case 'N': {
            unsigned precision = field.width;
            if (precision == 0) precision = 1;
            if (precision > kMaxPackedPrecision) precision = kMaxPackedPrecision;
            // The record reader terminates every value inside its buffer;
            // one that is not is read as far as the buffer goes.
            const char *number = text;
            char buffer[kTypedValueBufferSize * 8];
            if (field.bufferSize && stored >= field.bufferSize) {
                const size_t n = stored < sizeof buffer - 1 ? stored : sizeof buffer - 1;
                std::memcpy(buffer, text, n);
                buffer[n] = '\0';
                number = buffer;
            }
            double value;
            if (const int rc = FieldTextToNumber(number, precision, field.decimals, &value); rc != 0) {
                if (rc == kNumberOddGroups) {
                    NoteOddGroups(*table, field);
                } else {
                    NoteUnread(*table, field);
                    return m.PushState(VS_NULL);
                }
            }
            return m.PushNumber(value, VT_NUMBER);
        }
        case 'D': {
            double day;
            if (stored == 0) return m.PushState(VS_NULL);
            if (!field.dateTemplate ||
                !FieldDateToDayNumber(text, static_cast<uint32_t>(stored),
                                      field.dateTemplate + kDateTemplateTextSize, &day)) {
                NoteUnread(*table, field);
                return m.PushState(VS_NULL);
            }
            return m.PushNumber(day, VT_DATE);
        }
        default: {
            if (stored == 0) return m.PushState(VS_NULL);
            // The width counts characters (common/text_encoding.h).
            size_t n = TextPrefixBytes(text, stored, field.width);
            if (n > kMaxCharValue) RaiseError(MSG_EVAL_STACK_OVERFLOW);
            return m.PushText(text, static_cast<uint32_t>(n));
        }
    }
}

void RunField(Machine &m, const uint8_t *pc) {
    PushField(m, ReadRef(pc + 1), ReadWord(pc + 5));
}

void RunOuterField(Machine &m, const uint8_t *pc) {
    // Steps over the opcode and a reference that is not needed here, to a nested field instruction
    // laid out as RunField expects: one byte, the table handle, then the field index.
    const uint8_t *field = pc + 1 + kRefSize;
    PushField(m, ReadRef(field + 1), ReadWord(field + 5));
}

// Pushes `width` characters at most of a stored text (up to its first NUL).
void PushStoredText(Machine &m, const void *data, size_t width) {
    // The stored text may fill its whole width without a NUL. An empty one is pushed as a text of
    // length 0, not as null as PushField does.
    const size_t n = strnlen(static_cast<const char *>(data), width);
    if (n > kMaxCharValue) RaiseError(MSG_EVAL_STACK_OVERFLOW);
    m.PushText(static_cast<const char *>(data), static_cast<uint32_t>(n));
}

void RunAggregate(Machine &m, const uint8_t *pc) {
    const uint16_t index = ReadWord(pc + 1);
    CheckLoadLimit(m);
    Statement *s = m.statement;
    if (!s || index >= s->aggregateCount) RaiseError(MSG_EXPR_FIELD_NOT_FOUND);
    const AggregateDef &a = s->aggregates[index];
    // A count is a valid answer even when it is 0, so it is handled before the test that turns the
    // other aggregates into null when nothing was accumulated.
    if (a.kind & AGG_COUNT) {
        m.PushNumber(static_cast<double>(a.count), VT_NUMBER);
    } else if (a.count == 0 || !a.accumulator) {
        m.PushState(VS_NULL);
    } else {
        switch (a.type) {
            case 'N':
            case 'F': {
                double d;
                std::memcpy(&d, a.accumulator, 8);
                m.PushNumber(d, VT_NUMBER);
                break;
            }
            case 'D': {
                double d;
                std::memcpy(&d, a.accumulator, 8);
                m.PushNumber(d, VT_DATE);
                break;
            }
            case 'L':
                m.PushLogical(a.accumulator[0] != 0);
                break;
            default:
                PushStoredText(m, a.accumulator, a.width);
                break;
        }
    }
}

void RunParam(Machine &m, const uint8_t *pc) {
    const uint16_t index = ReadWord(pc + 1);
    Statement *s = m.statement;
    if (!s || index >= s->paramCount || !s->params || !s->params[index].value) {
        RaiseError(MSG_PARAMS_NOT_SET);
    }
    CheckLoadLimit(m);
    const ParamDef &p = s->params[index];
    switch (p.type) {
        case 'N':
        case 'F':
        case 'D': {
            double d;
            std::memcpy(&d, p.value, 8);
            m.PushNumber(d, p.type == 'D' ? VT_DATE : VT_NUMBER);
            break;
        }
        case 'L': {
            int16_t v;
            std::memcpy(&v, p.value, 2);
            m.PushNumber(v, VT_NUMBER);
            break;
        }
        default:
            // The width counts characters: a UTF-8 value keeps the bytes of its first `width`.
            PushStoredText(m, p.value, TextPrefixBytes(static_cast<const char *>(p.value), p.valueLength, p.width));
            break;
    }
}

// ==== operators ===============================================================

void RunNeg(Machine &m, const uint8_t *) {
    Slot &s = m.Top();
    if (!IsNull(s)) {
        // The value is negated where it lies, so slot, offset and tag stay as they are. A null or
        // unknown operand passes through unchanged.
        const double d = -m.Number(s);
        std::memcpy(m.work + s.offset, &d, 8);
    }
}

void RunArithmetic(Machine &m, const uint8_t *pc) {
    const uint32_t base = m.count - 2;
    // The slots are copied because the Result calls below overwrite the one at `base`.
    const Slot left = m.stack[base], right = m.stack[base + 1];
    if (uint8_t state = CombinedState(m, base, 2)) {
        m.ResultState(base, state);
        return;
    }
    const double a = m.Number(left), b = m.Number(right);
    double r;
    switch (*pc) {
        case OP_ADD: r = a + b; break;
        case OP_SUB: r = a - b; break;
        case OP_MUL: r = a * b; break;
        case OP_DIV:
            // Division by zero gives null, as does the modulo below; it is caught here because the
            // infinity or NaN it would produce raises an error further down.
            if (b == 0.0) {
                m.ResultState(base, VS_NULL);
                return;
            }
            r = a / b;
            break;
        case OP_MOD:
            if (b == 0.0) {
                m.ResultState(base, VS_NULL);
                return;
            }
            r = std::fmod(a, b);
            break;
        default:  // OP_POWER
            r = std::pow(a, b);
            break;
    }
    // Overflow gives an infinity, a domain error NaN, a pole (0 ** -1) an
    // infinity: all of them end the evaluation.
    if (!std::isfinite(r)) FloatError();
    // The result is a date when exactly one operand is a date. A date plus 30 is a date 30 days
    // later, while one date minus another is a plain number of days.
    const bool leftDate = TypeOfSlot(left) == VT_DATE, rightDate = TypeOfSlot(right) == VT_DATE;
    const uint8_t type = (leftDate != rightDate) ? VT_DATE : VT_NUMBER;
    if (type == VT_DATE && !IsDayNumberInRange(r)) {
        m.ResultState(base, VS_NULL);  // no date of the calendar
        return;
    }
    m.ResultNumber(base, r, type);
}

void RunConcat(Machine &m, const uint8_t *pc) {
    const uint32_t base = m.count - 2;
    const Slot left = m.stack[base], right = m.stack[base + 1];
    // An unknown on either side decides first. After that a null left operand makes the result
    // null, while a null right operand is treated as an empty text.
    if (left.tag == VS_UNKNOWN || right.tag == VS_UNKNOWN) {
        m.ResultState(base, VS_UNKNOWN);
        return;
    }
    if (IsNull(left)) {
        m.ResultState(base, left.tag);
        return;
    }
    const uint32_t ln = left.length, rn = IsNull(right) ? 0 : right.length;
    if (ln + rn > kMaxCharValue) RaiseError(MSG_STRING_TOO_LONG);
    char *text = m.Text(left);
    uint32_t blanks = 0;
    uint32_t keep = ln;
    // The left text's trailing blanks move behind the right text, so the total length does not
    // change: "ab  " and "cd" give "abcd  ", with keep 2, blanks 2 and length 6.
    if (*pc == OP_CONCAT_TRIM) {
        while (keep > 0 && text[keep - 1] == ' ') --keep;
        blanks = ln - keep;
    }
    // The right text lies just above the left one and slides down over its NUL and any trimmed
    // blanks, which may overlap. It must move before the blanks are written, since they can land
    // on the bytes it came from.
    if (rn) std::memmove(text + keep, m.Text(right), rn);
    std::memset(text + keep + rn, ' ', blanks);
    m.ResultTextInPlace(base, ln + rn);
}

// The result of a comparison with a null operand: false when a null value
// (VS_NULL) takes part, else unknown.
void NullComparisonResult(Machine &m, uint32_t base, bool nullValue) {
    if (nullValue) {
        m.ResultLogical(base, false);
    } else {
        m.ResultState(base, VS_UNKNOWN);
    }
}

void RunComparison(Machine &m, const uint8_t *pc) {
    const uint32_t base = m.count - 2;
    const Slot left = m.stack[base], right = m.stack[base + 1];
    if (IsNull(left) || IsNull(right)) {
        // An outer-join mark applies to one comparison, so the pending flag is cleared here. A
        // comparison with a null or unknown operand counts as not matched, and an unknown right
        // operand makes the result unknown even if the left one is null.
        if (m.ojPending) {
            m.ojPending = false;
            m.ojMatched = false;
            if (right.tag == VS_UNKNOWN) {
                m.ResultState(base, VS_UNKNOWN);
                return;
            }
        }
        NullComparisonResult(m, base, HasNullBit(left) || HasNullBit(right));
        return;
    }
    bool truth;
    if (*pc == OP_LIKE) {
        truth = LikeMatch(m.Text(left), left.length, m.Text(right), right.length);
        m.ResultLogical(base, truth);
        return;
    }
    truth = Holds(*pc, CompareSlots(m, left, right));
    // A marked comparison that fails is recorded in `ojMatched`, which EvaluateExpressionTag hands
    // to the caller beside a logical result.
    if (m.ojPending) {
        m.ojPending = false;
        if (!truth) m.ojMatched = false;
    }
    m.ResultLogical(base, truth);
}

void RunOuterJoinMark(Machine &m, const uint8_t *pc) {
    // The mark runs when both operands of the coming comparison are on the stack: OP_OJ_RIGHT
    // tests the upper one, OP_OJ_LEFT the one below it.
    const Slot &tested = *pc == OP_OJ_RIGHT ? m.Top() : m.Top(1);
    if (tested.tag == VS_NULL_ROW) {
        // The optional table stands on its null-extended row: the
        // comparison holds without being made.
        m.ResultLogical(m.count - 2, true);
        // Both operands have just been replaced by TRUE, so the comparison would lack an operand.
        // The flag makes the run loop step over it.
        m.skipNext = true;
        return;
    }
    m.ojPending = true;
}

// Besides the space this accepts the five control characters from tab to carriage return.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void RunIsNull(Machine &m, const uint8_t *) {
    const uint32_t base = m.count - 1;
    const Slot s = m.stack[base];
    if (HasNullBit(s)) {
        m.ResultLogical(base, true);
    } else if (s.tag == VS_UNKNOWN) {
        // stays VS_UNKNOWN
    } else if (TypeOfSlot(s) == VT_CHAR) {
        const char *t = m.Text(s);
        bool blank = true;
        // A text of nothing but blanks counts as null, and so does an empty one, for which the
        // loop does not run.
        for (uint32_t i = 0; i < s.length && blank; ++i) blank = IsBlank(t[i]);
        m.ResultLogical(base, blank);
    } else {
        m.ResultLogical(base, false);
    }
}

void RunNot(Machine &m, const uint8_t *) {
    Slot &s = m.Top();
    // Flips the byte in place. A null or unknown operand stays what it is, since its negation is
    // just as undecided.
    if (!IsNull(s)) m.work[s.offset] = m.work[s.offset] ? 0 : 1;
}

void RunAndOr(Machine &m, const uint8_t *pc) {
    const uint32_t base = m.count - 2;
    const Slot a = m.stack[base], b = m.stack[base + 1];
    const bool isAnd = *pc == OP_AND;
    // The deciding value: FALSE for AND, TRUE for OR.
    const uint8_t decisive = isAnd ? 0 : 1;
    // One deciding operand settles the result whatever the other is: FALSE AND null is FALSE, TRUE
    // OR unknown is TRUE. This must come before the state tests below.
    if ((!IsNull(a) && m.work[a.offset] == decisive) || (!IsNull(b) && m.work[b.offset] == decisive)) {
        m.ResultLogical(base, decisive != 0);
    } else if (a.tag == VS_UNKNOWN || b.tag == VS_UNKNOWN) {
        m.ResultState(base, VS_UNKNOWN);
    } else if (HasNullBit(a) || HasNullBit(b)) {
        m.ResultState(base, VS_NULL);
    } else {
        // No operand is deciding and none is null, so both are TRUE for AND and both FALSE for OR;
        // `isAnd` is that very value.
        m.ResultLogical(base, isAnd);
    }
}

void RunBetween(Machine &m, const uint8_t *) {
    const uint32_t base = m.count - 3;
    const Slot v = m.stack[base], low = m.stack[base + 1], high = m.stack[base + 2];
    // A null in any of the three places makes the result false, even if another one is unknown.
    if (HasNullBit(v) || HasNullBit(low) || HasNullBit(high)) {
        m.ResultLogical(base, false);
    } else if (IsNull(v) || IsNull(low) || IsNull(high)) {
        m.ResultState(base, VS_UNKNOWN);
    } else {
        // Both limits belong to the range.
        m.ResultLogical(base, CompareSlots(m, v, low) >= 0 && CompareSlots(m, v, high) <= 0);
    }
}

// IN, ANY and ALL over the n values above the tested one. A list value
// that is itself null never satisfies the relation.
void RunList(Machine &m, const uint8_t *pc) {
    const uint16_t n = ReadWord(pc + 1);
    const uint8_t op = *pc;
    // OP_IN_LIST implies equality; ANY and ALL carry their comparison opcode in the byte after the
    // two-byte count.
    const uint8_t comparison = op == OP_IN_LIST ? static_cast<uint8_t>(OP_EQ) : pc[3];
    if (m.count < n + 1u) RaiseError(MSG_EVAL_STACK_OVERFLOW);
    const uint32_t base = m.count - 1 - n;
    const Slot x = m.stack[base];
    if (IsNull(x)) {
        NullComparisonResult(m, base, HasNullBit(x));
        return;
    }
    // ALL starts true and looks for a failure; IN and ANY start false and look for a hit. With no
    // values the start value stands, so ALL is true and the others are false.
    bool result = op == OP_ALL;
    for (uint32_t i = base + 1; i <= base + n; ++i) {
        const Slot c = m.stack[i];
        bool holds = false;
        // A null or unknown list value leaves `holds` false: 5 > ALL (3, null) is false, while 5 =
        // ANY (null, 5) is still true.
        if (!IsNull(c)) {
            holds = op == OP_IN_LIST ? CompareSlots(m, c, x) == 0
                                     : Holds(comparison, CompareSlots(m, x, c));
        }
        if (op == OP_ALL && !holds) {
            result = false;
            break;
        }
        if (op != OP_ALL && holds) {
            result = true;
            break;
        }
    }
    m.ResultLogical(base, result);
}

// ==== subqueries ==============================================================

[[noreturn]] void NoSubqueryRunner() { RaiseErrorText(MSG_SQL_SYNTAX, "SELECT"); }

// Whether a subquery reads a record that is not read yet: a field of a
// table of a statement around it that stands before its first record (a
// table after the first, while the scan of that statement is still at an
// earlier one). Its result would then be taken over unknown values, so
// the subquery's condition is unknown, like a comparison with such a
// field, and the enclosing scan decides once the record is there. Looked
// for in every member's condition, columns and aggregate arguments and
// in the subqueries inside them.
constexpr int kMaxSubqueryNesting = 32;

bool Encloses(const Statement *r, const Statement &q) {
    for (const Statement *p = q.parent; p; p = p->parent)
        if (p == r) return true;
    return false;
}

bool ReadsUnreadRecord(const Statement &n, const Statement &q, int depth);

bool ProgramReadsUnreadRecord(const ExprProgram *program, const Statement &q, int depth) {
    for (const uint8_t *pc : Instructions(program)) {
        if (*pc == OP_OUTER_FIELD) {
            const TableDef *table = TableFromHandle(ReadRef(pc + 1 + kRefSize + 1));
            if (table && table->currentPos == POS_BEFORE_FIRST &&
                Encloses(StatementFromHandle(ReadRef(pc + 1)), q))
                return true;
        } else if (const Statement *inner = SubqueryOf(pc)) {
            if (ReadsUnreadRecord(*inner, q, depth + 1)) return true;
        }
    }
    return false;
}

bool ReadsUnreadRecord(const Statement &n, const Statement &q, int depth) {
    if (depth > kMaxSubqueryNesting) return false;  // run as it is
    for (const Statement *m = &n; m; m = m->nextMember) {
        if (ProgramReadsUnreadRecord(m->whereProgram, q, depth) ||
            ProgramReadsUnreadRecord(m->havingProgram, q, depth))
            return true;
        for (uint16_t c = 0; m->columns && c < m->columnCount; ++c)
            if (ProgramReadsUnreadRecord(m->columns[c].program, q, depth)) return true;
        for (uint16_t a = 0; m->aggregates && a < m->aggregateCount; ++a)
            if (ProgramReadsUnreadRecord(m->aggregates[a].argument, q, depth)) return true;
    }
    return false;
}

// Only a statement whose row a subquery reads is SF_CORRELATED: without
// one around the subquery there is nothing to look for.
bool ReadsRecordNotReadYet(const Statement &q) {
    bool correlated = false;
    for (const Statement *p = q.parent; p && !correlated; p = p->parent)
        correlated = (p->flags & SF_CORRELATED) != 0;
    return correlated && ReadsUnreadRecord(q, q, 0);
}

void RunExists(Machine &m, const uint8_t *pc) {
    Statement *sub = StatementFromHandle(ReadRef(pc + 1));
    const SubqueryHooks &hooks = TheSubqueryHooks();
    if (!sub || !hooks.firstRow) NoSubqueryRunner();
    if (ReadsRecordNotReadYet(*sub)) {
        m.PushState(VS_UNKNOWN);
        return;
    }
    const bool found = hooks.firstRow(sub);
    ResetForExists(sub);
    m.PushLogical(found);
}

void RunSubquery(Machine &m, const uint8_t *pc) {
    Statement *sub = StatementFromHandle(ReadRef(pc + 1));
    const uint8_t *follow = pc + 5;
    const uint8_t op = *follow;
    uint8_t comparison;
    if (op == OP_IN_LIST) {
        comparison = OP_EQ;
    } else if (op == OP_ANY || op == OP_ALL) {
        comparison = follow[3];
    } else if (op >= OP_GT && op <= OP_NE) {
        comparison = op;
    } else {
        RaiseError(MSG_INCOMPATIBLE_TYPES);  // no program the compiler writes
    }
    const uint32_t base = m.count - 1;
    const Slot x = m.stack[base];
    if (IsNull(x)) {
        NullComparisonResult(m, base, HasNullBit(x));
        return;
    }
    const SubqueryHooks &hooks = TheSubqueryHooks();
    if (!sub || !hooks.search) NoSubqueryRunner();
    if (ReadsRecordNotReadYet(*sub)) {
        NullComparisonResult(m, base, false);
        return;
    }
    Statement *s = m.statement;
    if (s && (s->flags & SF_CORRELATED) && s->whereProgram) {
        if (!hooks.refresh) NoSubqueryRunner();
        hooks.refresh(s);
    }
    uint8_t kind = op;
    if (op != OP_IN_LIST && op != OP_ANY && op != OP_ALL) {
        if (sub->rowCount > 1) RaiseError(MSG_SUBQUERY_ROWS);
        kind = OP_ANY;
    }
    const bool truth = hooks.search(sub, m.ValueOf(x), kind, comparison) == 0;
    m.ResultLogical(base, truth);
}

void RunScalarSubquery(Machine &m, const uint8_t *pc) {
    Statement *sub = StatementFromHandle(ReadRef(pc + 1));
    const SubqueryHooks &hooks = TheSubqueryHooks();
    if (!sub || !hooks.value) NoSubqueryRunner();
    if (ReadsRecordNotReadYet(*sub)) {
        m.PushState(VS_UNKNOWN);
        return;
    }
    uint8_t value[kResultBufferSize];
    uint8_t tag = VS_NULL;
    const int16_t n = hooks.value(sub, value, tag);
    if ((tag & VS_MASK) != 0 || n < 0) {
        m.PushState(VS_NULL);
        return;
    }
    CheckLoadLimit(m);
    switch (tag & ~VS_MASK) {
        case VT_NUMBER:
        case VT_DATE: {
            double d;
            std::memcpy(&d, value, sizeof d);
            m.PushNumber(d, static_cast<uint8_t>(tag & ~VS_MASK));
            break;
        }
        case VT_LOGICAL:
            m.PushLogical(value[0] != 0);
            break;
        default:
            m.PushText(reinterpret_cast<const char *>(value), static_cast<uint32_t>(n));
            break;
    }
}

// ==== sort keys ===============================================================

void RunKeyPart(Machine &m, const uint8_t *pc) {
    // The operand is the offset at which this part ends in the finished key, so each part has a
    // fixed place whatever the length of its value.
    const uint16_t end = ReadWord(pc + 1);
    const Slot v = m.Top();
    m.Room(0, end);
    // A short value is padded with zeros up to `end`; a long one is cut by setting `used` back.
    // The next value pushed therefore starts exactly at `end`.
    if (m.used < end) std::memset(m.work + m.used, 0, end - m.used);
    m.used = end;
    const uint32_t start = v.offset < end ? v.offset : end;
    const uint32_t room = end - start;
    uint8_t *data = m.work + start;
    // A null part is all zeros, which sorts below any logical, as those become 1 or 2.
    if (IsNull(v)) {
        std::memset(data, 0, room);
    } else {
        switch (TypeOfSlot(v)) {
            case VT_LOGICAL:
                // FALSE becomes 1 and TRUE 2, which keeps 0 free for null.
                if (room) data[0] = static_cast<uint8_t>(data[0] + 1);
                break;
            case VT_NUMBER:
            case VT_DATE:
                if (room >= kNumberKeySize) {
                    NumberToKey(data);
                } else {
                    // With too little room the number is converted in a local buffer and only its
                    // leading bytes are kept; converting in place would write past the end of the
                    // part.
                    uint8_t key[kNumberKeySize];
                    std::memcpy(key, data, kNumberKeySize);
                    NumberToKey(key);
                    std::memcpy(data, key, room);
                }
                break;
            default: {
                const char *t = m.Text(v);
                bool spaces = true;
                for (uint32_t i = 0; i < v.length && spaces; ++i) spaces = t[i] == ' ';
                const uint32_t text = v.length + 1 < room ? v.length + 1 : room;
                // A text of spaces only, or an empty one, gets the same zero bytes as a null.
                // Other texts are filled with zeros behind their NUL, so equal texts give equal
                // key bytes.
                if (spaces) {
                    std::memset(data, 0, room);
                } else if (text < room) {
                    std::memset(data + text, 0, room - text);
                }
                break;
            }
        }
    }
    // The finished part joins those before it in one slot that spans the key from offset 0. With
    // parts ending at 10 and 18, slot 0 has length 10 and then 18. The VT_NUMBER tag keeps
    // EvaluateExpressionTag from dropping a final NUL or adding the match byte.
    if (m.count > 1) --m.count;
    m.stack[0] = Slot{VT_NUMBER, 0, end};
}

// An opcode the instruction set does not assign: one byte, no effect
// (expr/program.h gives such opcodes length 1).
void RunNothing(Machine &, const uint8_t *) {}

// ==== the dispatch table ========================================================

// What the run loop does after a handler: move on by the instruction's
// length, or also over the instruction after it.
enum class Follow : uint8_t {
    Own,          // the instruction's length
    ConsumesNext, // OP_SUBQUERY: its comparison is the next instruction, run by it
    MaySkipNext,  // outer-join marks: the next instruction when the mark sets skipNext
};

struct HandlerRow {
    uint8_t op;
    Handler run;
    Follow follow = Follow::Own;
};

// One row per opcode of VX_OPCODES except OP_END, which ends the loop.
constexpr HandlerRow kHandlerRows[] = {
    {OP_DATE_CONST, RunConstDouble},  {OP_NUM_CONST, RunConstDouble},  {OP_STR_CONST, RunConstText},
    {OP_BOOL_CONST, RunConstBool},    {OP_NULL, RunNull},              {OP_FIELD, RunField},
    {OP_NEG, RunNeg},                 {OP_NOT, RunNot},                {OP_MOD, RunArithmetic},
    {OP_POWER, RunArithmetic},        {OP_ADD, RunArithmetic},         {OP_SUB, RunArithmetic},
    {OP_MUL, RunArithmetic},          {OP_DIV, RunArithmetic},         {OP_CONCAT, RunConcat},
    {OP_CONCAT_TRIM, RunConcat},      {OP_GT, RunComparison},          {OP_GE, RunComparison},
    {OP_LT, RunComparison},           {OP_LE, RunComparison},          {OP_EQ, RunComparison},
    {OP_NE, RunComparison},           {OP_LIKE, RunComparison},
    {OP_OJ_RIGHT, RunOuterJoinMark, Follow::MaySkipNext},
    {OP_OJ_LEFT, RunOuterJoinMark, Follow::MaySkipNext},
    {OP_IS_NULL, RunIsNull},          {OP_AND, RunAndOr},              {OP_OR, RunAndOr},
    {OP_RTRIM, RunTrim},              {OP_LTRIM, RunTrim},             {OP_UPPER, RunCase},
    {OP_LOWER, RunCase},              {OP_SUBSTR, RunSubstr},          {OP_SPACE, RunSpace},
    {OP_LEFT, RunLeftRight},          {OP_RIGHT, RunLeftRight},        {OP_LEN, RunLen},
    {OP_MONTH, RunDatePart},          {OP_DAY, RunDatePart},           {OP_YEAR, RunDatePart},
    {OP_DTOC, RunDtoc},               {OP_CTOD, RunCtod},              {OP_KEY_PART, RunKeyPart},
    {OP_BETWEEN, RunBetween},         {OP_STR, RunStr},                {OP_DTOS, RunDtos},
    {OP_VAL, RunVal},                 {OP_IIF, RunIif},                {OP_AGGREGATE, RunAggregate},
    {OP_IN_LIST, RunList},            {OP_EXISTS, RunExists},          {OP_ANY, RunList},
    {OP_ALL, RunList},
    {OP_SUBQUERY, RunSubquery, Follow::ConsumesNext},
    {OP_SCALAR_SUBQUERY, RunScalarSubquery},
    {OP_PARAM, RunParam},             {OP_OUTER_FIELD, RunOuterField},
    {OP_ABS, RunAbs},                 {OP_ROUND, RunRound},            {OP_COALESCE, RunCoalesce},
    {OP_NULLIF, RunNullif},           {OP_CAST, RunCast},
    {OP_CASE, RunCaseWhen},
};

// Runs at compile time: each matching row adds 1, so both a missing row and a duplicate one show
// up as a count other than 1.
constexpr int RowsOf(uint8_t op) {
    int rows = 0;
    for (const HandlerRow &row : kHandlerRows) rows += row.op == op;
    return rows;
}

// Every opcode of the instruction set has exactly one handler.
#define VX_CHECK_HANDLER(name, op, len, kind, k, operands, meaning) \
    static_assert(op == OP_END || RowsOf(op) == 1, #name " needs exactly one handler row");
VX_OPCODES(VX_CHECK_HANDLER)
#undef VX_CHECK_HANDLER

// The rows by opcode byte, with each instruction's length from the opcode
// table; unassigned bytes run RunNothing with the table's length 1.
struct Dispatch {
    Handler run = RunNothing;
    uint8_t length = 1;  // 0: OP_STR_CONST, which runs to its NUL
    Follow follow = Follow::Own;
    // The opcode table's stack effect (expr/program.h), for NeededValues.
    StackKind stack = StackKind::None;
    uint8_t k = 0;
};

struct DispatchTable {
    Dispatch entries[256];
    DispatchTable() {
        for (unsigned op = 0; op < 256; ++op) {
            const OpcodeInfo &info = InfoOf(static_cast<uint8_t>(op));
            entries[op].length = info.length;
            entries[op].stack = info.stack;
            entries[op].k = info.k;
        }
        for (const HandlerRow &row : kHandlerRows) {
            entries[row.op].run = row.run;
            entries[row.op].follow = row.follow;
        }
    }
};

const DispatchTable &Handlers() {
    // Built on the first call and shared by all later evaluations, which only read it.
    static const DispatchTable table;
    return table;
}

// The position after the instruction at pc of dispatch entry d.
inline const uint8_t *After(const Dispatch &d, const uint8_t *pc) {
    // A length of 0 marks an instruction whose size depends on its content, so NextInstruction has
    // to work it out.
    return d.length ? pc + d.length : NextInstruction(pc);
}

// How many values the instruction at pc (of dispatch entry d) needs on the
// stack before it runs, so that a malformed program is refused instead of
// reading below the stack.
inline uint32_t NeededValues(const Dispatch &d, const uint8_t *pc) {
    switch (d.stack) {
        case StackKind::Combine: return d.k + 1u;
        case StackKind::ByteMinus1: return pc[1];
        case StackKind::Word: return ReadWord(pc + 1) + 1u;
        case StackKind::PopTop: return 1;
        case StackKind::Marker: return 2;
        default: return 0;
    }
}

}  // namespace
}  // namespace detail

// ==== the entry point ===========================================================

int16_t EvaluateExpression(Statement *statement, const ExprProgram *program, void *output) {
    // The tag is dropped here, so a caller of this form cannot tell a null from an empty text:
    // both return 0.
    uint8_t tag = 0;
    return EvaluateExpressionTag(statement, program, output, tag);
}

int16_t EvaluateExpressionTag(Statement *statement, const ExprProgram *program, void *output,
                              uint8_t &tag) {
    using namespace detail;
    tag = VS_NULL;
    Machine m;
    m.statement = statement;
    ResolvedTables own;
    if (statement) {
        m.resolved = &statement->resolvedTables;
    } else {
        own = ResolvedTables{};
        m.resolved = &own;
    }
    const Dispatch *table = Handlers().entries;
    const uint8_t *pc = CodeOf(program);
    while (*pc != OP_END) {
        const Dispatch &d = table[*pc];
        if (m.count < NeededValues(d, pc)) RaiseError(MSG_EVAL_STACK_OVERFLOW);
        d.run(m, pc);
        pc = After(d, pc);
        if (d.follow != Follow::Own) {
            const bool skip = d.follow == Follow::ConsumesNext || std::exchange(m.skipNext, false);
            if (skip && *pc != OP_END) pc = After(table[*pc], pc);
        }
    }
    if (m.count == 0) return 0;
    const Slot &result = m.stack[0];
    tag = result.tag;
    if (result.tag & VS_NULL) return 0;
    if (result.tag == VS_UNKNOWN) return -1;
    auto *out = static_cast<uint8_t *>(output);
    std::memcpy(out, m.work, m.used);
    uint32_t n = m.used;
    if (m.count == 1 && TypeOfSlot(result) == VT_CHAR) --n;
    if (m.count == 1 && TypeOfSlot(result) == VT_LOGICAL) out[1] = m.ojMatched ? 1 : 0;
    return static_cast<int16_t>(n);
}

// ==== texts =====================================================================

int CompareText(const char *a, size_t na, const char *b, size_t nb) {
    const size_t n = na < nb ? na : nb;
    // Compared as unsigned bytes, so that characters above 127 sort behind the ASCII ones whatever
    // the sign of `char`.
    const auto *ua = reinterpret_cast<const unsigned char *>(a);
    const auto *ub = reinterpret_cast<const unsigned char *>(b);
    size_t i = 0;
    while (i < n && ua[i] == ub[i]) ++i;
    // The collation setting matters only when the common part differs. The locale comparison then
    // gets both texts whole, not just the part from the first difference.
    if (i < n) {
        if (!Settings().localeCollation) return ua[i] < ub[i] ? -1 : 1;
        return LocaleCompare(a, na, b, nb);
    }
    const unsigned char *rest = na > nb ? ua : ub;
    const size_t longer = na > nb ? na : nb;
    // The shorter text counts as padded with blanks: "ab" equals "ab  ", but any other character
    // in the surplus makes the longer text the greater one.
    for (size_t j = n; j < longer; ++j) {
        if (rest[j] != ' ') return na > nb ? 1 : -1;
    }
    return 0;
}

bool LikeMatch(const char *t, size_t tn, const char *p, size_t pn) {
    while (tn > 0 && t[tn - 1] == ' ') --tn;
    while (pn > 0 && p[pn - 1] == ' ') --pn;
    size_t ti = 0, pi = 0;
    // Under UTF-8 texts '_' takes one character, and a retry starts at one.
    const bool utf8 = Utf8Texts();
    const auto past = [&](size_t i) {
        ++i;
        if (utf8)
            while (i < tn && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
        return i;
    };
    bool restart = false;
    size_t restartText = 0, restartPattern = 0;
    while (ti < tn) {
        if (pi < pn && p[pi] == '%') {
            while (pi < pn && p[pi] == '%') ++pi;
            while (pi < pn && p[pi] == '_' && ti < tn) {
                ++pi;
                ti = past(ti);
            }
            if (pi == pn) return true;
            restart = true;
            restartText = ti;
            restartPattern = pi;
            continue;
        }
        if (pi < pn && p[pi] == '_') {
            ++pi;
            ti = past(ti);
            continue;
        }
        if (pi < pn && p[pi] == t[ti]) {
            ++pi;
            ++ti;
            continue;
        }
        if (!restart) return false;
        ti = restartText = past(restartText);
        pi = restartPattern;
    }
    while (pi < pn && p[pi] == '%') ++pi;
    return pi == pn;
}

}  // namespace vx
