/*
 * zorer01.h - the exported interface of the text-file driver ZORER01.
 *
 * A host loads libzorer01.so, allocates a host block of at least 18 bytes
 * with VxGlobalAlloc, passes its handle to DBCONNECT (which stores the
 * Connection pointer in bytes 10..17, native byte order) and then prepares,
 * fetches and reads statements. Every entry point returns the driver's codes
 * (RC_... below):
 *   0 success, 2 Escape during a fetch, 3 error recorded (read it with
 *   DBERROR), -3 out of memory, -5 no such row / no error left,
 *   -6 null connection, statement or host handle, -100 column or parameter
 *   out of range, -101 not a prepared query, -102 no current row,
 *   -103 fetch orientation not in 1..6.
 * Texts crossing this interface are Windows-1252 bytes. No exception or
 * signal leaves the library. Calls are serialised by one driver-wide lock.
 */
#ifndef ZORER01_H
#define ZORER01_H

#include <stdint.h>

#if defined(__GNUC__)
#define ZORER01_API __attribute__((visibility("default")))
#else
#define ZORER01_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Return codes of the entry points. */
enum {
    RC_OK = 0,
    RC_ESCAPE = 2,             /* the user pressed Escape during a fetch; nothing recorded */
    RC_ERROR_RECORDED = 3,     /* DBERROR reads what went wrong */
    RC_NO_MEMORY = -3,         /* the records could not be made */
    RC_NO_ROW = -5,            /* DBFETCH: no such row */
    RC_NO_ERROR = -5,          /* DBERROR: nothing (more) to report */
    RC_BAD_POINTER = -6,       /* null, stale or foreign record; null output */
    RC_BAD_NUMBER = -100,      /* a column or parameter number out of range */
    RC_NOT_PREPARED = -101,    /* a statement that is not a prepared query */
    RC_NO_CURRENT_ROW = -102,  /* DBGETDATA before a row was fetched */
    RC_BAD_ORIENTATION = -103  /* DBFETCH: an orientation outside 1..6 */
};

/* Fetch orientations of DBFETCH. */
enum {
    FETCH_NEXT = 1,
    FETCH_FIRST = 2,
    FETCH_LAST = 3,
    FETCH_PRIOR = 4,
    FETCH_ABSOLUTE = 5,  /* the row numbered by DBFETCH's row argument */
    FETCH_RELATIVE = 6   /* the current row plus the row argument */
};

/* Host type codes: the forms of host data (DBDESCRIBECOL's type code B,
 * DBSETPARAM's host type), and DBDESCRIBECOL's type code A of dates and
 * logicals (for the other types code A equals code B). */
enum {
    HOST_CHARS = 2,       /* characters, no terminating zero */
    HOST_PACKED = 3,      /* packed decimal */
    HOST_INT16 = 5,       /* 16-bit integer (logical values) */
    HOST_DOUBLE = 7,      /* 8-byte double */
    HOST_TIMESTAMP = 8,   /* "YYYY-MM-DD 00:00:00.000000" */
    HOST_LOGICAL_A = 110,
    HOST_DATE_A = 111
};

/* Option codes of DBSETOPTION (and DBGETOPTION). Codes without a command
 * are accepted and ignored. */
enum {
    OPT_ORDER_BY = 16387,          /* text or null: replace the sort order */
    OPT_ORDER_BY_ALSO = 16388,     /* the same */
    OPT_SET_CONDITION = 16389,     /* text or null: replace the condition */
    OPT_ADD_CONDITION = 16390,     /* text or null: AND a condition */
    OPT_REOPEN = 16391,            /* reopen the table files */
    OPT_ASKED_MINUS_ONE = 16392,   /* DBGETOPTION answers -1 */
    OPT_TABLE_REFERENCES = 16393,  /* DBTEXTRESULT: the table references as text */
    OPT_COLUMN_FLAGS = 16401,      /* uint16_t *: column number -> its definition flags */
    OPT_SET_SECOND = 16403,        /* uint16_t[2]: the second becomes 1 */
    OPT_ACCEPTED = 16404,          /* number: no effect */
    OPT_OPTION_TEXTS = 16405,      /* DBOPTIONTEXTS: set options from texts */
    OPT_DIALOG = 16407,            /* DBDIALOGBLOCK: run a setup dialog */
    OPT_RESET_DEFAULTS = 16408,    /* the driver's defaults into the connection */
    OPT_FIELD_NAMES = 16422,       /* DBTEXTRESULT: the field names of a table */
    OPT_READ_DEFAULTS = 16424,     /* int32_t *: the connection's options */
    OPT_DELETE_FILE = 16426,       /* text: delete a file */
    OPT_TRUNCATED = 16428,         /* report the truncated fields */
    OPT_DATE_ESCAPES = 16433,      /* text: convert date escapes in place */
    OPT_TOGGLE_DISTINCT = 16448    /* toggle DISTINCT */
};

