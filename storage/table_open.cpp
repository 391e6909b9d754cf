// Opening a text table: file, first line, sizing, classification, linking.
#include "storage/table_open.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

#include "common/text.h"
#include "common/text_encoding.h"
#include "common/trap.h"
#include "files/file_io.h"
#include "platform/codepage.h"
#include "platform/host_hooks.h"
#include "platform/virid.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "storage/table_io.h"

namespace vx {

// ---- the file ---------------------------------------------------------------------

TableFile::~TableFile() { TableFileClose(handle_); }

// The handle held so far is closed before the new one is stored, so passing the handle already
// held would leave a closed one behind.
void TableFile::Reset(uint16_t handle) {
    TableFileClose(handle_);
    handle_ = handle;
}

void OpenTableFile(const char *name, char *path, TableFile &file) {
    const char *dot = std::strchr(name, '.');
    size_t before = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
    // The length runs up to the first dot and includes a directory part: C:\DATA\ORDERS.TXT counts
    // as 14 characters.
    if (before > kTableNameMax) RaiseErrorText(MSG_CANNOT_OPEN, name);
    CopyTextMax(path, name, kPathBufferSize);
    TableFullPath(path);
    uint16_t handle = 0;
    uint16_t id = TableFileOpen(path, &handle);
    if (id != 0) RaiseErrorText(id, path);
    // From here on `file` owns the handle, so the size checks below need no close of their own
    // when they raise.
    file.Reset(handle);
    // Positions reach offsets up to kMaxTablePosition only.
    uint64_t size = 0;
    id = TableFileSize(handle, &size);
    if (id != 0) RaiseErrorText(id, path);
    if (size > kMaxTablePosition) RaiseErrorText(MSG_CANNOT_OPEN, path);
}

// ---- lines ----------------------------------------------------------------------------

void ReadTableLine(uint16_t handle, uint64_t offset, bool quotes, LineBuffer &line) {
    if (!line.data) {
        line.data.reset(new (std::nothrow) char[kLineBufferStep + 1]);
        if (!line.data) RaiseError(MSG_NO_MEMORY);
        line.size = kLineBufferStep;
    }
    for (;;) {
        uint16_t count = 0;
        uint16_t id = TableReadAt(handle, offset, line.data.get(),
                                  static_cast<uint16_t>(line.size > 0xFFFF ? 0xFFFF : line.size),
                                  &count);
        if (id != 0) RaiseError(id);
        char *data = line.data.get();
        data[count] = 0;
        bool quoted = false;
        uint32_t i = 0;
        for (; i < count; ++i) {
            char c = data[i];
            if (c == 0) break;
            if (quotes && c == '"') quoted = !quoted;
            if (!quoted && (c == '\n' || c == '\r')) break;
        }
        // A line end, a zero byte or the end of the data: the line is whole,
        // unless a CR is the last byte of a full buffer (its LF may follow).
        bool full = count == line.size;
        bool atEnd = i == count;
        bool crAtEnd = i + 1 == count && data[i] == '\r';
        if (!(full && (atEnd || crAtEnd))) {
            line.length = i;
            if (i < count && (data[i] == '\n' || data[i] == '\r')) {
                line.ended = true;
                line.endLength = data[i] == '\r' && i + 1 < count && data[i + 1] == '\n' ? 2 : 1;
            } else {
                line.ended = false;
                line.endLength = 0;
            }
            data[i] = 0;
            return;
        }
        if (line.size + kLineBufferStep > kLineBufferMax) RaiseError(MSG_LINE_TOO_LONG);
        uint32_t grown = line.size + kLineBufferStep;
        std::unique_ptr<char[]> bigger(new (std::nothrow) char[grown + 1]);
        if (!bigger) RaiseError(MSG_NO_MEMORY);
        line.data = std::move(bigger);
        line.size = grown;
    }
}

// ---- building the definition ------------------------------------------------------------

TableDef *NewTableDef(Pool *pool, uint16_t fieldCount) {
    auto *table = PoolNew<TableDef>(pool);
    auto *fields = PoolNew<FieldDef>(pool, fieldCount);
    if (!table || !fields) RaiseError(MSG_NO_MEMORY);
    table->fields = fields;
    table->fieldCount = fieldCount;
    // Zero would mean a block of which no bytes were read; the sentinel says that there is no
    // block at all.
    table->blockValid = kNoBlock;
    return table;
}

bool SameFieldDefinition(const FieldDef &a, const FieldDef &b) {
    if (a.type != b.type || a.width != b.width || a.decimals != b.decimals || a.bufferSize != b.bufferSize)
        return false;
    if (!a.dateTemplate || !b.dateTemplate) return a.dateTemplate == b.dateTemplate;
    return std::strcmp(a.dateTemplate, b.dateTemplate) == 0;
}

// Delimiters outside quotes and parentheses are counted, plus one, so an empty line has one field.
// With a comma, A,"B,C",D(1,2) gives 3. A parenthesis that is never closed swallows the rest of
// the line.
uint32_t CountDelimitedFields(const char *line, uint32_t length, unsigned char delimiter) {
    uint32_t count = 1;
    bool quoted = false;
    for (uint32_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '(') {
            while (i + 1 < length && line[i + 1] != ')') ++i;
        } else if (!quoted && c == delimiter) {
            ++count;
        }
    }
    return count;
}

