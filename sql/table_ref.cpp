// Table references: reading one FROM item and opening its table; writing
// the references and field names back as text.
#include "sql/table_ref.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/globalmem.h"
#include "common/text.h"
#include "common/text_encoding.h"
#include "common/trap.h"
#include "expr/lexer.h"
#include "platform/codepage.h"
#include "platform/pool.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "sql/host_table_names.h"
#include "sql/parse_string.h"
#include "storage/table_open.h"

namespace vx {

namespace {

// Turns one FROM item into an open table and its field definitions. ReadTableReference reads the
// file name and option list, and OpenTable opens the file, reads its first line, cuts the fields,
// settles their types, takes an optional alias and links the table into the statement. The options
// are read in two passes: the first checks the list and mostly records text positions, the second
// reads values from those positions once they are needed, so the statement text must stay
// unchanged in between. The two writers at the end walk the same table list and produce text in
// global buffers.
constexpr uint16_t kOptionMode = TOKEN_STATEMENT | TOKEN_TRUNCATE;
constexpr unsigned char kTab = '\t';

// Ranges of declared field types.
constexpr uint32_t kCharWidthMax = 9999;
constexpr uint32_t kNumberWidthMax = 254;

// Exact, case-sensitive comparison: the upper-case words used below match only tokens that arrive
// in upper case.
bool Is(const char *token, const char *word) { return std::strcmp(token, word) == 0; }

// What the option list of one reference said.
struct TableOptions {
    const char *charsetValue = nullptr;  // the CHARSET value token, or null
    char charset[kTokenBufferSize] = {};
    const char *delimiterAt = nullptr;   // right after the last DELIMITER keyword
    const char *parseAt = nullptr;       // right after the last PARSE keyword
    bool guess = false;
    int headerLine = -1;                 // -1 not given, 0 off, 1 on
    int rfc4180 = -1;                    // -1 not given, 0 off, 1 on
    // Unlike the two positions above, this one is on the type word itself, because
    // ApplyDeclaredTypes reads that word again to learn the type. It is set once, by the first
    // type option.
    const char *typesAt = nullptr;       // where the first type option begins
};

// ---- reading the option list ---------------------------------------------------

// Reads the token after an option and checks it is ',' or ')'.
void ExpectOptionEnd(const char *&cursor, int &depth) {
    // Consumes the separator, so the caller's loop resumes on the next option. A ')' lowers the
    // caller's depth, which is how a list such as (HEADERLINE=1) ends: the value is read, then
    // this call takes depth from 1 to 0.
    char token[kTokenBufferSize];
    ReadToken(token, cursor, kOptionMode);
    if (token[0] == 0) RaiseError(MSG_MISSING_RIGHT_PAREN);
    if (Is(token, ")")) {
        --depth;
    } else if (!Is(token, ",")) {
        RaiseError(MSG_MISSING_COMMA_OR_PAREN);
    }
}

// option-list := { '(' | ')' | ',' | option } up to the ')' that closes it.
// The cursor is just after the opening '('.
void ReadOptionList(const char *&cursor, TableOptions &options) {
    char token[kTokenBufferSize];
    bool parseSeen = false;
    int depth = 1;
    while (depth > 0) {
        const char *before = cursor;
        ReadToken(token, cursor, kOptionMode);
        if (Is(token, "(")) {
            ++depth;
            continue;
        }
        if (Is(token, ")")) {
            --depth;
            continue;
        }
        if (Is(token, ",")) continue;

        if (Is(token, "CHARSET") || Is(token, "DELIMITER") || Is(token, "PARSE")) {
            char keyword[kTokenBufferSize];
            CopyText(keyword, token);
            if (Is(keyword, "PARSE")) {
                parseSeen = true;
                options.parseAt = cursor;
            } else if (Is(keyword, "DELIMITER")) {
                options.delimiterAt = cursor;
            }
            ReadToken(token, cursor, kOptionMode);
            if (!Is(token, "=")) RaiseError(MSG_MISSING_EQUALS);
            ReadToken(token, cursor, kOptionMode);
            if (Is(token, ",")) RaiseError(MSG_MISSING_VALUE);
            if (parseSeen && Is(token, "GUESS")) options.guess = true;
            if (Is(keyword, "CHARSET")) {
                CopyText(options.charset, token);
                options.charsetValue = options.charset;
            }
        } else if (Is(token, "HEADERLINE")) {
            ReadToken(token, cursor, kOptionMode);
            if (!Is(token, "=")) RaiseError(MSG_MISSING_EQUALS_HEADERLINE);
            ReadToken(token, cursor, kOptionMode);
            switch (token[0]) {
                case 'T': case '1': options.headerLine = 1; break;
                case 'F': case '0': options.headerLine = 0; break;
                default: RaiseError(MSG_MISSING_VALUE);
            }
        } else if (Is(token, "RFC4180")) {
            // RFC 4180 text for this table: 1 (or T) on, 0 (or F) off.
            ReadToken(token, cursor, kOptionMode);
            if (!Is(token, "=")) RaiseError(MSG_MISSING_EQUALS);
            ReadToken(token, cursor, kOptionMode);
            switch (token[0]) {
                case 'T': case '1': options.rfc4180 = 1; break;
                case 'F': case '0': options.rfc4180 = 0; break;
                default: RaiseError(MSG_MISSING_VALUE);
            }
        } else if (Is(token, "CHAR") || Is(token, "NUM") || Is(token, "NUMBER") ||
                   Is(token, "DATE")) {
            if (!options.typesAt) options.typesAt = before;
            bool numeric = token[0] == 'N';
            ReadToken(token, cursor, kOptionMode);
            if (!Is(token, "(")) RaiseError(MSG_TYPE_PART_SYNTAX);
            ReadToken(token, cursor, kOptionMode);  // width or template
            ReadToken(token, cursor, kOptionMode);
            if (numeric && Is(token, ",")) {
                ReadToken(token, cursor, kOptionMode);  // decimals
                ReadToken(token, cursor, kOptionMode);
            }
            if (!Is(token, ")")) RaiseError(MSG_TYPE_PART_SYNTAX);
        } else {
            RaiseErrorText(MSG_SQL_SYNTAX, token);
        }
        ExpectOptionEnd(cursor, depth);
    }
}

// The delimiter of a DELIMITER option, read again from after its keyword.
unsigned char ReadDelimiter(const char *cursor) {
    // Runs only for the last DELIMITER option; the '=' was already checked by ReadOptionList and
    // is skipped here unseen.
    char token[kTokenBufferSize];
    ReadToken(token, cursor, kOptionMode);  // '='
    ReadToken(token, cursor, kOptionMode);
    if (token[0] == 0) RaiseError(MSG_MISSING_VALUE);
    if (Is(token, "TAB")) return kTab;
    unsigned char delimiter;
    // A quoted token keeps its quotes, so the delimiter is its second character: for "," token[0]
    // is the quote and token[1] the comma. A quote with nothing after it gives 0, which the check
    // below refuses.
    if (token[0] == '\'' || token[0] == '"' || token[0] == '`') {
        if (token[1] == '\'' || token[1] == '"') RaiseError(MSG_MISSING_VALUE);
        delimiter = static_cast<unsigned char>(token[1]);
    } else {
        // An unquoted value: one character is that character.
        if (token[1] != 0) RaiseError(MSG_BAD_DELIMITER);
        delimiter = static_cast<unsigned char>(token[0]);
    }
    // ']' marks fixed-width tables and cannot be a delimiter.
    if (delimiter == kFixedWidthDelimiter || delimiter == 0) RaiseError(MSG_BAD_DELIMITER);
    return delimiter;
}

// The parse text of the last PARSE option: the first double-quoted text
// after its keyword, before a ',' and inside the option list (which ends at
// `listEnd`), without the quotes, in a block of `pool`.
char *ReadParseText(const char *cursor, const char *listEnd, Pool *pool) {
    // Scans the raw characters instead of tokens, so whatever stands between the keyword and the
    // first double quote is passed over. A comma there means that the option ended without a
    // quoted text, and raises.
    const char *p = cursor;
    while (p < listEnd && *p != '"') {
        if (*p == ',') RaiseError(MSG_BAD_PARSE_STRING);
        ++p;
    }
    if (p >= listEnd || *p == 0) RaiseError(MSG_BAD_PARSE_STRING);
    size_t rest = std::strlen(p);
    // Sized by the rest of the statement, not by kTokenBufferSize, because a parse text may be
    // longer than an ordinary token.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[rest + 5]);
    if (!buffer) RaiseError(MSG_NO_MEMORY);
    ReadToken(buffer.get(), p, TOKEN_LITERAL);
    size_t length = std::strlen(buffer.get());
    // Both quotes are still in the buffer. The test keeps length - 1 and the start at offset 1
    // inside the text; "[a][b]" with its quotes is 8 characters long and leaves the 6 of [a][b].
    if (length < 2) RaiseError(MSG_BAD_PARSE_STRING);
    buffer[length - 1] = 0;
    char *text = PoolCopyText(pool, buffer.get() + 1);
    if (!text) RaiseError(MSG_NO_MEMORY);
    return text;
}

void ReplaceChars(char *text, char from, char to) {
    for (char *p = text; *p; ++p)
        if (*p == from) *p = to;
}

// ---- opening ---------------------------------------------------------------------------

bool IsReservedAfterTable(const char *token) {
    // Words that continue the statement. They can be neither an alias (OpenTable) nor the table
    // name after JOIN (ReadJoinWords).
    static const char *const kWords[] = {"ALL",   "DISTINCT", "FROM",   "WHERE",
                                         "ORDER", "GROUP",    "HAVING", "UNION"};
    for (const char *word : kWords)
        if (Is(token, word)) return true;
    return false;
}

// The parse string of a fixed-width table, in a block of `pool`.
char *BuildParseString(const LineBuffer &first, char *parseText, bool guess, Pool *pool) {
    char *parse;
    if (!parseText) {
        // The whole first line as one field.
        uint32_t length = first.length;
        // Three bytes beyond the line: the opening bracket, the closing bracket and the
        // terminating zero.
        parse = static_cast<char *>(PoolAlloc(pool, length + 3));
        if (!parse) RaiseError(MSG_NO_MEMORY);
        parse[0] = '[';
        for (uint32_t i = 0; i < length; ++i) {
            char c = first.data[i];
            // Brackets inside the line would be taken as field borders, since OpenTable counts one
            // field per ']'. The 6 characters A[1]"x become [A{1} x], which is still one field.
            parse[i + 1] = c == '[' ? '{' : c == ']' ? '}' : c == '"' ? ' ' : c;
        }
        parse[length + 1] = ']';
        parse[length + 2] = 0;
    } else {
        // Edited in place from here on: parseText is the pool copy made by ReadParseText, not the
        // statement's text.
        parse = parseText;
    }
    ReplaceChars(parse, '"', '_');
    // With guessing on, the given text is a sample, not a finished parse string. Its own brackets
    // become braces first, and GuessParseString's result then replaces it. Without a parse text
    // the guess flag has no effect.
    if (guess && parseText) {
        ReplaceChars(parse, '[', '{');
        ReplaceChars(parse, ']', '}');
        parse = GuessParseString(parse, pool);
        if (!parse) RaiseError(MSG_NO_MEMORY);
    }
    // Runs on every path, so a built, given or guessed string is checked before OpenTable counts
    // fields in it.
    ValidateParseString(parse);
    return parse;
}

uint8_t YearDigitsOf(const char *templateText) {
    // Counts every Y wherever it stands: YYYY-MM-DD has four and gives 4, DD.MM.YY has two and
    // gives 2, and a template without any year also gives 2. The result is kept in the decimals of
    // a date field.
    unsigned years = 0;
    for (const char *p = templateText; *p; ++p)
        if (*p == 'Y' || *p == 'y') ++years;
    return years > 2 ? 4 : 2;
}

// Applies the type options, read again from the first of them, to the
// fields in order.
void ApplyDeclaredTypes(TableDef &table, const char *cursor, Pool *pool) {
    // The k-th type option goes to the k-th field, and fields beyond the last option keep what
    // OpenTable gave them. Once the first type has been read, only types may follow up to the ')':
    // another option such as HEADERLINE raises here, although ReadOptionList accepted it.
    const bool fixed = IsFixedWidth(table);
    char token[kTokenBufferSize];
    for (uint16_t k = 0;; ++k) {
        ReadToken(token, cursor, kOptionMode);
        bool isChar = Is(token, "CHAR"), isDate = Is(token, "DATE");
        bool isNumber = Is(token, "NUM") || Is(token, "NUMBER");
        if (!isChar && !isDate && !isNumber) RaiseErrorText(MSG_UNKNOWN_DATA_TYPE, token);
        if (k >= table.fieldCount) RaiseError(MSG_TYPE_PART_SYNTAX);
        FieldDef &field = table.fields[k];
        ReadToken(token, cursor, kOptionMode);
        if (!Is(token, "(")) RaiseError(MSG_TYPE_PART_SYNTAX);
        ReadToken(token, cursor, kOptionMode);
        if (isDate) {
            size_t length = std::strlen(token);
            // The template must be a quoted token; the lines below drop its last character and
            // copy from the second, which needs at least the two quotes.
            if ((token[0] != '"' && token[0] != '\'') || length < 2)
                RaiseError(MSG_TYPE_PART_SYNTAX);
            token[length - 1] = 0;
            // Copied out because token is needed again for the ')' before the template is used.
            char templateText[kTokenBufferSize];
            CopyText(templateText, token + 1);
            ReadToken(token, cursor, kOptionMode);
            if (!Is(token, ")")) RaiseError(MSG_TYPE_PART_SYNTAX);
            SetDateTemplate(field, templateText, pool);
            field.type = 'D';
            field.decimals = YearDigitsOf(templateText);
            // In a fixed-width table the buffer keeps the size OpenTable derived from the cut
            // column; only delimited fields are resized here. The same holds for the other two
            // types below.
            if (!fixed) field.bufferSize = kTypedValueBufferSize;
        } else {
            uint16_t width = ScanWidth(token);
            uint16_t decimals = 0;
            ReadToken(token, cursor, kOptionMode);
            if (isNumber && Is(token, ",")) {
                ReadToken(token, cursor, kOptionMode);
                decimals = ScanWidth(token);
                ReadToken(token, cursor, kOptionMode);
            }
            if (!Is(token, ")")) RaiseError(MSG_TYPE_PART_SYNTAX);
            if (isChar) {
                if (width < 1 || width > kCharWidthMax) RaiseError(MSG_CHAR_WIDTH_RANGE);
                field.type = 'C';
                field.decimals = 0;
                field.width = width;
                if (!fixed) field.bufferSize = static_cast<uint16_t>(width + 1);
            } else {
                if (width < 1 || width > kNumberWidthMax) RaiseError(MSG_NUMBER_WIDTH_RANGE);
                // With decimals no larger than a width of at most 254, the cast to uint8_t below
                // cannot lose anything.
                if (decimals > width) RaiseError(MSG_DECIMALS_OVER_WIDTH);
                field.type = 'N';
                field.width = width;
                field.decimals = static_cast<uint8_t>(decimals);
                if (!fixed) field.bufferSize = kTypedValueBufferSize;
            }
            field.dateTemplate = nullptr;
        }
        ReadToken(token, cursor, kOptionMode);
        if (Is(token, ")")) return;
        // A comma promises one more type, so it is refused when no field is left for it. With two
        // fields, the comma after the second type (k = 1, k + 1 = 2) raises before a third is
        // read.
        if (!Is(token, ",") || k + 1 >= table.fieldCount) RaiseError(MSG_TYPE_PART_SYNTAX);
    }
}

// Fields of a fixed-width table: gaps, widths and names by the parse string.
void CutFixedFields(TableDef &table, const LineBuffer &first, bool header) {
    // Both pointers are advanced by TakeField, so the two calls per field must stay in this order:
    // first up to '[' for the gap, then up to ']' for the column itself.
    const char *line = first.data.get();
    const char *parse = table.parseString;
    for (uint16_t k = 0; k < table.fieldCount; ++k) {
        FieldDef &field = table.fields[k];
        uint32_t skip = TakeField(&line, &parse, '[', nullptr, k, header);
        uint32_t width = TakeField(&line, &parse, ']', field.name, k, header);
        // The gap may fill 16 bits, but the width must stay below 0xFFFF because OpenTable stores
        // width + 1 as the buffer size, also in 16 bits.
        if (skip > 0xFFFF || width >= 0xFFFF) RaiseError(MSG_BAD_PARSE_STRING);
        field.skip = static_cast<uint16_t>(skip);
        field.width = static_cast<uint16_t>(width);
    }
}

// Fields of a delimited table: names from the first line.
void CutDelimitedFields(TableDef &table, const LineBuffer &first, bool header) {
    const char *line = first.data.get();
    for (uint16_t k = 0; k < table.fieldCount; ++k) {
        FieldDef &field = table.fields[k];
        TakeField(&line, nullptr, static_cast<char>(table.delimiter), field.name, k, header);
        // A starting value only, which makes the first buffer size 2. A declared type replaces it
        // for the field it covers.
        field.width = 1;
    }
}

// `qualifier`, when not empty, is the alias of a table the statement gives
// none (a host file name's base name).
void OpenTable(Statement &statement, const char *name, const TableOptions &options,
               char *parseText, const char *afterReference, const char *&cursor, bool joined,
               const char *qualifier, bool *aliasWritten, bool grouped) {
    const Connection &connection = *statement.connection;
    Pool *pool = statement.pool;

    // Settings: connection defaults, then the options.
    unsigned char delimiter =
        connection.delimiter != kConnectionFixedWidth ? connection.delimiter : kFixedWidthDelimiter;
    bool header = (connection.flags & CF_HEADER_LINE) != 0;
    if (options.delimiterAt) delimiter = ReadDelimiter(options.delimiterAt);
    if (options.headerLine >= 0) header = options.headerLine == 1;
    if (parseText) delimiter = kFixedWidthDelimiter;
    const bool fixed = delimiter == kFixedWidthDelimiter;
    // A delimiter beyond ASCII under UTF-8 texts, from the option or the
    // connection's defaults (the profile, a host's option texts), is refused
    // rather than split inside characters.
    if (!fixed && !SplitsOnDelimiter(delimiter)) RaiseError(MSG_BAD_DELIMITER);

    char path[kPathBufferSize];
    TableFile file;
    OpenTableFile(name, path, file);

    // The character set: the connection's, or the CHARSET option's (ANSI or
    // WINDOWS, UTF8 under the Today conventions, anything else IBM PC text).
    TableFlags charset = ConnectionCharset(connection.flags);
    if (options.charsetValue) {
        const bool today = connection.conventions == Conventions::Today;
        charset = Is(options.charsetValue, "WINDOWS") || Is(options.charsetValue, "ANSI") ? TableFlags()
                  : today && Is(options.charsetValue, "UTF8")                             ? TF_UTF8
                                                                                          : TableFlags(TF_OEM);
    }

    LineBuffer first;
    ReadTableLine(file.handle(), 0, !fixed, first);
    uint32_t headerLength = first.length + first.endLength;
    if (Utf8Texts()) {
        FirstLineToUtf8Texts(first, charset);
    } else if (charset == TF_UTF8) {
        // Names, field counts and the parse string built from the first
        // line see its characters; headerLength stays in file bytes.
        char *text = first.data.get();
        uint32_t length = first.length;
        if (length >= kUtf8ByteOrderMarkLength &&
            std::memcmp(text, kUtf8ByteOrderMark, kUtf8ByteOrderMarkLength) == 0) {
            length -= kUtf8ByteOrderMarkLength;
            std::memmove(text, text + kUtf8ByteOrderMarkLength, length);
        }
        first.length = static_cast<uint32_t>(Utf8TextToAnsi(text, length, text));
        text[first.length] = '\0';
    }

    char *parse = nullptr;
    uint32_t fieldCount;
    if (fixed) {
        parse = BuildParseString(first, parseText, options.guess, pool);
        fieldCount = 0;
        for (const char *p = parse; *p; ++p)
            if (*p == ']') ++fieldCount;
    } else {
        fieldCount = CountDelimitedFields(first.data.get(), first.length, delimiter);
    }
    if (fieldCount > 0xFFFF) RaiseError(fixed ? MSG_BAD_PARSE_STRING : MSG_LINE_TOO_LONG);

    TableDef &table = *NewTableDef(pool, static_cast<uint16_t>(fieldCount));
    table.delimiter = delimiter;
    table.flags |= charset;
    // RFC 4180 text: the Today conventions' reading, or the option's.
    const bool rfc4180 = options.rfc4180 >= 0 ? options.rfc4180 == 1 : connection.conventions == Conventions::Today;
    if (rfc4180) table.flags |= TF_RFC4180;
    table.handle = file.handle();
    table.parseString = parse;
    table.dataStart = header ? static_cast<uint16_t>(headerLength) : 0;
    if ((table.flags & TF_OEM) && !Utf8Texts()) OemToAnsi(first.data.get(), first.data.get(), first.length);

    if (fixed)
        CutFixedFields(table, first, header);
    else
        CutDelimitedFields(table, first, header);
    // A UTF-8 name cut at its 32 bytes ends with its last whole character.
    if (header && Utf8Texts())
        for (uint16_t k = 0; k < table.fieldCount; ++k)
            table.fields[k].name[Utf8WholeLength(table.fields[k].name, std::strlen(table.fields[k].name))] = 0;
    if (header) RenameDuplicateFields(table);
    for (uint16_t k = 0; k < table.fieldCount; ++k) {
        FieldDef &field = table.fields[k];
        field.type = 'C';
        field.bufferSize = static_cast<uint16_t>(field.width + 1);
    }

    if (!fixed && !options.typesAt) {
        ValueFormat format = CurrentValueFormat();
        SizeFields(table, first, connection.scanRecords,
                   (connection.flags & CF_GUESS_TYPES) != 0, format);
        for (uint16_t k = 0; k < table.fieldCount; ++k) {
            FieldDef &field = table.fields[k];
            if (field.type != 'D') continue;
            const char *text = GuessedDateTemplate(format.iDate, field.decimals);
            if (*text) {
                SetDateTemplate(field, text, pool);
            } else {
                // No date order to read such values by: they stay text.
                field.type = 'C';
                field.decimals = 0;
            }
        }
    }
    if (options.typesAt) ApplyDeclaredTypes(table, options.typesAt, pool);
    first.data.reset();

    // The alias: the next token unless it continues the statement.
    cursor = afterReference;
    char alias[kTokenBufferSize];
    const char *save = cursor;
    ReadToken(alias, cursor, TOKEN_STATEMENT);
    const bool today = connection.conventions == Conventions::Today;
    bool hasAlias = alias[0] != 0 && !Is(alias, ",") && !IsReservedAfterTable(alias) &&
                    !StartsLimit(alias, cursor) && !(joined && Is(alias, "ON")) && !(grouped && Is(alias, ")")) &&
                    !(today && StartsSetOperator(alias, cursor));
    if (hasAlias && (IsJoinWord(alias) || (today && Is(alias, "CROSS")))) {
        // JOIN, INNER, LEFT, RIGHT and OUTER (and CROSS under the Today
        // conventions) are aliases unless they begin a join: then reading
        // them as an alias would have failed.
        const char *words = save;
        if (ReadJoinWords(words, today) != JOIN_NONE) hasAlias = false;
    }
    if (!hasAlias) cursor = save;
    if (aliasWritten) *aliasWritten = hasAlias;
    LinkTable(statement, table, path, hasAlias ? alias : *qualifier ? qualifier : nullptr, file);
}

}  // namespace

// ---- reading ---------------------------------------------------------------------------

TableFlags ConnectionCharset(ConnectionFlags flags) {
    // The OEM flag wins when both flags are set; neither flag gives the empty set, which stands
    // for ANSI.
    if (flags & CF_OEM) return TF_OEM;
    return (flags & CF_UTF8) ? TF_UTF8 : TableFlags();
}

bool StartsLimit(const char *token, const char *after) {
    // LIMIT is reserved only before a number: "t.csv LIMIT 10" limits the rows, "t.csv LIMIT,
    // u.csv" names the table LIMIT. The position is a by-value parameter, so looking ahead does
    // not move the caller's cursor.
    if (!Is(token, "LIMIT")) return false;
    char next[kTokenBufferSize];
    ReadToken(next, after, TOKEN_STATEMENT | TOKEN_TRUNCATE);
    return IsDigitChar(static_cast<unsigned char>(next[0]));
}

bool StartsSetOperator(const char *token, const char *after) {
    if (!Is(token, "EXCEPT") && !Is(token, "INTERSECT")) return false;
    char next[kTokenBufferSize];
    ReadToken(next, after, TOKEN_STATEMENT | TOKEN_TRUNCATE);
    if (Is(next, "ALL")) ReadToken(next, after, TOKEN_STATEMENT | TOKEN_TRUNCATE);
    return Is(next, "SELECT");
}

// A cheap first test on one word; whether a join really starts is decided by ReadJoinWords.
bool IsJoinWord(const char *token) {
    static const char *const kWords[] = {"JOIN", "INNER", "LEFT", "RIGHT", "OUTER"};
    for (const char *word : kWords)
        if (Is(token, word)) return true;
    return false;
}

JoinKind ReadJoinWords(const char *&cursor, bool today) {
    const char *p = cursor;
    char token[kTokenBufferSize];
    ReadToken(token, p, TOKEN_STATEMENT | TOKEN_TRUNCATE);
    JoinKind kind = JOIN_INNER;
    if (today && Is(token, "CROSS")) {
        kind = JOIN_CROSS;
        ReadToken(token, p, TOKEN_STATEMENT | TOKEN_TRUNCATE);
    } else if (Is(token, "INNER") || Is(token, "LEFT") || Is(token, "RIGHT")) {
        kind = Is(token, "LEFT") ? JOIN_LEFT : Is(token, "RIGHT") ? JOIN_RIGHT : JOIN_INNER;
        ReadToken(token, p, TOKEN_STATEMENT | TOKEN_TRUNCATE);
        if (kind != JOIN_INNER && Is(token, "OUTER")) ReadToken(token, p, TOKEN_STATEMENT | TOKEN_TRUNCATE);
    }
    if (!Is(token, "JOIN")) return JOIN_NONE;
    // A table reference must follow: a file name, not the end, a separator
    // or a word that continues the statement.
    const char *after = p;
    char name[kTokenBufferSize];
    ReadToken(name, after, TOKEN_FILE_NAME | TOKEN_TRUNCATE);
    // Under the Today conventions a parenthesis may open a group of joins.
    if (name[0] == '\0' || Is(name, ",") || (Is(name, "(") && !today) || Is(name, ")") || Is(name, "/") ||
        IsReservedAfterTable(name) || StartsLimit(name, after))
        return JOIN_NONE;
    cursor = p;
    return kind;
}

TableDef &ReadTableReference(Statement &statement, const char *&cursor, bool joined,
                             bool *aliasWritten, bool grouped) {
    char name[kTokenBufferSize];
    const char *start = cursor;
    ReadToken(name, cursor, TOKEN_FILE_NAME);
    // Under the Today conventions a name that is no DOS name is a host file's.
    char qualifier[kTokenBufferSize] = "";
    if (statement.connection->conventions == Conventions::Today)
        ResolveHostTableName(start, cursor, name, qualifier);

    TableOptions options;
    const char *save = cursor;
    char token[kTokenBufferSize];
    ReadToken(token, cursor, kOptionMode);
    if (Is(token, "("))
        ReadOptionList(cursor, options);
    else
        cursor = save;
    const char *afterReference = cursor;

    char *parseText = options.parseAt
                          ? ReadParseText(options.parseAt, afterReference, statement.pool)
                          : nullptr;
    OpenTable(statement, name, options, parseText, afterReference, cursor, joined, qualifier,
              aliasWritten, grouped);
    TableDef *last = statement.tables;
    while (last->nextTable) last = last->nextTable;
    return *last;
}

// ---- writing ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kReferenceTextPerTable = 139;

void AppendNumber(GlobalText &text, uint32_t value) {
    // Room for the 10 digits of the largest 32-bit value and the terminating zero.
    char digits[12];
    WriteUnsigned(digits, value);
    text.Append(digits);
}

// Shrinks a finished global buffer; a buffer that cannot be shrunk is
// handed over as it is.
char *ShrinkBuffer(char *buffer, uint32_t size) {
    try {
        return GlobalBufferResize(buffer, size);
    } catch (const DriverError &) {
        // A failed shrink is not a failure of the caller's request, so the error recorded for it
        // is dropped as well.
        ClearPendingError();
        return buffer;
    }
}

}  // namespace

