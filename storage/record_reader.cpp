// Record reading: one pass from the table's block buffer into the fields.
#include "storage/record_reader.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "common/text_encoding.h"
#include "common/trap.h"
#include "platform/codepage.h"
#include "platform/host_hooks.h"
#include "resources/strings.h"
#include "storage/field_losses.h"
#include "storage/table_io.h"

namespace vx {

namespace {

constexpr int kEndOfFile = -1;
constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';

bool IsWhiteSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The table's block buffer seen as a stream of characters from one offset on.
//
// A UTF-8 table (TF_UTF8) is decoded here, character by character, as
// platform/codepage.h says: Get delivers 1252 characters and reports the
// ones that became '?'; the plain runs taken from Data()/Left() stop at
// every byte above ASCII (TakeRun, DropRun);
// Position() counts the bytes of the file consumed, which is what record
// offsets are made of. A sequence cut by a block end is read on from the
// next block; bytes of a malformed sequence already taken wait in `pending_`
// and come out as themselves. The byte-order mark at offset 0 is passed over.
template <bool Utf8>
class BlockStream {
public:
    // Under UTF-8 texts (common/text_encoding.h) a UTF-8 table keeps its
    // characters and any other table is widened from 1252 to UTF-8; both
    // then go through this stream character by character, like a UTF-8
    // table under Classic.
    explicit BlockStream(TableDef &table)
        : table_(table),
          keep_(Utf8 && Utf8Texts() && (table.flags & TF_UTF8)),
          widen_(Utf8 && Utf8Texts() && !(table.flags & TF_UTF8)) {}

    // Makes the block holding `offset` current; false at the end of file.
    bool Start(uint64_t offset) {
        uint32_t block = static_cast<uint32_t>(offset / kBlockSize);
        index_ = static_cast<uint32_t>(offset % kBlockSize);
        position_ = offset;
        if (table_.blockValid == kNoBlock || table_.blockNumber != block ||
            index_ >= table_.blockValid) {
            if (!Load(block)) return false;
        } else {
            valid_ = table_.blockValid;
        }
        if (utf8_ && !widen_ && offset == 0 && valid_ >= kUtf8ByteOrderMarkLength &&
            std::memcmp(table_.blockBuffer, kUtf8ByteOrderMark, kUtf8ByteOrderMarkLength) == 0) {
            index_ = kUtf8ByteOrderMarkLength;
            position_ = kUtf8ByteOrderMarkLength;
            // A file of the mark alone has no record.
            if (index_ >= valid_ && valid_ < kBlockSize) return EndOfFile();
        }
        return true;
    }

    // The next character, or kEndOfFile.
    int Get() {
        lacking_ = false;
        if (Utf8 && pendingAt_ < pendingEnd_) return pending_[pendingAt_++];
        const int c = GetByte();
        if (!utf8_ || c < 0x80) return c;
        if (widen_) {
            pendingAt_ = 0;
            pendingEnd_ = 0;
            Widen(static_cast<unsigned char>(c));
            return pending_[pendingAt_++];
        }
        return Decode(static_cast<unsigned char>(c));
    }

    // Drops the bytes still waiting of a character cut in the middle (a
    // fixed-width field full before its end); true when there were any.
    bool HasPending() const { return pendingAt_ < pendingEnd_; }
    bool DropPending() {
        const bool any = pendingAt_ < pendingEnd_;
        pendingAt_ = pendingEnd_ = 0;
        return any;
    }

    // Whether the character the last Get delivered became '?' because the
    // driver's code page lacks it.
    bool Lacking() const { return lacking_; }

    // The characters of the current block not read yet: [Data(), Data() + Left()).
    // Advance(k) consumes k of them.
    const unsigned char *Data() const {
        return reinterpret_cast<const unsigned char *>(table_.blockBuffer) + index_;
    }
    // In a UTF-8 table the runs stop at every byte above ASCII themselves
    // (TakeRun, DropRun); bytes of a malformed sequence still waiting come first.
    uint32_t Left() const {
        if (Utf8 && pendingAt_ < pendingEnd_) return 0;
        return valid_ > index_ ? valid_ - index_ : 0;
    }
    void Advance(uint32_t k) {
        index_ += k;
        position_ += k;
    }

