// The group file: one record per group of a grouped statement.
//
// Group file record g (from 0) at g x GroupRecordSize:
//   for each aggregate at its slotOffset: its count (4 bytes, little-endian)
//   and, when the count is not 0, its value (width bytes: a double for N, F
//   and D, one byte for L, the text for C);
//   then the identity of the group's last row: the currentPos of every
//   table, 4 bytes each (8 in the wide layout, storage/row_store.h), most
//   significant first.
//
// The grouping pass (exec/group.h) writes the records; positioning
// (exec/position.h) reads them back with LoadGroup.
//
// Errors raise: the group file's creation with its name, its reads and
// writes without argument text.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/scratch_file.h"
#include "storage/statement.h"

namespace vx {

// Bytes of one count in the aggregate area.
inline constexpr uint32_t kAggregateCountSize = 4;

// Bytes of one group record of `s`.
uint32_t GroupRecordSize(const Statement &s);

// Creates the statement's group file.
void CreateGroupFile(Statement &s);

// Closes and deletes the statement's group file (nothing when it has none).
void DropGroupFile(Statement &s);

// Whole group records written one after the other are gathered and written
// in pieces of about this many bytes.
constexpr uint32_t kGroupWriteBuffer = 32768;

// Group records on their way to the group file.
class GroupBuffer {
public:
    explicit GroupBuffer(Statement &s) : s_(s) {}
    // Appends the record that belongs at `position`.
    void Add(uint64_t position, const uint8_t *record, uint32_t size) {
        if (!pending_.empty() && start_ + pending_.size() != position) Flush();
        if (pending_.empty()) start_ = position;
        pending_.insert(pending_.end(), record, record + size);
        if (pending_.size() >= kGroupWriteBuffer) Flush();
    }
    void Flush() {
        if (pending_.empty()) return;
        WriteScratch(s_.groupFile.handle, start_, pending_.data(), static_cast<uint32_t>(pending_.size()));
        pending_.clear();
    }

private:
    Statement &s_;
    uint64_t start_ = 0;
    std::vector<uint8_t> pending_;
};

// Writes group record groupCursor and advances groupCursor. With an
// identity (PositionSize x tableCount bytes, as in a SortRecord tail) the whole record
// is written: every aggregate except the DISTINCT ones other than
// `distinctAggregate`. Without one only `distinctAggregate`'s slot. Every
// written aggregate's count is reset to 0.
void WriteGroup(Statement &s, const uint8_t *identity, int distinctAggregate);

// WriteGroup, through `buffer` for whole records when there is one.
void WriteGroupTo(Statement &s, const uint8_t *identity, int distinctAggregate, GroupBuffer *buffer);

// Makes group g (from 1) current: the aggregates take its counts and
// values, the tables its last row's records (its carried values when the
// group has them); g goes into the first table's
// currentPos (so that a stored row of a grouped result is its group number)
// and resultSource becomes s.
void LoadGroup(Statement &s, uint32_t g);

}  // namespace vx
