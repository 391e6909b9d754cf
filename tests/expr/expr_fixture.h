// A small world for the expression tests: statements in their own pools,
// text tables built by hand with filled field buffers, and helpers that
// compile and evaluate expression texts and describe the results.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/trap.h"
#include "expr/compiler.h"
#include "expr/convert.h"
#include "expr/evaluator.h"
#include "expr/handles.h"
#include "expr/program.h"
#include "platform/host_hooks.h"
#include "platform/pool.h"
#include "platform/virid.h"
#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx::testing {

struct Raised {
    uint16_t id = 0;
    std::string argument;
    bool operator==(const Raised &o) const { return id == o.id && argument == o.argument; }
};

inline std::ostream &operator<<(std::ostream &os, const Raised &r) {
    return os << r.id << " '" << r.argument << "'";
}

// Runs f; the raised id and pending argument (id 0 when nothing raised).
template <typename F>
Raised CatchRaise(F f) {
    Raised r;
    try {
        f();
    } catch (const DriverError &e) {
        r.id = e.id();
        const char *text = TheErrorTrap().pendingText;
        r.argument = text ? text : "";
    }
    ClearPendingError();
    return r;
}

// One field of a hand-made table.
struct FieldSpec {
    const char *name;
    char type;
    uint16_t width;
    uint8_t decimals = 0;
    const char *dateTemplate = nullptr;  // D fields
};

// Statements and tables in pools; everything is freed (and the handles
// given back) by the destructor.
class World {
public:
    World() = default;
    World(const World &) = delete;
    World &operator=(const World &) = delete;
    ~World() {
        for (auto it = statements_.rbegin(); it != statements_.rend(); ++it) {
            ReleaseStatementHandles(*it);
            PoolDestroy((*it)->pool);
        }
    }

    Statement *NewStatement(Statement *parent = nullptr) {
        Pool *pool = PoolCreate();
        auto *s = PoolNew<Statement>(pool);
        s->pool = pool;
        s->parent = parent;
        s->rowCount = -1;
        s->state = STMT_PREPARED;
        if (parent) {
            s->params = parent->params;
            s->paramCount = parent->paramCount;
        }
        statements_.push_back(s);
        return s;
    }

    // Appends a table to the statement's FROM list.
    TableDef *AddTable(Statement *s, const char *path, const char *alias,
                       const std::vector<FieldSpec> &fields) {
        auto *t = PoolNew<TableDef>(s->pool);
        t->path = PoolCopyText(s->pool, path);
        t->alias = alias ? PoolCopyText(s->pool, alias) : nullptr;
        t->fieldCount = static_cast<uint16_t>(fields.size());
        t->fields = PoolNew<FieldDef>(s->pool, t->fieldCount);
        t->currentPos = 0;
        t->dataStart = 0;
        for (size_t i = 0; i < fields.size(); ++i) {
            FieldDef &f = t->fields[i];
            f.type = fields[i].type;
            f.width = fields[i].width;
            f.decimals = fields[i].decimals;
            std::snprintf(f.name, sizeof f.name, "%s", fields[i].name);
            f.bufferSize = f.type == 'C' ? static_cast<uint16_t>(f.width + 1) : kTypedValueBufferSize;
            f.value = static_cast<char *>(PoolAllocZero(s->pool, f.bufferSize));
            if (f.type == 'D') {
                f.dateTemplate = static_cast<char *>(PoolAllocZero(s->pool, kDateTemplateSize));
                std::snprintf(f.dateTemplate, kDateTemplateTextSize, "%s",
                              fields[i].dateTemplate ? fields[i].dateTemplate : "MM/DD/YY");
                CompileDateTemplate(f.dateTemplate + kDateTemplateTextSize, f.dateTemplate);
            }
        }
        TableDef **link = &s->tables;
        TableDef *prev = nullptr;
        while (*link) {
            prev = *link;
            link = &(*link)->nextTable;
        }
        t->prevTable = prev;
        *link = t;
        ++s->tableCount;
        return t;
    }