    // Consumes the next character when it is `c` (an ASCII character).
    bool Take(unsigned char c) {
        if (Utf8 && pendingAt_ < pendingEnd_) return false;
        if (index_ >= valid_ && !LoadNext()) return false;
        if (static_cast<unsigned char>(table_.blockBuffer[index_]) != c) return false;
        Advance(1);
        return true;
    }

    // File bytes consumed: the offset where reading would go on.
    uint64_t Position() const { return position_; }

private:
    int GetByte() {
        if (index_ >= valid_ && !LoadNext()) return kEndOfFile;
        ++position_;
        return static_cast<unsigned char>(table_.blockBuffer[index_++]);
    }

    // The character whose sequence `lead` begins; its continuation bytes
    // are taken while they come, across a block end too.
    int Decode(unsigned char lead) {
        unsigned char sequence[4] = {lead};
        const size_t wanted = Utf8SequenceLength(lead);
        size_t have = 1;
        while (have < wanted) {
            if (index_ >= valid_ && !LoadNext()) break;
            const unsigned char next = static_cast<unsigned char>(table_.blockBuffer[index_]);
            if ((next & 0xC0) != 0x80) break;
            sequence[have++] = next;
            Advance(1);
        }
        size_t used = 0;
        const unsigned char c = Utf8CharToAnsi(sequence, have, used, lacking_);
        pendingAt_ = 0;
        pendingEnd_ = 0;
        if (keep_) {
            // UTF-8 texts: a well-formed character comes out as its bytes,
            // the bytes of a malformed one as the 1252 characters they are.
            lacking_ = false;
            size_t k = 0;
            if (used > 1) {
                for (; k < used; ++k) pending_[pendingEnd_++] = sequence[k];
            }
            for (; k < have; ++k) Widen(sequence[k]);
            return pending_[pendingAt_++];
        }
        for (size_t k = used; k < have; ++k) pending_[pendingEnd_++] = sequence[k];
        return c;
    }

    // Queues the 1252 character `c` as UTF-8.
    void Widen(unsigned char c) {
        if (c < 0x80) {
            pending_[pendingEnd_++] = c;
            return;
        }
        pendingEnd_ += static_cast<uint8_t>(AnsiCharToUtf8(c, reinterpret_cast<char *>(pending_ + pendingEnd_)));
    }

    bool LoadNext() {
        // A block shorter than kBlockSize was the last one of the file.
        if (valid_ < kBlockSize) return EndOfFile();
        index_ = 0;
        return Load(table_.blockNumber + 1);
    }

    bool EndOfFile() {
        table_.blockValid = kNoBlock;
        valid_ = 0;
        index_ = 0;
        return false;
    }

    bool Load(uint32_t block) {
        uint16_t count = 0;
        uint64_t position = static_cast<uint64_t>(block) * kBlockSize;
        if (position > static_cast<uint64_t>(kMaxTablePosition)) return EndOfFile();
        // An execution reads the file up to its size when the execution began.
        uint64_t length = kBlockSize;
        if (table_.readEndSet) {
            if (position >= table_.readEnd) return EndOfFile();
            length = std::min<uint64_t>(length, table_.readEnd - position);
        }
        uint16_t id = TableBlockRead(table_, position, table_.blockBuffer,
                                     static_cast<uint16_t>(length), &count);
        if (id != 0) {
            EndOfFile();
            RaiseError(id);
        }
        if (count == 0) return EndOfFile();
        // The buffer holds kBlockSize bytes and a terminating zero.
        assert(count <= length);
        table_.blockBuffer[count] = 0;
        // The whole block is converted, also past a zero byte in the data.
        if (table_.flags & TF_OEM) OemToAnsi(table_.blockBuffer, table_.blockBuffer, count);
        table_.blockNumber = block;
        table_.blockValid = count;
        valid_ = count;
        return true;
    }

