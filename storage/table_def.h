// Text table and field definitions.
//
// Every table of a statement's FROM list is one text file described by one
// TableDef with one FieldDef per field. The opening procedure
// (storage/open_table.h) builds it at prepare time, in the statement's Pool;
// ending the statement destroys the pool and closes `handle`. Definitions are
// never shared: two references to one file give two TableDefs, two handles
// and two block buffers.
//
// The record reader (storage/record_reader.h) fills the field `value`
// buffers and owns the block fields; the join scan owns `currentPos`,
// `nextPos` and the scan flags; the expression engine reads `value`, `type`,
// `width`, `decimals` and `dateTemplate`.
#pragma once

#include <cstdint>

#include "common/text_encoding.h"

#include "common/flags.h"

struct Statement;  // storage/statement.h

namespace vx {

class FileChannel;  // files/file_channel.h

// ---- sizes -----------------------------------------------------------------

// Tables are read in blocks of this many bytes; block numbers count in it.
inline constexpr uint32_t kBlockSize = 1024;
// Sentinel of `blockValid`: the buffer holds no block.
inline constexpr uint16_t kNoBlock = 0xFFFF;
// A field name: at most 32 characters and a terminating zero.
inline constexpr uint16_t kFieldNameMax = 32;
inline constexpr uint16_t kFieldNameSize = kFieldNameMax + 1;
// A date template buffer: the template text in the first 26 bytes, the
// compiled form from byte 26 on (at most 278 bytes).
inline constexpr uint16_t kDateTemplateSize = 304;
inline constexpr uint16_t kDateTemplateTextSize = 26;
inline constexpr uint16_t kDateTemplateCompiledSize = kDateTemplateSize - kDateTemplateTextSize;
// Buffer size of numeric and date fields declared in a delimited table.
inline constexpr uint16_t kTypedValueBufferSize = 41;

// ---- table flags -----------------------------------------------------------

enum class TableFlag : uint8_t {
    Oem = 0x02,        // IBM PC text: blocks are converted to ANSI
    Utf8 = 0x20,       // UTF-8 text: records are decoded to ANSI
    Restarted = 0x08,  // join-scan state
    Outer = 0x10,      // optional side of an outer join
    Reread = 0x40,     // positioning must re-read the record
    Rfc4180 = 0x04,    // "" inside quotes is one quote; a last line without a line end is a record
};
template <>
inline constexpr bool kFlagEnum<TableFlag> = true;
using TableFlags = Flags<TableFlag>;

inline constexpr TableFlag TF_OEM = TableFlag::Oem;
inline constexpr TableFlag TF_UTF8 = TableFlag::Utf8;
inline constexpr TableFlag TF_RESTARTED = TableFlag::Restarted;
inline constexpr TableFlag TF_OUTER = TableFlag::Outer;
inline constexpr TableFlag TF_REREAD = TableFlag::Reread;
inline constexpr TableFlag TF_RFC4180 = TableFlag::Rfc4180;

// Reserved values of `currentPos`.
inline constexpr int64_t POS_BEFORE_FIRST = -3;  // scan not started for the current outer rows
inline constexpr int64_t POS_EXHAUSTED = -2;     // no further record for the current outer rows

// `delimiter` of a table whose fields are cut by its parse string.
inline constexpr uint8_t kFixedWidthDelimiter = ']';

// Whether records can be split on the delimiter byte `d`. Under UTF-8 texts
// every character beyond ASCII is a sequence of several bytes (an ANSI or
// IBM PC table's too, widened as it is read), and records are split on one
// byte: such a delimiter would split inside characters. Under Windows-1252
// texts any byte is one character.
inline bool SplitsOnDelimiter(uint8_t d) { return !Utf8Texts() || d < 0x80; }

// ---- records ---------------------------------------------------------------

struct FieldDef {
    char type;            // 'C' character, 'N' numeric, 'D' date
    uint16_t width;       // declared, cut by the parse string or found by sizing
    uint8_t decimals;     // 'N': decimals; 'D': year digits found by sizing (2 or 4)
    char name[kFieldNameSize];
    uint16_t bufferSize;  // size of `value`, terminating zero included
    char *value;          // text of the current record, zero-terminated
    uint16_t truncated;   // bit 0: a value was cut to bufferSize - 1 characters
    // The characters a value holds when UTF-8 texts made the buffer larger
    // (ValueBufferBytes); 0 while not set, and then bufferSize - 1.
    uint16_t characters;
    uint16_t skip;        // fixed width: characters before the field that belong to no field
    char *dateTemplate;   // 'D' only: kDateTemplateSize bytes; null otherwise
    // Type and width were found by sizing that stopped before the end of
    // the file (FieldSizing records): a longer or other value may follow.
    bool partlySized;
    // What the current execution lost of the field's values
    // (storage/field_losses.h): values cut to bufferSize - 1 characters,
    // and values the field's type could not read (read as no value); each
    // with the record (offset + 1) counted last. Besides, the numbers read
    // with thousands separators out of their groups of three digits.
    uint32_t cutCount;
    uint64_t cutAt;
    mutable uint32_t unreadCount;
    mutable uint64_t unreadAt;
    mutable uint32_t oddGroupCount;
    // An expression of the statement names the field (set as it is
    // compiled): with the plain result columns, the fields whose values the
    // statement takes, whose losses are reported.
    mutable bool taken;
    // The statement reads the field's values: an expression names it or it
    // is a plain result column (set as the statement is compiled). A scan
    // converts only these fields (storage/record_reader.h, FieldsRead::Marked).
    mutable bool read;
    // The record last read left this field's value unconverted: it is
    // converted on demand (CompleteRecord) before anyone reads it.
    bool stale;
};

struct TableDef {
    TableDef *nextTable;  // FROM order; null for the last
    TableDef *prevTable;  // null for the first
    TableFlags flags;     // TF_...
    int64_t currentPos;   // offset of the record in the value buffers, or POS_...
    uint64_t nextPos;     // offset where the next record of the scan begins
    uint16_t dataStart;   // offset of the first data record (header length, or 0)
    char *alias;          // as written (quotes kept), or null
    char *parseString;    // fixed width only; null for delimited tables
    char *path;           // full upper-case path name
    // >= 1 as opened; 0 once the parse-line dialog gave a fixed-width table
    // a new parse string, until the statement is prepared again (its reads
    // then find no fields).
    uint16_t fieldCount;
    uint16_t handle;      // open file handle
    uint8_t delimiter;    // field delimiter, or kFixedWidthDelimiter
    char *blockBuffer;    // kBlockSize bytes and a terminating zero
    uint32_t blockNumber; // number of the block in blockBuffer
    uint16_t blockValid;  // bytes of the block read, or kNoBlock
    FieldDef *fields;     // fieldCount entries, in line order
    // The file as the current execution reads it (storage/table_io.h
    // BeginTableRead): its size and modification time when last checked,
    // and where its records end until the next check (when readEndSet).
    uint64_t stampSize;
    int64_t stampModified;
    uint64_t readEnd;
    bool readEndSet;
    // The end (offset + 1) of the furthest record whose losses were counted
    // in the current execution, for cuts and for unread values.
    uint64_t cutHigh;
    mutable uint64_t unreadHigh;
    // Where the record in the value buffers was read when some of its
    // fields are `stale`: its offset, in the file of this handle.
    uint64_t staleAt;
    uint16_t staleHandle;
    // A statement marked the fields it reads (FieldDef::read) as it was
    // compiled; a table nobody marked has every field converted.
    mutable bool readMarked;
    // Every read converts every field: the statement carries whole records'
    // values with its rows (exec/carried_values.h).
    bool convertsAll;
    // A worker thread's copy of the definition reads its blocks through a
    // channel of its own (storage/record_ranges.h); null: through `handle`.
    FileChannel *channel;
    // A derived table, FROM (SELECT ...) alias: the statement whose rows it
    // holds (owned by the table's statement, ended with it) and its text as
    // written; null for a table of a file. Its records are the rows of the
    // last execution, written into a scratch file (`handle`) before the
    // statement reading it runs (exec/derived_table.h); it has no path.
    ::Statement *derivedFrom;
    char *derivedText;
};

// The bytes of a value buffer for `size` - 1 characters: as many under
// Windows-1252 texts, up to four a character under UTF-8 texts
// (common/text_encoding.h).
inline uint16_t ValueBufferBytes(uint16_t size) {
    if (!Utf8Texts() || size <= 1) return size;
    const uint32_t bytes = (static_cast<uint32_t>(size) - 1u) * 4u + 1u;
    return bytes > 0xFFFFu ? static_cast<uint16_t>(0xFFFFu) : static_cast<uint16_t>(bytes);
}

inline bool IsFixedWidth(const TableDef &table) {
    return table.delimiter == kFixedWidthDelimiter;
}

}  // namespace vx
