// Carried values. See exec/carried_values.h.
#include "exec/carried_values.h"

#include <algorithm>
#include <cstring>

#include "common/bytes.h"
#include "common/trap.h"
#include "platform/pool.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "storage/record_reader.h"
#include "storage/scratch_file.h"

namespace vx {

namespace {

// Room for the text a field's definition leads one to expect and its zero:
// a longer text of one field fits when the others are shorter, and a row
// whose texts do not fit is read from its record.
uint32_t ExpectedBytes(const FieldDef &d) {
    uint32_t expected = d.width;
    if (d.type == 'N') expected += 1;  // a sign the width may not count
    if (d.type == 'D' && d.dateTemplate)
        expected = std::max<uint32_t>(expected, strnlen(d.dateTemplate, kDateTemplateTextSize));
    return std::min<uint32_t>(d.bufferSize, expected + 1);
}

}  // namespace

CarriedLayout CarriedLayout::Of(const TableDef &t) {
    CarriedLayout layout = ReadFieldsOf(t);
    if (!layout.partial) return layout;
    // Every field carried.
    layout.partial = false;
    uint32_t width = 1;
    for (uint16_t f = 0; f < t.fieldCount; ++f) {
        layout.fields[f].carried = true;
        width += ExpectedBytes(t.fields[f]);
    }
    layout.width = width <= kCarriedWidthMax ? static_cast<uint16_t>(width) : 0;
    return layout;
}

CarriedLayout CarriedLayout::ReadFieldsOf(const TableDef &t) {
    CarriedLayout layout;
    layout.charset = t.flags & (TF_OEM | TF_UTF8);
    uint32_t width = 1;
    for (uint16_t f = 0; f < t.fieldCount; ++f) {
        const FieldDef &d = t.fields[f];
        // Without marks every field is read.
        const bool carried = d.read || !t.readMarked;
        layout.fields.push_back({d.bufferSize, d.width, d.skip, d.type, d.decimals, d.value, carried});
        if (d.bufferSize == 0 || !d.value) return CarriedLayout{};
        if (carried)
            width += ExpectedBytes(d);
        else
            layout.partial = true;
    }
    layout.width = width <= kCarriedWidthMax ? static_cast<uint16_t>(width) : 0;
    return layout;
}

bool CarriedLayout::Matches(const TableDef &t) const {
    if (t.fieldCount != fields.size() || (t.flags & (TF_OEM | TF_UTF8)) != charset) return false;
    for (uint16_t f = 0; f < t.fieldCount; ++f) {
        const FieldDef &d = t.fields[f];
        const Field now{d.bufferSize, d.width, d.skip, d.type, d.decimals, d.value, fields[f].carried};
        if (!(now == fields[f])) return false;
    }
    return true;
}

namespace {

bool OneTable(const Statement &s) {
    return s.tableCount == 1 && s.tables && !s.tables->nextTable && !(s.flags & SF_MATERIALISED) &&
           s.tables->fields;
}

}  // namespace

CarriedLayout CarriedMemberLayout(const Statement &head, const Statement &member) {
    // A subquery, and a union chain inside one, is built again and again (a
    // correlated subquery for every outer row): it reads its records as before.
    if (!Settings().carryValues || head.parent || !OneTable(member)) return CarriedLayout{};
    return CarriedLayout::Of(*member.tables);
}

CarriedLayout CarriedLayoutFor(const Statement &s) { return CarriedMemberLayout(s, s); }

// ---- capture ------------------------------------------------------------------------

RowCapture::RowCapture(TableDef *table, const CarriedLayout &layout)
    : table_(table), width_(table ? layout.width : 0) {
    if (!width_) return;
    saved_.resize(table_->fieldCount);
    if (layout.partial) {
        for (const CarriedLayout::Field &f : layout.fields) carried_.push_back(f.carried);
        return;
    }
    // Every field's value is carried: the records are converted whole.
    table_->convertsAll = true;
}

void RowCapture::Before() {
    if (!width_) return;
    before_ = table_->currentPos;
    for (uint16_t f = 0; f < table_->fieldCount; ++f) {
        FieldDef &d = table_->fields[f];
        saved_[f] = d.truncated;
        d.truncated &= static_cast<uint16_t>(~1u);
    }
    aside_ = true;
}

void RowCapture::Restore() {
    if (!aside_) return;
    aside_ = false;
    for (uint16_t f = 0; f < table_->fieldCount; ++f) table_->fields[f].truncated |= saved_[f];
}

void RowCapture::Write(uint8_t *out) {
    if (!width_) return;
    std::memset(out, 0, width_);
    bool cut = !aside_;
    for (uint16_t f = 0; f < table_->fieldCount; ++f)
        if (table_->fields[f].truncated & 1) cut = true;
    Restore();
    // The row's record was read while positioning only when the table moved
    // (a single-table scan reaches each record once); a mark set while
    // positioning may come from the row's own record.
    if (cut || table_->currentPos == before_ || table_->currentPos < 0) {
        out[0] = kReadRecord;
        return;
    }
    uint8_t *p = out + 1;
    const uint8_t *end = out + width_;
    for (uint16_t f = 0; f < table_->fieldCount; ++f) {
        if (!carried_.empty() && !carried_[f]) continue;
        const FieldDef &d = table_->fields[f];
        FieldText(*table_, d);  // read whole while capturing; stale only before
        const size_t n = strnlen(d.value, d.bufferSize ? d.bufferSize - 1u : 0u) + 1;
        if (static_cast<size_t>(end - p) < n) {
            out[0] = kReadRecord;
            return;
        }
        std::memcpy(p, d.value, n - 1);
        p[n - 1] = 0;
        p += n;
    }
    out[0] = 0;
}

// ---- the file -----------------------------------------------------------------------

CarriedValues::CarriedValues(const CarriedLayout &layout) : layout_(layout) {
    CreateScratchFile(file_);
}

CarriedValues::~CarriedValues() {
    DropScratchFile(file_);
}

void CarriedValues::Append(const uint8_t *payload) {
    pending_.insert(pending_.end(), payload, payload + layout_.width);
    ++count_;
    if (pending_.size() >= kCarriedBlockBytes) {
        WriteScratch(file_.handle, written_, pending_.data(), static_cast<uint32_t>(pending_.size()));
        written_ += pending_.size();
        pending_.clear();
    }
}

void CarriedValues::Finish() {
    if (!pending_.empty()) {
        WriteScratch(file_.handle, written_, pending_.data(), static_cast<uint32_t>(pending_.size()));
        written_ += pending_.size();
    }
    pending_ = std::vector<uint8_t>();
    finished_ = true;
}

bool CarriedValues::Load(TableDef &t, uint32_t k, const CarriedLayout &layout, int64_t *position) {
    const uint32_t room = position ? layout_.width - uint32_t{positionSize} : layout_.width;
    if (!finished_ || k == 0 || k > count_ || layout.width == 0 || layout.width > room || !layout.Matches(t))
        return false;
    const uint32_t index = k - 1;
    if (index < blockFirst_ || index >= blockFirst_ + blockRows_) {
        // Whole blocks at fixed places, so that moving backwards reads as
        // few blocks as moving forwards.
        const uint32_t perBlock = std::max<uint32_t>(kCarriedBlockBytes / layout_.width, 1);
        const uint32_t first = index / perBlock * perBlock;
        const uint32_t rows = std::min(perBlock, count_ - first);
        block_.resize(size_t{rows} * layout_.width);
        blockRows_ = 0;
        ReadScratch(file_.handle, uint64_t{first} * layout_.width, block_.data(),
                    static_cast<uint32_t>(block_.size()));
        blockFirst_ = first;
        blockRows_ = rows;
    }
    const uint8_t *payload = block_.data() + size_t{index - blockFirst_} * layout_.width;
    if (payload[0] == kReadRecord) return false;
    if (position)
        *position = positionSize == 8 ? static_cast<int64_t>(GetBig64(payload + room))
                                      : static_cast<int32_t>(GetBig32(payload + room));
    return LoadPayload(t, payload);
}

bool LoadPayload(TableDef &t, const uint8_t *payload) {
    if (payload[0] == kReadRecord) return false;
    const uint8_t *p = payload + 1;
    ForgetStale(t);
    for (uint16_t f = 0; f < t.fieldCount; ++f) {
        FieldDef &d = t.fields[f];
        const size_t n = std::strlen(reinterpret_cast<const char *>(p)) + 1;
        std::memcpy(d.value, p, n);
        p += n;
    }
    return true;
}

bool LoadPayload(TableDef &t, const uint8_t *payload, const CarriedLayout &layout, uint64_t offset) {
    if (!layout.partial) return LoadPayload(t, payload);
    if (payload[0] == kReadRecord) return false;
    const uint8_t *p = payload + 1;
    ForgetStale(t);
    for (uint16_t f = 0; f < t.fieldCount; ++f) {
        FieldDef &d = t.fields[f];
        if (!layout.fields[f].carried) {
            d.value[0] = 0;
            d.stale = true;
            continue;
        }
        const size_t n = std::strlen(reinterpret_cast<const char *>(p)) + 1;
        std::memcpy(d.value, p, n);
        p += n;
    }
    t.staleAt = offset;
    t.staleHandle = t.handle;
    return true;
}

// ---- the statement's files ------------------------------------------------------------

CarriedValues *CarriedRowsOf(Statement &s) { return static_cast<CarriedValues *>(s.carriedRows); }
CarriedValues *CarriedGroupsOf(Statement &s) { return static_cast<CarriedValues *>(s.carriedGroups); }
CarriedValues *CarriedUnionOf(Statement &s) { return static_cast<CarriedValues *>(s.carriedUnion); }

void DropCarriedRows(Statement &s) {
    delete s.carriedRows;
    s.carriedRows = nullptr;
}

void DropCarriedGroups(Statement &s) {
    delete s.carriedGroups;
    s.carriedGroups = nullptr;
}

void DropCarriedUnion(Statement &s) {
    delete s.carriedUnion;
    s.carriedUnion = nullptr;
}

}  // namespace vx
