// Cutting a table's records into ranges that several threads read at once.
//
// A table's data [dataStart, end) is cut into ranges at guessed record
// starts: a byte offset is moved on to just past the next line end (an LF,
// a CR LF, or a CR that no LF follows). A guess is only a guess: the line
// end may lie inside a quoted value, and no count of quotes tells (a quote
// opens only at a field's start, so `5"x` holds a plain quote), nor do the
// header line, surplus fields, RFC 4180 "" or a Ctrl-Z end. So no rule of
// records is written here: each range is read by the record reader itself
// (storage/record_reader.h), through a RangeReader of its own, from its
// guessed start; and one consumer, taking the ranges in file order, keeps
// only the records that one sequential read from dataStart meets
// (RecordChain). The records the reader meets from a record start depend on
// that start alone, so a worker's record is the sequential read's record
// exactly when its start is one the sequential read reaches; a range whose
// guess was wrong costs a read of its records again by the consumer, up to
// where the worker's records meet the sequential ones.
//
// The ranges can be read at once on worker threads: a RangeReader touches
// nothing that the calling thread or another reader uses (its blocks come
// through a FileChannel of its own), and it is made on the calling thread.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "common/trap.h"
#include "files/file_channel.h"
#include "resources/strings.h"
#include "storage/record_reader.h"
#include "storage/table_def.h"

namespace vx {

// `cap` of a range that may be read up to the table's end.
inline constexpr uint64_t kNoCap = ~uint64_t{0};
// `limit` of the last range: every record from its start on.
inline constexpr uint64_t kNoLimit = ~uint64_t{0};

// One range of a table's records: those that begin in [begin, limit). The
// reader of the range reads the file no further than `cap` (kNoCap: to the
// table's end), so that a wrong guess that opens a quote at a line end does
// not send it to the end of the file.
struct RecordRange {
    uint64_t begin = 0;
    uint64_t limit = kNoLimit;
    uint64_t cap = kNoCap;
};

// Cuts the table's data [begin, end) at the record starts that the byte
// offsets `guesses` move on to (see above): the first range begins at
// `begin` (a record start, normally dataStart), the others at distinct
// guessed starts in (begin, end), ascending; the last one has no limit.
// A range reads up to the end of the range after it. Reads the file through
// the table's handle (the calling thread); raises the file layer's error.
std::vector<RecordRange> CutRanges(const TableDef &table, uint64_t begin, uint64_t end,
                                   std::vector<uint64_t> guesses);

// Up to `count` ranges of about equal size over [begin, end).
std::vector<RecordRange> CutRangesEvenly(const TableDef &table, uint64_t begin, uint64_t end,
                                         unsigned count);

// How a read of a range ended.
enum class RangeStopKind : uint8_t {
    Limit,       // the next record begins at `at`, at or beyond the range's limit
    End,         // there is no record at `at`: the read from the range's start ends there
    Unfinished,  // the record at `at` was not read: it reaches the cap, or its
                 // read (or what was done with it) raised `error`
};

struct RangeStop {
    RangeStopKind kind = RangeStopKind::Limit;
    uint64_t at = 0;
    uint16_t error = 0;  // Unfinished: the message id raised, 0 for the cap
};

// A reader of one table for one thread: a copy of the table's definition
// with a block buffer, value buffers and a file channel of its own. The
// copy keeps the field definitions (types, widths, the fields the statement
// reads) and starts with no losses counted; the date templates are the
// table's own, only read. Made on the calling thread, while the table's
// handle is open; it must not outlive the handle.
class RangeReader {
public:
    // Raises MSG_NO_MEMORY, or the channel's error.
    explicit RangeReader(const TableDef &table);
    RangeReader(const RangeReader &) = delete;
    RangeReader &operator=(const RangeReader &) = delete;

    // The copy: its field values are those of the record read last.
    TableDef &table() { return def_; }

