// Statement resets: what each caller sets back before a statement (with its
// UNION members, where the caller says so) runs again.
//
// The lists differ on purpose, and each is written once, here:
//
//   routine                  caller            per statement it sets
//   ResetStatement           option commands   scans restart; rowCount -1;
//                            (sort order,      SF_EXECUTE; the counters and
//                            condition,        currentRow 0; groupCount 0;
//                            dialogs)          SF_MATERIALISED cleared
//   ResetForReopen           reopen (16391)    the same, but the scans keep
//                                              their place (the tables were
//                                              just reopened) and the group
//                                              file is dropped
//   ResetForDistinctToggle   DISTINCT toggle   SF_EXECUTE; when DISTINCT was
//                            (16448)           turned off also rowCount -1
//                                              (unless materialised), the
//                                              counters and currentRow 0
//   ResetForExists           EXISTS in the     scans restart; currentRow 0;
//                            evaluator         rowCount -1; the counters 0;
//                                              materialisedRows 0;
//                                              SF_EXECUTE set,
//                                              SF_MATERIALISED cleared
//   ResetSubqueryForRun      subquery          as ResetForExists, and
//                            preparation       groupCount, groupCursor 0
//   ResetScan                result building   one statement, not its
//                            (tests)           members: currentRow 0;
//                                              rowCount -1; the counters 0;
//                                              materialisedRows 0; scans
//                                              restart; flags unchanged
//
// "The counters" are rowsFound, candidatesUsed, candidateCursor and
// candidateCount; "scans restart" sets every table's nextPos to its
// dataStart. All but ResetScan walk the UNION chain from the statement
// given. Nothing here raises.
#pragma once

#include "storage/statement.h"

namespace vx {

void ResetStatement(Statement &s);
void ResetForReopen(Statement &s);
void ResetForDistinctToggle(Statement &s);
void ResetForExists(Statement *s);
void ResetSubqueryForRun(Statement &q);
void ResetScan(Statement &s);

}  // namespace vx