    // Appends to the statement's FROM list a table of its own defined as
    // `from`, holding the same record: a statement's tables are never
    // another's, as the handles they register assume.
    TableDef *AddCopy(Statement *s, const TableDef *from) {
        std::vector<FieldSpec> specs;
        for (uint16_t i = 0; i < from->fieldCount; ++i) {
            const FieldDef &f = from->fields[i];
            specs.push_back({f.name, f.type, f.width, f.decimals, f.dateTemplate});
        }
        TableDef *t = AddTable(s, from->path, from->alias, specs);
        for (uint16_t i = 0; i < from->fieldCount; ++i)
            std::memcpy(t->fields[i].value, from->fields[i].value, from->fields[i].bufferSize);
        t->currentPos = from->currentPos;
        return t;
    }

    // Fills a record: one text per field, in order.
    static void SetRecord(TableDef *t, const std::vector<const char *> &values) {
        for (size_t i = 0; i < values.size() && i < t->fieldCount; ++i) {
            FieldDef &f = t->fields[i];
            std::snprintf(f.value, f.bufferSize, "%s", values[i]);
        }
        t->currentPos = 0;
    }

private:
    std::vector<Statement *> statements_;
};

// A compiled expression: its code (OP_END included), type and width.
struct Compiled {
    std::vector<uint8_t> code;
    char type = 0;
    uint16_t width = 0;
    std::string rest;  // the text left after the expression
    const ExprProgram *program() const { return AsProgram(code.data()); }
    std::string Listing(bool lengths = false) const { return Disassemble(code.data(), lengths); }
};

inline Compiled Compile(Statement *s, const std::string &text, CompileFlags flags = 0,
                        size_t bufferSize = 4096) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    char *cursor = buffer.data();
    Compiled c;
    c.code.assign(bufferSize, 0xEE);
    uint16_t n = CompileExpression(flags, TheExprGrammar(), c.width, c.type, c.code.data(),
                                   bufferSize, cursor, s);
    c.code.resize(n);
    c.rest = cursor;
    return c;
}

inline Raised CompileError(Statement *s, const std::string &text, CompileFlags flags = 0,
                           size_t bufferSize = 4096) {
    return CatchRaise([&] { Compile(s, text, flags, bufferSize); });
}

inline std::string DateText(double day) {
    CalendarDate d = DayNumberToDate(day);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", d.year, d.month, d.day);
    return text;
}

// Describes a result as "NULL", "UNKNOWN", "C:'text'", "N:3.5", "D:1993-12-25",
// "L:T" / "L:F" (with "/noOJ" when an outer-join comparison failed).
inline std::string Describe(const Compiled &c, int16_t n, const uint8_t *out) {
    if (n == 0 && c.type == 'C') return "C:''";
    if (n == 0) return "NULL";
    if (n == -1) return "UNKNOWN";
    char text[600];
    switch (c.type) {
        case 'C':
            return "C:'" + std::string(reinterpret_cast<const char *>(out), static_cast<size_t>(n)) + "'";
        case 'N': {
            double d;
            std::memcpy(&d, out, 8);
            std::snprintf(text, sizeof text, "N:%.15g", d);
            return text;
        }
        case 'D': {
            double d;
            std::memcpy(&d, out, 8);
            return "D:" + DateText(d);
        }
        case 'L':
            return std::string("L:") + (out[0] ? "T" : "F") + (out[1] ? "" : "/noOJ");
        default:
            return "?";
    }
}

// Compiles and evaluates; an empty character result and NULL are told
// apart by the compiled type only for "C:''" (both return 0).
inline std::string Evaluate(Statement *s, const std::string &text, CompileFlags flags = 0) {
    Compiled c = Compile(s, text, flags);
    uint8_t out[kResultBufferSize + 16];
    std::memset(out, 0xEE, sizeof out);
    int16_t n = EvaluateExpression(s, c.program(), out);
    return Describe(c, n, out);
}

inline Raised EvaluateError(Statement *s, const std::string &text, CompileFlags flags = 0) {
    return CatchRaise([&] { Evaluate(s, text, flags); });
}

}  // namespace vx::testing
