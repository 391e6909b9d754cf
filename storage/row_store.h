// The row store: the file offsets that identify each result row.
//
// A result row of a statement is identified by one 32-bit entry per table of
// its FROM list (the file offset of the table's record, POS_EXHAUSTED for a
// table that took part with no record), or for a grouped result by a group
// number in the row's first entry; the filter-narrowing command marks removed
// rows with ROW_SKIP and ROW_LINK. Entry (r - 1) * tables + t holds table t
// (from 0) of row r (from 1). A statement over a table of 2 GiB or more
// (ChooseRowLayout) gives each of these slots two entries, the low half of
// the value and then the high half (exec/position.h WriteRowSlot).
//
// Every connection has one scratch file for these entries, cut into pages of
// kRowStorePageSize bytes. Each statement owns chunks of kRowStoreChunkPages
// pages, listed in its chunk map (Statement::chunkMap, pool memory, grown by
// kRowStoreMapGrowth bytes; Statement::chunkPages counts the pages mapped), so
// that its entries form one growable array. Ended statements give their
// chunks to the connection's free-chunk list, and new chunks are taken from
// that list (last freed first) before the file grows. All statements of a
// connection share two page buffers; an address returned by EntryAddress is
// valid until the next call on the same connection.
//
// Connection state (Connection::rowStore): the file's handle and DOS name,
// the free-chunk list (freeChunks, freeChunkCount, capacity from the pool's
// block size), the number of pages of the file (nextFreePage, a multiple of
// kRowStoreChunkPages) and the page buffers: one RowStoreCache block that
// holds both buffers and the number of the buffer used last. Everything lives in
// the connection's pool.
//
// Failures raise: a file that cannot be created raises the file layer's id
// with the file's name; read and write errors raise the mapped id without
// argument text (a page that arrives short when read raises MSG_IO_ERROR);
// memory raises MSG_NO_MEMORY; a store that would need more pages than
// 32-bit page numbers reach raises MSG_RESULT_TOO_LARGE (a disk that is
// really full gives the file layer's MSG_DISK_FULL).
#pragma once

#include <cstdint>

#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

inline constexpr uint32_t kRowStorePageSize = 512;
inline constexpr uint32_t kRowStoreEntriesPerPage = kRowStorePageSize / sizeof(int32_t);
inline constexpr uint16_t kRowStoreChunkPages = 8;
// Chunk maps and the free-chunk list grow by this many bytes (8 chunks).
inline constexpr uint32_t kRowStoreMapGrowth = 32;
// Pages a store can have: page numbers are 32-bit, and the last chunk must
// end within them.
inline constexpr uint32_t kRowStoreMaxPages = 0 - uint32_t{kRowStoreChunkPages};

// Entry markers of the filter-narrowing command (POS_EXHAUSTED is in table_def.h).
inline constexpr int32_t ROW_SKIP = -4;  // the row is removed
inline constexpr int32_t ROW_LINK = -5;  // removed; the next entry holds the row to continue after

struct RowStorePage {
    int32_t entries[kRowStoreEntriesPerPage];
    uint32_t page;     // page held; kRowStoreNoPage while a read is incomplete
    uint16_t changed;  // 1 when the entries differ from the file
};
inline constexpr uint32_t kRowStoreNoPage = 0xFFFFFFFF;

struct RowStoreCache {
    RowStorePage first;
    RowStorePage second;
    uint16_t usedLast;  // 0 or 1
};

// Creates the connection's row-store file when it has none yet: a scratch
// file opened with OF_TEMPNAME | OF_READWRITE (it has no name in the
// directory: closing it frees it), the name it was made under kept in the
// connection's pool, a free-chunk list of kRowStoreMapGrowth bytes and the
// page buffers (both holding page 0, zero-filled). Raises as above.
void OpenRowStore(Connection *connection);

// What a statement needs when it has been prepared: the connection's file
// (OpenRowStore), a chunk map of kRowStoreMapGrowth bytes when it has none,
// and rowCount -1 (not yet counted).
void PrepareRowStore(Statement *statement);

// Address of entry `index` of the statement inside a page buffer, valid until
// the next row-store call on the connection. When `reading` is false the page
// is marked changed and the caller writes the entry through the address.
// Maps as many chunks as the index needs; creates the file and the chunk map
// when they do not exist yet. Entries are written before they are read: a
// page that was never written may hold any values, and a page none of whose
// entries the statement has written yet is not read from the file before it
// is written (Statement::entriesWritten).
int32_t *EntryAddress(Statement *statement, uint32_t index, bool reading);

// Chooses how the statement stores its rows' record offsets, at prepare and
// when an execution starts (after every table's BeginTableRead): wide when a
// table reads beyond kMaxNarrowPosition (files/file_io.h), else narrow, the
// layout of every smaller table. A statement that still holds rows found or
// rows to test again (candidateCount), or keeps its groups (SF_MATERIALISED),
// keeps its layout.
void ChooseRowLayout(Statement &statement);

// Bytes one record offset takes in a sort record's identity tail, and
// row-store entries per table of a row: 4 and 1, or 8 and 2 when wide.
inline uint16_t PositionSize(const Statement &s) { return s.widePositions ? 8 : 4; }
inline uint32_t EntriesPerPosition(const Statement &s) { return s.widePositions ? 2 : 1; }

// The same as a value.
int32_t ReadRowEntry(Statement *statement, uint32_t index);
void WriteRowEntry(Statement *statement, uint32_t index, int32_t value);

// Gives the statement's chunks to the connection's free-chunk list and
// empties its map (for DBENDSTMT; a second call gives nothing). Never
// raises: when the list cannot grow, the chunks that do not fit are left
// unused until the file is deleted.
void ReleaseRowStoreChunks(Statement *statement);

// Closes (and so frees) the connection's row-store file and forgets its state
// (for DBCLOSE, after every statement of the connection has been ended).
// Never raises: returns 0 or the first failure's message id. A connection
// without a file returns 0.
uint16_t CloseRowStore(Connection *connection);

}  // namespace vx
