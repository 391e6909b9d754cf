// The external sort: fixed-length records in, the same records out in key order.
//
// Every ordering the driver needs (ORDER BY, DISTINCT, the grouping pass of
// GROUP BY, UNION, the ordering of subquery results) goes through this one
// sort. The caller (exec/build_result.h) builds each SortRecord in place:
//
//     ExternalSort sort(L, descriptors, n, expected);   // sizes the buffer
//     for each row:  EvaluateExpression(..., sort.NextSlot()); ...; sort.Add();
//     sort.Finish();
//     while (const uint8_t *r = sort.Next()) consume(r);
//
// How it works. Records are collected in one memory buffer of at most
// SortBufferLimit() bytes (C records of L bytes; when memory is short C is
// halved, C = C / 2 + 1, until the buffer can be had; below
// kMinSortCapacity records the sort gives up with MSG_SORT_MEMORY). A full
// buffer is sorted and written as one run to a scratch file when the next
// record comes. When all input is in and no run was written, the sorted
// buffer is the result and no file is ever made (also when the input fills
// the buffer exactly). Otherwise the runs are merged: the merge fan-in F is
// the buffer size divided by the slot size L + kSlotOverhead; while there
// are more than F runs, merge passes combine F runs at a time into a second
// scratch file, which then replaces the first; the last F or fewer runs are
// merged straight into the consumer. So at most two scratch files exist at
// any moment. For example 10000 records of 100 bytes: C = 640, 16 runs,
// F = 592, one final merge and no merge pass. During a merge the buffer is
// shared out among the runs being merged, each reading its records in
// windows of as many whole records as its share holds, so that a run costs
// one file read per window rather than one per record.
//
// Order. The comparison alone fixes the order: the caller ends every record
// with an identity tail and a descriptor over it, so no two records compare
// equal and any correct sort gives the same sequence. The in-memory sort is
// a stable sort over record indices (no recursion limit), and a merge picks
// the lowest head record through a tree of losers (one comparison per
// level for each record); on a tie (possible only without an
// identity tail) the earlier run wins, as a linear scan over the runs would
// choose.
//
// Abort. After a record is added, when the buffer is not full and holds a
// multiple of kEscapePollInterval records, EscapePressed is polled; Escape
// raises MSG_ABORTED.
//
// Scratch files and buffers belong to the ExternalSort object: they are
// closed, deleted and freed when it is destroyed, whether the sort ended,
// failed or was aborted. Creation failures raise the file layer's id with
// the file name; read and write errors raise the id without argument text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/file_name.h"

namespace vx {

// ---- sizes -------------------------------------------------------------------

// The sort buffer of the original driver: one 16-bit segment. A budget of
// this many bytes (VXX.INI SortMemory=64000) gives its runs exactly.
inline constexpr uint32_t kSegmentSortBuffer = 64000;
// Budgets below this are raised to it: kMinSortCapacity records of the
// longest length fit.
inline constexpr uint32_t kMinSortBufferLimit = 16384;
// The most bytes one sort buffer may take: Settings().sortMemory, raised
// to kMinSortBufferLimit.
uint32_t SortBufferLimit();
// Longest SortRecord.
inline constexpr uint32_t kSortRecordMax = 2004;
// Longest payload a sort slot may carry beside its record.
inline constexpr uint32_t kSortPayloadMax = 4096;
// ORDER BY (or GROUP BY) keys of one sort.
inline constexpr size_t kMaxOrderKeys = 63;
// Descriptors of one sort: the keys, at most three for the mode part (a
// union's columns, ordinal and member) and one for the identity tail.
inline constexpr size_t kMaxModeDescriptors = 3;
inline constexpr size_t kMaxKeyDescriptors = kMaxOrderKeys + kMaxModeDescriptors + 1;
// Fewest records the buffer must hold.
inline constexpr uint32_t kMinSortCapacity = 8;
// Bytes a merge slot needs beyond its record (record count and file offset).
inline constexpr uint32_t kSlotOverhead = 8;
// The abort poll runs every this many records taken in.
inline constexpr uint32_t kEscapePollInterval = 16;

// ---- key descriptors ---------------------------------------------------------

// How one key part compares.
enum KeyCompare : uint8_t {
    KEY_BYTES = 0,    // unsigned bytewise over the length
    KEY_COLLATE = 1,  // equal when all bytes are equal, else the locale order of the texts
};

struct KeyDescriptor {
    bool descending = false;
    uint16_t offset = 0;  // in the SortRecord
    uint16_t length = 0;
    uint8_t compare = KEY_BYTES;
};

// Applies descriptors from..to - 1 in order: the first non-zero comparison
// decides, negated for a descending descriptor. Negative, 0 or positive.
int CompareRecords(const uint8_t *a, const uint8_t *b, const KeyDescriptor *descriptors,
                   size_t from, size_t to);

// Sorts `count` records of `length` bytes in place. With first = 0 by all
// descriptors; with first = f > 0 only within each run of adjacent records
// that are equal on descriptors 0..f - 1, by descriptors f onwards. Memory
// for the index array failing raises MSG_SORT_MEMORY.
void SortRecords(uint8_t *array, uint32_t count, uint16_t length,
                 const KeyDescriptor *descriptors, size_t descriptorCount, size_t first);

// ---- test seam ---------------------------------------------------------------

// Makes every sort-buffer allocation larger than `bytes` fail, as if memory
// were short (0 lifts the limit). For tests of the halving retry and of
// merge passes with a small buffer.
void SetSortMemoryLimit(uint32_t bytes);

// ---- the sort ----------------------------------------------------------------

class ExternalSort {
public:
    // Sizes and allocates the buffer for records of `length` bytes
    // (1..kSortRecordMax) when about `expected` records will come (an
    // estimate: more or fewer may arrive). Raises MSG_SORT_MEMORY when not
    // even kMinSortCapacity records fit in memory, MSG_SORT_STACK_OVERFLOW
    // for a record length or descriptor count beyond the limits. The
    // descriptors are copied.
    //
    // `payload` bytes (0..kSortPayloadMax) follow each record in its slot:
    // the caller writes them with the record, they travel with it through
    // runs and merges and are never compared. They take room in the buffer
    // like the record (so the runs are those of records of length +
    // payload bytes) but are not part of the record's length limit.
    ExternalSort(uint16_t length, const KeyDescriptor *descriptors, size_t descriptorCount,
                 uint32_t expected, uint16_t payload = 0);
    ~ExternalSort();
    ExternalSort(const ExternalSort &) = delete;
    ExternalSort &operator=(const ExternalSort &) = delete;

