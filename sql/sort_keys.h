// Sort keys: the key program and record layout of one sort, compiled from a
// statement's ORDER BY, GROUP BY, DISTINCT or UNION lists, and the
// prepare-time checks of those lists.
//
// SortRecord layout (L <= kSortRecordMax bytes):
//   1. the ORDER BY keys (GROUP BY keys in the grouping pass), each written
//      in key form by the evaluator's OP_KEY_PART, at its own offset;
//   2. the mode part: grouping pass, the argument of every aggregate in
//      aggregate order; DISTINCT, every result column; union, every result
//      column of the member, then the member ordinal (2 bytes, most
//      significant first) and the member's statement handle (4 bytes);
//   3. the identity tail: a union member's row number; a grouped statement's
//      group number; otherwise the currentPos of every table in FROM order;
//      4 bytes each (positions 8 in the wide layout, storage/row_store.h),
//      most significant first, so that bytes order positions.
// A last key descriptor spans the tail with the first descriptor's
// direction, which makes equal keys come out in file order (reversed under
// a descending first key).
//
// The SELECT parser runs CheckSortKeys when it prepares a statement; the
// result builder (exec/build_result.h) compiles the keys again for each sort
// it runs.
//
// Errors raise: MSG_ORDER_BY_SYNTAX (with the item), MSG_STRING_TOO_LONG,
// MSG_SORT_STACK_OVERFLOW, MSG_SYS_NO_MEMORY and the compiler's messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/sort.h"
#include "storage/statement.h"

namespace vx {

// ---- sizes --------------------------------------------------------------------

// The key program buffer, and the most of it that compiled keys may use.
inline constexpr size_t kKeyProgramSize = 2048;
inline constexpr size_t kKeyProgramLimit = 2040;
// Room one more expression must find in the key program buffer.
inline constexpr size_t kKeyExpressionRoom = 512;
// One identity entry of the tail (a group or row number, or a file position
// of the narrow layout).
inline constexpr uint16_t kIdentitySize = 4;
// The member ordinal and member reference of a union record.
inline constexpr uint16_t kUnionOrdinalSize = 2;
inline constexpr uint16_t kUnionMemberSize = 4;

// ---- compiled keys ---------------------------------------------------------------

// One compiled item of the key program: its code (without the OP_KEY_PART
// that ends it) and its key part in the record.
struct KeyItem {
    uint16_t codeOffset;  // in the key program
    uint16_t codeLength;
    uint16_t keyOffset;   // in the SortRecord
    uint16_t keyLength;
    char type;            // result type letter
};

// Everything BuildResult and its consumers need to know about one sort's
// records. The key program lives in the global pool and is freed with the
// object.
//
// A key written in the key text may hold a subquery (ORDER BY EXISTS (...));
// compiling it makes a statement of its own that nothing else owns. Such
// statements are ended with the SortKeys (key items that are a result
// column's own code, and the mode part, only refer to statements the
// columns and aggregates own, and are left alone).
struct SortKeys {
    SortKeys() = default;
    ~SortKeys();
    SortKeys(const SortKeys &) = delete;
    SortKeys &operator=(const SortKeys &) = delete;

    uint8_t *program = nullptr;  // key parts, then OP_END
    uint16_t programLength = 0;
    // Items in order: the ORDER BY / GROUP BY keys, then the mode-part values.
    KeyItem items[kMaxOrderKeys + kKeyProgramSize / 4] = {};
    uint16_t itemCount = 0;
    uint16_t keyCount = 0;        // ORDER BY / GROUP BY keys among the items
    uint16_t orderKeyLength = 0;  // bytes of those keys
    uint16_t valueLength = 0;     // bytes the key program writes (keys and mode values)
    uint16_t tailOffset = 0;      // the identity tail (after the union ordinal and member)
    uint16_t recordLength = 0;    // L
    KeyDescriptor descriptors[kMaxKeyDescriptors] = {};
    uint16_t descriptorCount = 0;
    Statement *statement = nullptr;  // the statement compiled against
    // Grouping pass: items[firstAggregateItem + a] is the argument of
    // aggregate a, with the aggregate's value length (a DISTINCT COUNT's
    // argument gets the length its values need instead of 8 bytes).
    uint16_t firstAggregateItem = 0;
};

// What the keys are compiled for.
enum SortPurpose : uint8_t {
    SORT_ORDER = 0,     // ORDER BY alone
    SORT_DISTINCT = 1,  // DISTINCT: all result columns as the mode part
    SORT_GROUPING = 2,  // grouping pass: GROUP BY keys, aggregate arguments
    SORT_UNION = 3,     // union member: all its columns, ordinal and member
};

// Compiles the key list `keyText` (null: none) against `statement` into
// `keys` for `purpose`; `distinctAggregate` is the aggregate whose argument
// gets the DISTINCT descriptor in the grouping pass (-1: none). With
// `trimTexts` every character key part is written without its trailing
// blanks (see TrimsTextKeys). Raises as the header says.
void CompileSortKeys(Statement &statement, const char *keyText, SortPurpose purpose,
                     int distinctAggregate, SortKeys &keys, bool trimTexts);

// Whether the keys of `purpose` for `head` (a UNION chain's first member,
// or a DISTINCT statement) are written without trailing blanks: under the
// Today conventions the duplicates that DISTINCT, UNION, EXCEPT and
// INTERSECT find are rows equal as `=` finds them, which ignores trailing
// blanks ("Oslo" of a member padded to a wider member's width is the same
// as that member's "Oslo"). A chain of UNION ALL alone drops nothing and
// keeps its exact keys, and so its order; Classic keeps them everywhere.
bool TrimsTextKeys(const Statement &head, SortPurpose purpose);

// The field-reference form of a plain field column (OP_FIELD table index,
// OP_END) in `code` (kFieldInstrSize + 1 bytes), or the column's program.
// Returns the code and its length without OP_END.
const uint8_t *ColumnCode(Statement &statement, const ResultColumn &column, uint8_t *code,
                          size_t &length);

// The prepare-time checks of a statement's key lists: compiles the keys as
// the sort would and checks that every non-aggregate result column of a
// GROUP BY statement (SF_GROUPING set) is one of the GROUP BY items
// (MSG_GROUP_BY_FIELDS), and that every ORDER BY item of a DISTINCT
// statement is one of its result columns (MSG_DISTINCT_ORDER_BY). Nothing
// is read or sorted.
void CheckSortKeys(Statement &statement);

}  // namespace vx
