// ApplyFieldDefinition: new type, width, decimals and date template for the
// fields behind result columns.
#include "sql/field_definition.h"

#include <cstring>

#include "common/text.h"
#include "common/trap.h"
#include "platform/pool.h"
#include "platform/virid.h"
#include "resources/strings.h"
#include "sql/dependencies.h"
#include "storage/table_def.h"
#include "storage/table_open.h"

namespace vx {
namespace {

[[noreturn]] void RaiseTemplateError(int32_t code) {
    char message[kTemplateErrorTextSize];
    DateTemplateErrorText(&code, message, sizeof message);
    RaiseErrorText(MSG_BAD_DATE_TEMPLATE, message);
}

// A template must fit the text part of a date template buffer in front of
// its compiled form.
void CheckTemplate(const char *templateText) {
    // A null template counts as empty text here and in GiveTemplate, so both work on the same
    // string.
    const char *text = templateText ? templateText : "";
    // GiveTemplate copies the text with no length limit of its own, so this check is what keeps
    // that copy inside the text part.
    if (std::strlen(text) > kDateTemplateTextMax) {
        char message[kTemplateErrorTextSize];
        CopyTextMax(message, text, sizeof message);
        RaiseErrorText(MSG_BAD_DATE_TEMPLATE, message);
    }
    // The compiled form is thrown away. The trial run only finds a bad template before any field
    // has changed; GiveTemplate compiles again into the field's own buffer.
    unsigned char scratch[kCompiledTemplateBytes];
    if (int32_t code = CompileDateTemplate(scratch, text)) RaiseTemplateError(code);
}

void CheckDefinition(char type, uint16_t width, uint16_t decimals, const char *templateText) {
    switch (type) {
    case 'N':
        if (width == 0 || width > kDefinedNumberWidthMax) RaiseError(MSG_NUMBER_WIDTH_RANGE);
        // Decimals may equal the width: 5 with width 5 passes, 6 raises. With the width limit this
        // keeps them at 254 or less, so the later cast to uint8_t loses nothing for 'N'.
        if (decimals > width) RaiseError(MSG_DECIMALS_OVER_WIDTH);
        return;
    case 'C':
        if (width == 0 || width > kDefinedCharWidthMax) RaiseError(MSG_CHAR_WIDTH_RANGE);
        return;
    case 'D':
        CheckTemplate(templateText);
        return;
    default:
        RaiseError(MSG_BAD_PARAMETER);
    }
}

void ResizeValueBuffer(Pool *pool, FieldDef &f, uint16_t size) {
    f.characters = static_cast<uint16_t>(size - 1);
    size = ValueBufferBytes(size);
    void *block = f.value;
    if (!block) {
        block = PoolAllocZero(pool, size);
        if (!block) RaiseError(MSG_NO_MEMORY);
    } else if (!PoolResize(pool, &block, size)) {
        RaiseError(MSG_NO_MEMORY);
    }
    f.value = static_cast<char *>(block);
    f.bufferSize = size;
    // A shorter buffer keeps the first bytes of the old value: it stays a
    // terminated text until the record is read again.
    f.value[size - 1] = '\0';
}

void GiveTemplate(Pool *pool, FieldDef &f, const char *templateText) {
    if (!f.dateTemplate) {
        f.dateTemplate = static_cast<char *>(PoolAllocZero(pool, kDateTemplateSize));
        if (!f.dateTemplate) RaiseError(MSG_NO_MEMORY);
    }
    CopyText(f.dateTemplate, templateText ? templateText : "");
    // The text stays at the start of the buffer and is the source; the compiled form goes behind
    // it, at kDateTemplateTextSize.
    if (int32_t code = CompileDateTemplate(f.dateTemplate + kDateTemplateTextSize, f.dateTemplate))
        RaiseTemplateError(code);
}

}  // namespace

void ApplyFieldDefinition(Statement &statement, const uint32_t *columns, char type, uint16_t width,
                          uint16_t decimals, const char *templateText) {
    CheckDefinition(type, width, decimals, templateText);
    for (const uint32_t *entry = columns; entry && *entry != 0; ++entry) {
        const uint16_t number = static_cast<uint16_t>(*entry & 0xFFFF);
        if (number < 1 || number > statement.columnCount) RaiseError(MSG_BAD_PARAMETER);
        if (ColumnDependencies(statement, number) & DEP_SHARED) continue;
        ResultColumn &column = statement.columns[number - 1];
        TableDef &table = *column.table;
        if (column.fieldIndex >= table.fieldCount) RaiseError(MSG_BAD_PARAMETER);
        FieldDef &f = table.fields[column.fieldIndex];

        f.type = type;
        f.width = width;
        f.decimals = static_cast<uint8_t>(decimals);
        column.type = type;
        column.width = width;
        column.decimals = static_cast<uint8_t>(decimals);

        if (!IsFixedWidth(table)) {
            const uint16_t size =
                type == 'C' ? static_cast<uint16_t>(width + 1) : kTypedValueBufferSize;
            ResizeValueBuffer(statement.pool, f, size);
        }
        if (type == 'D') {
            GiveTemplate(statement.pool, f, templateText);
        } else if (f.dateTemplate) {
            PoolFree(statement.pool, f.dateTemplate);
            f.dateTemplate = nullptr;
        }
        f.truncated &= static_cast<uint16_t>(~1u);
        f.partlySized = false;  // declared now
        // The record in the buffers was cut by the old definition. Offset 0
        // may be a record too, so the re-read is asked for explicitly.
        table.currentPos = 0;
        table.flags |= TF_REREAD;
    }
    statement.currentRow = 0;
}

}  // namespace vx

namespace vx {

void ReplaceParseString(Statement &statement, TableDef &table, char *text) {
    // One character replaces one, so no column shifts: [a"b] becomes [a_b], still three wide. A
    // quote left in would also make TakeField count a bracket instead of stopping at it. The
    // caller's own text is changed.
    for (char *p = text; *p; ++p)
        if (*p == '"') *p = '_';
    char *copy = PoolCopyText(statement.pool, text);
    if (!copy) RaiseError(MSG_NO_MEMORY);
    table.parseString = copy;
}

}  // namespace vx
