// TransferColumn: computing a column of the current row and delivering it.
#include "driver/transfer.h"

#include <cstdio>
#include <cstring>

#include "common/text_encoding.h"
#include "exec/row_services.h"
#include "expr/convert.h"
#include "expr/program.h"
#include "platform/virid.h"
#include "storage/field_losses.h"
#include "storage/record_reader.h"
#include "storage/table_def.h"

namespace vx {

namespace {

// The evaluator writes a character result with its terminating zero; the
// work area holds the largest result (the fixed 512 bytes would not hold
// the zero after a 512-character value).
constexpr size_t kValueAreaSize = kResultBufferSize;
// The time part of the timestamp form.
constexpr char kMidnight[] = " 00:00:00.000000";
constexpr uint16_t kDatePartLength = 10;
// Largest packed decimal of a field (width at most 254).
constexpr size_t kPackedAreaSize = 128;

void WriteTimestamp(const CalendarDate &d, unsigned char *out) {
    char text[kTimestampLength + 1];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u%s", static_cast<unsigned>(d.year % 10000),
                  static_cast<unsigned>(d.month % 100), static_cast<unsigned>(d.day % 100),
                  kMidnight);
    std::memcpy(out, text, kTimestampLength);
}

// The value of a computed column: its bytes in `value`, their count, or -1 for NULL.
int32_t ComputedValue(Statement &s, const ResultColumn &c, unsigned char *value) {
    unsigned char work[kValueAreaSize] = {};
    int16_t n = ThePositionServices().evaluate(s, c.program, work);
    if (n <= 0) return -1;
    switch (c.type) {
    case 'C': {
        // The column's width counts characters.
        int32_t len = static_cast<int32_t>(TextPrefixBytes(reinterpret_cast<const char *>(work),
                                                           static_cast<size_t>(n), c.width));
        std::memcpy(value, work, static_cast<size_t>(len));
        return len;
    }
    case 'D': {
        double day;
        std::memcpy(&day, work, sizeof day);
        WriteTimestamp(DayNumberToDate(day), value);
        return kTimestampLength;
    }
    case 'L': {
        int16_t truth = work[0] ? 1 : 0;
        std::memcpy(value, &truth, sizeof truth);
        return sizeof truth;
    }
    default: {
        size_t len = static_cast<size_t>(n) < kValueAreaSize ? static_cast<size_t>(n) : kValueAreaSize;
        std::memcpy(value, work, len);
        return static_cast<int32_t>(len);
    }
    }
}

// The value of a plain field column, or -1 for NULL. Character values are
// delivered straight from the field's buffer (*data points there); the
// other forms are made in `value`.
int32_t FieldValue(const ResultColumn &c, unsigned char *value, const unsigned char **data) {
    const TableDef *t = c.table;
    if (!t || c.fieldIndex >= t->fieldCount) return -1;
    if (t->currentPos == POS_EXHAUSTED) return -1;  // the null-extended row of an outer join
    const FieldDef &f = t->fields[c.fieldIndex];
    const char *text = FieldText(*t, f);
    switch (c.type) {
    case 'D': {
        if (!f.dateTemplate) return -1;
        const auto textLength = static_cast<uint32_t>(std::strlen(text));
        char out[kTimestampLength] = {};
        uint32_t capacity = kDateOutputLength;
        if (ReadDateByTemplate(out, &capacity, text, textLength,
                               f.dateTemplate + kDateTemplateTextSize) != 0) {
            NoteUnread(*t, f);
            return -1;
        }
        out[4] = '-';
        out[7] = '-';
        std::memcpy(out + kDatePartLength, kMidnight, kTimestampLength - kDatePartLength);
        std::memcpy(value, out, kTimestampLength);
        return kTimestampLength;
    }
    case 'N':
    case 'F': {
        uint8_t packed[kPackedAreaSize];
        if (f.width >= 2 * kPackedAreaSize) return -1;
        bool oddGroups = false;
        if (FieldTextToPacked(text, f.width, f.decimals, packed, &oddGroups) != 0) {
            NoteUnread(*t, f);
            return -1;
        }
        if (oddGroups) NoteOddGroups(*t, f);
        size_t len = PackedSize(f.width);
        std::memcpy(value, packed, len);
        return static_cast<int32_t>(len);
    }
    default: {
        const auto textLength = static_cast<uint32_t>(std::strlen(text));
        if (textLength == 0) return -1;
        *data = reinterpret_cast<const unsigned char *>(text);
        return static_cast<int32_t>(TextPrefixBytes(text, textLength, c.width));
    }
    }
}

}  // namespace

void TransferColumn(Statement &s, uint16_t column, uint16_t maximum, uint16_t offset,
                    void *buffer, int32_t *length) {
    Statement &source = (s.materialisedRows != 0 && s.resultSource) ? *s.resultSource : s;
    s.readColumn = column;
    uint32_t next = static_cast<uint32_t>(offset) + maximum;
    s.readOffset = static_cast<uint16_t>(next > 0xFFFF ? 0xFFFF : next);

    const ResultColumn &c = source.columns[column - 1];
    unsigned char value[kValueAreaSize];
    const unsigned char *data = value;
    int32_t n = c.program ? ComputedValue(source, c, value) : FieldValue(c, value, &data);
    if (n < 0) {
        *length = kLengthNull;
        return;
    }
    if (maximum == 0) {
        *length = n;
        return;
    }
    uint32_t from = offset < static_cast<uint32_t>(n) ? offset : static_cast<uint32_t>(n);
    uint32_t rest = static_cast<uint32_t>(n) - from;
    uint32_t count = rest < maximum ? rest : maximum;
    if (count) std::memcpy(buffer, data + from, count);
    *length = rest <= maximum ? static_cast<int32_t>(count) : kLengthMore;
}

}  // namespace vx
