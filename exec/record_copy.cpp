// The record copy of a join index. See exec/record_copy.h.
#include "exec/record_copy.h"

#include <cstring>
#include <new>

#include "common/bytes.h"
#include "common/scope_guard.h"
#include "common/trap.h"
#include "exec/row_services.h"
#include "files/file_io.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "storage/scratch_file.h"

namespace vx {

// Bytes of a chunk of the copy file.
constexpr uint32_t kCopyChunk = 16384;
// Keys a copy is made for at most: each has a chunk in memory while the
// index is built.
constexpr size_t kMaxCopiedKeys = 64;
// Smaller tables are read in a few read-ahead windows anyway.
constexpr uint32_t kMinCopiedTable = 2 * kReadAheadSize;

void RecordCopy::StartCopy(const TableDef &t, bool wide) {
    DropCopy();
    wide_ = wide;
    if (t.flags & TF_OEM) return;
    if ((t.flags & TF_UTF8) && t.dataStart == 0) return;
    if (!t.readEndSet || t.readEnd < t.dataStart || t.readEnd - t.dataStart < kMinCopiedTable) return;
    savedBlock_.reset(new (std::nothrow) uint8_t[kBlockSize]);
    if (!savedBlock_) return;
    savedBlockValid_ = kNoBlock;
    copying_ = true;
    // Offset 0 of the copy holds no record: the reader passes over a
    // byte-order mark there.
    copyEnd_ = 1;
    if (Settings().carryValues && t.fields) copyLayout_ = CarriedLayout::ReadFieldsOf(t);
    copyEntry_ = copyLayout_.width == 0 ? 0 : copyLayout_.width + (wide_ ? 8u : 4u);
}

// Keeps the reader's block before the next record is read: a record that
// begins in it and ends in the next is copied from both.
void RecordCopy::SaveBlock(const TableDef &t) {
    if (t.blockValid == kNoBlock) return;
    if (savedBlockValid_ != kNoBlock && savedBlockNumber_ == t.blockNumber) return;
    std::memcpy(savedBlock_.get(), t.blockBuffer, t.blockValid);
    savedBlockNumber_ = t.blockNumber;
    savedBlockValid_ = t.blockValid;
}

void RecordCopy::CopyRecord(Statement &s, const TableDef &t, const std::string &key, uint64_t offset,
                            uint64_t following, const uint8_t *payload) {
    auto found = copies_.find(key);
    if (found == copies_.end()) {
        if (copies_.size() >= kMaxCopiedKeys) {
            DropCopy();
            return;
        }
        found = copies_.emplace(key, KeyCopy()).first;
        found->second.buffer.reset(new (std::nothrow) uint8_t[kCopyChunk]);
        if (!found->second.buffer) {
            DropCopy();
            return;
        }
    }
    KeyCopy &c = found->second;
    ++c.count;
    if (c.failed) return;
    if (copyEntry_) {
        // Entries of one width: candidate i of the key is entry i % n of
        // chunk i / n, n entries a chunk.
        if (c.chunks.empty() || c.used + copyEntry_ > kCopyChunk) {
            if (!c.chunks.empty() && !FlushChunk(s, c)) return;
            c.chunks.push_back(CopyChunk{0, c.count - 1});
        }
        uint8_t *entry = c.buffer.get() + c.used;
        std::memcpy(entry, payload, copyLayout_.width);
        if (wide_)
            PutBig64(entry + copyLayout_.width, following);
        else
            PutBig32(entry + copyLayout_.width, static_cast<uint32_t>(following));
        c.used += copyEntry_;
        return;
    }
    if (following <= offset || following - offset > kCopyChunk) {
        c.failed = true;
        c.buffer.reset();
        return;
    }
    const uint32_t length = static_cast<uint32_t>(following - offset);
    // The record's bytes: in the reader's block, in the saved one and the
    // reader's, or (a record of more than two blocks) read again.
    uint8_t record[2 * kBlockSize];
    const uint8_t *bytes = nullptr;
    const uint64_t blockStart = static_cast<uint64_t>(t.blockNumber) * kBlockSize;
    const uint64_t savedStart = static_cast<uint64_t>(savedBlockNumber_) * kBlockSize;
    std::unique_ptr<uint8_t[]> longer;
    const bool inBlock = t.blockValid != kNoBlock && offset >= blockStart;
    const bool endsInBlock = t.blockValid != kNoBlock && following <= blockStart + t.blockValid;
    if (inBlock && endsInBlock) {
        bytes = reinterpret_cast<const uint8_t *>(t.blockBuffer) + (offset - blockStart);
    } else if (endsInBlock && savedBlockValid_ == kBlockSize && savedBlockNumber_ + 1 == t.blockNumber &&
               offset >= savedStart && following >= blockStart) {
        const uint32_t head = static_cast<uint32_t>(blockStart - offset);
        std::memcpy(record, savedBlock_.get() + (offset - savedStart), head);
        std::memcpy(record + head, t.blockBuffer, length - head);
        bytes = record;
    } else {
        uint8_t *into = record;
        if (length > sizeof record) {
            longer.reset(new (std::nothrow) uint8_t[length]);
            if (!longer) {
                DropCopy();
                return;
            }
            into = longer.get();
        }
        uint16_t got = 0;
        if (FileReadAt(t.handle, static_cast<int64_t>(offset), into, static_cast<uint16_t>(length), &got) != 0 ||
            got != length) {
            DropCopy();
            return;
        }
        bytes = into;
    }
    // A record ending with a lone CR would take a leading LF of the next
    // one as part of its line end.
    const bool crThenLf = c.endsInCr && c.used > 0 && bytes[0] == '\n';
    if (c.chunks.empty() || c.used + length > kCopyChunk || crThenLf) {
        if (!c.chunks.empty() && !FlushChunk(s, c)) return;
        c.chunks.push_back(CopyChunk{0, c.count - 1});
    }
    std::memcpy(c.buffer.get() + c.used, bytes, length);
    c.used += length;
    c.endsInCr = bytes[length - 1] == '\r';
}

bool RecordCopy::FlushChunk(Statement &, KeyCopy &c) {
    if (uint64_t{copyEnd_} + kCopyChunk > kMaxNarrowPosition) {
        DropCopy();
        return false;
    }
    try {
        if (!file_.handle) CreateScratchFile(file_);
    } catch (const DriverError &) {
        DropCopy();
        return false;
    }
    std::memset(c.buffer.get() + c.used, 0, kCopyChunk - c.used);
    if (FileWriteAt(file_.handle, static_cast<int64_t>(copyEnd_), c.buffer.get(),
                    static_cast<uint16_t>(kCopyChunk)) != 0) {
        DropCopy();
        return false;
    }
    c.chunks.back().offset = copyEnd_;
    copyEnd_ += kCopyChunk;
    c.used = 0;
    return true;
}

void RecordCopy::FinishCopy(Statement &s) {
    for (auto &entry : copies_) {
        KeyCopy &c = entry.second;
        if (!c.failed && !c.chunks.empty() && !FlushChunk(s, c)) return;
        c.buffer.reset();
    }
    copying_ = false;
    savedBlock_.reset();
    if (copyEntry_) {
        copyValues_.reset(new (std::nothrow) uint8_t[kCopyChunk]);
        copyValuesAt_ = 0;
        if (!copyValues_) DropCopy();
        return;
    }
    copyBlock_.reset(new (std::nothrow) char[kBlockSize + 1]);
    if (!copyBlock_) DropCopy();
    copyBlockValid_ = kNoBlock;
}

void RecordCopy::DropCopy() {
    copying_ = false;
    copies_.clear();
    DropScratchFile(file_);
    copyEnd_ = 0;
    copyBlock_.reset();
    copyBlockValid_ = kNoBlock;
    savedBlock_.reset();
    savedBlockValid_ = kNoBlock;
    copyLayout_ = CarriedLayout{};
    copyEntry_ = 0;
    copyValues_.reset();
    copyValuesAt_ = 0;
    probeCopy_ = nullptr;
}

void RecordCopy::Choose(const std::string &key, size_t candidates) {
    if (!copyBlock_ && !copyValues_) return;
    auto c = copies_.find(key);
    if (c != copies_.end() && !c->second.failed && !c->second.chunks.empty() && c->second.count == candidates)
        probeCopy_ = &c->second;
}

void RecordCopy::Rewind() {
    copyIndex_ = 0;
    copyChunk_ = 0;
    copyAt_ = probeCopy_ ? probeCopy_->chunks[0].offset : 0;
}

namespace {

// The table reads the copy file while it lives: its handle, block and end
// of reading are the copy's, the table's own kept aside.
class ReadingCopy {
public:
    ReadingCopy(TableDef &t, uint16_t handle, char *block, uint32_t &blockNumber, uint16_t &blockValid,
                uint32_t end)
        : t_(t),
          blockNumber_(blockNumber),
          blockValid_(blockValid),
          handle_(t.handle),
          block_(t.blockBuffer),
          tableBlockNumber_(t.blockNumber),
          tableBlockValid_(t.blockValid),
          readEnd_(t.readEnd),
          readEndSet_(t.readEndSet) {
        t.handle = handle;
        t.blockBuffer = block;
        t.blockNumber = blockNumber;
        t.blockValid = blockValid;
        t.readEnd = end;
        t.readEndSet = true;
    }
    ~ReadingCopy() {
        blockNumber_ = t_.blockNumber;
        blockValid_ = t_.blockValid;
        t_.handle = handle_;
        t_.blockBuffer = block_;
        t_.blockNumber = tableBlockNumber_;
        t_.blockValid = tableBlockValid_;
        t_.readEnd = readEnd_;
        t_.readEndSet = readEndSet_;
    }
    ReadingCopy(const ReadingCopy &) = delete;
    ReadingCopy &operator=(const ReadingCopy &) = delete;

private:
    TableDef &t_;
    uint32_t &blockNumber_;
    uint16_t &blockValid_;
    const uint16_t handle_;
    char *const block_;
    const uint32_t tableBlockNumber_;
    const uint16_t tableBlockValid_;
    const uint64_t readEnd_;
    const bool readEndSet_;
};

}  // namespace

uint64_t RecordCopy::ReadCopied(TableDef &t, uint64_t offset) {
    const KeyCopy &c = *probeCopy_;
    const uint32_t at = copyAt_;
    uint32_t copyFollowing = 0;
    {
        // The record's identity is its offset in the table, however the read ends.
        ScopeExit identity([&t, offset] { t.currentPos = static_cast<int64_t>(offset); });
        ReadingCopy reading(t, file_.handle, copyBlock_.get(), copyBlockNumber_, copyBlockValid_, copyEnd_);
        copyFollowing = static_cast<uint32_t>(ThePositionServices().readRecord(t, at));
    }
    if (copyFollowing <= at) {
        // Not as it was written: the table file from here on.
        probeCopy_ = nullptr;
        return ThePositionServices().readRecord(t, offset);
    }
    const size_t next = copyIndex_ + 1;
    if (copyChunk_ + 1 < c.chunks.size() && c.chunks[copyChunk_ + 1].first == next) {
        copyAt_ = c.chunks[++copyChunk_].offset;
    } else {
        copyAt_ = copyFollowing;
    }
    copyIndex_ = next;
    return offset + (copyFollowing - at);
}

uint64_t RecordCopy::LoadCopied(TableDef &t, size_t index, uint64_t offset) {
    const KeyCopy &c = *probeCopy_;
    const size_t perChunk = kCopyChunk / copyEntry_;
    const size_t chunk = index / perChunk;
    if (chunk >= c.chunks.size() || !copyLayout_.Matches(t)) return 0;
    const uint32_t at = c.chunks[chunk].offset;
    if (copyValuesAt_ != at) {
        copyValuesAt_ = 0;
        uint16_t got = 0;
        if (uint16_t id = FileReadAt(file_.handle, at, copyValues_.get(), static_cast<uint16_t>(kCopyChunk), &got))
            RaiseError(id);
        if (got != kCopyChunk) RaiseError(MSG_IO_ERROR);
        copyValuesAt_ = at;
    }
    const uint8_t *entry = copyValues_.get() + index % perChunk * copyEntry_;
    if (!LoadPayload(t, entry, copyLayout_, offset)) return 0;
    t.currentPos = static_cast<int64_t>(offset);
    return wide_ ? GetBig64(entry + copyLayout_.width) : GetBig32(entry + copyLayout_.width);
}

}  // namespace vx
