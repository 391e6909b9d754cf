// Carried values: the field values of sorted rows and of groups, kept in
// their final order so that serving them reads a scratch file in sequence
// instead of each row's record at its own place in the table.
//
// While a sort's input is read (exec/build_result.cpp, the grouping pass),
// a RowCapture copies the field values of each row of a one-table statement
// into a payload beside its sort record (storage/sort.h: never compared,
// not part of the record). When the sorted records are consumed in order,
// each payload is appended to a CarriedValues file: row (or group) k at
// (k - 1) x width. Positioning then fills the table's value buffers from
// there (exec/position.cpp LoadRow, exec/group.cpp LoadGroup), exactly as
// reading the record would leave them, and reads the record only for a row
// the payload does not hold.
//
// Payload (CarriedLayout::width bytes): a first byte, 0 when the values
// follow, kReadRecord when the record must be read instead; then the text
// of every field in line order, each with its terminating zero. A row is
// marked kReadRecord when its texts do not fit the width, or when reading
// it may have set a field's truncation mark (option 16428): reading the
// record again sets the mark as it always did. Only a value buffer's text
// up to its terminating zero is filled; the bytes after it are not part of
// a value.
//
// Life. The rows' file is made by the sort that stores the rows
// (StoreSortedRows) and held in Statement::carriedRows; any other row
// stored later (a narrowed condition's re-check, a new scan) drops it, as
// does the next build. The groups' file is made by the grouping pass and
// held in Statement::carriedGroups until the next grouping. A union's file
// (union row n at n - 1, each in the layout of its member, then the
// member's record offset) is made with
// the union-result file and held in the head's Statement::carriedUnion
// until that file goes; positioning a union row fills its member's buffers
// from it while the member's own rows are as the union build left them. Both are
// dropped when the statement ends, and neither is used once the table's
// field definitions changed (another layout). Scratch files are made like
// the statement's other scratch files (no name left, freed when closed).
//
// VXX.INI [VXTXT] CarryValues=0 turns carrying off: every row is read from
// its record, as without this module.
//
// Errors raise: the file's creation with its name, reads and writes
// without argument text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

// The first payload byte of a row whose record must be read.
inline constexpr uint8_t kReadRecord = 1;
// The widest payload carried; a table whose fields need more is not carried.
inline constexpr uint16_t kCarriedWidthMax = 1024;
// Bytes of carried values read or written at once.
inline constexpr uint32_t kCarriedBlockBytes = 32768;

// What the payload of one table holds, and the field definitions it was
// made under.
struct CarriedLayout {
    uint16_t width = 0;  // payload bytes; 0: nothing carried
    struct Field {
        uint16_t bufferSize;
        uint16_t width;
        uint16_t skip;
        char type;
        uint8_t decimals;
        char *value;
        bool carried;  // its text is in the payload
        bool operator==(const Field &) const = default;
    };
    std::vector<Field> fields;
    TableFlags charset;  // TF_OEM | TF_UTF8 of the table
    bool partial = false;  // some fields are not carried

    // The layout of `t` as its fields are defined now.
    static CarriedLayout Of(const TableDef &t);
    // The same, carrying only the fields the statement reads
    // (FieldDef::read): the others are left as a read of only those leaves
    // them, unconverted (stale) until someone reads them.
    static CarriedLayout ReadFieldsOf(const TableDef &t);
    // Whether `t` is still defined as when the layout was taken.
    bool Matches(const TableDef &t) const;
};

// Whether the rows (or groups) of `s` carry their values through a sort:
// the setting is on, the statement is not a subquery or union member, reads
// one table whose rows are not groups already made, and the table's values
// fit kCarriedWidthMax. The layout, or one of width 0.
CarriedLayout CarriedLayoutFor(const Statement &s);

