// The expression evaluator: runs an ExprProgram (expr/program.h) against
// the current state of a Statement (its tables' current records, its
// aggregates, bind parameters and subqueries).
//
// A stack machine over Values with two kinds of missing value: VS_NULL (no
// value) and VS_UNKNOWN (the referenced table's record has not been read
// yet). A comparison with a NULL operand is a plain FALSE (which NOT
// inverts); AND and OR combine the states as three-valued logic. A logical
// result also reports whether every outer-join comparison held.
//
// Values live in a work area of the call, one after the other in push
// order; an operator's result replaces its first operand's data. Limits: a
// field, aggregate or parameter is loaded only while less than
// kFieldLoadLimit bytes are in use, a character constant only while it
// keeps the use within kConstantLoadLimit, and no character value is longer
// than kMaxCharValue; beyond them the evaluation is refused (messages 3945,
// 3946). Floating-point errors (overflow, a domain or singularity error of
// the power or remainder) raise MSG_FLOAT_EXCEPTION instead of giving
// infinities or NaNs.
//
// Nothing is allocated; evaluations nest (a subquery search evaluates other
// programs) and share no state. Errors raise (common/trap.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "expr/program.h"
#include "storage/statement.h"

namespace vx {

// Work area and value stack of one evaluation. The stack is deeper than the
// 31 entries a short expression needs, so that long IN, ANY and ALL lists
// are served.
inline constexpr size_t kWorkAreaSize = 8192;
inline constexpr size_t kValueStackSize = 1024;
// Loading limits (bytes of the work area in use).
inline constexpr size_t kFieldLoadLimit = 1500;     // fields, aggregates, parameters
inline constexpr size_t kConstantLoadLimit = 1900;  // character constants

// Runs `program`. Returns 0 for a NULL result (and for the empty text), -1
// for VS_UNKNOWN, else the number of result bytes copied to `output`: the
// characters of a character result (its NUL is copied but not counted), the
// 8-byte double of a number or date, 1 for a logical (the byte 0 or 1, with
// output byte 1 set to 1 when every outer-join comparison held), or the
// whole key of a sort-key program. `output` must hold kResultBufferSize
// bytes, or the key length for a key program.
int16_t EvaluateExpression(Statement *statement, const ExprProgram *program, void *output);

// As EvaluateExpression, and the result's tag (its VT_ type and VS_ state
// bits) in `tag`: tells a NULL from an empty text, which both return 0.
// An empty program gives VS_NULL.
int16_t EvaluateExpressionTag(Statement *statement, const ExprProgram *program, void *output,
                              uint8_t &tag);

// Blank-padded comparison of two character values: byte order, or the
// locale's collation when Settings().localeCollation is set; a longer text
// whose extra characters are all spaces equals the shorter. Negative, zero
// or positive.
int CompareText(const char *a, size_t aLength, const char *b, size_t bLength);

// The LIKE matcher: '%' any sequence, '_' one character, every other
// character itself (byte for byte); trailing spaces of both are ignored.
bool LikeMatch(const char *text, size_t textLength, const char *pattern, size_t patternLength);

// STR(x, w, d): x as exactly w characters with d decimals (w asterisks when
// the integer part does not fit). `output` holds w + 1 bytes; d < w.
void FormatNumberText(double x, unsigned width, unsigned decimals, char *output);

}  // namespace vx