    TableDef &table_;
    static constexpr bool utf8_ = Utf8;
    uint32_t index_ = 0;
    uint32_t valid_ = 0;  // bytes of the current block; 0 after the end of file
    uint64_t position_ = 0;
    bool lacking_ = false;
    const bool keep_;   // UTF-8 table, UTF-8 texts
    const bool widen_;  // 1252 (or IBM PC) table, UTF-8 texts
    // A malformed sequence of up to four bytes widened: up to 12 bytes.
    unsigned char pending_[12] = {};
    uint8_t pendingAt_ = 0;
    uint8_t pendingEnd_ = 0;
};

// Length of the line end that began with `c` (CR or LF): a CR takes the LF
// that follows it.
template <bool Utf8>
uint32_t LineEndLength(BlockStream<Utf8> &in, int c) {
    if (c == LF) return 1;
    return in.Take(LF) ? 2 : 1;
}

// Bytes that end a plain run outside quotes of a delimited table: the
// delimiter, the double quote and the control characters, and in a UTF-8
// table every byte above ASCII (its character is decoded apart). Inside
// quotes a run ends only at a double quote (and above ASCII in UTF-8).
bool EndsRun(unsigned char c, bool quoted, unsigned char delimiter, bool utf8) {
    if (utf8 && c >= 0x80) return true;
    if (c == '"') return true;
    return !quoted && (c < ' ' || c == delimiter);
}

// Sixteen bytes compared at once (the compiler's vector extension: plain
// byte-wise comparisons, whatever the machine offers for them).
using Bytes16 = unsigned char __attribute__((vector_size(16)));
constexpr uint32_t kVectorBytes = sizeof(Bytes16);

// Where the first byte at `data` that ends a run lies, found sixteen bytes
// at a time: the number of bytes before it, at most `limit`. `left` (at
// least `limit`) bytes may be read at `data`; the last ones, fewer than
// sixteen, are looked at one by one.
[[gnu::always_inline]] inline uint32_t FindRunEnd(const unsigned char *data, uint32_t limit, uint32_t left, bool quoted,
                    unsigned char delimiter, bool utf8) {
    uint32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i < limit && i + kVectorBytes <= left; i += kVectorBytes) {
            Bytes16 v;
            std::memcpy(&v, data + i, kVectorBytes);
            Bytes16 hit = reinterpret_cast<Bytes16>(v == '"');
            if (!quoted) hit |= reinterpret_cast<Bytes16>((v < ' ') | (v == delimiter));
            if (utf8) hit |= reinterpret_cast<Bytes16>(v >= 0x80);
            uint64_t half[2];
            std::memcpy(half, &hit, sizeof half);
            uint32_t at;
            if (half[0]) {
                at = i + static_cast<uint32_t>(std::countr_zero(half[0])) / 8;
            } else if (half[1]) {
                at = i + 8 + static_cast<uint32_t>(std::countr_zero(half[1])) / 8;
            } else {
                continue;
            }
            return at < limit ? at : limit;
        }
        if (i >= limit) return limit;
    }
    while (i < limit && !EndsRun(data[i], quoted, delimiter, utf8)) ++i;
    return i;
}

// The least byte that ends every run: 0x80 in a UTF-8 table, none otherwise.
unsigned RunTop(bool utf8) { return utf8 ? 0x80u : 0x100u; }

// Stores the run of characters at `data` (at most `left`) that need none of
// the special steps of the field loop, up to the field's `n` characters, and
// returns how many were taken. Outside quotes of a delimited table a run
// stops at a control character, a double quote and the delimiter; inside
// quotes only at a double quote; in a fixed-width table at CR and LF (and
// in a UTF-8 table every run stops above ASCII).
[[gnu::always_inline]] inline uint32_t TakeRun(const unsigned char *data, uint32_t left, char *value, uint32_t &stored,
                 uint32_t n, int64_t &runStart, bool fixed, bool quoted, unsigned char delimiter,
                 bool utf8) {
    uint32_t room = n - stored;
    uint32_t limit = left < room ? left : room;
    uint32_t i = 0;
    if (fixed) {
        const unsigned top = RunTop(utf8);
        for (; i < limit; ++i) {
            unsigned char c = data[i];
            if (c == CR || c == LF || c >= top) break;
            value[stored++] = static_cast<char>(c);
            if (IsWhiteSpace(c)) {
                if (runStart < 0) runStart = stored - 1;
            } else {
                runStart = -1;
            }
        }
    } else if (quoted) {
        i = FindRunEnd(data, limit, left, true, delimiter, utf8);
        if (i == 0) return 0;
        std::memcpy(value + stored, data, i);
        stored += i;
        runStart = -1;
    } else {
        // Find the run's end, copy it whole, then see where its trailing
        // spaces begin.
        i = FindRunEnd(data, limit, left, false, delimiter, utf8);
        if (i == 0) return 0;
        std::memcpy(value + stored, data, i);
        if (data[i - 1] != ' ') {
            runStart = -1;
        } else {
            uint32_t j = i;
            while (j > 0 && data[j - 1] == ' ') --j;
            if (j > 0) {
                runStart = stored + j;
            } else if (runStart < 0) {
                runStart = stored;
            }
        }
        stored += i;
    }
    return i;
}

