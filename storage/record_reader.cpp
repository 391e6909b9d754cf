// Record reading: one pass from the table's block buffer into the fields.
#include "storage/record_reader.h"

#include <algorithm>
#include <cstdint>

#include "common/trap.h"
#include "platform/codepage.h"
#include "platform/host_hooks.h"
#include "resources/strings.h"
#include "storage/table_io.h"

namespace vx {

namespace {

constexpr int kEndOfFile = -1;
constexpr unsigned char CR = '\r';
constexpr unsigned char LF = '\n';

bool IsWhiteSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// The table's block buffer seen as a stream of characters from one offset on.
class BlockStream {
public:
    explicit BlockStream(TableDef &table) : table_(table) {}

    // Makes the block holding `offset` current; false at the end of file.
    bool Start(uint32_t offset) {
        uint32_t block = offset / kBlockSize;
        index_ = offset % kBlockSize;
        if (table_.blockValid == kNoBlock || table_.blockNumber != block ||
            index_ >= table_.blockValid) {
            return Load(block);
        }
        valid_ = table_.blockValid;
        return true;
    }

    // The next character, or kEndOfFile.
    int Get() {
        if (index_ >= valid_ && !LoadNext()) return kEndOfFile;
        return static_cast<unsigned char>(table_.blockBuffer[index_++]);
    }

    // The characters of the current block not read yet: [Data(), Data() + Left()).
    // Advance(k) consumes k of them.
    const unsigned char *Data() const {
        return reinterpret_cast<const unsigned char *>(table_.blockBuffer) + index_;
    }
    uint32_t Left() const { return valid_ > index_ ? valid_ - index_ : 0; }
    void Advance(uint32_t k) { index_ += k; }

    // Consumes the next character when it is `c`.
    bool Take(unsigned char c) {
        if (index_ >= valid_ && !LoadNext()) return false;
        if (static_cast<unsigned char>(table_.blockBuffer[index_]) != c) return false;
        ++index_;
        return true;
    }

private:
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
        uint16_t id = TableReadAt(table_.handle, static_cast<uint32_t>(position),
                                  table_.blockBuffer, static_cast<uint16_t>(length), &count);
        if (id != 0) {
            EndOfFile();
            RaiseError(id);
        }
        if (count == 0) return EndOfFile();
        table_.blockBuffer[count] = 0;
        // The whole block is converted, also past a zero byte in the data.
        if (table_.flags & TF_OEM) OemToAnsi(table_.blockBuffer, table_.blockBuffer, count);
        table_.blockNumber = block;
        table_.blockValid = count;
        valid_ = count;
        return true;
    }

    TableDef &table_;
    uint32_t index_ = 0;
    uint32_t valid_ = 0;  // bytes of the current block; 0 after the end of file
};

// Length of the line end that began with `c` (CR or LF): a CR takes the LF
// that follows it.
uint32_t LineEndLength(BlockStream &in, int c) {
    if (c == LF) return 1;
    return in.Take(LF) ? 2 : 1;
}

// Stores the run of characters at `data` (at most `left`) that need none of
// the special steps of the field loop, up to the field's `n` characters, and
// returns how many were taken. Outside quotes of a delimited table a run
// stops at a control character, a double quote, the delimiter and (when it
// is not the delimiter) anything below '!' other than a space; inside quotes
// only at a double quote; in a fixed-width table at CR and LF.
uint32_t TakeRun(const unsigned char *data, uint32_t left, char *value, uint32_t &stored,
                 uint32_t n, int64_t &runStart, bool fixed, bool quoted, unsigned char delimiter) {
    uint32_t room = n - stored;
    uint32_t limit = left < room ? left : room;
    uint32_t i = 0;
    if (fixed) {
        for (; i < limit; ++i) {
            unsigned char c = data[i];
            if (c == CR || c == LF) break;
            value[stored++] = static_cast<char>(c);
            if (IsWhiteSpace(c)) {
                if (runStart < 0) runStart = stored - 1;
            } else {
                runStart = -1;
            }
        }
    } else if (quoted) {
        for (; i < limit && data[i] != '"'; ++i) value[stored++] = static_cast<char>(data[i]);
        if (i) runStart = -1;
    } else {
        for (; i < limit; ++i) {
            unsigned char c = data[i];
            if (c == delimiter || c == '"') break;
            if (c > ' ') {
                runStart = -1;
            } else if (c == ' ') {
                if (runStart < 0) runStart = stored;
            } else {
                break;
            }
            value[stored++] = static_cast<char>(c);
        }
    }
    return i;
}

// The run of characters at `data` (at most `left`) that a full field of a
// delimited table drops as too long: those TakeRun would have stored.
uint32_t DropRun(const unsigned char *data, uint32_t left, bool quoted, unsigned char delimiter) {
    uint32_t i = 0;
    if (quoted) {
        while (i < left && data[i] != '"') ++i;
    } else {
        while (i < left && data[i] >= ' ' && data[i] != delimiter && data[i] != '"') ++i;
    }
    return i;
}

}  // namespace