namespace {

// Leaves 4 of the 32 name characters for a field number, so suffixes up to 9999 fit without
// cutting the base further.
constexpr size_t kRenamedNameCut = 28;

}  // namespace

void RenameDuplicateFields(TableDef &table) {
    try {
        std::unordered_set<std::string> taken;
        taken.reserve(table.fieldCount);
        for (uint16_t k = 0; k < table.fieldCount; ++k) {
            FieldDef &field = table.fields[k];
            if (taken.insert(field.name).second) continue;
            char base[kFieldNameSize];
            CopyTextMax(base, field.name, kRenamedNameCut + 1);
            if (Utf8Texts()) base[Utf8WholeLength(base, std::strlen(base))] = 0;
            char number[12];
            WriteUnsigned(number, static_cast<uint32_t>(k) + 1);
            char candidate[kFieldNameSize + 16];
            for (uint32_t extra = 1;; ++extra) {
                char suffix[32];
                CopyText(suffix, number);
                if (extra > 1) {
                    char *end = AppendText(suffix, "_");
                    WriteUnsigned(end, extra);
                }
                size_t room = kFieldNameMax - std::strlen(suffix);
                CopyTextMax(candidate, base, room + 1);
                AppendText(candidate, suffix);
                size_t len = std::strlen(candidate);
                while (len > 0 && candidate[len - 1] == ' ') candidate[--len] = 0;
                if (taken.insert(candidate).second) break;
            }
            CopyTextMax(field.name, candidate, kFieldNameSize);
        }
    } catch (const std::bad_alloc &) {
        RaiseError(MSG_NO_MEMORY);
    }
}

// ---- classification ---------------------------------------------------------------------

ValueFormat CurrentValueFormat() {
    const DriverSettings &settings = Settings();
    ValueFormat format;
    format.decimalChar = settings.decimalChar;
    format.thousandsChar = settings.thousandsChar;
    format.dateChar = settings.dateChar;
    // Without a profile entry the order is 0, month first.
    format.iDate = GetProfileInt("Intl", "iDate", 0);
    return format;
}

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsPunctuation(unsigned char c) {
    // Printable ASCII other than letters, digits and the blank. Bytes from 0x80 up do not count,
    // so accented letters make a value character data.
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}
bool IsSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// DATE means only that the text is no number and may be tried as a date; ScanDate still has to
// confirm it.
enum class Scan { NUMBER, DATE, CHARACTER };

// The number scan: 'N' with its decimals, a reason to try a date, or 'C'.
// `splitThousands`: a thousands separator equal to the date separator
// sends the text to the date attempt.
Scan ScanNumber(const unsigned char *s, uint32_t n, const ValueFormat &f, bool splitThousands,
                uint8_t *decimals, bool *byThousands) {
    const unsigned char dec = static_cast<unsigned char>(f.decimalChar);
    const unsigned char tho = static_cast<unsigned char>(f.thousandsChar);
    uint32_t i = 0;
    // One leading sign is allowed. A sign met later is punctuation and leads to the date attempt.
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    bool afterDecimal = false;
    uint32_t places = 0;
    *byThousands = false;
    for (; i < n; ++i) {
        unsigned char c = s[i];
        if (afterDecimal) {
            if (IsDigit(c)) {
                ++places;
                continue;
            }
            // With a point as the decimal character, 31.12.99 first looks like 31.12; the second
            // point sends it to the date attempt.
            return IsPunctuation(c) || c == dec || c == tho ? Scan::DATE : Scan::CHARACTER;
        }
        if (IsDigit(c)) continue;
        // A separator of 0 is treated as not set and matches nothing.
        if (dec != 0 && c == dec) {
            afterDecimal = true;
            continue;
        }
        if (tho != 0 && c == tho) {
            if (splitThousands && tho == static_cast<unsigned char>(f.dateChar)) {
                *byThousands = true;
                return Scan::DATE;
            }
            // Thousands separators are skipped wherever they stand before the decimal character;
            // the size of the groups is not checked.
            continue;
        }
        if (IsPunctuation(c)) return Scan::DATE;
        return Scan::CHARACTER;
    }
    *decimals = static_cast<uint8_t>(places > 255 ? 255 : places);
    return Scan::NUMBER;
}

