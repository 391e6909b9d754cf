// Table names written as host file names (the Today conventions).
//
// A connection of the Today conventions reads a table name that is no DOS
// name (a part longer than 8.3, a blank, a '/', lower case to keep) as the
// name of a host file relative to the current directory: bare
// (customers.csv, sales-2024.csv) or in double or back quotes ("My
// Data.csv", `data/2024/sales.csv`). Such a table is opened, listed and
// written back under the DOS name that the host file has (the alias rule of
// files/file_name.h: customers.csv is CUSTOM~1.CSV in its directory), so
// that full names, messages and table references are DOS names that both
// conventions read, and every rule that DOS names obey holds for it too;
// its fields are qualified by the host file's base name.
// Names that are DOS names keep their meaning.
#pragma once

namespace vx {

// `name` (a buffer of kTokenBufferSize bytes) holds the table name just read
// in file-name mode from `start` to `cursor`. When the written text is a
// host file name, `name` receives the DOS name of that file and `cursor`
// moves past a closing quote; a host file name that names no file (or one
// that has no DOS name) raises MSG_CANNOT_OPEN with the name as written.
// Returns whether the name was a host file name; `qualifier` (a buffer of
// kTokenBufferSize bytes) then receives the name that qualifies the table's
// fields when the statement gives it no alias: the file's base name up to
// its first '.', upper-cased, when that is a plain name (customers.csv:
// CUSTOMERS, so customers.id names its field), else empty.
bool ResolveHostTableName(const char *start, const char *&cursor, char *name, char *qualifier);

}  // namespace vx
