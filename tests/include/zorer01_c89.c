/*
 * A C89 host's view of include/zorer01.h: the header compiles as strict
 * C89, and its constants keep the numbers hosts built against earlier
 * copies of it send and compare. The tests name the constants, so they
 * cannot see a constant whose number changed; these checks do, at compile
 * time (an array of size -1 is an error).
 */
#include "zorer01.h"

#define SAME(name, number) typedef char same_##name[(name) == (number) ? 1 : -1]

SAME(RC_OK, 0);
SAME(RC_ESCAPE, 2);
SAME(RC_ERROR_RECORDED, 3);
SAME(RC_NO_MEMORY, -3);
SAME(RC_NO_ROW, -5);
SAME(RC_NO_ERROR, -5);
SAME(RC_BAD_POINTER, -6);
SAME(RC_BAD_NUMBER, -100);
SAME(RC_NOT_PREPARED, -101);
SAME(RC_NO_CURRENT_ROW, -102);
SAME(RC_BAD_ORIENTATION, -103);

SAME(FETCH_NEXT, 1);
SAME(FETCH_FIRST, 2);
SAME(FETCH_LAST, 3);
SAME(FETCH_PRIOR, 4);
SAME(FETCH_ABSOLUTE, 5);
SAME(FETCH_RELATIVE, 6);

SAME(HOST_CHARS, 2);
SAME(HOST_PACKED, 3);
SAME(HOST_INT16, 5);
SAME(HOST_DOUBLE, 7);
SAME(HOST_TIMESTAMP, 8);
SAME(HOST_LOGICAL_A, 110);
SAME(HOST_DATE_A, 111);

SAME(OPT_ORDER_BY, 16387);
SAME(OPT_ORDER_BY_ALSO, 16388);
SAME(OPT_SET_CONDITION, 16389);
SAME(OPT_ADD_CONDITION, 16390);
SAME(OPT_REOPEN, 16391);
SAME(OPT_ASKED_MINUS_ONE, 16392);
SAME(OPT_TABLE_REFERENCES, 16393);
SAME(OPT_COLUMN_FLAGS, 16401);
SAME(OPT_SET_SECOND, 16403);
SAME(OPT_ACCEPTED, 16404);
SAME(OPT_OPTION_TEXTS, 16405);
SAME(OPT_DIALOG, 16407);
SAME(OPT_RESET_DEFAULTS, 16408);
SAME(OPT_FIELD_NAMES, 16422);
SAME(OPT_READ_DEFAULTS, 16424);
SAME(OPT_DELETE_FILE, 16426);
SAME(OPT_TRUNCATED, 16428);
SAME(OPT_DATE_ESCAPES, 16433);
SAME(OPT_TOGGLE_DISTINCT, 16448);

SAME(OPTION_KIND_OPEN, 0);
SAME(OPTION_KIND_SAVE, 2);
SAME(OPTION_KIND_PARSE, 4);
SAME(OPTION_KIND_FIELD, 5);

SAME(READ_DEFAULTS_DELIMITER, 65535);
SAME(READ_DEFAULTS_OEM, 65536);
SAME(READ_DEFAULTS_HEADER_LINE, 16777216);

/* The blocks and records as a C host fills them. */
int zorer01_c89_host(Statement *s, Connection *c) {
    static const uint32_t columns[2] = {1, 0};
    DBDIALOGBLOCK dialog;
    DBOPTIONTEXTS texts;
    DBTEXTRESULT names;
    VxProgress progress;
    VxFieldLoss loss;
    int32_t fetched = 0;
    dialog.owner = 0;
    dialog.kind = OPTION_KIND_FIELD;
    dialog.column = 1;
    dialog.unchanged = 1;
    dialog.columns = columns;
    texts.texts = 0;
    texts.kind = OPTION_KIND_OPEN;
    texts.column = 0;
    texts.columns = 0;
    names.number = 1;
    names.result = 0;
    progress.phase = VX_PROGRESS_SCAN;
    loss.flags = VX_LOSS_GUESSED;
    if (DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched) == RC_NO_ROW) return RC_NO_ROW;
    return DBSETOPTION(c, s, OPT_DIALOG, (uintptr_t)&dialog) + texts.kind + names.number + progress.phase +
           loss.flags;
}
