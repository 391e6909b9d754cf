// The Connection and Statement records.
//
// Every folder from storage/ up reads these records: the table opener takes
// a connection's defaults, the parser and the expression compiler fill a
// statement, execution moves its cursor, the entry points in driver/ create
// and end both. A Connection lives in its own Pool, and so does every
// Statement (each UNION member and subquery is a Statement with a pool of its
// own); destroying the pool frees the record and everything it owns.
#pragma once

#include <cstdint>

#include "platform/pool.h"
#include "platform/settings.h"

// The records are the very types the exported interface (zorer01.h) hands
// to hosts as opaque pointers, so they live in the global namespace; the
// driver's code names them through namespace vx like everything else.
struct Connection;
struct Statement;

namespace vx {

using ::Connection;
using ::Statement;

struct TableDef;      // one text table of a FROM list
struct ExprProgram;   // a compiled expression (a byte string)
struct AggregateDef;  // an aggregate of a statement
struct ParamDef;      // a bind parameter of a statement
struct ErrorRecord;   // one reported error (driver/errors.h)

// ---- connection ------------------------------------------------------------

// Connection::delimiter of fixed-width tables (option 16424 reports it
// as it is); a table's own delimiter says the same with kFixedWidthDelimiter.
inline constexpr uint8_t kConnectionFixedWidth = 0;

// The table-option flags of a connection (CF_...) are those of the
// driver-wide defaults: platform/settings.h.

// The connection's scratch file of row positions (see storage/row_store.h).
struct RowStoreCache;  // the two page buffers (storage/row_store.h)
struct RowStoreFile {
    uint16_t handle = 0;     // 0 while the file does not exist
    char *path = nullptr;    // in the connection's pool
    uint32_t *freeChunks = nullptr;
    uint32_t freeChunkCount = 0;
    uint32_t nextFreePage = 0;
    RowStoreCache *cache = nullptr;  // both page buffers, in the connection's pool
};



// ---- statement ---------------------------------------------------------------

// Statement::state: what kind of statement it is (0 in a record that is
// not filled yet).
enum class StatementState : uint16_t {
    Prepared = 1,  // parsed from SQL text (UNION members and subqueries too)
    TypeInfo = 4,  // the data-type list (driver/type_info.h)
};
inline constexpr StatementState STMT_PREPARED = StatementState::Prepared;
inline constexpr StatementState STMT_TYPE_INFO = StatementState::TypeInfo;

// Statement::flags.
enum class StatementFlag : uint16_t {
    Execute = 0x0001,            // execute (again) at the next fetch
    Distinct = 0x0002,           // the select list is preceded by DISTINCT
    Correlated = 0x0004,         // a subquery refers to columns of this statement's current row
    OwnsWhere = 0x0008,          // whereProgram belongs to this statement (and its subqueries)
    OwnsHaving = 0x0010,         // the same for havingProgram
    Grouping = 0x0080,           // GROUP BY processing is running
    DistinctAggregate = 0x0100,  // an aggregate uses DISTINCT
    Materialised = 0x0200,       // the result rows are the records of the group file
    Union = 0x0800,              // member of a UNION chain without ALL
    UnionAll = 0x1000,           // member introduced by UNION ALL
    BuildUnion = 0x2000,         // the first fetch is building a UNION result
    Subqueries = 0x8000,         // the subqueries must be prepared before the next execution
};
template <>
inline constexpr bool kFlagEnum<StatementFlag> = true;
using StatementFlags = Flags<StatementFlag>;

inline constexpr StatementFlag SF_EXECUTE = StatementFlag::Execute;
inline constexpr StatementFlag SF_DISTINCT = StatementFlag::Distinct;
inline constexpr StatementFlag SF_CORRELATED = StatementFlag::Correlated;
inline constexpr StatementFlag SF_OWNS_WHERE = StatementFlag::OwnsWhere;
inline constexpr StatementFlag SF_OWNS_HAVING = StatementFlag::OwnsHaving;
inline constexpr StatementFlag SF_GROUPING = StatementFlag::Grouping;
inline constexpr StatementFlag SF_DISTINCT_AGGREGATE = StatementFlag::DistinctAggregate;
inline constexpr StatementFlag SF_MATERIALISED = StatementFlag::Materialised;
inline constexpr StatementFlag SF_UNION = StatementFlag::Union;
inline constexpr StatementFlag SF_UNION_ALL = StatementFlag::UnionAll;
inline constexpr StatementFlag SF_BUILD_UNION = StatementFlag::BuildUnion;
inline constexpr StatementFlag SF_SUBQUERIES = StatementFlag::Subqueries;

// How a member of a UNION chain joins the members before it (the first
// member: SET_NONE). UNION and UNION ALL members also carry SF_UNION and
// SF_UNION_ALL, by which a chain of them drops its duplicates
// (exec/union_result.h); EXCEPT and INTERSECT come with the Today
// conventions.
enum SetOperator : uint8_t {
    SET_NONE,
    SET_UNION,
    SET_UNION_ALL,
    SET_EXCEPT,
    SET_EXCEPT_ALL,
    SET_INTERSECT,
    SET_INTERSECT_ALL,
};

// How a select-list item was written (ResultColumn::itemFlags).
enum class ColumnFlag : uint16_t {
    Expression = 1,  // an expression, not a plain field name
    Qualified = 2,   // written with a table qualifier (T.NAME, T.*)
    Star = 4,        // * or T.*
};
template <>
inline constexpr bool kFlagEnum<ColumnFlag> = true;
using ColumnFlags = Flags<ColumnFlag>;

inline constexpr ColumnFlag COL_EXPRESSION = ColumnFlag::Expression;
inline constexpr ColumnFlag COL_QUALIFIED = ColumnFlag::Qualified;
inline constexpr ColumnFlag COL_STAR = ColumnFlag::Star;

struct ResultColumn {
    void *boundBuffer;      // host buffer of DBBINDCOL, null when unbound
    int32_t *boundLength;   // the host's length variable bound with it
    uint16_t boundSize;     // low 16 bits of the length variable at bind time
    ExprProgram *program;   // computed column; null for a plain field
    TableDef *table;        // plain field column
    uint16_t fieldIndex;
    ColumnFlags itemFlags;  // COL_...
    char type;              // 'C', 'N', 'D', 'L'
    uint16_t width;
    uint8_t decimals;
    char *alias;            // the name given with AS (statement pool), null when none
};

// What execution keeps beside a statement between fetches and drops with it
// (the join indexes of exec/join_index.h). Deleted through this base, so
// that the layers below execution can end a statement.
struct ExecutionCache {
    virtual ~ExecutionCache() = default;
};

// A scratch file of a statement (group file, union-result file).
struct ScratchFile {
    uint16_t handle = 0;  // 0 when there is none
};



}  // namespace vx

