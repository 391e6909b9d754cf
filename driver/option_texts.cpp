// The table options of a connection as option commands set and read them:
// the option-text block of option 16405 (open and save options, a table's
// parse string, a field definition), the driver's defaults (16408) and the
// connection's options as one number (16424).
#include "driver/option_texts.h"

#include <cstring>

#include "common/text.h"
#include "common/trap.h"
#include "dialogs/setup_dialogs.h"
#include "driver/options.h"
#include "expr/lexer.h"
#include "platform/pool.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "sql/dependencies.h"
#include "sql/field_definition.h"
#include "storage/table_def.h"

namespace vx {

namespace {

// Enough of a truth-value text for OptionIsTrue (it looks at two characters).
constexpr size_t kTruthTextSize = 8;

void SetFlag(ConnectionFlags &flags, ConnectionFlag flag, bool on) {
    flags = on ? flags | flag : flags & ~flag;
}

// The texts of an option-text block; a null array has none.
class OptionTexts {
public:
    explicit OptionTexts(char **texts) : texts_(texts) {}
    char *at(unsigned i) const { return texts_ ? texts_[i] : nullptr; }
    // An empty text counts as not given, so the option it stands for keeps its value.
    bool present(unsigned i) const { return at(i) && at(i)[0] != '\0'; }
    // A truth value, read from a copy: the host's text stays as it is.
    bool truth(unsigned i) const {
        // Callers make sure that the text exists before they ask for its truth value.
        char copy[kTruthTextSize];
        CopyTextMax(copy, at(i), sizeof copy);
        return OptionIsTrue(copy);
    }

private:
    char **texts_;
};

// Code 1 clears both flags and code 2 leaves only CF_OEM, so the two are never set together from
// here. Any other number is a bad parameter.
void SetCharacterSet(Connection &c, const char *text) {
    switch (ScanWidth(text)) {
    case 1: c.flags &= ~(CF_OEM | CF_UTF8); return;
    case 2: c.flags = (c.flags | CF_OEM) & ~CF_UTF8; return;
    default: BadParameter();
    }
}

uint8_t ReadDelimiter(const char *text) {
    char tab[kMessageBufferSize];
    LoadMessage(tab, STR_TAB);
    if (CompareNoCase(text, tab) == 0) return '\t';
    if (std::strlen(text) != 1 || !SplitsOnDelimiter(static_cast<uint8_t>(text[0]))) RaiseError(MSG_BAD_DELIMITER);
    return static_cast<uint8_t>(text[0]);
}

// The delimiter field also carries the format: fixed width is a special value in it, so a
// delimiter text is ignored then. For code 1 without a delimiter text the field keeps what
// CopyDriverDefaults put there.
void SetFormat(Connection &c, const OptionTexts &t, unsigned format, unsigned delimiter) {
    switch (ScanWidth(t.at(format))) {
    case 2: c.delimiter = kConnectionFixedWidth; return;
    case 1:
        if (t.present(delimiter)) c.delimiter = ReadDelimiter(t.at(delimiter));
        return;
    default: BadParameter();
    }
}

void SetOpenOptions(Connection &c, const OptionTexts &t) {
    if (t.present(0)) SetCharacterSet(c, t.at(0));
    if (t.present(1)) SetFormat(c, t, 1, 2);
    if (t.present(3)) SetFlag(c.flags, CF_HEADER_LINE, t.truth(3));
    if (t.present(5)) c.scanRecords = ScanUnsigned(t.at(5));
    if (t.present(6)) SetFlag(c.flags, CF_GUESS_TYPES, t.truth(6));
    // Must stay last, so that the defaults are written after the block's other options have been
    // applied to the connection.
    if (t.at(4) && t.truth(4)) WriteDefaults(c);
}

// The order of texts differs from the open block: here the format is text 0 and the character set
// text 1, with the delimiter still at 2 and the header line at 3.
void SetSaveOptions(Connection &c, const OptionTexts &t) {
    if (t.present(0)) SetFormat(c, t, 0, 2);
    if (t.present(1)) SetCharacterSet(c, t.at(1));
    if (t.present(3)) SetFlag(c.flags, CF_HEADER_LINE, t.truth(3));
}

// Works on the table that the given column comes from; a column above the count, or one without a
// table, is refused before anything is replaced.
void SetParseString(Statement &s, const DBOPTIONTEXTS &block) {
    char *text = OptionTexts(block.texts).at(0);
    if (!text) BadParameter();
    if (block.column > s.columnCount) BadParameter();
    TableDef *table = ColumnTable(s, block.column);
    if (!table) BadParameter();
    ReplaceParseString(s, *table, text);
}

// Text 0 chooses the type and with it the meaning of text 1: a width for characters (1) and
// numbers (2), a template for dates (3). Text 2, the decimals, is required for numbers only.
void SetFieldDefinition(Statement &s, const DBOPTIONTEXTS &block) {
    const OptionTexts t(block.texts);
    if (!t.at(0) || !t.at(1) || !block.columns) BadParameter();
    uint16_t width = 0, decimals = 0;
    const char *templateText = nullptr;
    char type;
    switch (ScanWidth(t.at(0))) {
    case 1:
        type = 'C';
        width = ScanWidth(t.at(1));
        break;
    case 2:
        type = 'N';
        width = ScanWidth(t.at(1));
        if (!t.at(2)) BadParameter();
        decimals = ScanWidth(t.at(2));
        break;
    case 3: {
        type = 'D';
        templateText = t.at(1);
        // A date keeps the width of the first column, as the dialog shows it.
        const uint16_t first = static_cast<uint16_t>(block.columns[0] & 0xFFFF);
        if (first >= 1 && first <= s.columnCount) width = s.columns[first - 1].width;
        break;
    }
    default: BadParameter();
    }
    ApplyFieldDefinition(s, block.columns, type, width, decimals, templateText);
}

}  // namespace

void CopyDriverDefaults(Connection &c) {
    const DriverDefaults &d = Settings().defaults;
    constexpr ConnectionFlags kTableOptions = CF_OEM | CF_UTF8 | CF_HEADER_LINE | CF_GUESS_TYPES;
    ConnectionFlags defaults = FlagsUnder(c.conventions, d.defaultFlags);
    if (c.utf8Tables) defaults = (defaults & ~CF_OEM) | CF_UTF8;
    c.flags = (c.flags & ~kTableOptions) | (defaults & kTableOptions);
    c.delimiter = d.defaultDelimiter;
    c.scanRecords = d.defaultScanRecords;
}

void SetOptionTexts(Connection &c, Statement *s, const DBOPTIONTEXTS &block) {
    switch (block.kind) {
    // These two kinds change a statement and return before the connection's options are reset.
    case OPTION_KIND_PARSE: SetParseString(NeedStatement(s), block); return;
    case OPTION_KIND_FIELD: SetFieldDefinition(NeedStatement(s), block); return;
    default: break;
    }
    // Options start from the driver's defaults, so a text left out means the default and not what
    // an earlier call set. A kind that is neither open nor save just restores the defaults.
    CopyDriverDefaults(c);
    const OptionTexts t(block.texts);
    if (block.kind == OPTION_KIND_OPEN) SetOpenOptions(c, t);
    else if (block.kind == OPTION_KIND_SAVE) SetSaveOptions(c, t);
}

int32_t ReadConnectionOptions(const Connection &c) {
    int32_t v = c.delimiter;
    if (c.flags & CF_OEM) v += READ_DEFAULTS_OEM;
    if (c.flags & CF_HEADER_LINE) v += READ_DEFAULTS_HEADER_LINE;
    return v;
}

}  // namespace vx