/* Kinds of the dialog block (option 16407) and of the option-text block
 * (option 16405). Option 16407 refuses a kind without a dialog; option 16405
 * with another kind copies the driver's defaults into the connection and
 * does nothing more. */
enum {
    OPTION_KIND_OPEN = 0,   /* open options: how the connection reads tables */
    OPTION_KIND_SAVE = 2,   /* save options: how it writes them */
    OPTION_KIND_PARSE = 4,  /* the parse string of a column's fixed-width table */
    OPTION_KIND_FIELD = 5   /* the definition of the fields behind columns */
};

/* The parts of the value option 16424 reads: the connection's delimiter
 * (0 for fixed width) in the low 16 bits, plus these where they apply. */
enum {
    READ_DEFAULTS_DELIMITER = 0xFFFF,       /* the mask of the delimiter */
    READ_DEFAULTS_OEM = 65536,              /* the tables are IBM PC text */
    READ_DEFAULTS_HEADER_LINE = 16777216    /* the first line names the fields */
};

typedef struct Connection Connection; /* opaque to hosts */
typedef struct Statement Statement;   /* opaque to hosts */

/* The dialog manager's window and message (see the dialog procedures). */
typedef struct VxWindow VxWindow;
typedef struct VxMessage {
    VxWindow *window;
    uint16_t message;
    uint16_t wParam;
    int32_t lParam;
} VxMessage;

/* Connection and driver description. */
ZORER01_API int16_t DBCONNECT(uint32_t hostHandle, uint32_t unused1, uint32_t unused2,
                              uint32_t unused3, uint32_t unused4);                 /* [1] */
ZORER01_API int16_t DBCLOSE(Connection *c);                                        /* [5] */
ZORER01_API int16_t DBGETINFO(Connection *c, uint16_t type, char *buffer,
                              int16_t *length);                                    /* [17] */
ZORER01_API int32_t DBGETCAPABILITY(Connection *c, uint16_t type, uint32_t item);  /* [15] */
ZORER01_API int16_t DBGETTYPEINFO(Connection *c, int16_t type, Statement **result);/* [9] */
ZORER01_API int16_t WEP(int16_t exitCode);                                         /* [28] */

/* Statements and their results. */
ZORER01_API int16_t DBPREPARE(Connection *c, const char *text, uint16_t unused,
                              Statement **result);                                 /* [2] */
ZORER01_API int16_t DBEXECUTE(Statement *s);                                       /* [10] */
ZORER01_API int32_t DBCOUNT(Statement *s);                                         /* [11] */
ZORER01_API int16_t DBNATIVESQL(Statement *s, char *buffer, int16_t *length);      /* [18] */
ZORER01_API int16_t DBDESCRIBECOL(Statement *s, uint16_t column, char *name,
                                  int16_t *nameLength, int16_t *typeA, int32_t *sizeA,
                                  int16_t *typeB, int32_t *sizeB,
                                  int16_t *nullable);                              /* [3] */
ZORER01_API int16_t DBFETCH(Statement *s, uint16_t orientation, uint16_t unused1,
                            uint16_t unused2, int32_t row, int32_t *fetched);      /* [4] */
ZORER01_API int16_t DBNUMCOLS(Statement *s);                                       /* [6] */
ZORER01_API int16_t DBBINDCOL(Statement *s, uint16_t column, uint16_t unused1,
                              void *buffer, int32_t *length, uint16_t unused2);   /* [7] */
ZORER01_API int16_t DBGETDATA(Statement *s, uint16_t column, void *buffer,
                              int32_t *length);                                    /* [8] */
ZORER01_API int16_t DBENDSTMT(Statement *s, uint16_t unused);                      /* [14] */

/* Bind parameters: a host value of host type 2 (characters), 3 (packed
 * decimal), 5 (16-bit integer), 7 (double) or 8 (timestamp text). */
ZORER01_API int16_t DBSETPARAM(Statement *s, uint16_t unused1, uint16_t param, uint16_t hostType,
                               uint16_t unused2, uint32_t size, uint32_t unused3,
                               const void *data, uint16_t dataLength);              /* [19] */

