// The record copy of a join index: the candidates of each key, copied
// together while the index is built (exec/join_index.h).
//
// The candidates of one key lie scattered over the table
// file, so a pass over them would read a block (and often a read-ahead
// window) of the file for each. While the build reads a table of a few
// keys, it therefore also writes each keyed record's bytes, as they are in
// the file, to a scratch file, the records of one key one after the other
// in chunks of kCopyChunk bytes; a pass then reads the candidates of its key
// there, sequentially. A copy of values (the default): each record's entry
// is the payload of exec/carried_values.h for the fields the statement
// reads (CarriedLayout::ReadFieldsOf) and the following record's offset,
// entries of one width, so that candidate i of a key is found by its
// number; the fields not carried are left unconverted (stale) as the
// reader leaves them, converted from the table file if someone reads them,
// and a record whose read cut a field, or any after a change of the field
// definitions, is read from the table file. A copy of bytes (CarryValues=0,
// or payloads wider than kCarriedWidthMax): each record's bytes as in the
// file. The same bytes through the same reader give the same
// values and truncation marks; the record's offset in the table stays its
// identity (currentPos, nextPos). Only what cannot read differently is
// copied: no IBM PC table (its blocks are converted as read), no UTF-8 table
// whose first record lies at offset 0 (its byte-order mark), and never a
// record that ends with a lone CR right before one that begins with LF (it
// starts a new chunk; chunks end in zero bytes). A key with a record longer
// than a chunk is read from the table file; beyond kMaxCopiedKeys keys
// there is no copy. An index that spills keeps its copy: the candidates of
// a key are the same, whether the offsets come from memory or the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "exec/carried_values.h"
#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

class RecordCopy {
public:
    RecordCopy() = default;
    ~RecordCopy() { DropCopy(); }
    RecordCopy(const RecordCopy &) = delete;
    RecordCopy &operator=(const RecordCopy &) = delete;

    // ---- while the index is built

    // Starts a copy of t, read from its first record, when t is one that
    // is copied; `wide`: the index's offsets take 8 bytes.
    void StartCopy(const TableDef &t, bool wide);
    // The build is writing the copy.
    bool Copying() const { return copying_; }
    // The copy keeps values (the payloads of Layout()), not bytes.
    bool KeepsValues() const { return copyEntry_ != 0; }
    const CarriedLayout &Layout() const { return copyLayout_; }
    // Keeps the reader's block before the next record is read.
    void SaveBlock(const TableDef &t);
    // Copies the record at `offset` (ending at `following`) under `key`,
    // the canonical bytes of a key of a value. `payload`: the record's
    // carried values, when the copy keeps values.
    void CopyRecord(Statement &s, const TableDef &t, const std::string &key, uint64_t offset,
                    uint64_t following, const uint8_t *payload);
    void FinishCopy(Statement &s);
    void DropCopy();

    // ---- the passes

    // The probe's candidates are those of `key`, `candidates` of them: the
    // copy serves them when it holds every one.
    void Choose(const std::string &key, size_t candidates);
    // The probe's candidates are read from the table file.
    void ChooseNone() { probeCopy_ = nullptr; }
    bool Chosen() const { return probeCopy_ != nullptr; }
    // New candidates: the copy is read from their first chunk on.
    void Rewind();
    // The candidate a copy of bytes is read at next.
    size_t Index() const { return copyIndex_; }
    // Reads the candidate at `offset` from a copy of bytes: the following
    // record's offset in the table (the table file from here on when the
    // copy does not read as it was written).
    uint64_t ReadCopied(TableDef &t, uint64_t offset);
    // Candidate `index` of the probe's key from a copy of values: the
    // following record's offset, or 0 when it must be read.
    uint64_t LoadCopied(TableDef &t, size_t index, uint64_t offset);

private:
    // The copied records of one key.
    struct CopyChunk {
        uint32_t offset = 0;  // in the copy file
        uint32_t first = 0;   // index of its first record in the key's list
    };
    struct KeyCopy {
        std::vector<CopyChunk> chunks;
        std::unique_ptr<uint8_t[]> buffer;  // the chunk being filled, while building
        uint32_t used = 0;                  // bytes of it filled
        uint32_t count = 0;                 // records copied
        bool endsInCr = false;              // the last record copied ends with CR
        bool failed = false;                // a record too long: read from the table
    };

    bool FlushChunk(Statement &s, KeyCopy &c);

    bool wide_ = false;  // the index's offsets take 8 bytes
    bool copying_ = false;  // the build is writing it
    std::unordered_map<std::string, KeyCopy> copies_;
    ScratchFile file_;
    uint32_t copyEnd_ = 0;  // bytes of the copy file written
    std::unique_ptr<char[]> copyBlock_;  // the reader's block of the copy file
    // a copy of values: its layout (width 0: a copy of bytes), the bytes
    // of an entry (the payload, then the following record's offset), and
    // the chunk read back
    CarriedLayout copyLayout_;
    uint32_t copyEntry_ = 0;
    std::unique_ptr<uint8_t[]> copyValues_;
    uint32_t copyValuesAt_ = 0;  // offset of the chunk in copyValues_; 0: none
    std::unique_ptr<uint8_t[]> savedBlock_;  // while building: the block before the reader's
    uint32_t savedBlockNumber_ = 0;
    uint16_t savedBlockValid_ = kNoBlock;
    uint32_t copyBlockNumber_ = 0;
    uint16_t copyBlockValid_ = kNoBlock;

    // the current pass
    const KeyCopy *probeCopy_ = nullptr;  // the copy of the candidates; null: the table file
    size_t copyIndex_ = 0;   // the candidate the copy is read at next
    uint32_t copyAt_ = 0;    // its offset in the copy file
    size_t copyChunk_ = 0;   // its chunk
};

}  // namespace vx
