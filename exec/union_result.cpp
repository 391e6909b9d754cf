// UNION results. See exec/union_result.h.
#include "exec/union_result.h"

#include <algorithm>
#include <cstring>
#include <utility>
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

// Equal records are ordered by member ordinal, so copies from one member stand together. If both
// members of a UNION ALL yield the same row and the second is DISTINCT, its first copy is kept
// because the ordinals differ, and its second copy is dropped.
bool DropsDuplicate(const Statement &member, bool sameMember) {
    if (member.flags & SF_UNION) return true;
    if (member.nextMember && (member.nextMember->flags & SF_UNION)) return true;
    return sameMember && (member.flags & SF_DISTINCT);
}

// How many rows of one value the chain gives, from how many rows of that
// value each member gives (`counts`, by ordinal from 0). INTERSECT binds
// before UNION and EXCEPT, which are taken from left to right; an operator
// without ALL gives the value once or not at all.
uint64_t ChainCount(const std::vector<const Statement *> &members, std::vector<uint64_t> counts) {
    for (size_t i = 0; i < members.size(); ++i)
        if ((members[i]->flags & SF_DISTINCT) && counts[i] > 1) counts[i] = 1;
    std::vector<std::pair<SetOperator, uint64_t>> terms;
    for (size_t i = 0; i < members.size(); ++i) {
        const SetOperator op = members[i]->setOperator;
        const uint64_t n = counts[i];
        if (i > 0 && (op == SET_INTERSECT || op == SET_INTERSECT_ALL)) {
            uint64_t &left = terms.back().second;
            left = op == SET_INTERSECT_ALL ? std::min(left, n) : (left > 0 && n > 0 ? 1 : 0);
        } else {
            terms.emplace_back(op, n);
        }
    }
    uint64_t result = terms.front().second;
    for (size_t i = 1; i < terms.size(); ++i) {
        const uint64_t n = terms[i].second;
        switch (terms[i].first) {
        case SET_UNION: result = result + n > 0 ? 1 : 0; break;
        case SET_EXCEPT: result = result > 0 && n == 0 ? 1 : 0; break;
        case SET_EXCEPT_ALL: result = result > n ? result - n : 0; break;
        default: result += n; break;  // UNION ALL
        }
    }
    return result;
}

// The consumer of a chain with EXCEPT or INTERSECT: the records of one value
// are counted by member, and the chain's count of it is written as that many
// rows of its first record (all of them show the same values).
void SetRecords(Statement &head, ExternalSort &sort, const SortKeys &keys, CarriedValues *carried,
                std::vector<uint8_t> &pending) {
    std::vector<const Statement *> members;
    for (const Statement *m = &head; m; m = m->nextMember) members.push_back(m);
    std::vector<uint64_t> counts(members.size(), 0);
    const size_t recordSize = size_t{keys.recordLength} + sort.payload();
    std::vector<uint8_t> first(recordSize);
    bool open = false;
    auto write = [&]() {
        if (!open) return;
        Statement *member = UnionRecordMember(keys, first.data());
        if (!member) RaiseError(MSG_IO_ERROR);
        uint8_t row[kUnionRowSize];
        PutLittle32(row, StatementHandle(member));
        PutLittle32(row + 4, UnionRecordRow(keys, first.data()));
        for (uint64_t n = ChainCount(members, counts); n > 0; --n) {
            pending.insert(pending.end(), row, row + kUnionRowSize);
            if (carried) carried->Append(first.data() + keys.recordLength);
            if (pending.size() >= size_t{kUnionRowsPerWrite} * kUnionRowSize) Flush(head, pending);
        }
        std::fill(counts.begin(), counts.end(), 0);
    };
    while (const uint8_t *record = sort.Next()) {
        const uint16_t ordinal = UnionRecordOrdinal(keys, record);
        if (ordinal == 0 || ordinal > members.size()) RaiseError(MSG_IO_ERROR);
        if (!open || std::memcmp(record, first.data(), keys.valueLength) != 0) {
            write();
            std::memcpy(first.data(), record, recordSize);
            open = true;
        }
        ++counts[ordinal - 1u];
    }
    write();
}

// The consumer of a chain of UNION and UNION ALL: a record equal to the
// previous kept one is dropped when the chain asks so (see the header).
void UnionChainRecords(Statement &head, ExternalSort &sort, const SortKeys &keys,
                       CarriedValues *carried, std::vector<uint8_t> &pending) {
    std::vector<uint8_t> previous(keys.recordLength);
    bool havePrevious = false;
    uint16_t previousOrdinal = 0;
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
}

}  // namespace

bool HasSetOperators(const Statement &head) {
    for (const Statement *m = &head; m; m = m->nextMember)
        if (m->setOperator >= SET_EXCEPT) return true;
    return false;
}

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
    std::vector<uint8_t> pending;
    pending.reserve(kUnionRowsPerWrite * kUnionRowSize);
    ScopeFailure forget([&head] { head.materialisedRows = 0; });
    if (HasSetOperators(head)) {
        SetRecords(head, sort, keys, carried.get(), pending);
    } else {
        UnionChainRecords(head, sort, keys, carried.get(), pending);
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
