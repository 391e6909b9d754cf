// What vxsql adds to the driver's own words: English hints for common
// driver messages, and warnings about what the driver does silently with a
// table file (a last line without a line end is not read; UTF-8 text is
// read as ANSI or IBM PC text).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxsql {

// The driver's message numbers the hints know.
inline constexpr int32_t kMsgFieldsTruncated = 1204;
inline constexpr int32_t kMsgLineTooLong = 1209;
inline constexpr int32_t kMsgSqlSyntax = 1221;
inline constexpr int32_t kMsgFileNotFound = 1509;
inline constexpr int32_t kMsgPathNotFound = 1510;
inline constexpr int32_t kMsgTrailingText = 3803;
inline constexpr int32_t kMsgExtraCharacters = 3902;
inline constexpr int32_t kMsgFieldNotFound = 3903;
inline constexpr int32_t kMsgExprFieldNotFound = 3923;
inline constexpr int32_t kMsgIncompatibleTypes = 3924;
inline constexpr int32_t kMsgCannotOpen = 30040;
inline constexpr int32_t kMsgTooManyFiles = 30045;

// What a hint may look at besides the message.
struct HintFacts {
    std::string query;                 // the statement (UTF-8)
    std::vector<std::string> headers;  // header names of the query's table files
    bool atFileLimit = false;          // the process cannot open another file
    std::string alias;                 // the DOS name of the host file a long name means
    std::string aliasOf;               // that host file's name
    std::string openCause;             // why the file of 30040 did not open (OpenFailureHint)
    std::string longLine;              // the line of 1209 (LongLineHint)
    bool today = false;                // the connection reads by the Today conventions
};

// The last part of a DOS or host path, and what stands before it.
std::string LastPart(const std::string &path);
std::string FolderPart(const std::string &path);

// One English line that says more about message `code` with text `text`
// (UTF-8), or "" when vxsql has nothing to add.
std::string Hint(int32_t code, const std::string &text, const HintFacts &facts);

// Words of `query` outside quotes that may name table files: they hold a
// '.' followed by an extension, or a '\' or '/'.
std::vector<std::string> TableNameCandidates(const std::string &query);

// The names on the first line of a table file (split at , ; TAB or |,
// quotes removed), for the field-name hint.
std::vector<std::string> HeaderNames(const std::string &hostPath);

// A table of a statement as the driver's table references name it.
struct TableReference {
    std::string path;     // the DOS name
    std::string charset;  // ANSI, IBMPC or UTF8
    bool rfc4180 = false; // RFC 4180 text: a last line without a line end is read
};
// `text` cut at its commas outside parentheses and outside texts quoted
// with one of `quotes`; the parts as written, one at least.
std::vector<std::string> SplitTopLevel(const std::string &text, const char *quotes);
// The references of the text of option 16393 (with the character set
// forced): "PATH (HeaderLine=1, CharSet=ANSI, ...) ALIAS, PATH (...)".
std::vector<TableReference> ParseTableReferences(const std::string &text);

enum class FileWarning { NoLineEndAtEnd, LooksLikeUtf8 };
// What the driver will do silently with the file at `hostPath`.
std::vector<FileWarning> CheckTableFile(const std::string &hostPath);
// The warning's text for the file (its DOS name), with the fix that works
// under the connection's conventions (`today`).
std::string WarningText(FileWarning w, const std::string &dosName, bool today);

// True when the process is at its limit of open files.
bool AtOpenFileLimit();

}  // namespace vxsql
