// Four-byte handles for the records an expression program refers to.
//
// A compiled program is a byte string whose instruction lengths are fixed:
// a reference to a TableDef or a Statement takes exactly 4 bytes in it
// (OP_FIELD is 7 bytes, OP_OUTER_FIELD 12, OP_EXISTS, OP_SUBQUERY and
// OP_SCALAR_SUBQUERY 5).
// Native pointers are 8 bytes, so programs hold 32-bit handles from this
// driver-wide registry instead, and the evaluator maps them back.
//
// The same record always gets the same handle while it is registered, so two
// programs that refer to the same field are equal byte for byte (aggregates
// are reused by comparing their argument programs). Handle 0 is never given
// out. A handle names a slot and a generation: once released, the old handle
// no longer resolves, even when its slot serves a later record.
//
// Lifetime: a record gives its handles back when it dies. Every handle is
// registered with the Statement that owns the record (a TableDef belongs to
// the Statement of its FROM list); ending a statement calls
// ReleaseStatementHandles just before its pool is destroyed, which gives
// back the statement's own handle and those of its tables.
//
// The registry is safe to call from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

// Registers (or finds) the handle of a record; `owner` is the Statement whose
// ending releases it. Raises MSG_NO_MEMORY when the registry cannot grow.
uint32_t TableHandle(TableDef *table, Statement *owner);
uint32_t StatementHandle(Statement *statement);

// The record a handle names; null for 0, an unknown, a released handle or
// a handle of the other kind.
TableDef *TableFromHandle(uint32_t handle);
Statement *StatementFromHandle(uint32_t handle);

namespace detail {
// Advanced (under the registry's lock, before any slot is freed) whenever
// handles are released: a handle that resolved while it stood still
// resolves to the same record.
extern std::atomic<uint64_t> handleReleases;
}  // namespace detail

// TableFromHandle, answered from `cache` when the handle was resolved there
// since the last release (a handle's record changes only by a release), and
// kept there otherwise. Only non-null results are kept. The evaluator keeps
// one cache per statement, so that a scan resolves its tables once instead
// of at every record; the driver's lock keeps a statement on one thread.
inline TableDef *CachedTableFromHandle(ResolvedTables &cache, uint32_t handle) {
    const uint64_t releases = detail::handleReleases.load(std::memory_order_acquire);
    if (cache.releases == releases) {
        for (uint32_t i = 0; i < ResolvedTables::kKept; ++i) {
            if (cache.handles[i] == handle && cache.tables[i]) return cache.tables[i];
        }
    } else {
        cache = ResolvedTables{releases, {}, {}};
    }
    TableDef *table = TableFromHandle(handle);
    if (table) {
        // The older one gives way.
        for (uint32_t i = ResolvedTables::kKept - 1; i > 0; --i) {
            cache.handles[i] = cache.handles[i - 1];
            cache.tables[i] = cache.tables[i - 1];
        }
        cache.handles[0] = handle;
        cache.tables[0] = table;
    }
    return table;
}

// The subquery an OP_EXISTS, OP_SUBQUERY or OP_SCALAR_SUBQUERY instruction at
// `at` names; null
// for any other instruction, or when its handle no longer resolves.
Statement *SubqueryOf(const uint8_t *at);

// Gives back the handle of `statement` and every handle it owns.
void ReleaseStatementHandles(Statement *statement);

// Number of handles alive (for tests that look for leaks).
size_t LiveHandleCount();

}  // namespace vx
