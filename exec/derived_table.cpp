// Filling a derived table (see derived_table.h).
#include "exec/derived_table.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "common/scope_guard.h"
#include "common/text_encoding.h"
#include "common/trap.h"
#include "exec/position.h"
#include "exec/row_services.h"
#include "expr/program.h"
#include "platform/calendar.h"
#include "storage/record_reader.h"
#include "storage/scratch_file.h"
#include "storage/statement_reset.h"
#include "storage/table_open.h"
#include "storage/table_io.h"

namespace vx {

namespace {

// Text is written to the file in pieces of about this size.
constexpr size_t kWriteSize = 64 * 1024;

void AppendQuoted(std::string &out, const char *text, size_t n) {
    out += '"';
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '"') out += '"';
        out += text[i];
    }
    out += '"';
}

// Writes the rows; the programs of the plain columns whose values are
// converted are made once per column of each member.
class RowWriter {
public:
    RowWriter(TableDef &table, uint16_t handle) : table_(table), handle_(handle) {}

    void Row(Statement &source) {
        const size_t start = out_.size();
        for (uint16_t k = 0; k < table_.fieldCount; ++k) {
            if (k) out_ += ',';
            Value(source, k);
        }
        if (out_.size() == start) out_ += ',';
        out_ += '\n';
        if (out_.size() >= kWriteSize) Flush();
    }

    void Flush() {
        if (out_.empty()) return;
        WriteScratch(handle_, written_, reinterpret_cast<const uint8_t *>(out_.data()),
                     static_cast<uint32_t>(out_.size()));
        written_ += out_.size();
        out_.clear();
    }

private:
    void Value(Statement &source, uint16_t k) {
        const ResultColumn &c = source.columns[k];
        const FieldDef &field = table_.fields[k];
        if (!c.program && c.table) {
            const TableDef &t = *c.table;
            if (t.currentPos == POS_EXHAUSTED) return;  // the null-extended row of an outer join
            const FieldDef &shown = t.fields[c.fieldIndex];
            if (SameFieldDefinition(shown, field)) {
                const char *text = FieldText(t, shown);
                const size_t n = std::strlen(text);
                if (n) AppendQuoted(out_, text, n);
                return;
            }
        }
        unsigned char work[kResultBufferSize] = {};
        const int16_t n = ThePositionServices().evaluate(source, ProgramOf(source, k), work);
        if (n <= 0) return;
        switch (field.type) {
        case 'F': {
            double number;
            std::memcpy(&number, work, sizeof number);
            char text[64];
            const auto result = std::to_chars(text, text + sizeof text, number);
            AppendQuoted(out_, text, static_cast<size_t>(result.ptr - text));
            return;
        }
        case 'D': {
            double day;
            std::memcpy(&day, work, sizeof day);
            const CalendarDate d = DayNumberToDate(day);
            char text[16];
            const int length = std::snprintf(text, sizeof text, "%04u%02u%02u", unsigned{d.year},
                                             unsigned{d.month}, unsigned{d.day});
            AppendQuoted(out_, text, static_cast<size_t>(length));
            return;
        }
        default: {
            const char *text = reinterpret_cast<const char *>(work);
            const size_t bytes = TextPrefixBytes(text, static_cast<size_t>(n), c.width);
            if (bytes) AppendQuoted(out_, text, bytes);
            return;
        }
        }
    }

    ExprProgram *ProgramOf(Statement &source, uint16_t k) {
        const ResultColumn &c = source.columns[k];
        if (c.program) return c.program;
        auto &code = programs_[{&source, k}];
        if (code.empty()) {
            code.assign(kFieldInstrSize + 1, OP_END);
            WriteFieldInstruction(reinterpret_cast<uint8_t *>(code.data()), c.table, c.fieldIndex, &source);
        }
        return AsProgram(reinterpret_cast<uint8_t *>(code.data()));
    }

    TableDef &table_;
    uint16_t handle_;
    uint64_t written_ = 0;
    std::string out_;
    std::map<std::pair<const Statement *, uint16_t>, std::string> programs_;
};

}  // namespace

void FillDerivedTable(TableDef &table, void (*execute)(Statement &)) {
    Statement &inner = *table.derivedFrom;
    ResetSubqueryForRun(inner);
    execute(inner);

    ScratchFile file;
    CreateScratchFile(file);
    ScopeFailure drop([&file] { DropScratchFile(file); });
    RowWriter writer(table, file.handle);
    for (uint32_t n = 1; n < kLastRowNumber; ++n) {
        if (!PositionRow(inner, n, false)) break;
        Statement &source = (inner.materialisedRows != 0 && inner.resultSource) ? *inner.resultSource : inner;
        writer.Row(source);
    }
    writer.Flush();

    // The new file replaces the last one; everything read from that one
    // is dropped.
    TableFileClose(table.handle);
    table.handle = file.handle;
    file.handle = 0;
    table.blockValid = kNoBlock;
    table.nextPos = table.dataStart;
    table.stampSize = UINT64_MAX;
    if (uint16_t id = BeginTableRead(table)) RaiseError(id);
}

}  // namespace vx
