// The routines of the expression engine and of the query execution that the
// SELECT parser calls, reached through one table of function pointers.
//
// The parser and the expression compiler call each other, and the result
// builder's check mode sits above both; the static libraries are linked in
// one order only, so the parser names none of those routines directly. The
// driver, which is linked above everything, fills this table once when the
// library is loaded (driver/prepare.cpp). While an entry is missing the
// statement that needs it fails with MSG_SQL_SYNTAX and the argument
// SELECT; the check mode alone is then skipped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "expr/program.h"
#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

struct SelectParserCalls {
    // expr/compiler.h CompileExpression and expr/program.h TheExprGrammar.
    uint16_t (*compile)(uint16_t flags, const ExprGrammar &grammar, uint16_t &width, char &type,
                        uint8_t *output, size_t outputSize, char *&cursor,
                        Statement *statement) = nullptr;
    const ExprGrammar &(*grammar)() = nullptr;
    // expr/program.h walking.
    const uint8_t *(*next)(const uint8_t *at) = nullptr;
    size_t (*programLength)(const uint8_t *code) = nullptr;
    StackEffect (*stackEffect)(const uint8_t *at) = nullptr;
    // expr/handles.h.
    uint32_t (*tableHandle)(TableDef *table, Statement *owner) = nullptr;
    TableDef *(*tableFromHandle)(uint32_t handle) = nullptr;
    Statement *(*statementFromHandle)(uint32_t handle) = nullptr;
    void (*releaseHandles)(Statement *statement) = nullptr;
    // The result builder's check mode (exec/build_result.h, BUILD_CHECK).
    void (*prepareCheck)(Statement *statement) = nullptr;
};

void SetSelectParserCalls(const SelectParserCalls &calls);
const SelectParserCalls &TheSelectParserCalls();

}  // namespace vx
