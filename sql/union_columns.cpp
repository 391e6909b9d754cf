// UNION column reconciliation: see union_columns.h.
#include "sql/union_columns.h"

#include <cstring>

#include "common/trap.h"
#include "expr/handles.h"
#include "expr/program.h"
#include "platform/pool.h"
#include "resources/strings.h"

namespace vx {
namespace {

// The field program: OP_FIELD, the table's handle, the field index, OP_END.
constexpr uint32_t kFieldProgramSize = kFieldInstrSize + 1;
// Bytes a blank tail adds besides its blanks: OP_STR_CONST, NUL, OP_CONCAT.
constexpr uint32_t kBlankTailExtra = 3;

char Comparable(char type) { return type == TYPE_FLOAT ? TYPE_NUMBER : type; }

// Gives a plain field column the program that delivers the field.
void GiveFieldProgram(Statement *owner, ResultColumn &col) {
    if (col.program) return;
    auto *code = static_cast<uint8_t *>(PoolAlloc(owner->pool, kFieldProgramSize));
    if (!code) RaiseError(MSG_NO_MEMORY);
    code[0] = OP_FIELD;
    WriteRef(code + 1, TableHandle(col.table, owner));
    WriteWord(code + 1 + kRefSize, col.fieldIndex);
    code[kFieldInstrSize] = OP_END;
    col.program = AsProgram(code);
    // Still shown, now as a computed column: its losses are the statement's.
    if (col.table && col.table->fields && col.fieldIndex < col.table->fieldCount)
        col.table->fields[col.fieldIndex].taken = true;
}

// Appends `blanks` blanks to the column's value (through the + of
// character values) and widens it by as much.
void PadColumn(Statement *owner, ResultColumn &col, uint16_t blanks) {
    if (blanks == 0) return;
    GiveFieldProgram(owner, col);
    void *block = col.program;
    const uint32_t length = static_cast<uint32_t>(ProgramLength(CodeOf(col.program)));
    if (!PoolResize(owner->pool, &block, length + blanks + kBlankTailExtra))
        RaiseError(MSG_NO_MEMORY);
    uint8_t *at = static_cast<uint8_t *>(block) + length - 1;  // the old OP_END
    *at++ = OP_STR_CONST;
    std::memset(at, ' ', blanks);
    at += blanks;
    *at++ = 0;
    *at++ = OP_CONCAT;
    *at = OP_END;
    col.program = AsProgram(static_cast<uint8_t *>(block));
    col.width = static_cast<uint16_t>(col.width + blanks);
}

// Gives a numeric column width w; a plain field also gets its program.
void SetNumericWidth(Statement *owner, ResultColumn &col, uint16_t w) {
    if (!col.program) GiveFieldProgram(owner, col);
    col.width = w;
    col.type = TYPE_NUMBER;
}

}  // namespace

void ReconcileUnionColumns(Statement *s) {
    Statement *m = s->nextMember;
    if (!m) return;
    for (uint16_t j = 0; j < s->columnCount && j < m->columnCount; ++j) {
        ResultColumn &h = s->columns[j];
        ResultColumn &c = m->columns[j];
        if (Comparable(h.type) != Comparable(c.type)) RaiseError(MSG_UNION_COLUMNS);

        if (Comparable(h.type) == TYPE_NUMBER) {
            const bool hPlain = h.program == nullptr;
            const bool cPlain = c.program == nullptr;
            if (hPlain && !cPlain) {
                SetNumericWidth(s, h, c.width);
            } else if (!hPlain && cPlain) {
                for (Statement *r = m; r; r = r->nextMember) {
                    ResultColumn &rc = r->columns[j];
                    if (!rc.program) SetNumericWidth(r, rc, h.width);
                }
            } else if (h.width != c.width || h.decimals != c.decimals) {
                const uint16_t w = h.width > c.width ? h.width : c.width;
                for (Statement *r = s; r; r = r->nextMember) {
                    ResultColumn &rc = r->columns[j];
                    if (!rc.program)
                        SetNumericWidth(r, rc, w);
                    else
                        rc.width = w;
                }
            }
        } else if (h.type == TYPE_CHAR) {
            if (c.width > h.width) {
                PadColumn(s, h, static_cast<uint16_t>(c.width - h.width));
            } else if (h.width > c.width) {
                for (Statement *r = m; r; r = r->nextMember) {
                    ResultColumn &rc = r->columns[j];
                    if (rc.width < h.width)
                        PadColumn(r, rc, static_cast<uint16_t>(h.width - rc.width));
                }
            }
        }
    }
}

}  // namespace vx