uint32_t ReadRecord(TableDef &table, uint32_t offset) {
    BlockStream in(table);
    if (!in.Start(offset)) return 0;
    table.currentPos = static_cast<int32_t>(offset);

    const bool fixed = IsFixedWidth(table);
    const unsigned char delimiter = table.delimiter;
    uint64_t consumed = 0;
    uint32_t lineEnd = 0;
    bool ended = false;

    for (uint16_t k = 0; k < table.fieldCount; ++k) {
        FieldDef &field = table.fields[k];
        field.value[0] = 0;
        const uint32_t n = field.bufferSize ? field.bufferSize - 1u : 0u;
        if (ended || (fixed && n == 0)) continue;

        if (fixed) {
            // The gap before the field; a line end in it ends the record.
            for (uint16_t s = 0; s < field.skip; ++s) {
                int c = in.Get();
                if (c == kEndOfFile) return 0;
                if (c == CR || c == LF) {
                    lineEnd = LineEndLength(in, c);
                    ended = true;
                    break;
                }
                ++consumed;
            }
            if (ended) continue;
        }

        char *value = field.value;
        uint32_t stored = 0;
        int64_t runStart = -1;  // start of the trailing white-space run
        bool quoted = false;
        for (;;) {
            // Runs of plain characters straight from the block; every other
            // character goes through the full steps below.
            if (stored < n) {
                uint32_t taken = TakeRun(in.Data(), in.Left(), value, stored, n, runStart,
                                         fixed, quoted, delimiter);
                in.Advance(taken);
                consumed += taken;
                if (fixed && stored >= n) break;
            } else if (!fixed) {
                uint32_t dropped = DropRun(in.Data(), in.Left(), quoted, delimiter);
                if (dropped) field.truncated |= 1;
                in.Advance(dropped);
                consumed += dropped;
            }
            int c = in.Get();
            if (c == kEndOfFile) return 0;
            if (!quoted && (c == CR || c == LF)) {
                lineEnd = LineEndLength(in, c);
                ended = true;
                break;
            }
            ++consumed;
            if (!fixed) {
                if (!quoted && c < 0x20 && c != delimiter) continue;
                if (c == '"' && (quoted || stored == 0)) {
                    quoted = !quoted;
                    continue;
                }
                if (!quoted && c == delimiter) break;
                if (stored >= n) {
                    field.truncated |= 1;
                    continue;
                }
            }
            value[stored++] = static_cast<char>(c);
            if (!quoted && IsWhiteSpace(static_cast<unsigned char>(c))) {
                if (runStart < 0) runStart = stored - 1;
            } else {
                runStart = -1;
            }
            if (fixed && stored >= n) break;
        }
        value[runStart >= 0 ? static_cast<uint32_t>(runStart) : stored] = 0;
    }

    if (!ended) {
        // The rest of the line: surplus fields and text. In a delimited
        // table a quoted surplus value may hold line ends of its own.
        bool quoted = false;
        for (;;) {
            int c = in.Get();
            if (c == kEndOfFile) return 0;
            if (!quoted && (c == CR || c == LF)) {
                lineEnd = LineEndLength(in, c);
                break;
            }
            if (c == '"' && !fixed) quoted = !quoted;
            ++consumed;
        }
    }

    uint64_t next = static_cast<uint64_t>(offset) + consumed + lineEnd;
    if (next > static_cast<uint64_t>(kMaxTablePosition)) return 0;
    return static_cast<uint32_t>(next);
}

bool NextRecord(TableDef &table) {
    if (EscapePressed()) RaiseError(MSG_ABORTED);
    uint32_t next = ReadRecord(table, table.nextPos);
    if (next == 0) return true;
    table.nextPos = next;
    return false;
}

}  // namespace vx