char *WriteTableReferences(const Statement &statement, uint16_t forceCharset) {
    uint32_t tables = statement.tableCount ? statement.tableCount : 1;
    GlobalText text(kReferenceTextPerTable * tables);
    const ConnectionFlags defaults =
        FlagsUnder(statement.connection->conventions, Settings().defaults.defaultFlags);
    const TableFlags defaultCharset = ConnectionCharset(defaults);
    for (const TableDef *table = statement.tables; table; table = table->nextTable) {
        if (table != statement.tables) text.Append(", ");
        if (table->derivedFrom) {
            // A derived table as it was written: (SELECT ...) alias.
            text.Append('(');
            text.Append(table->derivedText ? table->derivedText : "");
            text.Append(") ");
            text.Append(table->alias ? table->alias : "");
            continue;
        }
        text.Append(table->path ? table->path : "");
        text.Append(" (HeaderLine=");
        text.Append(table->dataStart != 0 ? "1" : "0");
        const TableFlags charset = table->flags & (TF_OEM | TF_UTF8);
        if (forceCharset == 1 || charset != defaultCharset) {
            text.Append(", CharSet=");
            text.Append(charset == TF_UTF8 ? "UTF8" : charset == TF_OEM ? "IBMPC" : "ANSI");
        }
        // RFC 4180 text is always written, so that a Classic connection
        // reads the reference alike; plain text only where Today would
        // read RFC 4180.
        const bool rfc4180 = (table->flags & TF_RFC4180) != 0;
        if (rfc4180 || statement.connection->conventions == Conventions::Today)
            text.Append(rfc4180 ? ", RFC4180=1" : ", RFC4180=0");
        if (!IsFixedWidth(*table)) {
            text.Append(", Delimiter=");
            if (table->delimiter == kTab) {
                text.Append("TAB");
            } else {
                text.Append('"');
                text.Append(static_cast<char>(table->delimiter));
                text.Append('"');
            }
        }
        if (table->parseString) {
            text.Append(", Parse=");
            bool quoted = table->parseString[0] == '"';
            if (!quoted) text.Append('"');
            text.Append(table->parseString);
            if (!quoted) text.Append('"');
        }
        for (uint16_t k = 0; k < table->fieldCount; ++k) {
            const FieldDef &field = table->fields[k];
            text.Append(", ");
            if (field.type == 'N') {
                text.Append("NUM(");
                AppendNumber(text, field.width);
                if (field.decimals != 0) {
                    text.Append(',');
                    AppendNumber(text, field.decimals);
                }
                text.Append(')');
            } else if (field.type == 'D') {
                text.Append("DATE(\"");
                if (field.dateTemplate) text.Append(field.dateTemplate);
                text.Append("\")");
            } else {
                text.Append("CHAR(");
                AppendNumber(text, field.width);
                text.Append(')');
            }
        }
        text.Append(')');
        if (table->alias) {
            text.Append(' ');
            text.Append(table->alias);
        }
    }
    size_t length = text.length();
    return ShrinkBuffer(text.Release(), static_cast<uint32_t>(length + 1));
}

char *ListFieldNames(const Statement &statement, uint16_t tableNumber) {
    // Tables are numbered from 1 in FROM order. Zero, or a number past the last table, gives null
    // instead of raising.
    if (tableNumber == 0) return nullptr;
    const TableDef *table = statement.tables;
    for (uint16_t n = 1; table && n < tableNumber; ++n) table = table->nextTable;
    if (!table) return nullptr;
    // Allocated for the longest possible names and shrunk at the end. Each name keeps its
    // terminating zero and one more zero closes the list: ID and NAME take 3 + 5 + 1 = 9 bytes,
    // and a table without fields gives a single zero.
    char *names = GlobalBufferAlloc(static_cast<uint32_t>(kFieldNameSize + 1) * table->fieldCount + 1);
    char *out = names;
    for (uint16_t k = 0; k < table->fieldCount; ++k) out = CopyText(out, table->fields[k].name) + 1;
    *out++ = 0;
    return ShrinkBuffer(names, static_cast<uint32_t>(out - names));
}

}  // namespace vx
