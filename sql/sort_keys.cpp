// Sort-key compilation and the prepare-time checks of the key lists. See
// sql/sort_keys.h.
#include "sql/sort_keys.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

#include "common/bytes.h"
#include "common/text.h"
#include "common/text_encoding.h"
#include "common/trap.h"
#include "expr/compiler.h"
#include "expr/handles.h"
#include "expr/lexer.h"
#include "expr/program.h"
#include "platform/pool.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "sql/select_parser.h"
#include "storage/row_store.h"
#include "storage/table_def.h"

namespace vx {

namespace {
void EndKeySubqueries(SortKeys &keys);
}  // namespace

SortKeys::~SortKeys() {
    EndKeySubqueries(*this);
    PoolFree(nullptr, program);
}

namespace {

// The longest character value (the key part it needs holds its NUL too).
constexpr uint16_t kMaxKeyText = static_cast<uint16_t>(kMaxCharValue);

// Bytes of the identity tail of one record.
uint16_t TailLength(const Statement &s, SortPurpose purpose) {
    if (purpose == SORT_UNION) return kIdentitySize;          // member row number
    if (s.flags & SF_MATERIALISED) return kIdentitySize;      // group number
    return static_cast<uint16_t>(PositionSize(s) * s.tableCount);  // one position per table
}

// The key part a compiled value of type `type` and width `width` needs.
uint16_t KeyPartLength(char type, uint16_t width) {
    switch (type) {
    case 'N':
    case 'F':
    case 'D':
        return 8;
    case 'L':
        return 1;
    default: {
        // A character value with its NUL; an undetermined width may reach
        // the longest value.
        // The bytes of `width` characters (TextBytesFor).
        uint16_t w = (width & kWidthUnknown)
                         ? kMaxKeyText
                         : static_cast<uint16_t>(std::min<uint32_t>(TextBytesFor(width), kMaxKeyText));
        return static_cast<uint16_t>(w + 1);
    }
    }
}

// Builds the key program in a kKeyProgramSize buffer of the global pool.
class KeyCompiler {
public:
    KeyCompiler(Statement &s, SortKeys &keys, bool trimTexts) : s_(s), keys_(keys), trimTexts_(trimTexts) {
        PoolFree(nullptr, keys_.program);
        keys_.program = static_cast<uint8_t *>(PoolAlloc(nullptr, kKeyProgramSize));
        if (!keys_.program) RaiseError(MSG_SYS_NO_MEMORY);
        keys_.programLength = 0;
        keys_.itemCount = 0;
        keys_.keyCount = 0;
        keys_.descriptorCount = 0;
        keys_.valueLength = 0;
    }

    // Room check before every expression.
    void CheckRoom() const {
        if (keys_.programLength + kKeyExpressionRoom > kKeyProgramLimit)
            RaiseError(MSG_STRING_TOO_LONG);
    }

    // Compiles one expression at `cursor` as the next key part.
    KeyItem &CompileItem(CompileFlags flags, char *&cursor) {
        CheckRoom();
        uint16_t width = 0;
        char type = 'C';
        uint16_t at = keys_.programLength;
        // Leave room for OP_KEY_PART (2 bytes more than the OP_END it
        // replaces), an OP_RTRIM before it when texts are trimmed, and the
        // final OP_END.
        size_t room = kKeyProgramSize - at - (trimTexts_ ? 4 : 3);
        uint16_t n = CompileExpression(flags, TheExprGrammar(), width, type, keys_.program + at,
                                       room, cursor, &s_);
        return AddItem(at, static_cast<uint16_t>(n - 1), type, KeyPartLength(type, width),
                       trimTexts_ && type == TYPE_CHAR);
    }

    // Copies an existing program (without its OP_END) as the next key part.
    KeyItem &CopyItem(const uint8_t *code, size_t length, char type, uint16_t keyLength) {
        CheckRoom();
        uint16_t at = keys_.programLength;
        if (at + length + 4 > kKeyProgramSize) RaiseError(MSG_STRING_TOO_LONG);
        std::memcpy(keys_.program + at, code, length);
        return AddItem(at, static_cast<uint16_t>(length), type, keyLength, false);
    }