// Captures the payload of each row a scan positions to. Around each
// PositionRow: Before(), then Write() into the payload area, or Restore()
// when no row came. The truncation marks are whole again after Write,
// Restore or the object's end, whichever comes first (an error raised while
// positioning included).
class RowCapture {
public:
    // Captures nothing when layout.width is 0.
    RowCapture(TableDef *table, const CarriedLayout &layout);
    ~RowCapture() { Restore(); }
    RowCapture(const RowCapture &) = delete;
    RowCapture &operator=(const RowCapture &) = delete;
    bool active() const { return width_ != 0; }
    uint16_t width() const { return width_; }
    // Clears the fields' truncation marks (kept aside) and notes where the
    // table stands.
    void Before();
    // After the row was positioned: writes its payload to `out` (width()
    // bytes) and puts back the truncation marks cleared by Before.
    void Write(uint8_t *out);
    // Puts back the marks cleared by Before (nothing when none are aside).
    void Restore();

private:
    TableDef *table_;
    uint16_t width_;
    std::vector<bool> carried_;  // of a partial layout: the fields carried
    int64_t before_ = 0;
    bool aside_ = false;
    std::vector<uint16_t> saved_;
};

// The payloads of a statement's rows or groups in their order, in a
// scratch file.
class CarriedValues : public ExecutionCache {
public:
    // Makes the file (raises as the header says).
    explicit CarriedValues(const CarriedLayout &layout);
    ~CarriedValues() override;
    CarriedValues(const CarriedValues &) = delete;
    CarriedValues &operator=(const CarriedValues &) = delete;

    // Appends the payload of the next row (layout width bytes).
    void Append(const uint8_t *payload);
    // Writes what Append gathered; the rows can be loaded from now on.
    void Finish();
    uint32_t count() const { return count_; }

    // Fills the value buffers of `t` with the values of row k (from 1):
    // false, with nothing changed, when they are not carried (k beyond the
    // rows, a row marked kReadRecord, a table defined otherwise now).
    bool Load(TableDef &t, uint32_t k) { return Load(t, k, layout_); }
    // The same for rows of several tables (a union's members), each made
    // under its own `layout`, all at most this file's width; with
    // `position`, the row's record offset from the payload's last
    // positionSize bytes (most significant first).
    bool Load(TableDef &t, uint32_t k, const CarriedLayout &layout, int64_t *position = nullptr);

    // A union's: the layout of each member by ordinal (from 1; width 0
    // for a member that is not carried), and the bytes of the record offset
    // that ends each payload (8 when a member stores wide positions).
    std::vector<CarriedLayout> memberLayouts;
    uint16_t positionSize = 4;

private:
    CarriedLayout layout_;
    ScratchFile file_;
    uint32_t count_ = 0;
    bool finished_ = false;
    std::vector<uint8_t> pending_;  // appended, not yet written
    uint64_t written_ = 0;          // bytes in the file
    std::vector<uint8_t> block_;    // rows read back
    uint32_t blockFirst_ = 0;       // row index (from 0) of block_'s first row
    uint32_t blockRows_ = 0;        // rows block_ holds
};

// Fills the value buffers of `t` from one payload that a RowCapture wrote
// under a layout `t` still matches, as reading its record would leave
// them: false, with nothing changed, when the payload says the record must
// be read.
bool LoadPayload(TableDef &t, const uint8_t *payload);
// The same for a payload of any layout `t` still matches, for the record at
// `offset` of the table's file (where the fields not carried are read from
// when someone reads them).
bool LoadPayload(TableDef &t, const uint8_t *payload, const CarriedLayout &layout, uint64_t offset);

// The statement's carried rows, groups or union rows (null when there are
// none).
CarriedValues *CarriedRowsOf(Statement &s);
CarriedValues *CarriedGroupsOf(Statement &s);
CarriedValues *CarriedUnionOf(Statement &s);
// Drops them (nothing when there are none).
void DropCarriedRows(Statement &s);
void DropCarriedGroups(Statement &s);
void DropCarriedUnion(Statement &s);

// The layout a union member's rows carry (width 0: none): as
// CarriedLayoutFor, for a member of a chain whose head is no subquery.
CarriedLayout CarriedMemberLayout(const Statement &head, const Statement &member);

}  // namespace vx