    // Where the next record is to be written (length() bytes: the record,
    // then its payload). When the
    // buffer is full, it is first sorted and written out as a run (file
    // errors raise).
    uint8_t *NextSlot();
    // Takes in the record written at NextSlot() and polls Escape.
    void Add();
    // Ends the input: sorts what the buffer holds and, when runs were
    // written, reduces them by merge passes until one final merge remains.
    void Finish();
    // After Finish: the next record in order, or null at the end. The
    // pointer stays valid until the next call. When the last record has
    // been handed out, the scratch files are closed and deleted.
    const uint8_t *Next();

    // Bytes of one slot: the record and its payload.
    uint16_t length() const { return length_; }
    uint16_t payload() const { return payload_; }
    uint32_t capacity() const { return capacity_; }
    uint32_t bufferBytes() const { return bufferBytes_; }
    // Records taken in so far.
    uint32_t total() const { return total_; }
    // Runs written to the scratch file (0 when everything fit in memory).
    uint32_t runsWritten() const { return runsWritten_; }
    // Merge passes done by Finish.
    uint32_t mergePasses() const { return mergePasses_; }
    // True when the whole input is in the buffer (no run was written): the
    // buffer then holds every record in order after Finish, and a caller may
    // re-sort it with SortRecords (later DISTINCT-aggregate passes).
    bool inMemory() const { return runsWritten_ == 0; }
    uint8_t *records() { return buffer_; }
    uint32_t bufferedCount() const { return count_; }
    // Starts handing out the records again from the first (in-memory only).
    void Rewind();
    const KeyDescriptor *descriptors() const { return descriptors_.data(); }
    size_t descriptorCount() const { return descriptors_.size(); }

private:
    struct Run {
        uint64_t offset;  // bytes
        uint32_t count;   // records
    };
    struct RunFile {
        char name[kMaxPathName] = {};
        uint16_t handle = 0;
        uint64_t size = 0;
    };
    struct Slot {
        uint8_t *window;       // part of the buffer holding read-ahead records
        uint32_t windowCount;  // records the window can hold
        uint32_t inWindow;     // records now in the window
        uint32_t at;           // index of the head record in the window
        uint64_t next;         // file offset of the first record not yet read
        uint32_t left;         // records of the run not yet read
        bool live;             // the head record is valid (run not exhausted)
        uint64_t prefix;       // HeadPrefix of the head record
    };

    void FinishInput();
    void SpillRun();
    void CreateFile(RunFile &file);
    static void DropFile(RunFile &file);
    void WriteAt(RunFile &file, uint64_t offset, const uint8_t *data, uint32_t bytes);
    void MergePass();
    void StartMerge(const Run *runs, size_t runCount);
    bool FillSlot(Slot &slot);
    const uint8_t *Head(const Slot &slot) const {
        return slot.window + static_cast<size_t>(slot.at) * length_;
    }
    const uint8_t *PopMerged();
    uint64_t HeadPrefix(const Slot &slot) const;
    bool SlotBefore(uint32_t a, uint32_t b) const;
    uint32_t BuildTree(uint32_t node);

    uint16_t length_;  // record and payload
    uint16_t payload_;
    std::vector<KeyDescriptor> descriptors_;
    uint8_t *buffer_ = nullptr;
    uint32_t bufferBytes_ = 0;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    uint32_t total_ = 0;
    uint32_t runsWritten_ = 0;
    uint32_t mergePasses_ = 0;
    std::vector<Run> runs_;
    RunFile runFile_;
    RunFile passFile_;
    bool finished_ = false;
    // Handing out: the in-memory buffer or the final merge.
    uint32_t cursor_ = 0;
    std::vector<Slot> slots_;
    std::vector<uint32_t> tree_;  // tree of losers over the slots; tree_[0] the winner
    int32_t handedSlot_ = -1;     // slot whose head was handed out last
    std::vector<uint8_t> writeBuffer_;
    // When every descriptor is bytewise, in one direction and they follow
    // each other, one memcmp over their span compares two records.
    uint16_t spanOffset_ = 0;
    uint32_t spanLength_ = 0;
    bool spanDescending_ = false;
    // Bytes of the first key the merge compares ahead as one number (0:
    // none, a collated first key).
    uint16_t prefixBytes_ = 0;
};

}  // namespace vx