// The date attempt: up to three groups of digits between punctuation; the
// year group may have 3 or 4 digits. True with the year digits on success;
// *hard when a character other than a digit or punctuation was met.
bool ScanDate(const unsigned char *s, uint32_t n, const ValueFormat &f, bool decimalFails,
              uint8_t *yearDigits, bool *hard) {
    // Order 2 puts the year first, the others put it last. Only that group may have more than two
    // digits.
    const unsigned int yearGroup = f.iDate == 2 ? 0 : 2;
    unsigned int group = 0;
    uint32_t digits = 0;
    uint8_t year = 2;
    *hard = false;
    auto closeGroup = [&]() -> bool {
        // Empty groups fail, which rejects a leading sign, two separators in a row and a separator
        // at the end.
        if (digits == 0 || digits > 4) return false;
        if (digits > 2) {
            if (group != yearGroup) return false;
            // Three or four digits are both recorded as a 4-digit year. Under order 0, 12/31/1999
            // gives 4 and 12/31/99 gives 2, while 1999/12/31 fails at its first group.
            year = 4;
        }
        return true;
    };
    for (uint32_t i = 0; i < n; ++i) {
        unsigned char c = s[i];
        if (IsDigit(c)) {
            ++digits;
            continue;
        }
        if (!IsPunctuation(c) && c != static_cast<unsigned char>(f.decimalChar) &&
            c != static_cast<unsigned char>(f.thousandsChar)) {
            *hard = true;
            return false;
        }
        // A decimal character shows that the text is a number whose thousands separator looked
        // like a date separator, so the date attempt gives up and lets the caller scan it again.
        if (decimalFails && c == static_cast<unsigned char>(f.decimalChar)) return false;
        if (!closeGroup()) return false;
        if (++group >= 3) return false;  // a fourth group
        digits = 0;
    }
    // The last group has no separator after it and is closed here. Two groups are enough: 12/31
    // passes with a year of 2 digits.
    if (!closeGroup()) return false;
    *yearDigits = year;
    return true;
}

}  // namespace

char ClassifyValue(const char *text, uint32_t length, const ValueFormat &format,
                   uint8_t *decimals) {
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    uint32_t n = length;
    // Only the opening quote is tested; the last character is dropped as its partner. A lone quote
    // leaves an empty text.
    if (n > 0 && (s[0] == '"' || s[0] == '\'')) {
        ++s;
        n = n >= 2 ? n - 2 : 0;
    }
    while (n > 0 && IsSpace(*s)) {
        ++s;
        --n;
    }
    *decimals = 0;
    bool byThousands = false;
    // The first pass treats a thousands separator that equals the date separator as a possible
    // date. With points for both and a decimal comma, 31.12.1999 becomes 'D' with 4, while
    // 1.234,50 fails as a date at the comma and becomes 'N' with 2 decimals in the second pass
    // below.
    Scan scan = ScanNumber(s, n, format, true, decimals, &byThousands);
    if (scan == Scan::NUMBER) return 'N';
    if (scan == Scan::CHARACTER) return 'C';
    bool hard = false;
    uint8_t year = 0;
    if (ScanDate(s, n, format, byThousands, &year, &hard)) {
        *decimals = year;
        return 'D';
    }
    // A second number scan can help only if the thousands separator caused the detour; a letter or
    // blank rules out a number in any case.
    if (hard || !byThousands) return 'C';
    scan = ScanNumber(s, n, format, false, decimals, &byThousands);
    if (scan == Scan::NUMBER) return 'N';
    if (scan == Scan::DATE && ScanDate(s, n, format, false, &year, &hard)) {
        *decimals = year;
        return 'D';
    }
    *decimals = 0;
    return 'C';
}

