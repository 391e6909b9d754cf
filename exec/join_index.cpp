// Index joins: building the indexes, spilling them, and the passes that
// step through them.
//
// Which conjunct keys a table's index, and the condition the scan filters a
// proven candidate with, come from exec/join_keys.h; the copy of a key's
// records that its passes read from, from exec/record_copy.h.
//
// The carried candidates: a small table without a copy keeps, beside its
// index, the field values of each record as the build read them (the
// payloads of exec/carried_values.h, in memory, within the index's budget
// and kMaxCarriedBytes), and a pass fills the value buffers of a candidate
// from there instead of splitting its record again. A record whose read
// cut a field is read again, so that its truncation marks come as ever;
// a change of the table's field definitions leaves the payloads unused.
#include "exec/join_index.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "common/scope_guard.h"
#include "common/trap.h"
#include "exec/carried_values.h"
#include "exec/join_keys.h"
#include "exec/record_copy.h"
#include "exec/row_services.h"
#include "storage/sort.h"
#include "expr/evaluator.h"
#include "expr/program.h"
#include "files/file_io.h"
#include "storage/record_reader.h"
#include "platform/host_hooks.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "storage/scratch_file.h"

namespace vx {

namespace {

uint64_t g_epoch = 1;       // executions
uint64_t g_paramEpoch = 1;  // parameter values
JoinIndexCounts g_counts;

// ---- keys ------------------------------------------------------------------------

enum class KeyKind : uint8_t {
    Null,     // equals nothing
    Value,    // `bytes` hold the canonical form
    Any,      // may equal keys of other bytes: compare record by record
};

// Canonical bytes: 'T' and the text without its trailing spaces, or 'N' and
// the 8 bytes of the double (-0 as 0).
constexpr char kTextKey = 'T';
constexpr char kNumberKey = 'N';
constexpr size_t kNumberKeyBytes = 1 + sizeof(double);

struct Key {
    KeyKind kind = KeyKind::Null;
    std::string bytes;
};

bool IsNotANumber(const Key &key) {
    if (key.bytes.size() != kNumberKeyBytes || key.bytes[0] != kNumberKey) return false;
    double d = 0;
    std::memcpy(&d, &key.bytes[1], sizeof d);
    return d != d;
}

// Characters that the locale's collation may ignore, so that texts of
// other bytes can compare equal: they take a text out of the index.
bool MayBeIgnored(unsigned char c) { return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD; }

Key EvaluateKey(Statement &s, const std::vector<uint8_t> &program) {
    unsigned char out[kResultBufferSize];
    uint8_t tag = 0;
    const int16_t n = EvaluateExpressionTag(&s, AsProgram(program.data()), out, tag);
    Key key;
    if (tag & VS_NULL) return key;  // NULL and the null row of an outer join
    if (tag == VS_UNKNOWN || n < 0) {
        key.kind = KeyKind::Any;
        return key;
    }
    const uint8_t type = static_cast<uint8_t>(tag & ~VS_MASK);
    if (type == VT_CHAR) {
        size_t length = static_cast<size_t>(n);
        while (length > 0 && out[length - 1] == ' ') --length;
        if (Settings().localeCollation) {
            for (size_t i = 0; i < length; ++i) {
                if (MayBeIgnored(out[i])) {
                    key.kind = KeyKind::Any;
                    return key;
                }
            }
        }
        key.kind = KeyKind::Value;
        key.bytes.reserve(length + 1);
        key.bytes.push_back(kTextKey);
        key.bytes.append(reinterpret_cast<const char *>(out), length);
        return key;
    }
    double d = 0;
    if (type == VT_LOGICAL) {
        d = out[0];
    } else {
        std::memcpy(&d, out, sizeof d);
    }
    if (d == 0) d = 0;  // -0 equals 0
    key.kind = KeyKind::Value;
    key.bytes.resize(kNumberKeyBytes);
    key.bytes[0] = kNumberKey;
    std::memcpy(&key.bytes[1], &d, sizeof d);
    return key;
}

bool ReadsParameters(const std::vector<uint8_t> &program) {
    for (const uint8_t *at = program.data(); *at != OP_END; at = NextInstruction(at))
        if (*at == OP_PARAM) return true;
    return false;
}

// The program the scan's filter runs (as RowFilter chooses it).
ExprProgram *FilterProgram(Statement &s) {
    return (s.groupByText && !(s.flags & SF_GROUPING)) ? s.havingProgram : s.whereProgram;
}

// ---- lists of record offsets ----------------------------------------------------------

// The offsets of records in file order, as 32-bit words: one word each, or
// in a wide index (a table read beyond kMaxNarrowPosition) two, the high
// half first, so that the words of two offsets compare as the offsets do.
using Offsets = std::vector<uint32_t>;

size_t WordsOf(bool wide) { return wide ? 2 : 1; }
size_t CountOf(const Offsets &v, bool wide) { return wide ? v.size() / 2 : v.size(); }
uint64_t OffsetAt(const Offsets &v, bool wide, size_t i) {
    return wide ? (uint64_t{v[2 * i]} << 32) | v[2 * i + 1] : v[i];
}
void Append(Offsets &v, bool wide, uint64_t offset) {
    if (wide) v.push_back(static_cast<uint32_t>(offset >> 32));
    v.push_back(static_cast<uint32_t>(offset));
}
// The index of the first offset at or after `position`.
size_t FirstFrom(const Offsets &v, bool wide, uint64_t position) {
    size_t lo = 0, hi = CountOf(v, wide);
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (OffsetAt(v, wide, mid) < position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
Offsets Merged(const Offsets &a, const Offsets &b, bool wide) {
    Offsets out;
    out.reserve(a.size() + b.size());
    const size_t na = CountOf(a, wide), nb = CountOf(b, wide);
    size_t i = 0, j = 0;
    while (i < na || j < nb) {
        if (j == nb || (i < na && OffsetAt(a, wide, i) <= OffsetAt(b, wide, j)))
            Append(out, wide, OffsetAt(a, wide, i++));
        else
            Append(out, wide, OffsetAt(b, wide, j++));
    }
    return out;
}

}  // namespace

// ---- one table's index -----------------------------------------------------------------

class TableIndex {
public:
    TableIndex(std::vector<uint8_t> tableKey, std::vector<uint8_t> probeKey, bool probeReadsOuter,
               uint32_t position, uint16_t textWidth, std::vector<uint8_t> provenFilter)
        : provenFilter_(std::move(provenFilter)),
          tableKey_(std::move(tableKey)),
          probeKey_(std::move(probeKey)),
          probeReadsOuter_(probeReadsOuter),
          keyReadsParams_(ReadsParameters(tableKey_)),
          position_(position),
          textWidth_(textWidth) {}
    ~TableIndex() { DropSpill(); }

    void Restart() { probed_ = false; }
    bool Next(Statement &s, TableDef &t, uint64_t scanSerial);
    // The proven filter for the record Next read last; null: the whole one.
    ExprProgram *Proven() {
        return proven_ && !provenFilter_.empty() ? AsProgram(provenFilter_.data()) : nullptr;
    }
    // The condition is the key's conjunct alone.
    bool ProvesWhole() const {
        return provenFilter_.size() == 3 && provenFilter_[0] == OP_BOOL_CONST && provenFilter_[1] == 1 &&
               provenFilter_[2] == OP_END;
    }

private:
    enum class Mode : uint8_t { List, All };

    void Build(Statement &s, TableDef &t);
    // One read of the table into the index: false when it met an offset
    // that a narrow index (wide false) cannot hold.
    bool Read(Statement &s, TableDef &t, bool wide);
    // The candidate at `offset` from its carried values: the following
    // record's offset, or 0 when it must be read.
    uint64_t LoadCarried(TableDef &t, uint64_t offset);
    void Clear();
    void Add(Statement &s, const Key &key, uint64_t offset);
    void StartSpill(Statement &s, uint64_t offset);
    void AddSpilled(const std::string &key, uint64_t offset);
    void FinishSpill(Statement &s);
    void DropSpill();
    void Probe(Statement &s, TableDef &t, uint64_t scanSerial);
    // false when the candidates are those of the last probe
    bool ProbeKey(Statement &s, uint64_t scanSerial);
    void DropCarried() {
        carriedLayout_ = CarriedLayout{};
        carried_ = {};
        carriedAt_ = {};
        carriedNext_ = {};
    }
    bool SameOuterRecords(Statement &s, uint64_t scanSerial) const;
    // The offsets of the spilled records of `key` into `out`, at most `most`
    // of them: false when more follow (`first`: the number of the first).
    bool LookUpSpilled(const std::string &key, Offsets &out, uint64_t most, uint64_t &first) const;
    // The number of the first spilled record after `first` whose key is
    // above `key`.
    uint64_t SpilledEnd(const std::string &key, uint64_t first) const;
    // The probe's candidates: how many, and the offset of candidate i.
    size_t CandidateCount() const { return list_ ? CountOf(*list_, wide_) : static_cast<size_t>(spilledCount_); }
    uint64_t CandidateAt(size_t i);
    size_t FirstCandidateFrom(uint64_t position);
    void ReadSpilled(uint64_t first, uint32_t count, uint8_t *into) const;
    uint16_t SpillOffsetBytes() const { return wide_ ? 8 : 4; }
    uint16_t SpillRecordLength() const { return static_cast<uint16_t>(spillKeyBytes_ + SpillOffsetBytes()); }

    // the condition with the key's conjunct replaced by true; empty: none
    std::vector<uint8_t> provenFilter_;
    const std::vector<uint8_t> tableKey_, probeKey_;
    const bool probeReadsOuter_;
    const bool keyReadsParams_;
    const uint32_t position_;    // of the table in FROM, from 0
    const uint16_t textWidth_;   // longest text key the table's side gives
    uint64_t tableBytes_ = 0;    // of the table file, as the build reads it

    // the built index
    bool built_ = false;
    bool wide_ = false;  // its offsets take two words (see Offsets)
    uint64_t epoch_ = 0;
    uint64_t paramEpoch_ = 0;
    std::unordered_map<std::string, Offsets> buckets_;
    Offsets anyKey_;  // records whose key may equal any probe
    size_t bytes_ = 0;
    // spilled: sorted records of spillKeyBytes_ key bytes and a big-endian
    // offset (SpillOffsetBytes), in a scratch file
    std::unique_ptr<ExternalSort> sort_;
    ScratchFile spill_;
    uint64_t spillCount_ = 0;
    uint16_t spillKeyBytes_ = 0;
    char spillKind_ = 0;
    // the carried candidates (see the top of the file): payloads of
    // carriedLayout_.width bytes, by record in file order, each record's
    // offset and the following one
    CarriedLayout carriedLayout_;
    std::vector<uint8_t> carried_;
    std::vector<uint32_t> carriedAt_, carriedNext_;

    // the current pass
    bool probed_ = false;
    bool probeValid_ = false;  // mode_ and list_ hold the last probe's candidates
    bool probeExact_ = false;  // list_ holds only records of the probe's key
    bool proven_ = false;      // the record read last is one of them
    Mode mode_ = Mode::All;
    const Offsets *list_ = nullptr;  // null: the spilled records below
    Offsets owned_;
    // the candidates of a spilled index, read from its file in windows
    uint64_t spilledFirst_ = 0, spilledCount_ = 0;
    std::vector<uint8_t> window_;
    uint64_t windowFirst_ = 0, windowCount_ = 0;  // candidates the window holds
    size_t at_ = 0;
    uint64_t probeEpoch_ = 0;
    uint64_t probeParamEpoch_ = 0;
    uint64_t probeSerial_ = 0;
    std::vector<int64_t> probeOuter_;  // currentPos of the tables before, at the probe
    RecordCopy copy_;  // the record copy (exec/record_copy.h)
};

void TableIndex::Clear() {
    built_ = false;
    probed_ = false;
    probeValid_ = false;
    buckets_.clear();
    anyKey_.clear();
    owned_.clear();
    list_ = nullptr;
    spilledCount_ = 0;
    windowCount_ = 0;
    bytes_ = 0;
    sort_.reset();
    DropSpill();
    copy_.DropCopy();
    DropCarried();
}

void TableIndex::DropSpill() {
    DropScratchFile(spill_);
    spillCount_ = 0;
}

// Payload bytes a table carries at most (see the top of the file).
constexpr size_t kMaxCarriedBytes = 65536;

// Bytes an index entry costs: its share of the offset vector (which may
// double), and a new key's node.
constexpr size_t kKeyOverhead = 64;

void TableIndex::Add(Statement &s, const Key &key, uint64_t offset) {
    if (key.kind == KeyKind::Null) return;
    const size_t words = WordsOf(wide_);
    if (key.kind == KeyKind::Any) {
        Append(anyKey_, wide_, offset);
        bytes_ += words * sizeof(uint32_t);
        return;
    }
    if (sort_) {
        AddSpilled(key.bytes, offset);
        return;
    }
    auto found = buckets_.find(key.bytes);
    if (found == buckets_.end()) {
        found = buckets_.emplace(key.bytes, Offsets()).first;
        bytes_ += key.bytes.size() + kKeyOverhead;
    }
    Offsets &v = found->second;
    const size_t before = v.capacity();
    // Grown by an eighth, not doubled: the offsets are most of the index.
    if (v.capacity() - v.size() < words) v.reserve(v.size() + std::max<size_t>(16 * words, v.size() / 8));
    Append(v, wide_, offset);
    bytes_ += (v.capacity() - before) * sizeof(uint32_t);
    uint32_t budget = Settings().joinIndexMemory;
    if (budget < kMinJoinIndexMemory) budget = kMinJoinIndexMemory;
    if (bytes_ > budget) StartSpill(s, offset);
}

namespace {
// The entries a spilling index will end with, for the sort's buffer: those
// gathered up to the record at `offset`, in proportion to the table's bytes
// (a tenth more, for records that grow shorter). The sort caps its buffer
// at its own budget however many come.
uint32_t ExpectedEntries(uint64_t entries, uint64_t offset, uint64_t tableBytes) {
    const uint64_t read = std::max<uint64_t>(offset, 1);
    const uint64_t estimate = tableBytes > read ? entries * tableBytes / read + entries / 10 : entries;
    return static_cast<uint32_t>(std::min<uint64_t>(std::max<uint64_t>(estimate, 1), 0x7FFFFFFFu));
}
}  // namespace

void TableIndex::StartSpill(Statement &, uint64_t offset) {
    // Every key of one program has one kind; the first one tells it.
    spillKind_ = buckets_.empty() ? kTextKey : buckets_.begin()->first[0];
    spillKeyBytes_ = static_cast<uint16_t>(spillKind_ == kNumberKey ? kNumberKeyBytes : 1 + textWidth_);
    KeyDescriptor whole;
    whole.offset = 0;
    whole.length = SpillRecordLength();
    whole.compare = KEY_BYTES;
    uint64_t entries = 0;
    for (const auto &b : buckets_) entries += CountOf(b.second, wide_);
    sort_ = std::make_unique<ExternalSort>(SpillRecordLength(), &whole, 1,
                                           ExpectedEntries(entries, offset, tableBytes_));
    // What was gathered goes in first, key by key, each key's offsets
    // released once they are in the sort, so that the index and the sort's
    // buffer are not both held whole.
    for (auto b = buckets_.begin(); b != buckets_.end(); b = buckets_.erase(b))
        for (size_t i = 0; i < CountOf(b->second, wide_); ++i) AddSpilled(b->first, OffsetAt(b->second, wide_, i));
    bytes_ = 0;
    ++g_counts.spilled;
}

void TableIndex::AddSpilled(const std::string &key, uint64_t offset) {
    // A key of the other kind or longer than the width equals no probe the
    // spilled keys can be asked for: it waits with the keys of any value.
    if (key[0] != spillKind_ || key.size() > spillKeyBytes_) {
        Append(anyKey_, wide_, offset);
        return;
    }
    uint8_t *slot = sort_->NextSlot();
    std::memset(slot, 0, spillKeyBytes_);
    std::memcpy(slot, key.data(), key.size());
    if (wide_)
        PutBig64(slot + spillKeyBytes_, offset);
    else
        PutBig32(slot + spillKeyBytes_, static_cast<uint32_t>(offset));
    sort_->Add();
}

void TableIndex::FinishSpill(Statement &) {
    sort_->Finish();
    CreateScratchFile(spill_);
    const uint16_t length = SpillRecordLength();
    const uint32_t perWrite = 65535u / length;
    std::vector<uint8_t> buffer(static_cast<size_t>(perWrite) * length);
    uint64_t written = 0;
    uint32_t inBuffer = 0;
    auto flush = [&] {
        if (inBuffer == 0) return;
        const uint64_t bytes = static_cast<uint64_t>(inBuffer) * length;
        if (written + bytes > static_cast<uint64_t>(kMaxFilePosition)) RaiseError(MSG_DISK_FULL);
        if (uint16_t id = FileWriteAt(spill_.handle, static_cast<int64_t>(written), buffer.data(),
                                      static_cast<uint16_t>(bytes)))
            RaiseError(id);
        written += bytes;
        inBuffer = 0;
    };
    while (const uint8_t *r = sort_->Next()) {
        std::memcpy(buffer.data() + static_cast<size_t>(inBuffer) * length, r, length);
        ++spillCount_;
        if (++inBuffer == perWrite) flush();
    }
    flush();
    sort_.reset();
}

void TableIndex::ReadSpilled(uint64_t first, uint32_t count, uint8_t *into) const {
    const uint16_t length = SpillRecordLength();
    const uint64_t bytes = static_cast<uint64_t>(count) * length;
    uint16_t got = 0;
    if (uint16_t id = FileReadAt(spill_.handle, static_cast<int64_t>(first * length),
                                 into, static_cast<uint16_t>(bytes), &got))
        RaiseError(id);
    if (got != bytes) RaiseError(MSG_IO_ERROR);
}

// Spilled records a probe reads first after its bisection.
constexpr uint32_t kFirstSpillWindow = 16;
// Candidates of a spilled key a probe holds in memory at most; beyond, the
// passes read them from the spill in windows.
constexpr uint64_t kHeldCandidates = 8192;

bool TableIndex::LookUpSpilled(const std::string &key, Offsets &out, uint64_t most, uint64_t &first) const {
    if (spillCount_ == 0 || key[0] != spillKind_ || key.size() > spillKeyBytes_) return true;
    std::vector<uint8_t> probe(spillKeyBytes_, 0);
    std::memcpy(probe.data(), key.data(), key.size());
    const uint16_t length = SpillRecordLength();
    std::vector<uint8_t> record(length);
    // The first record whose key is not below the probe.
    uint64_t lo = 0, hi = spillCount_;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        ReadSpilled(mid, 1, record.data());
        if (std::memcmp(record.data(), probe.data(), spillKeyBytes_) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    first = lo;
    // Then its records, in windows that start small (most keys of a large
    // index have a few records) and double up to what one read may take.
    const uint32_t mostPerRead = 65535u / length;
    uint32_t perRead = std::min<uint32_t>(kFirstSpillWindow, mostPerRead);
    std::vector<uint8_t> window;
    for (uint64_t i = lo; i < spillCount_;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(perRead, spillCount_ - i));
        window.resize(static_cast<size_t>(n) * length);
        ReadSpilled(i, n, window.data());
        for (uint32_t j = 0; j < n; ++j) {
            const uint8_t *r = window.data() + static_cast<size_t>(j) * length;
            if (std::memcmp(r, probe.data(), spillKeyBytes_) != 0) return true;
            if (i + j - lo == most) return false;
            Append(out, wide_, wide_ ? GetBig64(r + spillKeyBytes_) : GetBig32(r + spillKeyBytes_));
        }
        i += n;
        perRead = std::min(perRead * 2, mostPerRead);
    }
    return true;
}

uint64_t TableIndex::SpilledEnd(const std::string &key, uint64_t first) const {
    std::vector<uint8_t> probe(spillKeyBytes_, 0);
    std::memcpy(probe.data(), key.data(), key.size());
    std::vector<uint8_t> record(SpillRecordLength());
    uint64_t lo = first, hi = spillCount_;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        ReadSpilled(mid, 1, record.data());
        if (std::memcmp(record.data(), probe.data(), spillKeyBytes_) <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

uint64_t TableIndex::CandidateAt(size_t i) {
    if (list_) return OffsetAt(*list_, wide_, i);
    if (i < windowFirst_ || i >= windowFirst_ + windowCount_) {
        // The window from candidate i on, as large as one read may take.
        const uint16_t length = SpillRecordLength();
        const uint64_t n = std::min<uint64_t>(65535u / length, spilledCount_ - i);
        window_.resize(static_cast<size_t>(n) * length);
        windowCount_ = 0;
        ReadSpilled(spilledFirst_ + i, static_cast<uint32_t>(n), window_.data());
        windowFirst_ = i;
        windowCount_ = n;
    }
    const uint8_t *r = window_.data() + static_cast<size_t>(i - windowFirst_) * SpillRecordLength();
    return wide_ ? GetBig64(r + spillKeyBytes_) : GetBig32(r + spillKeyBytes_);
}

size_t TableIndex::FirstCandidateFrom(uint64_t position) {
    if (list_) return FirstFrom(*list_, wide_, position);
    size_t lo = 0, hi = CandidateCount();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (CandidateAt(mid) < position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void TableIndex::Build(Statement &s, TableDef &t) {
    // The table's scan stands where it stood, however the build ends; a
    // raise leaves no half-built index.
    const uint64_t savedNext = t.nextPos;
    const int64_t savedCurrent = t.currentPos;
    ScopeExit restore([&t, savedNext, savedCurrent] {
        t.nextPos = savedNext;
        t.currentPos = savedCurrent;
    });
    ScopeFailure drop([this] { Clear(); });
    // A table read beyond 32-bit offsets gets a wide index (as the row
    // store's layout is chosen); one that grows beyond them while it is
    // read is read again into a wide one.
    bool wide = (t.readEndSet ? t.readEnd : t.stampSize) > kMaxNarrowPosition;
    while (!Read(s, t, wide)) wide = true;
    built_ = true;
    epoch_ = g_epoch;
    paramEpoch_ = g_paramEpoch;
    ++g_counts.built;
}

bool TableIndex::Read(Statement &s, TableDef &t, bool wide) {
    Clear();
    wide_ = wide;
    t.nextPos = t.dataStart;
    tableBytes_ = t.stampSize;
    copy_.StartCopy(t, wide_);
    // A small table without a copy carries its values.
    const size_t carriedBytes = std::min<size_t>(kMaxCarriedBytes, Settings().joinIndexMemory);
    if (!copy_.Copying() && !wide_ && Settings().carryValues && t.fields && t.readEndSet && t.readEnd >= t.dataStart &&
        t.readEnd - t.dataStart <= carriedBytes)
        carriedLayout_ = CarriedLayout::Of(t);
    RowCapture capture(&t, copy_.KeepsValues() ? copy_.Layout() : carriedLayout_);
    bool carrying = capture.active() && !copy_.KeepsValues();
    uint8_t payload[kCarriedWidthMax];
    PositionServices &services = ThePositionServices();
    for (;;) {
        if (copy_.Copying() && !copy_.KeepsValues()) copy_.SaveBlock(t);
        // A copy of values may be dropped on the way (too many keys).
        const bool copyingValues = copy_.Copying() && copy_.KeepsValues();
        if (carrying || copyingValues) capture.Before();
        if (services.nextRecord(t)) {
            capture.Restore();
            break;
        }
        if (copyingValues) capture.Write(payload);
        const uint64_t offset = static_cast<uint64_t>(t.currentPos);
        if (!wide_ && t.nextPos > kMaxNarrowPosition) return false;
        if (carrying) {
            const uint16_t width = carriedLayout_.width;
            if (carried_.size() + width > carriedBytes) {
                // More than the table's size let one expect: nothing carried.
                capture.Restore();
                DropCarried();
                carrying = false;
            } else {
                carried_.resize(carried_.size() + width);
                capture.Write(carried_.data() + carried_.size() - width);
                carriedAt_.push_back(static_cast<uint32_t>(offset));
                carriedNext_.push_back(static_cast<uint32_t>(t.nextPos));
            }
        }
        const Key key = EvaluateKey(s, tableKey_);
        Add(s, key, offset);
        // NULL keys are never candidates; lists with keys of any value are
        // merged at the probe and read from the table.
        if (copy_.Copying() && key.kind == KeyKind::Value)
            copy_.CopyRecord(s, t, key.bytes, offset, t.nextPos, payload);
    }
    if (sort_) FinishSpill(s);
    if (copy_.Copying()) copy_.FinishCopy(s);
    return true;
}

uint64_t TableIndex::LoadCarried(TableDef &t, uint64_t offset) {
    // Carried tables are narrow (Read).
    if (carriedAt_.empty() || offset > kMaxNarrowPosition || !carriedLayout_.Matches(t)) return 0;
    const auto at = std::lower_bound(carriedAt_.begin(), carriedAt_.end(), offset);
    if (at == carriedAt_.end() || *at != offset) return 0;
    const size_t i = static_cast<size_t>(at - carriedAt_.begin());
    if (!LoadPayload(t, carried_.data() + i * carriedLayout_.width)) return 0;
    t.currentPos = static_cast<int64_t>(offset);
    return carriedNext_[i];
}

bool TableIndex::SameOuterRecords(Statement &s, uint64_t scanSerial) const {
    if (probeEpoch_ != g_epoch || probeParamEpoch_ != g_paramEpoch) return false;
    if (probeReadsOuter_ && probeSerial_ != scanSerial) return false;
    size_t i = 0;
    for (TableDef *u = s.tables; u && i < position_; u = u->nextTable, ++i)
        if (probeOuter_[i] != u->currentPos) return false;
    return true;
}

void TableIndex::Probe(Statement &s, TableDef &, uint64_t scanSerial) {
    // New candidates are read in the copy from its first chunk on; for the
    // same ones the copy goes on where it was.
    if (!ProbeKey(s, scanSerial)) return;
    copy_.Rewind();
}

bool TableIndex::ProbeKey(Statement &s, uint64_t scanSerial) {
    probed_ = true;
    // A known row count is lowered by every rejected record: visit them all.
    if (s.rowCount != -1 && !(s.flags & SF_MATERIALISED)) {
        mode_ = Mode::All;
        probeValid_ = false;
        probeExact_ = false;
        copy_.ChooseNone();
        at_ = 0;
        return true;
    }
    // The same outer records as at the last probe: the same candidates,
    // and Next finds its place in them from where it was.
    if (probeValid_ && SameOuterRecords(s, scanSerial)) return false;
    at_ = 0;
    probeOuter_.clear();
    for (TableDef *u = s.tables; u && probeOuter_.size() < position_; u = u->nextTable)
        probeOuter_.push_back(u->currentPos);
    probeEpoch_ = g_epoch;
    probeParamEpoch_ = g_paramEpoch;
    probeSerial_ = scanSerial;
    // Valid once made: a raise (the probe's side, the spill's file) leaves
    // no probe to go on from.
    probeValid_ = false;
    list_ = nullptr;
    owned_.clear();
    copy_.ChooseNone();
    mode_ = Mode::List;
    probeExact_ = false;
    const Key key = EvaluateKey(s, probeKey_);
    if (key.kind == KeyKind::Any) {
        mode_ = Mode::All;
        probeValid_ = true;
        return true;
    }
    static const Offsets kNone;
    const Offsets *found = &kNone;
    spilledCount_ = 0;
    windowCount_ = 0;
    if (key.kind == KeyKind::Value) {
        if (spillCount_ > 0) {
            // A key of many records is read as the passes need them, so
            // that the memory of a pass does not grow with the table.
            uint64_t first = 0;
            found = &owned_;
            if (!LookUpSpilled(key.bytes, owned_, anyKey_.empty() ? kHeldCandidates : UINT64_MAX, first)) {
                owned_ = Offsets();
                spilledFirst_ = first;
                spilledCount_ = SpilledEnd(key.bytes, first) - first;
                found = nullptr;
            }
        } else {
            auto b = buckets_.find(key.bytes);
            if (b != buckets_.end()) found = &b->second;
        }
    }
    if (anyKey_.empty()) {
        list_ = found;
        probeExact_ = key.kind == KeyKind::Value && !IsNotANumber(key);
        if (key.kind == KeyKind::Value) copy_.Choose(key.bytes, CandidateCount());
        probeValid_ = true;
        return true;
    }
    owned_ = Merged(*found, anyKey_, wide_);
    list_ = &owned_;
    probeValid_ = true;
    return true;
}

bool TableIndex::Next(Statement &s, TableDef &t, uint64_t scanSerial) {
    if (!built_ || epoch_ != g_epoch || (keyReadsParams_ && paramEpoch_ != g_paramEpoch)) Build(s, t);
    if (!probed_) Probe(s, t, scanSerial);
    proven_ = false;
    if (mode_ == Mode::All) return ThePositionServices().nextRecord(t);
    if (EscapePressed()) RaiseError(MSG_ABORTED);
    const size_t count = CandidateCount();
    // The next candidate is the first at or after nextPos.
    if (at_ > count || (at_ < count && CandidateAt(at_) < t.nextPos) ||
        (at_ > 0 && CandidateAt(at_ - 1) >= t.nextPos))
        at_ = FirstCandidateFrom(t.nextPos);
    if (at_ >= count) return true;
    // A copy of values serves any candidate; a copy of bytes the one it
    // stands at.
    const bool values = copy_.Chosen() && copy_.KeepsValues();
    const bool copied = copy_.Chosen() && !copy_.KeepsValues() && at_ == copy_.Index();
    const size_t index = at_;
    const uint64_t offset = CandidateAt(at_++);
    uint64_t following = values   ? copy_.LoadCopied(t, index, offset)
                         : copied ? copy_.ReadCopied(t, offset)
                                  : LoadCarried(t, offset);
    if (following == 0 && !copied) following = ThePositionServices().readRecord(t, offset);
    if (following == 0) {
        // The file no longer reaches the record: the table ends there.
        at_ = count;
        return true;
    }
    t.nextPos = following;
    proven_ = probeExact_;
    return false;
}

// ---- a statement's indexes -----------------------------------------------------------

class JoinIndexSet : public ExecutionCache {
public:
    std::vector<uint8_t> program;  // the condition they were analysed for
    std::vector<std::unique_ptr<TableIndex>> tables;  // FROM order; null: full passes
    bool any = false;
    uint64_t serial = 0;           // runs of the scan
};

namespace {

// The statement's indexes for the condition `code`: one for each table its
// key reaches (exec/join_keys.h).
void Analyse(Statement &s, JoinIndexSet &set, const uint8_t *code) {
    std::vector<std::optional<JoinKey>> keys = JoinKeysOf(s, code);
    set.tables.clear();
    set.any = false;
    set.tables.resize(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        if (!keys[k]) continue;
        JoinKey &key = *keys[k];
        set.tables[k] = std::make_unique<TableIndex>(std::move(key.tableKey), std::move(key.probeKey),
                                                     key.probeReadsOuter, static_cast<uint32_t>(k),
                                                     key.textWidth, std::move(key.provenFilter));
        set.any = true;
    }
}

// The statement's indexes for its current condition; null when none. A
// condition that gives none keeps nothing beside the statement (it is
// analysed again at the next scan, which costs one walk of its code).
JoinIndexSet *IndexesOf(Statement &s) {
    ExprProgram *program = FilterProgram(s);
    if (!program || (s.flags & SF_MATERIALISED) || !s.tables || !s.tables->nextTable) return nullptr;
    const uint8_t *code = CodeOf(program);
    // The same bytes up to the analysed program's OP_END are the same
    // program: its instructions end at the same place. Compared byte by
    // byte, so that a shorter program is never read beyond its end (its
    // OP_END differs from the analysed program's byte there).
    JoinIndexSet *set = s.executionCache && typeid(*s.executionCache) == typeid(JoinIndexSet)
                            ? static_cast<JoinIndexSet *>(s.executionCache)
                            : nullptr;
    if (set) {
        size_t i = 0;
        const size_t n = set->program.size();
        while (i < n && set->program[i] == code[i]) ++i;
        if (i == n) return set;
    }
    const size_t length = ProgramLength(code);
    auto fresh = std::make_unique<JoinIndexSet>();
    fresh->program.assign(code, code + length);
    Analyse(s, *fresh, code);
    delete s.executionCache;
    s.executionCache = nullptr;
    if (!fresh->any) return nullptr;
    s.executionCache = fresh.release();
    return static_cast<JoinIndexSet *>(s.executionCache);
}

size_t PositionOf(Statement &s, const TableDef &t) {
    size_t k = 0;
    for (TableDef *u = s.tables; u; u = u->nextTable, ++k)
        if (u == &t) return k;
    return k;
}

}  // namespace

void InvalidateJoinIndexes() { ++g_epoch; }
void NoteParameterChange() { ++g_paramEpoch; }

JoinScan::JoinScan(Statement &s) : s_(s), set_(IndexesOf(s)) {
    if (set_) {
        ++set_->serial;
        for (auto &index : set_->tables)
            if (index) index->Restart();
    }
}

void JoinScan::Restart(TableDef &t) {
    if (!set_) return;
    const size_t k = PositionOf(s_, t);
    if (k < set_->tables.size() && set_->tables[k]) set_->tables[k]->Restart();
}

bool JoinScan::Next(TableDef &t) {
    if (set_ && t.prevTable) {
        const size_t k = PositionOf(s_, t);
        if (k < set_->tables.size() && set_->tables[k]) return set_->tables[k]->Next(s_, t, set_->serial);
    }
    return ThePositionServices().nextRecord(t);
}

ExprProgram *JoinScan::Proven(TableDef &t) {
    if (!set_) return nullptr;
    const size_t k = PositionOf(s_, t);
    const size_t n = set_->tables.size();
    if (k >= n) return nullptr;
    if (t.prevTable && set_->tables[k]) return set_->tables[k]->Proven();
    // The table before one that the condition's only conjunct reaches by
    // its index: that conjunct compares a field of the later table, not on
    // a record yet (unknown), so the condition has no value here, or is
    // false where the probe's side is NULL. Going on to the later table
    // gives the same rows: its probe computes that side (raising, noting a
    // lost value, as the condition would) and finds no candidate for a
    // NULL. Only while no row count is known, which a rejection lowers.
    static uint8_t always[] = {OP_BOOL_CONST, 1, OP_END};
    if (s_.rowCount == -1 && k + 1 < n && set_->tables[k + 1] && set_->tables[k + 1]->ProvesWhole())
        return AsProgram(always);
    return nullptr;
}

std::vector<int> IndexedTables(Statement &s) {
    std::vector<int> out;
    JoinIndexSet *set = IndexesOf(s);
    for (TableDef *t = s.tables; t; t = t->nextTable) {
        const size_t k = out.size();
        out.push_back(set && k < set->tables.size() && set->tables[k] ? 1 : 0);
    }
    return out;
}

JoinIndexCounts TheJoinIndexCounts() { return g_counts; }

}  // namespace vx
