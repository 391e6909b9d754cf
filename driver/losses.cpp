// VxGetLosses: the values the fields of a statement could not hold in its
// last execution (storage/field_losses.h counts them).
#include <cstring>

#include "driver/driver.h"
#include "driver/fetch.h"
#include "storage/table_def.h"

namespace {

void CopyName(char *to, size_t size, const char *from) {
    if (!from) from = "";
    const size_t n = strnlen(from, size - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// Whether a plain result column of the statement or of a UNION member shows
// field k of table t.
bool IsPlainColumn(const Statement &s, const vx::TableDef &t, uint16_t k) {
    for (const Statement *m = &s; m; m = m->nextMember)
        for (uint16_t c = 0; c < m->columnCount; ++c)
            if (!m->columns[c].program && m->columns[c].table == &t && m->columns[c].fieldIndex == k) return true;
    return false;
}

}  // namespace

extern "C" int32_t VxGetLosses(Statement *s, VxFieldLoss *losses, int32_t capacity) {
    using namespace vx;
    DriverLock lock;
    if (!IsLiveStatement(s)) return RC_BAD_POINTER;
    if (!losses || capacity < 0) capacity = 0;
    int32_t found = 0;
    uint16_t number = 0;
    ForEachExecutedTable(*s, [&](TableDef &t) {
        ++number;
        for (uint16_t k = 0; k < t.fieldCount; ++k) {
            const FieldDef &f = t.fields[k];
            if (f.cutCount == 0 && f.unreadCount == 0 && f.oddGroupCount == 0) continue;
            if (!f.taken && !IsPlainColumn(*s, t, k)) continue;
            if (found < capacity) {
                VxFieldLoss &out = losses[found];
                out = VxFieldLoss{};
                out.table = number;
                out.field = static_cast<uint16_t>(k + 1);
                out.cut = f.cutCount;
                out.unread = f.unreadCount;
                out.oddGroups = f.oddGroupCount;
                out.flags = f.partlySized ? VX_LOSS_GUESSED : 0;
                out.type = f.type;
                out.decimals = f.decimals;
                out.width = f.width;
                CopyName(out.tableName, sizeof out.tableName, t.path);
                CopyName(out.fieldName, sizeof out.fieldName, f.name);
                CopyName(out.alias, sizeof out.alias, t.alias);
            }
            ++found;
        }
    });
    return found;
}