void FirstLineToUtf8Texts(LineBuffer &line, TableFlags charset) {
    std::string text(line.data.get(), line.length);
    if (charset & TF_UTF8) {
        if (text.compare(0, kUtf8ByteOrderMarkLength, kUtf8ByteOrderMark) == 0)
            text.erase(0, kUtf8ByteOrderMarkLength);
        text = Utf8Repaired(text);
    } else {
        if (charset & TF_OEM) OemToAnsi(text.data(), text.data(), text.size());
        text = AnsiToUtf8(text);
    }
    if (text.size() > line.size) {
        line.data.reset(new char[text.size() + 1]);
        line.size = static_cast<uint32_t>(text.size());
    }
    std::memcpy(line.data.get(), text.data(), text.size());
    line.length = static_cast<uint32_t>(text.size());
    line.data[line.length] = '\0';
}

// ---- sizing ------------------------------------------------------------------------------

namespace {

// R(L): the next multiple of 5 above L.
uint32_t RoundUpWidth(uint32_t length) { return length - length % 5 + 5; }

// Whether a value may be classified: not empty, not all blanks, no blank or
// control character at either end.
bool IsClassifiable(const unsigned char *s, uint32_t n) {
    if (n == 0) return false;
    // The test sees the quotes of a quoted value, so blanks just inside them do not prevent
    // classification.
    return s[0] > ' ' && s[n - 1] > ' ';
}

}  // namespace

void SizeFields(TableDef &table, LineBuffer &line, uint32_t limit, bool guess,
                const ValueFormat &format) {
    const unsigned char delimiter = table.delimiter;
    uint64_t offset = table.dataStart;
    std::string decoded;
    bool whole = false;  // every record was sized
    for (uint32_t record = 0; limit == 0 || record < limit; ++record) {
        if (record % kSizingPollInterval == 0) {
            if (EscapePressed()) break;
            if (ProgressDue()) {
                uint64_t size = 0;
                if (FileSize(table.handle, &size) != 0) size = 0;
                ReportProgress(ProgressReport{PROGRESS_SIZING, 0, 0, offset, size});
            }
        }
        ReadTableLine(table.handle, offset, true, line);
        // A zero byte or the end of the data; in RFC 4180 text a last line
        // without a line end is a record, sized like the others.
        const bool last = !line.ended;
        if (last && !((table.flags & TF_RFC4180) && line.length > 0)) {
            whole = true;
            break;
        }
        const auto *s = reinterpret_cast<const unsigned char *>(line.data.get());
        // A UTF-8 line is sized by its characters (a copy: the line's own
        // length still moves the offset on).
        uint32_t textLength = line.length;
        if (table.flags & TF_UTF8) {
            decoded.assign(line.data.get(), line.length);
            size_t from = 0;
            if (offset == 0 && decoded.compare(0, kUtf8ByteOrderMarkLength, kUtf8ByteOrderMark) == 0)
                from = kUtf8ByteOrderMarkLength;
            textLength = static_cast<uint32_t>(
                Utf8TextToAnsi(decoded.data() + from, decoded.size() - from, decoded.data()));
            s = reinterpret_cast<const unsigned char *>(decoded.data());
        }
        uint32_t at = 0;
        for (uint16_t k = 0; k < table.fieldCount; ++k) {
            FieldDef &field = table.fields[k];
            uint32_t start = at;
            bool quoted = false;
            while (at < textLength && (quoted || s[at] != delimiter)) {
                if (s[at] == '"') quoted = !quoted;
                ++at;
            }
            uint32_t length = at - start;
            if (at < textLength) ++at;  // past the delimiter

            if (length > kGuessLengthMax) {
                field.type = 'C';
            } else if (guess && IsClassifiable(s + start, length)) {
                uint8_t places = 0;
                char kind = ClassifyValue(reinterpret_cast<const char *>(s + start), length, format,
                                          &places);
                if (record == 0) {
                    field.type = kind;
                    field.decimals = places;
                } else if (kind == 'C' || kind != field.type) {
                    field.type = 'C';
                } else if (places > field.decimals) {
                    field.decimals = places;
                }
            }

            uint32_t width = field.width;
            uint32_t previous = record == 0 ? length : field.truncated;
            if (length >= width) {
                if (previous == length)
                    width = length;
                else if (previous < length || length > width)
                    width = RoundUpWidth(length);
            }
            field.width = static_cast<uint16_t>(width);
            field.truncated = static_cast<uint16_t>(length);
            field.bufferSize = static_cast<uint16_t>(width + 1);
        }
        offset += line.length + line.endLength;
        if (last || offset > kMaxTablePosition) {
            whole = true;
            break;
        }
    }
    for (uint16_t k = 0; k < table.fieldCount; ++k) {
        FieldDef &field = table.fields[k];
        if (field.type == 'C') field.decimals = 0;
        field.truncated = 0;
        field.partlySized = !whole;
    }
}