// ---- the records ------------------------------------------------------------

struct Connection {
    vx::Pool *pool;
    vx::ErrorRecord *errors;  // oldest first
    vx::ConnectionFlags flags;  // CF_...
    uint32_t scanRecords; // records sized when a table is opened; 0 = all
    uint16_t statementCount;
    Statement **statements;  // in prepare order
    uint8_t delimiter;       // 9 = TAB, kConnectionFixedWidth = fixed width
    vx::RowStoreFile rowStore;
    // The host folder the connection's file names are confined to (files/
    // confinement.h), in its pool; "" confines to nothing; null: not confined.
    char *confinement;
    vx::Conventions conventions;  // read at DBCONNECT; Classic unless chosen
    uint16_t threads;  // [VXTXT] Threads read at DBCONNECT (platform/settings.h)
    // Statements, names, values and messages are UTF-8 (a Today connection
    // whose host did not keep Windows-1252 texts); common/text_encoding.h.
    bool utf8Texts;
    // The host made UTF-8 text its tables' character set (a Today
    // connection only): the driver's defaults give way to it.
    bool utf8Tables;
};

namespace vx {
// The tables an evaluation of a statement's programs resolved last, by
// handle, with the count of handle releases they were resolved at
// (expr/handles.h CachedTableFromHandle); zero: none.
struct ResolvedTables {
    static constexpr uint32_t kKept = 2;  // most programs read one or two tables
    uint64_t releases;
    uint32_t handles[kKept];
    TableDef *tables[kKept];
};
}  // namespace vx