    void AddDescriptor(bool descending, uint16_t offset, uint16_t length, uint8_t compare) {
        if (keys_.descriptorCount >= kMaxKeyDescriptors) RaiseError(MSG_SORT_STACK_OVERFLOW);
        keys_.descriptors[keys_.descriptorCount++] = KeyDescriptor{descending, offset, length, compare};
    }

    // Terminates the program and gives the buffer back down to its use.
    void Close() {
        keys_.program[keys_.programLength] = OP_END;
        // Every key part takes its value off the stack into the record.
        assert(StackHeightAfter(keys_.program) == 0);
        uint16_t used = static_cast<uint16_t>(keys_.programLength + 1);
        void *block = keys_.program;
        if (!PoolResize(nullptr, &block, used)) RaiseError(MSG_SYS_NO_MEMORY);
        keys_.program = static_cast<uint8_t *>(block);
    }

private:
    // The item's code is the expression alone (what is compared with the
    // result columns' code); a trimmed text's OP_RTRIM follows it, before
    // OP_KEY_PART.
    KeyItem &AddItem(uint16_t at, uint16_t codeLength, char type, uint16_t keyLength, bool trim) {
        if (keys_.itemCount >= std::size(keys_.items)) RaiseError(MSG_STRING_TOO_LONG);
        uint32_t end = uint32_t{keys_.valueLength} + keyLength;
        if (end > kSortRecordMax) RaiseError(MSG_SORT_STACK_OVERFLOW);
        uint8_t *p = keys_.program + at + codeLength;
        if (trim) *p++ = OP_RTRIM;
        p[0] = OP_KEY_PART;
        WriteWord(p + 1, static_cast<uint16_t>(end));
        keys_.programLength = static_cast<uint16_t>(p + 3 - keys_.program);
        KeyItem &item = keys_.items[keys_.itemCount++];
        item = KeyItem{at, codeLength, keys_.valueLength, keyLength, type};
        keys_.valueLength = static_cast<uint16_t>(end);
        return item;
    }