// The run of characters at `data` (at most `left`, at most `room`) that a
// fixed-width TakeRun would store, measured and not stored: for a field the
// statement does not read.
[[gnu::always_inline]] inline uint32_t MeasureFixedRun(const unsigned char *data, uint32_t left, uint32_t room,
                                                       bool utf8) {
    const uint32_t limit = left < room ? left : room;
    const unsigned top = RunTop(utf8);
    uint32_t i = 0;
    while (i < limit && data[i] != CR && data[i] != LF && data[i] < top) ++i;
    return i;
}

// The run of characters at `data` (at most `left`) that a full field of a
// delimited table drops as too long: those TakeRun would have stored.
[[gnu::always_inline]] inline uint32_t DropRun(const unsigned char *data, uint32_t left, bool quoted, unsigned char delimiter,
                 bool utf8) {
    return FindRunEnd(data, left, left, quoted, delimiter, utf8);
}

// The fields of a record at `data` (at most `left` bytes) that holds plain
// text and delimiters alone and ends, with an LF or a CR LF, within them:
// the end of each of the first `wanted` fields (where its delimiter or the
// line end stands) in ends[], how many there are, the record's length
// before its line end and the line end's length. False, with nothing
// decided, for any other record: a double quote, a control character, a
// lone CR or (in a UTF-8 table) a byte above ASCII anywhere in it, or a
// line end beyond `left`; the field loop reads those.
constexpr uint16_t kPlainFieldsMax = 64;

template <bool Utf8>
[[gnu::always_inline]] inline bool SplitPlain(const unsigned char *data, uint32_t left, unsigned char delimiter,
                                              uint16_t wanted, uint32_t *ends, uint16_t &found,
                                              uint32_t &length, uint32_t &lineEnd) {
    found = 0;
    // One special byte at `p`: false when the record is not plain; sets
    // `done` at its line end.
    auto take = [&](uint32_t p, bool &done) {
        const unsigned char c = data[p];
        if (c == delimiter) {
            if (found < wanted) ends[found++] = p;
            return true;
        }
        if (c == LF) {
            lineEnd = 1;
        } else if (c == CR && p + 1 < left && data[p + 1] == LF) {
            lineEnd = 2;
        } else {
            return false;
        }
        if (found < wanted) ends[found++] = p;
        length = p;
        done = true;
        return true;
    };
    bool done = false;
    uint32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + kVectorBytes <= left; i += kVectorBytes) {
            Bytes16 v;
            std::memcpy(&v, data + i, kVectorBytes);
            Bytes16 hit = reinterpret_cast<Bytes16>((v == '"') | (v < ' ') | (v == delimiter));
            if (Utf8) hit |= reinterpret_cast<Bytes16>(v >= 0x80);
            uint64_t half[2];
            std::memcpy(half, &hit, sizeof half);
            for (int h = 0; h < 2; ++h) {
                while (half[h]) {
                    const uint32_t at = static_cast<uint32_t>(std::countr_zero(half[h])) / 8;
                    if (!take(i + 8 * h + at, done)) return false;
                    if (done) return true;
                    half[h] &= ~(uint64_t{0xFF} << (8 * at));
                }
            }
        }
    }
    for (; i < left; ++i) {
        if (!EndsRun(data[i], false, delimiter, Utf8)) continue;
        if (!take(i, done)) return false;
        if (done) return true;
    }
    return false;
}