// ---- date templates -------------------------------------------------------------------------

const char *GuessedDateTemplate(int iDate, uint8_t yearDigits) {
    // Any count other than 2 selects the four-digit year. For a guessed date field the count is
    // what sizing stored in `decimals`.
    bool shortYear = yearDigits == 2;
    switch (iDate) {
        case 0: return shortYear ? "MM/DD/YY" : "MM/DD/YYYY";
        case 1: return shortYear ? "DD/MM/YY" : "DD/MM/YYYY";
        case 2: return shortYear ? "YY/MM/DD" : "YYYY/MM/DD";
        default: return "";
    }
}

void SetDateTemplate(FieldDef &field, const char *text, Pool *pool) {
    char *buffer = static_cast<char *>(PoolAllocZero(pool, kDateTemplateSize));
    if (!buffer) RaiseError(MSG_NO_MEMORY);
    if (std::strlen(text) > kDateTemplateTextMax) {
        // Too long to sit before the compiled form: refused, naming it.
        char message[kTemplateErrorTextSize];
        CopyTextMax(message, text, sizeof message);
        RaiseErrorText(MSG_BAD_DATE_TEMPLATE, message);
    }
    CopyText(buffer, text);
    // Source and result share one buffer: the text is read from its start and the compiled form is
    // written from byte 26 on, so the two must not overlap.
    int32_t code = CompileDateTemplate(buffer + kDateTemplateTextSize, buffer);
    if (code != 0) {
        char message[kTemplateErrorTextSize];
        DateTemplateErrorText(&code, message, sizeof message);
        RaiseErrorText(MSG_BAD_DATE_TEMPLATE, message);
    }
    // Set only after compiling succeeded, so a refused template leaves the field's pointer as it
    // was.
    field.dateTemplate = buffer;
}

// ---- finishing ------------------------------------------------------------------------------

void LinkTable(Statement &statement, TableDef &table, const char *path, const char *alias,
               TableFile &file) {
    Pool *pool = statement.pool;
    for (uint16_t k = 0; k < table.fieldCount; ++k) {
        FieldDef &field = table.fields[k];
        if (field.bufferSize == 0) field.bufferSize = 1;
        if (field.characters == 0) {
            field.characters = static_cast<uint16_t>(field.bufferSize - 1);
            field.bufferSize = ValueBufferBytes(field.bufferSize);
        }
        field.value = static_cast<char *>(PoolAllocZero(pool, field.bufferSize));
        if (!field.value) RaiseError(MSG_NO_MEMORY);
        field.truncated = 0;
    }
    table.blockBuffer = static_cast<char *>(PoolAllocZero(pool, kBlockSize + 1));
    table.path = path ? PoolCopyText(pool, path) : nullptr;
    if (!table.blockBuffer || (path && !table.path)) RaiseError(MSG_NO_MEMORY);
    if (alias) {
        table.alias = PoolCopyText(pool, alias);
        if (!table.alias) RaiseError(MSG_NO_MEMORY);
    }
    table.blockValid = kNoBlock;
    table.handle = file.Release();
    TableDef *last = statement.tables;
    while (last && last->nextTable) last = last->nextTable;
    table.prevTable = last;
    table.nextTable = nullptr;
    if (last)
        last->nextTable = &table;
    else
        statement.tables = &table;
    ++statement.tableCount;
    // What the first execution compares the file with (linked first, so
    // that ending the statement closes the file after a failure here).
    if (uint16_t id = BeginTableRead(table)) RaiseErrorText(id, table.path ? table.path : "");
}

}  // namespace vx