    Statement &s_;
    SortKeys &keys_;
    const bool trimTexts_;
};

// The ORDER BY / GROUP BY items: expression [ASC | DESC] {, expression [ASC | DESC]}
void CompileKeyList(KeyCompiler &compiler, const char *keyText, CompileFlags flags, SortKeys &keys) {
    if (!keyText) return;
    // The compiler reads through a writable cursor; work on a copy so the
    // statement's text stays as it was.
    std::vector<char> text(keyText, keyText + TextLength(keyText) + 1);
    char *cursor = text.data();
    char token[kTokenBufferSize];
    for (;;) {
        if (keys.keyCount >= kMaxOrderKeys) RaiseError(MSG_SORT_STACK_OVERFLOW);
        KeyItem &item = compiler.CompileItem(flags, cursor);
        ++keys.keyCount;
        ReadToken(token, cursor, TOKEN_STATEMENT);
        bool descending = false;
        if (CompareTexts(token, "DESC") == 0) {
            descending = true;
            ReadToken(token, cursor, TOKEN_STATEMENT);
        } else if (CompareTexts(token, "ASC") == 0) {
            ReadToken(token, cursor, TOKEN_STATEMENT);
        }
        bool collate = item.type == 'C' && Settings().localeCollation;
        compiler.AddDescriptor(descending, item.keyOffset, item.keyLength,
                               collate ? KEY_COLLATE : KEY_BYTES);
        if (token[0] == 0) break;
        if (CompareTexts(token, ",") != 0) RaiseErrorText(MSG_ORDER_BY_SYNTAX, token);
    }
    keys.orderKeyLength = keys.valueLength;
}

// Every result column of `s` as one more key part, compiled from its column
// number as an ORDER BY key would be.
void CompileColumns(KeyCompiler &compiler, Statement &s, SortKeys &keys) {
    uint16_t start = keys.valueLength;
    for (uint16_t c = 1; c <= s.columnCount; ++c) {
        char number[8];
        WriteUnsigned(number, c);
        char *cursor = number;
        compiler.CompileItem(EXPR_ORDER_KEY, cursor);
    }
    if (keys.valueLength > start)
        compiler.AddDescriptor(false, start, static_cast<uint16_t>(keys.valueLength - start),
                               KEY_BYTES);
}

uint16_t DistinctCountKeyLength(const uint8_t *code) {
    if (code[0] == OP_FIELD && code[kFieldInstrSize] == OP_END) {
        if (const TableDef *t = TableFromHandle(ReadRef(code + 1))) {
            uint16_t index = ReadWord(code + 5);
            if (index < t->fieldCount) {
                const FieldDef &f = t->fields[index];
                return KeyPartLength(f.type, f.width);
            }
        }
    }
    return static_cast<uint16_t>(kMaxKeyText + 1);
}

// The argument of every aggregate, in aggregate order. Returns the bytes
// the records are spared by counts of every row (see below).
uint32_t CompileAggregateArguments(KeyCompiler &compiler, Statement &s, int distinctAggregate,
                                   SortKeys &keys) {
    keys.firstAggregateItem = keys.itemCount;
    uint32_t spared = 0;
    for (uint16_t a = 0; a < s.aggregateCount; ++a) {
        const AggregateDef &agg = s.aggregates[a];
        const uint8_t *code = CodeOf(agg.argument);
        uint16_t length = agg.width;
        if (agg.type == 'N' || agg.type == 'F' || agg.type == 'D') length = 8;
        // A distinct count compares its argument values, not its own
        // 8-byte result: a plain field argument gets the key part its value
        // needs, any other argument room for the longest text.
        if ((agg.kind & AGG_COUNT) && (agg.kind & AGG_DISTINCT)) length = DistinctCountKeyLength(code);
        if (length == 0) length = 1;
        // A plain count of a constant (COUNT(*)) counts every row whatever
        // its value: one byte holds its place.
        if ((agg.kind & AGG_COUNT) && !(agg.kind & AGG_DISTINCT) && code[0] == OP_STR_CONST && length > 1) {
            spared += length - 1u;
            length = 1;
        }
        KeyItem &item = compiler.CopyItem(code, ProgramLength(code) - 1, agg.type, length);
        if (a == distinctAggregate)
            compiler.AddDescriptor(false, item.keyOffset, item.keyLength, KEY_BYTES);
    }
    return spared;
}

}  // namespace

bool TrimsTextKeys(const Statement &head, SortPurpose purpose) {
    if (!head.connection || head.connection->conventions != Conventions::Today) return false;
    if (purpose == SORT_DISTINCT) return true;
    if (purpose != SORT_UNION) return false;
    for (const Statement *m = &head; m; m = m->nextMember)
        if ((m->setOperator != SET_NONE && m->setOperator != SET_UNION_ALL) || (m->flags & SF_DISTINCT)) return true;
    return false;
}

void CompileSortKeys(Statement &s, const char *keyText, SortPurpose purpose,
                     int distinctAggregate, SortKeys &keys, bool trimTexts) {
    EndKeySubqueries(keys);
    keys.statement = &s;
    KeyCompiler compiler(s, keys, trimTexts);
    CompileFlags flags = EXPR_ORDER_KEY;
    if (purpose == SORT_GROUPING) flags |= EXPR_GROUP_BY;
    CompileKeyList(compiler, keyText, flags, keys);
    // Bytes left out of the records that the record limit still counts, so
    // that the statements it refuses stay the same.
    uint32_t spared = 0;
    switch (purpose) {
    case SORT_ORDER:
        break;
    case SORT_DISTINCT:
        CompileColumns(compiler, s, keys);
        break;
    case SORT_GROUPING:
        spared = CompileAggregateArguments(compiler, s, distinctAggregate, keys);
        break;
    case SORT_UNION:
        CompileColumns(compiler, s, keys);
        break;
    }
    uint32_t length = keys.valueLength;
    if (purpose == SORT_UNION) {
        compiler.AddDescriptor(false, static_cast<uint16_t>(length), kUnionOrdinalSize, KEY_BYTES);
        compiler.AddDescriptor(false, static_cast<uint16_t>(length + kUnionOrdinalSize),
                               kUnionMemberSize, KEY_BYTES);
        length += kUnionOrdinalSize + kUnionMemberSize;
    }
    uint16_t tail = TailLength(s, purpose);
    if (length + tail + spared > kSortRecordMax) RaiseError(MSG_SORT_STACK_OVERFLOW);
    keys.tailOffset = static_cast<uint16_t>(length);
    keys.recordLength = static_cast<uint16_t>(length + tail);
    bool descending = keys.descriptorCount > 0 && keys.descriptors[0].descending;
    if (tail > 0) compiler.AddDescriptor(descending, keys.tailOffset, tail, KEY_BYTES);
    compiler.Close();
    // Every descriptor compares bytes of the record.
    assert(keys.keyCount <= keys.itemCount);
    for (uint16_t i = 0; i < keys.descriptorCount; ++i)
        assert(keys.descriptors[i].offset + keys.descriptors[i].length <= keys.recordLength);
}

const uint8_t *ColumnCode(Statement &s, const ResultColumn &column, uint8_t *code,
                          size_t &length) {
    if (column.program) {
        const uint8_t *p = CodeOf(column.program);
        length = ProgramLength(p) - 1;
        return p;
    }
    code[0] = OP_FIELD;
    WriteRef(code + 1, TableHandle(column.table, &s));
    WriteWord(code + 5, column.fieldIndex);
    code[kFieldInstrSize] = OP_END;
    length = kFieldInstrSize;
    return code;
}

// ---- subqueries of written keys -------------------------------------------------------

namespace {

// Ends the subquery statements that the keys written in the key text made
// when they were compiled. A key that is exactly a result column's code (a
// column number) refers to the column's own subqueries instead. Never
// raises: it runs when the keys are released, also while an error unwinds.
void EndKeySubqueries(SortKeys &keys) {
    if (!keys.program || !keys.statement) return;
    Statement &s = *keys.statement;
    for (uint16_t k = 0; k < keys.keyCount; ++k) {
        const KeyItem &item = keys.items[k];
        const uint8_t *code = keys.program + item.codeOffset;
        const uint8_t *stop = code + item.codeLength;
        bool owned = true;
        try {
            uint8_t fieldCode[kFieldInstrSize + 1];
            for (uint16_t c = 0; c < s.columnCount && owned; ++c) {
                size_t n = 0;
                const uint8_t *column = ColumnCode(s, s.columns[c], fieldCode, n);
                if (n == item.codeLength && std::memcmp(column, code, n) == 0) owned = false;
            }
        } catch (...) {
            owned = false;  // cannot tell: better keep a statement than end a column's
        }
        if (!owned) continue;
        for (const uint8_t *p : Instructions(code, stop)) {
            if (Statement *sub = SubqueryOf(p)) {
                try {
                    EndParsedStatement(sub);
                } catch (...) {
                }
            }
        }
    }
    keys.keyCount = 0;
}

}  // namespace

// ---- check mode -------------------------------------------------------------------

namespace {

bool SameCode(const uint8_t *a, size_t na, const uint8_t *b, size_t nb) {
    return na == nb && std::memcmp(a, b, na) == 0;
}

bool ProgramReadsBesideKeys(const ExprProgram *program, const Statement &s, const SortKeys &keys, int depth);

// Whether subquery q, or one inside it, reads a field of s's current row
// that is not a whole GROUP BY item of s.
bool ReadsBesideKeys(const Statement &q, const Statement &s, const SortKeys &keys, int depth) {
    if (depth > 32) return true;  // too deep to tell
    for (const Statement *m = &q; m; m = m->nextMember) {
        if (ProgramReadsBesideKeys(m->whereProgram, s, keys, depth) ||
            ProgramReadsBesideKeys(m->havingProgram, s, keys, depth))
            return true;
        for (uint16_t c = 0; m->columns && c < m->columnCount; ++c)
            if (ProgramReadsBesideKeys(m->columns[c].program, s, keys, depth)) return true;
        for (uint16_t a = 0; m->aggregates && a < m->aggregateCount; ++a)
            if (ProgramReadsBesideKeys(m->aggregates[a].argument, s, keys, depth)) return true;
    }
    return false;
}

bool ProgramReadsBesideKeys(const ExprProgram *program, const Statement &s, const SortKeys &keys, int depth) {
    for (const uint8_t *pc : Instructions(program)) {
        if (*pc == OP_OUTER_FIELD && StatementFromHandle(ReadRef(pc + 1)) == &s) {
            const uint8_t *field = pc + 1 + kRefSize;
            bool key = false;
            for (uint16_t k = 0; k < keys.keyCount && !key; ++k) {
                const KeyItem &item = keys.items[k];
                key = item.codeLength == kFieldInstrSize &&
                      std::memcmp(keys.program + item.codeOffset, field, kFieldInstrSize) == 0;
            }
            if (!key) return true;
        } else if (const Statement *n = SubqueryOf(pc)) {
            if (ReadsBesideKeys(*n, s, keys, depth + 1)) return true;
        }
    }
    return false;
}

// Whether every field the column's code reads (outside aggregates, whose
// arguments are programs of their own) is read as a whole GROUP BY item:
// each item's code is blotted out of a copy with one-byte OP_ADDs, where an
// instruction starts, and no OP_FIELD may be left. So UPPER(CITY) is an
// expression of the key CITY; CITY is none of the key UPPER(CITY). A
// subquery may read the keys of the row, and no other field of it.
bool ExpressionOfKeys(const Statement &s, const uint8_t *code, size_t length, const SortKeys &keys) {
    std::vector<uint8_t> copy(code, code + length);
    copy.push_back(OP_END);
    for (uint16_t k = 0; k < keys.keyCount; ++k) {
        const KeyItem &item = keys.items[k];
        const uint8_t *key = keys.program + item.codeOffset;
        const size_t l = item.codeLength;
        if (l == 0) continue;
        for (size_t at = 0; copy[at] != OP_END;) {
            if (at + l <= length && std::memcmp(&copy[at], key, l) == 0) {
                std::memset(&copy[at], OP_ADD, l);
                at += l;
            } else {
                at = static_cast<size_t>(NextInstruction(&copy[at]) - copy.data());
            }
        }
    }
    for (const uint8_t *at : Instructions(copy.data())) {
        if (*at == OP_FIELD) return false;
        if (const Statement *q = SubqueryOf(at))
            if (ReadsBesideKeys(*q, s, keys, 0)) return false;
    }
    return true;
}

void CheckKeys(Statement &s) {
    SortKeys keys;
    bool grouping = (s.flags & SF_GROUPING) != 0;
    SortPurpose purpose = grouping                    ? SORT_GROUPING
                          : s.nextMember              ? SORT_UNION
                          : (s.flags & SF_DISTINCT)   ? SORT_DISTINCT
                                                      : SORT_ORDER;
    CompileSortKeys(s, grouping ? s.groupByText : s.orderByText, purpose, -1, keys, TrimsTextKeys(s, purpose));
    uint8_t fieldCode[kFieldInstrSize + 1];
    if (grouping) {
        // Every result column that is not an aggregate must be a GROUP BY item.
        for (uint16_t c = 0; c < s.columnCount; ++c) {
            size_t n = 0;
            const uint8_t *code = ColumnCode(s, s.columns[c], fieldCode, n);
            if (code[0] == OP_AGGREGATE) continue;
            bool found = false;
            for (uint16_t k = 0; k < keys.keyCount && !found; ++k) {
                const KeyItem &item = keys.items[k];
                found = SameCode(code, n, keys.program + item.codeOffset, item.codeLength);
            }
            // Under the Today conventions an expression of the keys will do.
            if (!found && s.connection && s.connection->conventions == Conventions::Today)
                found = ExpressionOfKeys(s, code, n, keys);
            if (!found) RaiseError(MSG_GROUP_BY_FIELDS);
        }
    } else if (s.flags & SF_DISTINCT) {
        // Every ORDER BY item must be one of the result columns.
        for (uint16_t k = 0; k < keys.keyCount; ++k) {
            const KeyItem &item = keys.items[k];
            bool found = false;
            for (uint16_t c = 0; c < s.columnCount && !found; ++c) {
                size_t n = 0;
                const uint8_t *code = ColumnCode(s, s.columns[c], fieldCode, n);
                found = SameCode(code, n, keys.program + item.codeOffset, item.codeLength);
            }
            if (!found) RaiseError(MSG_DISTINCT_ORDER_BY);
        }
    }
}

}  // namespace

void CheckSortKeys(Statement &s) {
    try {
        CheckKeys(s);
    } catch (const std::bad_alloc &) {
        RaiseError(MSG_SYS_NO_MEMORY);
    }
}

}  // namespace vx
