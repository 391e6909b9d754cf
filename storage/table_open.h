// The storage half of opening a text table: the file, its first line, the
// sizing and type-guessing pass over the first records, the value
// classifier, date templates, and the final allocation and linking of a
// TableDef into its statement.
//
// The table-reference reader (sql/table_ref.h) drives these steps: it reads
// the options of a FROM item, opens the file here, builds the parse string
// and cuts the field names with the parse-string routines, sizes the
// fields here, applies declared types, and links the table. Everything a
// step allocates for the table comes from the statement's Pool; the line
// buffer is the caller's (LineBuffer) and freed with it. Failures raise.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pool.h"
#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

// ---- limits ---------------------------------------------------------------------

// At most this many characters of a table name before its first '.'.
inline constexpr uint32_t kTableNameMax = 75;
// Size of a full path buffer (FullPathName keeps names to 78 characters).
inline constexpr uint32_t kPathBufferSize = 80;
// The line buffer of the opening grows in steps of this size up to the limit.
inline constexpr uint32_t kLineBufferStep = 1024;
inline constexpr uint32_t kLineBufferMax = 61440;
// A value longer than this makes its field character during sizing.
inline constexpr uint32_t kGuessLengthMax = 31;
// The sizing pass polls Escape before every this many records.
inline constexpr uint32_t kSizingPollInterval = 32;
// The date template text given to the compiler is at most this long.
inline constexpr uint32_t kDateTemplateTextMax = kDateTemplateTextSize - 1;

// ---- the file ---------------------------------------------------------------------

// Owns an open table file until the TableDef that keeps it is linked into
// its statement; closes it when the opening fails.
class TableFile {
public:
    TableFile() = default;
    ~TableFile();
    TableFile(const TableFile &) = delete;
    TableFile &operator=(const TableFile &) = delete;
    uint16_t handle() const { return handle_; }
    // Gives the handle up (the statement closes it from now on).
    uint16_t Release() {
        uint16_t h = handle_;
        handle_ = 0;
        return h;
    }
    void Reset(uint16_t handle);

private:
    uint16_t handle_ = 0;
};

// Checks the name (at most kTableNameMax characters before its first '.',
// else 30040 with the name), makes it absolute into `path`
// (kPathBufferSize bytes) and opens it read-only and shared. A failure
// raises the file layer's id with the full path; a file larger than
// kMaxTablePosition (storage/table_io.h), which positions cannot address,
// raises 30040 with the path.
void OpenTableFile(const char *name, char *path, TableFile &file);

// ---- lines ----------------------------------------------------------------------------

// A line of the file read whole into a growing buffer.
struct LineBuffer {
    std::unique_ptr<char[]> data;  // `size` bytes and a terminating zero
    uint32_t size = 0;
    uint32_t length = 0;     // characters of the line, line end excluded
    uint32_t endLength = 0;  // 0 (no line end), 1 (LF or CR) or 2 (CR LF)
    bool ended = false;      // a line end closed it (else a zero byte or the end of data did)
};

// Under UTF-8 texts (common/text_encoding.h): the first line of a table
// as the driver holds its text, so that the names it gives are UTF-8: a
// UTF-8 table's without its byte-order mark, any other table's widened
// from 1252 (IBM PC text through 1252). `charset` is TF_UTF8, TF_OEM or
// neither.
void FirstLineToUtf8Texts(LineBuffer &line, TableFlags charset);

// Reads the line that begins at `offset` into `line`, growing the buffer by
// kLineBufferStep and reading again from the offset until the line fits
// (1209 beyond kLineBufferMax). With `quotes`, a double quote toggles a
// quoted state in which CR and LF are text. The line ends at LF, CR LF, CR,
// a zero byte or the end of the data. Read errors raise the file layer's id;
// 1503 when the buffer cannot be had.
void ReadTableLine(uint16_t handle, uint64_t offset, bool quotes, LineBuffer &line);

// ---- building the definition ------------------------------------------------------------

// A zero-filled TableDef with room for `fieldCount` fields, from `pool`
// (1503 on failure); blockValid = kNoBlock.
TableDef *NewTableDef(Pool *pool, uint16_t fieldCount);

// Number of fields of a delimited first line: 1 + the delimiters outside
// double quotes and outside parentheses (a '(' skips to the next ')').
uint32_t CountDelimitedFields(const char *line, uint32_t length, unsigned char delimiter);

// Whether two fields read a text alike: the same type, width, decimals,
// value buffer and date template.
bool SameFieldDefinition(const FieldDef &a, const FieldDef &b);

// Gives every header name equal to an earlier field's name the field
// number: cut to 28 characters, k + 1 appended, trailing blanks removed (and
// a further _2, _3 ... when that is taken too). Names compare exactly.
void RenameDuplicateFields(TableDef &table);

// ---- sizing and type guessing ---------------------------------------------------------------

// The Intl characters and the year position the classifier works with.
struct ValueFormat {
    char decimalChar = '.';
    char thousandsChar = ',';
    char dateChar = ',';
    int iDate = 0;  // 0, 1: the year is the third group; 2: the first
};
// The current settings: the separators of the driver settings and iDate
// read from WIN.INI [Intl].
ValueFormat CurrentValueFormat();

// Classifies one value text: 'N' (decimals: the digits after the decimal
// separator), 'D' (decimals: the year digits, 2 or 4) or 'C'.
char ClassifyValue(const char *text, uint32_t length, const ValueFormat &format,
                   uint8_t *decimals);

// Sizes the fields of a delimited table over the records from dataStart
// (`limit` records, 0 = all), guessing types when `guess` is on; stops early
// and quietly when EscapePressed reports Escape (polled before records 0,
// 32, 64, ...). Leaves width and bufferSize = width + 1 of every field, and
// for guessed types their decimals.
void SizeFields(TableDef &table, LineBuffer &line, uint32_t limit, bool guess,
                const ValueFormat &format);

// The template text of a guessed date field for `iDate` and its year digits
// ("" for an iDate other than 0, 1, 2).
const char *GuessedDateTemplate(int iDate, uint8_t yearDigits);

// Gives the field a date template buffer from `pool` holding `text` and its
// compiled form. 1230 with a describing text when the template is not valid
// (or longer than kDateTemplateTextMax characters), 1503 when out of memory.
void SetDateTemplate(FieldDef &field, const char *text, Pool *pool);

// ---- finishing ------------------------------------------------------------------------------

// Allocates the value buffers (clearing `truncated`) and the block buffer,
// stores the path (null for a derived table) and the alias (null: none), and
// links the table after the statement's last table.
void LinkTable(Statement &statement, TableDef &table, const char *path, const char *alias,
               TableFile &file);

}  // namespace vx
