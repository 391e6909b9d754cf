// TransferColumn: one column of the current row in the form the host reads.
//
// DBGETDATA calls it for the column asked for, DBFETCH for every bound
// column. The forms by column type:
//   'C'  the characters, no terminating zero, at most `width`; empty is NULL
//   'D'  26 characters "YYYY-MM-DD 00:00:00.000000"
//   'L'  a 16-bit integer 0 or 1 (computed columns)
//   'N'  computed: the 8-byte double; a field: packed decimal of the field's
//        width and decimals, width / 2 + 1 bytes
// The length variable receives the bytes delivered, kLengthMore when more of
// the value remains (read on from the offset the statement records), or
// kLengthNull. A date text that does not match its template, a number text
// that is no number and an empty character value are NULL, not errors.
// Evaluator errors of computed columns are raised.
#pragma once

#include <cstdint>

#include "storage/statement.h"

namespace vx {

inline constexpr int32_t kLengthMore = -1;
inline constexpr int32_t kLengthNull = -2;

// Length of the host's date and timestamp form.
inline constexpr uint16_t kTimestampLength = 26;

// Delivers the part of column `column` (from 1) of the current row of `s`
// that starts at `offset`: at most `maximum` bytes into `buffer`, the length
// or marker into *length. A maximum of 0 reports the value's length only
// and leaves the buffer untouched. Records the read on `s` (readColumn,
// readOffset = offset + maximum) so that the next read of the same column
// goes on from there.
void TransferColumn(Statement &s, uint16_t column, uint16_t maximum, uint16_t offset,
                    void *buffer, int32_t *length);

}  // namespace vx