    // Reads the records of `range` in order, calling visit(start, next)
    // after each one (its values in table()). A raise in the reader or in
    // `visit` stops the read there (Unfinished), and so does `stop` when it
    // turns true (checked before each record), so that nothing is raised
    // from a worker thread.
    template <class Visit>
    RangeStop Read(const RecordRange &range, FieldsRead fields, Visit &&visit,
                   const std::atomic<bool> *stop = nullptr);

private:
    // Sets the read end for `cap`: whether the cap comes before the table's end.
    bool Capped(uint64_t cap);

    TableDef def_;
    std::vector<FieldDef> fields_;
    std::unique_ptr<char[]> block_;
    std::vector<std::unique_ptr<char[]>> values_;
    FileChannel channel_;
    uint64_t tableEnd_;
    bool tableEndSet_;
};

template <class Visit>
RangeStop RangeReader::Read(const RecordRange &range, FieldsRead fields, Visit &&visit,
                             const std::atomic<bool> *stop) {
    const bool capped = Capped(range.cap);
    uint64_t at = range.begin;
    try {
        while (at < range.limit) {
            if (stop && stop->load(std::memory_order_relaxed)) return {RangeStopKind::Unfinished, at, 0};
            const uint64_t next = ReadRecord(def_, at, fields);
            // At the cap the record may be cut short, or there may be more.
            if (capped && (next == 0 || next >= range.cap)) return {RangeStopKind::Unfinished, at, 0};
            if (next == 0) return {RangeStopKind::End, at, 0};
            visit(at, next);
            at = next;
        }
    } catch (const DriverError &e) {
        return {RangeStopKind::Unfinished, at, e.id()};
    } catch (const std::bad_alloc &) {
        return {RangeStopKind::Unfinished, at, MSG_NO_MEMORY};
    }
    return {RangeStopKind::Limit, at, 0};
}

// The consumer's check of the ranges' records against one sequential read.
//
// The chain holds where the sequential read's next record begins. The
// consumer offers it the records of the ranges in file order (each range's
// in its order); a record is taken when it begins there, passed over when
// the chain is beyond it already. When the chain's next record comes before
// the offered one (the range before stopped short, or this one began at a
// wrong guess), the consumer reads that record itself, with the table's own
// reader, reports it (Own) and offers the same record again. After the last
// range, it reads on by itself until the chain ends (Finish).
class RecordChain {
public:
    explicit RecordChain(uint64_t begin) : expected_(begin) {}

    enum class Verdict : uint8_t { Take, Skip, Gap };

    // A worker's record at `start`, the following one beginning at `next`;
    // next 0: the worker found no record at `start` (RangeStopKind::End),
    // which, when taken, ends the chain.
    Verdict Offer(uint64_t start, uint64_t next) {
        if (ended_ || start < expected_) return Verdict::Skip;
        if (start > expected_) return Verdict::Gap;
        Own(next);
        return Verdict::Take;
    }

    // Offer with the gaps read: while the chain's next record comes before
    // `start`, calls readOwn(), which reads the record at Expected() with
    // the table's own reader, hands it on and calls Own. Whether the
    // worker's record was taken.
    template <class ReadOwn>
    bool Offer(uint64_t start, uint64_t next, ReadOwn &&readOwn) {
        for (;;) {
            switch (Offer(start, next)) {
            case Verdict::Take: return true;
            case Verdict::Skip: return false;
            case Verdict::Gap: readOwn(); break;
            }
        }
    }

    // The consumer read the record at Expected() itself: the following one
    // begins at `next`, 0 when there was none (the table ends).
    void Own(uint64_t next) {
        assert(!ended_ && (next == 0 || next > expected_));
        if (next == 0) ended_ = true;
        else expected_ = next;
    }

    // Where the sequential read's next record begins (unless Ended).
    uint64_t Expected() const { return expected_; }
    bool Ended() const { return ended_; }

private:
    uint64_t expected_;
    bool ended_ = false;
};

}  // namespace vx