/* Option commands. DBSETOPTION's value is a number, or a pointer to a text
 * or to one of these blocks. */
typedef struct {            /* option 16407 */
    VxWindow *owner;  uint16_t kind;  uint16_t column;  uint16_t unchanged;
    const uint32_t *columns;        /* ended by 0 */
} DBDIALOGBLOCK;
typedef struct {            /* option 16405 */
    char **texts;                   /* entries 0..6; the driver may change text 0 in place */
    uint16_t kind;  uint16_t column;
    const uint32_t *columns;        /* ended by 0 */
} DBOPTIONTEXTS;
typedef struct {            /* options 16393 and 16422 */
    uint16_t number;  char *result; /* result: a text the host frees with VxFreeText */
} DBTEXTRESULT;

ZORER01_API int16_t DBSETOPTION(Connection *c, Statement *s, uint16_t option,
                                uintptr_t value);                                   /* [12] */
ZORER01_API int16_t DBGETOPTION(Connection *c, Statement *s, uint16_t option,
                                int32_t *value);                                    /* [13] */

/* Setup dialogs: the message-filter hook that makes F1 press a dialog's help
 * button, and the procedures of the open-options, save-options, define-field
 * and parse-line dialogs (option 16407 runs them). */
ZORER01_API int32_t BUTHOOK(int16_t code, uint16_t wParam, const VxMessage *message); /* [20] */
ZORER01_API int32_t BTXOPDLG(VxWindow *w, uint16_t message, uint16_t wParam,
                             int32_t lParam);                                      /* [24] */
ZORER01_API int32_t BTXSADLG(VxWindow *w, uint16_t message, uint16_t wParam,
                             int32_t lParam);                                      /* [25] */
ZORER01_API int32_t BTXDFDLG(VxWindow *w, uint16_t message, uint16_t wParam,
                             int32_t lParam);                                      /* [26] */
ZORER01_API int32_t BTXPADLG(VxWindow *w, uint16_t message, uint16_t wParam,
                             int32_t lParam);                                      /* [27] */

/* Errors. */
ZORER01_API int16_t DBERROR(Connection *c, Statement *s, int16_t *errorClass,
                            int32_t *code, char *buffer, int16_t *length);         /* [16] */

/* The entry point of an ordinal (1..28), or NULL where the ordinal has none. */
ZORER01_API void *ZORER01_ORDINAL(uint16_t ordinal);

/* Platform calls for hosts. */
ZORER01_API uint32_t VxGlobalAlloc(uint32_t size);   /* zero-filled; 0 on failure */
ZORER01_API void *VxGlobalLock(uint32_t handle);
ZORER01_API void VxGlobalUnlock(uint32_t handle);
ZORER01_API void VxGlobalFree(uint32_t handle);
ZORER01_API void VxFreeText(char *text);             /* a text the driver handed over */
ZORER01_API void VxSetProfileDirectory(const char *dir); /* VXX.INI and WIN.INI live here */
/* The conventions of the DBCONNECTs the calling thread makes from now on:
 * name "Classic" (the dialect as it always was) or "Today" (CHARSET=UTF8 is
 * UTF-8 text, "--" before a blank starts a comment), in any case. With
 * overProfile 0 the choice holds where VXX.INI [VXTXT] has no Conventions
 * key; with 1 it holds over the key. NULL returns to the key, else Classic.
 * A Today connection's statements, names, values and messages are UTF-8;
 * adding 2 to overProfile keeps them Windows-1252, as a Classic
 * connection's are. Adding 4 makes UTF-8 text the character set of a Today
 * connection's tables, as CharSet=UTF8 in VXX.INI does (a table reference's
 * CHARSET still decides for its table; a Classic connection ignores it).
 * 0, or -100 (nothing changed) for another name. */
ZORER01_API int16_t VxSetConventions(const char *name, int16_t overProfile);
/* The conventions connection c reads by, as DBCONNECT chose them: 0 Classic,
 * 1 Today; -6 when c is no open connection. */
ZORER01_API int16_t VxConventionsOf(Connection *c);
ZORER01_API void VxSetAbortPoll(int (*poll)(void *context), void *context);
                                                     /* poll: 1 = Escape pressed, 0 = no key */
/* A flag of the host's beside the poll (NULL: none, and VxSetAbortPoll
 * forgets it): the driver tests *flag at every record and asks the poll while
 * the flag is nonzero and otherwise at every 256th record only. A host whose
 * poll sees an event that the flag does not show (a key on a terminal) hears
 * of it within 256 records; without a flag the poll is asked at every one. */
