// Table references: one item of a FROM list, read and written.
//
// Grammar of one reference (tokens of expr/lexer.h; option words and
// unquoted values are case-insensitive):
//
//     reference := file-name [ '(' option-list ')' ] [ alias ]
//     option    := CHARSET '=' value            ANSI | WINDOWS, else IBM PC text
//                | DELIMITER '=' value          TAB, a quoted character, or one character
//                | PARSE '=' "parse string"     fixed width (PARSE=GUESS: guess the columns
//                                               from the sample line of a later PARSE)
//                | HEADERLINE '=' value         T... / 1...: first line holds the names;
//                                               F... / 0...: it does not
//                | type
//     type      := CHAR '(' width ')' | NUM '(' width [',' decimals] ')'
//                | NUMBER '(' width [',' decimals] ')' | DATE '(' 'template' ')'
//
// The option list is read as a flat sequence with a nesting count: '('
// adds one, ')' takes one away, and while the count is positive the tokens
// '(', ')' and ',' are stepped over, so empty options are harmless. The type
// options describe the fields in order and form one run that ends the list.
// The alias is the token after the reference unless it is empty, ',' or one
// of ALL DISTINCT FROM WHERE ORDER GROUP HAVING UNION, LIMIT followed by a
// number, ON after a joined reference, ')' in a group of joins, or join
// words that begin a join (JOIN b.txt, LEFT JOIN b.txt, ...); it is kept
// as read.
// Options not given take the connection's defaults.
//
// Reading opens the table (the file, its first line, parse string, names,
// sizing and type guessing, declared types) and links its TableDef, built in
// the statement's Pool, after the statement's last table. Every failure
// raises; the caller ends the statement, which releases what was built.
#pragma once

#include <cstdint>

#include "storage/statement.h"
#include "storage/table_def.h"

namespace vx {

// Reads the reference at `cursor`, opens its table into `statement` and
// returns it. The cursor is left before the token that follows the
// reference (',' for the next one). `joined`: the reference follows join
// words, and the word ON after it starts the join condition (no alias).
// `aliasWritten`, when given, receives whether an alias followed it.
// `grouped`: the reference stands in a parenthesised group of joins, and a
// ')' after it closes the group (no alias).
TableDef &ReadTableReference(Statement &statement, const char *&cursor, bool joined = false,
                             bool *aliasWritten = nullptr, bool grouped = false);

// The join words between two table references.
enum JoinKind : uint8_t {
    JOIN_NONE,
    JOIN_INNER,  // JOIN, INNER JOIN
    JOIN_LEFT,   // LEFT [OUTER] JOIN
    JOIN_RIGHT,  // RIGHT [OUTER] JOIN
    JOIN_CROSS,  // CROSS JOIN, under the Today conventions: a comma join
};

// Whether `token` is one of the words of a join: JOIN INNER LEFT RIGHT OUTER.
bool IsJoinWord(const char *token);

// Reads the join words at `cursor` when they are complete and a table
// reference follows them (a file name, not the end of the text, a comma, a
// parenthesis or a word that continues the statement): their kind, with
// the cursor left on that reference. Otherwise JOIN_NONE and the cursor
// unchanged. `today`: the words CROSS JOIN are a join too (JOIN_CROSS),
// and an opening parenthesis may follow the words (a group of joins).
JoinKind ReadJoinWords(const char *&cursor, bool today = false);

// The table flag of the character set that connection flags `flags` give
// (CF_OEM before CF_UTF8, which only a setting makes and an IBM PC choice
// overrides): TF_OEM, TF_UTF8 or 0 for ANSI.
TableFlags ConnectionCharset(ConnectionFlags flags);

// Whether `token`, read just before `after`, is the word LIMIT followed by
// a number: the LIMIT clause. LIMIT followed by anything else is a name
// (an alias, a field) as it always was.
bool StartsLimit(const char *token, const char *after);

// Whether `token`, read just before `after`, is EXCEPT or INTERSECT
// followed by SELECT or by ALL SELECT: a set operator of the Today
// conventions. EXCEPT and INTERSECT followed by anything else are names
// (an alias, a field) as they always were.
bool StartsSetOperator(const char *token, const char *after);

// The table references of the statement as text, in FROM order, separated
// by ", ": each as path (HeaderLine=0|1[, CharSet=IBMPC|ANSI][, Delimiter=TAB|"c"]
// [, Parse="..."], CHAR(w) | NUM(w[,d]) | DATE("template") ...)[ alias].
// The character set is written when `forceCharset` is 1 or when it differs
// from the driver's default. The text lives in a global buffer
// (common/globalmem.h) that the caller owns; raises 30043 when none can be
// had.
char *WriteTableReferences(const Statement &statement, uint16_t forceCharset);

// The field names of table `tableNumber` (1 = the first of the FROM list),
// each followed by NUL, then one more NUL, in a global buffer the caller
// owns. Null when the statement has no such table; raises 30043 when no
// buffer can be had.
char *ListFieldNames(const Statement &statement, uint16_t tableNumber);

}  // namespace vx
