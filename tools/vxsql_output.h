// How vxsql shows result values and rows: values of the host types as text,
// the aligned table (cut to the terminal's width with an ellipsis), one
// value a line, CSV and JSON.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "zorer01.h"  // the host type codes (HOST_...)

namespace vxsql {

struct Column {
    std::string name;  // UTF-8
    int16_t type = 0;
    int32_t size = 0;  // packed: width + 65536 * decimals
    bool rightAligned = false;
};

// The bytes DBGETDATA gave for a value of column `c` as text (UTF-8):
// characters as they are, dates YYYY-MM-DD, numbers with their decimals,
// computed numbers with up to 15 significant digits, logicals T or F.
std::string ShowValue(const Column &c, const std::string &bytes);
// The same appended to `out`, whose capacity the caller reuses row by row.
void AppendValue(std::string &out, const Column &c, std::string_view bytes);

// The columns a terminal gives a UTF-8 text: one a character, two for the
// wide East Asian scripts and emoji, none for combining marks.
size_t DisplayWidth(const std::string &s);
// `s` cut to at most `width` columns, the last of them an ellipsis when it
// was cut.
std::string CutToWidth(const std::string &s, size_t width);

// Column widths that fit `total` characters of a line whose columns are
// separated by `separator` characters: the widest columns give up space
// first, none below 3. `total` 0 fits anything.
std::vector<size_t> FitWidths(std::vector<size_t> widths, size_t separator, size_t total);

struct TableLook {
    bool headers = true;
    size_t terminalWidth = 0;  // 0: no limit
};

// The aligned table: names, a rule, the rows (values already text, NULLs
// already replaced), without a row count.
void PrintTable(std::FILE *to, const std::vector<Column> &columns,
                const std::vector<std::vector<std::string>> &rows, const TableLook &look);
// One "NAME = value" line per value, a blank line between rows.
std::string LineRecord(const std::vector<Column> &columns, const std::vector<std::string> &values, bool first);

// `s` with its control characters (below a blank, and DEL) written as
// \xHH, for a terminal: text read from a file must not reach one as escape
// sequences or line breaks.
std::string VisibleControls(const std::string &s);

// JSON texts escape the control characters below a blank; `terminal` also
// escapes DEL (\u007f), so that no control character is sent raw.
std::string JsonString(const std::string &s, bool terminal = false);
std::string JsonValue(const Column &c, const std::string &text, bool null, bool terminal = false);
std::string CsvField(const std::string &s);
// The same three appended to `out`: a line is built in one reused buffer.
void AppendJsonString(std::string &out, std::string_view s, bool terminal = false);
void AppendJsonValue(std::string &out, const Column &c, std::string_view text, bool null,
                     bool terminal = false);
void AppendCsvField(std::string &out, std::string_view s);

}  // namespace vxsql