ZORER01_API void VxSetAbortFlag(const volatile int *flag);

/* Confines the file names of connection c to the host folder `folder` (an
   absolute path of an existing directory), for hosts that run SQL they did
   not write: from then on drive C: stands for that folder, the other drives
   of WIN.INI [Drives] keep theirs, the scratch drive names nothing, ".."
   stays inside, and a name that leads (through symbolic links) out of every
   such folder is a missing file, so opening it fails as any failed open
   does (30040). Full names keep their DOS texts. A later call moves the
   confinement; none lifts it. VXX.INI [VXTXT] Confine=1 confines every new
   connection the same way, to the folder [Drives] maps C: to or else the
   working directory. 0, or -6 for a connection that is not live or a
   folder that is not an existing directory, or -3 without memory. */
ZORER01_API int16_t VxConfineConnection(Connection *c, const char *folder);

/* How far a long step of a query has come, for a host's progress display.
   The driver calls the progress hook from the loops that ask the abort poll,
   on the calling thread and inside the entry point that runs the step (most
   often DBFETCH), at most once for every 256 times it asks the poll; the
   hook must not call back into the driver. The record is valid only during
   the call. No hook set (the default, or a null hook) costs one test of a
   pointer per poll. */
typedef struct {
    uint16_t phase;     /* VX_PROGRESS_SCAN, _SORT or _SIZING */
    uint16_t unused;
    uint32_t rows;      /* rows found so far (scan) or gathered for sorting (sort) */
    uint64_t done;      /* bytes of the table read (scan, sizing); rows gathered (sort) */
    uint64_t total;     /* the table's size in bytes (scan, sizing); 0 while sorting */
} VxProgress;
#define VX_PROGRESS_SCAN 1   /* reading the records of the outermost table */
#define VX_PROGRESS_SORT 2   /* gathering rows into the sort */
#define VX_PROGRESS_SIZING 3 /* sizing and guessing the fields of a table (DBPREPARE) */
ZORER01_API void VxSetProgress(void (*progress)(const VxProgress *info, void *context), void *context);

/* Values the fields of a statement could not hold in its last execution
   (counts start again at every execution, the first DBFETCH after a
   prepare or a change): per field, the values read longer than the field's
   width and cut to it, and the values its type could not read as a number
   or a date, which read as NULL (an empty value is NULL and no loss). The
   fields listed are those the statement takes values of: its plain result
   columns and every field its expressions name (computed columns,
   conditions, keys, aggregates); a field nothing takes changes no answer.
   A record counts once, however often it is read again; values a type
   first fails to read out of file order (a result column of sorted rows,
   read as the rows are fetched) may be counted short, never as 0.
   Besides, the numbers read with a thousands separator that no group of
   three digits follows (1,50 read as 150 where sThousand is ','): no loss,
   but most often the decimal separator of another country.
   The tables are numbered from 1: the statement's own in FROM order, then
   those of the subqueries of its WHERE and HAVING conditions, then the same
   for each UNION member. Only fields with a count that is not 0 are
   listed. */
typedef struct {
    uint16_t table;         /* the table's number, from 1 */
    uint16_t field;         /* the field's number in its table, from 1 */
    uint32_t cut;           /* values cut to the field's width */
    uint32_t unread;        /* values the field's type could not read */
    uint32_t oddGroups;     /* numbers with thousands separators out of groups of three */
    uint16_t flags;         /* VX_LOSS_... */
    char type;              /* 'C', 'N' or 'D' */
    uint8_t decimals;
    uint16_t width;
    char tableName[80];     /* the table's full path as the driver names it (1252) */
    char fieldName[33];     /* the field's name (1252) */
    char alias[33];         /* the alias written after the table, or "" */
} VxFieldLoss;
#define VX_LOSS_GUESSED 1   /* type and width were found by sizing the first FieldSizing
                               records, not every record: sizing every record
                               (FieldSizing=0) or declaring the field may give
                               room for the values */
/* Fills up to `capacity` entries of `losses` (NULL with 0: none) and returns
   how many fields have a count: more than `capacity` means some were left
   out. -6 for a statement that is not live. */
ZORER01_API int32_t VxGetLosses(Statement *s, VxFieldLoss *losses, int32_t capacity);

#ifdef __cplusplus
}
#endif

#endif /* ZORER01_H */