struct Statement {
    vx::Pool *pool;             // holds the record and everything it owns
    vx::ErrorRecord *errors;    // reported errors, oldest first
    Connection *connection;     // the connection that prepared it
    vx::StatementState state;  // STMT_PREPARED or STMT_TYPE_INFO
    vx::StatementFlags flags;  // SF_...
    uint16_t columnCount;   // result columns (entries of `columns`)
    uint32_t currentRow;  // from 1; 0 before the first row
    int32_t rowCount;     // -1 until known
    Statement *nextMember;  // next statement of the UNION chain
    vx::SetOperator setOperator;  // how this member joins the ones before it
    Statement *parent;      // statement whose UNION or subquery introduced this one
    vx::TableDef *tables;       // FROM list, linked by nextTable
    Statement *resultSource;    // the statement whose tables hold the current row's values
    vx::ExprProgram *whereProgram;   // WHERE condition (owned when SF_OWNS_WHERE); null: none
    vx::ExprProgram *havingProgram;  // HAVING condition (owned when SF_OWNS_HAVING); null: none
    char *orderByText;      // ORDER BY list as written (compiled when sorting); null: none
    char *groupByText;      // GROUP BY list as written; null: none
    uint16_t tableCount;    // tables of the FROM list
    uint16_t readColumn;    // column of the last partial DBGETDATA read (1-based; 0: none)
    uint16_t readOffset;    // where the next DBGETDATA read of readColumn goes on
    uint32_t *chunkMap;     // row-store chunks of this statement (first page numbers)
    uint32_t chunkPages;    // number of pages the chunks map
    uint64_t entriesWritten;  // one past the highest row-store entry written
    // Rows the scan has found and stored; candidates are rows found before
    // a condition was added, tested again before the scan goes on:
    // candidateCount of them, candidateCursor the last one tested,
    // candidatesUsed how many the re-check has consumed.
    uint32_t rowsFound, candidatesUsed, candidateCursor, candidateCount;
    char *nativeText;       // always null
    // Grouped results: the next group record to write or read, and the
    // group records in the group file.
    uint32_t groupCursor, groupCount;
    uint32_t materialisedRows;  // rows of the union-result file (0: not built)
    uint32_t aggregateSize; // running size of the aggregate accumulators
    vx::ScratchFile groupFile;  // one record per group (exec/group.h)
    vx::ScratchFile unionFile;  // the rows of a UNION result (exec/union_result.h)
    vx::AggregateDef *aggregates;  // aggregateCount entries, in order of appearance
    uint16_t aggregateCount;
    uint16_t paramCount;        // bind parameters (entries of `params`)
    vx::ParamDef *params;       // shared with subqueries
    vx::ResultColumn *columns;  // columnCount entries, select-list order
    vx::ExecutionCache *executionCache;  // owned; null until execution keeps something
    // The field values of the sorted rows, of the groups and of a union's
    // rows, in their order (exec/carried_values.h); owned, null when there
    // are none.
    vx::ExecutionCache *carriedRows;
    vx::ExecutionCache *carriedGroups;
    vx::ExecutionCache *carriedUnion;  // a union head's, by union row
    // The conditions of JOIN ... ON, which stand before the WHERE condition
    // (null without joins); a condition the host sets later keeps them.
    char *joinCondition;
    // LIMIT n OFFSET m of a prepared statement: the host sees rows m + 1 to
    // m + n of the result as rows 1 to n. Only the statement DBPREPARE made
    // has them; members and subqueries never do.
    bool limited;        // a LIMIT was given
    uint32_t rowLimit;   // n of LIMIT n
    uint32_t rowOffset;  // m of OFFSET m
    // While the aggregate scan of a one-row result runs: only row 1 is read
    // back afterwards, so every later row is stored over row 2, which holds
    // the last row found for the scan to go on from (exec/group.cpp).
    bool foldsRows;
    // The row identities of a statement that reads a table of 2 GiB or more
    // (storage/row_store.h ChooseRowLayout): each record offset takes two
    // row-store entries and 8 bytes of a sort record's tail instead of 4.
    bool widePositions;
    // The tables the field operands of its programs name, resolved once
    // while no handle is released (kept by the evaluator).
    vx::ResolvedTables resolvedTables;
};