// ReadRecord for one kind of table, so that the steps of the other kinds
// take no time in its loops. With `Marked`, a usual field of a delimited
// table (the one straight from the block below) and any field of a
// fixed-width table that the statement does not read is measured and not
// copied: its characters are taken as when it is copied and its cut is noted
// alike, its buffer left empty and the field marked `stale`.
template <bool Fixed, bool Utf8, bool Marked>
uint64_t ReadRecordAs(TableDef &table, uint64_t offset) {
    BlockStream<Utf8> in(table);
    if (!in.Start(offset)) return 0;
    table.currentPos = static_cast<int64_t>(offset);
    // RFC 4180 text: "" inside quotes is one quote, and the end of the file
    // ends a last line that holds anything as a line end would.
    const bool rfc = (table.flags & TF_RFC4180) != 0;
    // A DOS end-of-file mark (Ctrl-Z) alone on the last line is no record.
    const uint64_t begun = in.Position();
    const bool endMark = in.Left() > 0 && *in.Data() == 0x1A;
    auto lastLine = [&] { return rfc && in.Position() > begun && !(endMark && in.Position() == begun + 1); };

    constexpr bool fixed = Fixed;
    constexpr bool utf8 = Utf8;
    const bool texts = Utf8Texts();
    const unsigned char delimiter = table.delimiter;
    // A delimiter that none of the other steps of the field loop claims.
    const bool plainDelimiter = delimiter != CR && delimiter != LF && delimiter != '"' &&
                                delimiter != 0 && !(utf8 && delimiter >= 0x80);
    uint64_t consumed = 0;
    uint32_t lineEnd = 0;
    bool ended = false;
    bool split = false;  // the fields were taken in one pass

    if constexpr (Marked) {
        table.staleAt = offset;
        table.staleHandle = table.handle;
    }

    if constexpr (!Fixed) {
        // The usual record, split in one pass over the block: each field
        // then as the usual field of the loop below takes it.
        uint32_t ends[kPlainFieldsMax];
        uint16_t found = 0;
        uint32_t length = 0;
        if (plainDelimiter && table.fieldCount <= kPlainFieldsMax && in.Left() > 0 &&
            SplitPlain<Utf8>(in.Data(), in.Left(), delimiter, table.fieldCount, ends, found, length,
                             lineEnd)) {
            const unsigned char *data = in.Data();
            for (uint16_t k = 0; k < table.fieldCount; ++k) {
                FieldDef &field = table.fields[k];
                field.value[0] = 0;
                field.stale = false;
                if (k >= found) continue;
                const uint32_t start = k == 0 ? 0 : ends[k - 1] + 1;
                const uint32_t i = ends[k] - start;
                const uint32_t n = field.bufferSize ? field.bufferSize - 1u : 0u;
                // ASCII only: one byte a character, also under UTF-8 texts.
                const uint32_t nc = texts && field.characters ? field.characters : n;
                if (i > nc) {
                    NoteCut(table, field, offset);
                    // The cut ends on a whole character.
                    assert(!utf8 || (data[start + nc] & 0xC0) != 0x80);
                }
                if (Marked && !field.read) {
                    field.stale = true;
                    continue;
                }
                uint32_t kept = i < nc ? i : nc;
                std::memcpy(field.value, data + start, kept);
                while (kept > 0 && data[start + kept - 1] == ' ') --kept;
                field.value[kept] = 0;
            }
            in.Advance(length + lineEnd);
            consumed = length;
            ended = true;
            split = true;
        }
    }
    for (uint16_t k = 0; !split && k < table.fieldCount; ++k) {
        FieldDef &field = table.fields[k];
        field.value[0] = 0;
        field.stale = false;
        const uint32_t n = field.bufferSize ? field.bufferSize - 1u : 0u;
        // Under UTF-8 texts a value holds `characters` characters of up to
        // four bytes each (at most n bytes); otherwise n characters.
        const uint32_t nc = texts && field.characters ? field.characters : n;
        if (ended || (fixed && n == 0)) continue;

        if (fixed) {
            // The gap before the field; a line end in it ends the record.
            for (uint16_t s = 0; s < field.skip;) {
                int c = in.Get();
                if (c == kEndOfFile && !lastLine()) return 0;
                if (c == kEndOfFile || c == CR || c == LF) {
                    lineEnd = c == kEndOfFile ? 0 : LineEndLength(in, c);
                    ended = true;
                    break;
                }
                ++consumed;
                if (!texts || (c & 0xC0) != 0x80) ++s;
            }
            if (ended) continue;
            // The rest of the gap's last character.
            if (texts) in.DropPending();
        }

        if constexpr (!Fixed) {
            // The usual field straight from the block: unquoted, holding
            // nothing the steps below treat apart, and ended in the current
            // block by the delimiter, an LF or a CR LF.
            const unsigned char *data = in.Data();
            const uint32_t left = in.Left();
            if (left > 0 && data[0] != '"') {
                const uint32_t i = FindRunEnd(data, left, left, false, delimiter, utf8);
                uint32_t ends = 0;  // length of the line end there
                bool plain = false;
                if (i < left) {
                    if (data[i] == delimiter && plainDelimiter) {
                        plain = true;
                    } else if (data[i] == LF) {
                        plain = true;
                        ends = 1;
                    } else if (data[i] == CR && i + 1 < left && data[i + 1] == LF) {
                        plain = true;
                        ends = 2;
                    }
                }
                if (plain) {
                    uint32_t kept = i < nc ? i : nc;
                    if (i > nc) {
                        NoteCut(table, field, offset);
                        assert(!utf8 || (data[nc] & 0xC0) != 0x80);
                    }
                    if (Marked && !field.read) {
                        field.stale = true;
                    } else {
                        std::memcpy(field.value, data, kept);
                        while (kept > 0 && data[kept - 1] == ' ') --kept;
                        field.value[kept] = 0;
                    }
                    in.Advance(i + (ends ? ends : 1));
                    consumed += ends ? i : i + 1;
                    if (ends) {
                        lineEnd = ends;
                        ended = true;
                    }
                    continue;
                }
            }
        }

        // A fixed-width field nobody reads: every step below but the storing.
        const bool measureOnly = Fixed && Marked && !field.read;
        char *value = field.value;
        uint32_t stored = 0;
        uint32_t continued = 0;  // UTF-8 continuation bytes among the stored
        bool leadKept = false;   // the character being stored was kept
        const auto full = [&] { return stored >= n || stored - continued >= nc; };
        int64_t runStart = -1;  // start of the trailing white-space run
        bool quoted = false;
        for (;;) {
            // Runs of plain characters straight from the block; every other
            // character goes through the full steps below.
            if (!full()) {
                // A run is ASCII under UTF-8 texts: one byte a character.
                const uint32_t room = std::min(nc - (stored - continued), n - stored);
                uint32_t taken;
                if (measureOnly) {
                    taken = MeasureFixedRun(in.Data(), in.Left(), room, utf8);
                    stored += taken;
                } else {
                    taken = TakeRun(in.Data(), in.Left(), value, stored, stored + room, runStart, fixed, quoted,
                                    delimiter, utf8);
                }
                in.Advance(taken);
                consumed += taken;
                if (fixed && full()) break;
            } else if (!fixed) {
                uint32_t dropped = DropRun(in.Data(), in.Left(), quoted, delimiter, utf8);
                if (dropped) NoteCut(table, field, offset);
                in.Advance(dropped);
                consumed += dropped;
            }
            // The usual ends of an unquoted field, taken straight from the
            // block: the delimiter, and an LF ending the line.
            if (!fixed && !quoted && in.Left()) {
                const unsigned char next = *in.Data();
                if (next == delimiter && plainDelimiter) {
                    in.Advance(1);
                    ++consumed;
                    break;
                }
                if (next == LF) {
                    in.Advance(1);
                    lineEnd = 1;
                    ended = true;
                    break;
                }
            }
            int c = in.Get();
            if (c == kEndOfFile && !lastLine()) return 0;
            if (c == kEndOfFile || (!quoted && (c == CR || c == LF))) {
                lineEnd = c == kEndOfFile ? 0 : LineEndLength(in, c);
                ended = true;
                break;
            }
            ++consumed;
            // A character the code page lacks is reported as a cut value is
            // (it is no value cut short: it is not counted as one).
            if (in.Lacking() && stored < n) field.truncated |= 1;
            if (!fixed) {
                if (!quoted && c < 0x20 && c != delimiter) continue;
                if (c == '"' && quoted && rfc && in.Take('"')) {
                    ++consumed;  // "" inside quotes: one quote, stored below
                } else if (c == '"' && (quoted || stored == 0)) {
                    quoted = !quoted;
                    continue;
                }
                if (!quoted && c == delimiter) break;
            }
            const bool continuation = texts && (c & 0xC0) == 0x80;
            if (continuation ? !leadKept || stored >= n : full()) {
                // Fixed width: a value ends with its last whole character.
                if (fixed) {
                    if (in.DropPending()) NoteCut(table, field, offset);
                    break;
                }
                NoteCut(table, field, offset);
                leadKept = false;
                continue;
            }
            leadKept = true;
            if (continuation) ++continued;
            if (!measureOnly) value[stored] = static_cast<char>(c);
            ++stored;
            if (!quoted && IsWhiteSpace(static_cast<unsigned char>(c))) {
                if (runStart < 0) runStart = stored - 1;
            } else {
                runStart = -1;
            }
            if (fixed && full() && !in.HasPending()) break;
        }
        if (measureOnly) {
            field.stale = true;
            continue;
        }
        uint32_t end = runStart >= 0 ? static_cast<uint32_t>(runStart) : stored;
        // A character cut at the end of the buffer is left out whole.
        if (utf8 && texts) end = static_cast<uint32_t>(Utf8WholeLength(value, end));
        value[end] = 0;
    }

    if (!ended) {
        // The rest of the line: surplus fields and text. In a delimited
        // table a quoted surplus value may hold line ends of its own.
        bool quoted = false;
        for (;;) {
            int c = in.Get();
            if (c == kEndOfFile && !lastLine()) return 0;
            if (c == kEndOfFile || (!quoted && (c == CR || c == LF))) {
                lineEnd = c == kEndOfFile ? 0 : LineEndLength(in, c);
                break;
            }
            if (c == '"' && !fixed) quoted = !quoted;
            ++consumed;
        }
    }

    // A UTF-8 record has fewer characters than bytes: the stream counts these.
    uint64_t next = Utf8 ? in.Position()
                                             : offset + consumed + lineEnd;
    if (next > kMaxTablePosition) return 0;
    return next;
}

