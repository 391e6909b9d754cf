// UNION results. See exec/union_result.h.
#include "exec/union_result.h"

#include <cstring>
#include <vector>

#include "common/bytes.h"
#include "common/scope_guard.h"
#include "common/trap.h"
#include "expr/handles.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/pool.h"
#include "resources/strings.h"
#include "storage/scratch_file.h"

namespace vx {

namespace {

// UnionRows gathered before one write.
constexpr uint32_t kUnionRowsPerWrite = 512;


// Appends the gathered rows at materialisedRows and counts them in.
void Flush(Statement &head, std::vector<uint8_t> &pending) {
    if (pending.empty()) return;
    const uint64_t position = uint64_t{head.materialisedRows} * kUnionRowSize;
    if (position + pending.size() > kMaxFilePosition) RaiseError(MSG_DISK_FULL);
    // Row counts are 32-bit signed (-1: not counted).
    if (head.materialisedRows + pending.size() / kUnionRowSize > static_cast<uint64_t>(INT32_MAX))
        RaiseError(MSG_RESULT_TOO_LARGE);
    uint16_t id = FileWriteAt(head.unionFile.handle, static_cast<int64_t>(position), pending.data(),
                              static_cast<uint16_t>(pending.size()));
    if (id != 0) RaiseError(id);
    head.materialisedRows += static_cast<uint32_t>(pending.size() / kUnionRowSize);
    pending.clear();
}

bool DropsDuplicate(const Statement &member, bool sameMember) {
    if (member.flags & SF_UNION) return true;
    if (member.nextMember && (member.nextMember->flags & SF_UNION)) return true;
    return sameMember && (member.flags & SF_DISTINCT);
}

}  // namespace

void DropUnionFile(Statement &head) {
    DropCarriedUnion(head);
    DropScratchFile(head.unionFile);
}

void CreateUnionFile(Statement &head) {
    DropUnionFile(head);
    head.materialisedRows = 0;
    CreateScratchFile(head.unionFile);
}

void UnionRecords(Statement &head, ExternalSort &sort, const SortKeys &keys,
                  std::unique_ptr<CarriedValues> carried) {
    // Rows are counted in as they are written; until the build is complete
    // the head must not read its rows from the file.
    head.materialisedRows = 0;
    std::vector<uint8_t> previous(keys.recordLength);
    bool havePrevious = false;
    uint16_t previousOrdinal = 0;
    std::vector<uint8_t> pending;
    pending.reserve(kUnionRowsPerWrite * kUnionRowSize);
    ScopeFailure forget([&head] { head.materialisedRows = 0; });
    while (const uint8_t *record = sort.Next()) {
        Statement *member = UnionRecordMember(keys, record);
        if (!member) RaiseError(MSG_IO_ERROR);
        const uint16_t ordinal = UnionRecordOrdinal(keys, record);
        if (havePrevious && std::memcmp(record, previous.data(), keys.valueLength) == 0 &&
            DropsDuplicate(*member, ordinal == previousOrdinal))
            continue;
        uint8_t row[kUnionRowSize];
        PutLittle32(row, StatementHandle(member));
        PutLittle32(row + 4, UnionRecordRow(keys, record));
        pending.insert(pending.end(), row, row + kUnionRowSize);
        if (carried) carried->Append(record + keys.recordLength);
        if (pending.size() >= size_t{kUnionRowsPerWrite} * kUnionRowSize) {
            Flush(head, pending);
        }
        std::memcpy(previous.data(), record, keys.recordLength);
        havePrevious = true;
        previousOrdinal = ordinal;
    }
    Flush(head, pending);
    if (carried) {
        carried->Finish();
        head.carriedUnion = carried.release();
    }
}

void ReadUnionRow(Statement &head, uint32_t n, Statement *&member, uint32_t &row) {
    member = nullptr;
    row = 0;
    if (head.unionFile.handle == 0 || n == 0 || n > head.materialisedRows) RaiseError(MSG_IO_ERROR);
    uint8_t data[kUnionRowSize];
    uint16_t got = 0;
    const uint64_t position = uint64_t{n - 1} * kUnionRowSize;
    uint16_t id = FileReadAt(head.unionFile.handle, static_cast<int64_t>(position), data,
                             kUnionRowSize, &got);
    if (id != 0) RaiseError(id);
    if (got != kUnionRowSize) RaiseError(MSG_IO_ERROR);
    member = StatementFromHandle(GetLittle32(data));
    row = GetLittle32(data + 4);
    if (!member) RaiseError(MSG_IO_ERROR);
}

}  // namespace vx