// ReadRecord for the kind of `table`.
uint64_t ReadRecordOf(TableDef &table, uint64_t offset, FieldsRead fields) {
    // Under UTF-8 texts every table goes through the character stream.
    const bool utf8 = (table.flags & TF_UTF8) != 0 || Utf8Texts();
    const bool marked = fields == FieldsRead::Marked && table.readMarked && !table.convertsAll;
    if (IsFixedWidth(table)) {
        if (marked)
            return utf8 ? ReadRecordAs<true, true, true>(table, offset)
                        : ReadRecordAs<true, false, true>(table, offset);
        return utf8 ? ReadRecordAs<true, true, false>(table, offset)
                    : ReadRecordAs<true, false, false>(table, offset);
    }
    if (marked)
        return utf8 ? ReadRecordAs<false, true, true>(table, offset)
                    : ReadRecordAs<false, false, true>(table, offset);
    return utf8 ? ReadRecordAs<false, true, false>(table, offset)
                : ReadRecordAs<false, false, false>(table, offset);
}

}  // namespace

uint64_t ReadRecord(TableDef &table, uint64_t offset, FieldsRead fields) {
    assert(table.fields && table.blockBuffer);
    assert(table.blockValid == kNoBlock || table.blockValid <= kBlockSize);
    const uint64_t next = ReadRecordOf(table, offset, fields);
    // A record takes at least its line end, and lies within what the
    // execution reads of the file.
    assert(next == 0 || next > offset);
    assert(next == 0 || !table.readEndSet || next <= table.readEnd);
    assert(next == 0 || table.currentPos == static_cast<int64_t>(offset));
    return next;
}

bool NextRecord(TableDef &table, FieldsRead fields) {
    if (EscapePressed()) RaiseError(MSG_ABORTED);
    uint64_t next = ReadRecord(table, table.nextPos, fields);
    if (next == 0) return true;
    table.nextPos = next;
    return false;
}

void ConvertStale(const TableDef &table) {
    // The value buffers and the block are the reader's copy of the current
    // record: converting the rest of it changes nothing else the table holds.
    TableDef &t = const_cast<TableDef &>(table);
    const int64_t current = t.currentPos;
    // A record read from another file of the table's records (a copy the
    // statement made of them) is the table's record at currentPos.
    const uint64_t at = t.handle == t.staleHandle || current < 0 ? t.staleAt
                                                                 : static_cast<uint64_t>(current);
    for (uint16_t k = 0; k < t.fieldCount; ++k) t.fields[k].stale = false;
    // The record was read in this execution; its cuts are counted already.
    if (ReadRecord(t, at, FieldsRead::All) == 0) RaiseError(MSG_IO_ERROR);
    t.currentPos = current;
}

void ForgetStale(TableDef &table) {
    for (uint16_t k = 0; k < table.fieldCount; ++k) table.fields[k].stale = false;
}

}  // namespace vx
