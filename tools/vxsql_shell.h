// The state of a vxsql session and running statements and scripts in it.
//
// A Shell holds what the commands chose (how results are shown, the NULL
// text, where rows go, the timer, the row limit, parameters, the table
// options sent to the connection) and the last query. RunStatement runs one
// statement and prints its rows, then the warnings about what the driver
// did silently (each once per file and run) and, for a driver error, the
// driver's messages and an English hint where one helps. RunScript runs the
// lines of a script or of the terminal: backslash commands and statements.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace vxsql {

enum class Mode { Table, Csv, Json, Line, Count };

// The connection's table options as vxsql last sent them. The option
// command starts from the driver's defaults, so every change sends all of
// them again.
enum class Charset { Ansi, IbmPc, Utf8 };

struct TableSettings {
    Charset charset = Charset::IbmPc;
    bool utf8Default = false;  // the profile says CharSet=UTF8 (the option
                               // command can keep it, not choose it)
    int delimiter = ',';  // 0: fixed width
    bool header = false;
    unsigned scan = 25;   // records sized (0: all)
    bool guess = false;
};

struct Shell {
    explicit Shell(const vxhost::Session &s) : session(s) {}
    const vxhost::Session &session;

    Mode mode = Mode::Table;
    bool headers = true;
    std::string nullText;
    std::FILE *out = stdout;  // where rows go (\output)
    std::string outName;
    bool timer = false;
    uint64_t limit = 0;       // 0: every row
    bool quiet = false;       // no warnings
    bool interactive = false;
    std::string profileDir;   // where VXX.INI is read

    std::vector<std::string> params;  // ? parameter values (UTF-8)
    std::string lastQuery;            // UTF-8
    std::vector<std::string> lastFields;  // field names of the last query's tables
    TableSettings table;
    std::set<std::string> warned;     // warnings given: kind and file
    std::set<std::string> checked;    // table files looked at for warnings
    int readDepth = 0;                // \read nesting
    bool quit = false;                // \q was given
    bool lostValues = false;          // a statement lost values (tools/vxsql_losses.h)
    std::function<bool(const std::string &question)> confirm;  // \delete asks here
};

// Reads the settings the connection started from: 16424 and, for sizing and
// guessing, which the driver does not report, VXX.INI in `profileDir`.
void ReadTableSettings(Shell &shell);

// Whether the shell's connection reads by the Today conventions.
bool UnderToday(const Shell &shell);
// The text the driver is given for a query the user wrote: in the driver's
// code page, and under the Today conventions with the ODBC date escapes
// ({d '2024-02-29'}, {ts '...'}) written as the driver's own.
std::string DriverText(const Shell &shell, const std::string &query);
// Sends every table option of shell.table (and, when `storeDefault`, stores
// them as the driver's defaults). False, with the driver's errors printed,
// when the driver refuses; the earlier settings are then sent back.
// `delimiterText`, when not empty, is sent as the delimiter as the user
// wrote it (the driver checks it).
bool SendTableSettings(Shell &shell, const TableSettings &wanted, const std::string &delimiterText = "",
                       bool storeDefault = false);

// Runs one statement (UTF-8) and prints its result. 0, or 1 after printing
// the errors. The query becomes shell.lastQuery.
int RunStatement(Shell &shell, const std::string &query);

// Where the lines of a script come from.
class LineSource {
public:
    virtual ~LineSource() = default;
    enum class Read { Line, Interrupted, End, TooLong };
    // `continued`: a statement is being typed (the continuation prompt).
    virtual Read Get(bool continued, std::string &line) = 0;
};

// Runs the lines of `source`: commands and statements. A script
// (`interactive` false) stops at the first error with status 1, naming the
// statement's line in `name`; an interactive session shows the error and
// goes on, and an empty line ends a statement as ';' does. Returns the exit
// status (128 + the signal after a stop).
int RunScript(Shell &shell, LineSource &source, const std::string &name, bool interactive);
// Runs the script file at host path `path`; 0, 1 on an error, 2 when it
// cannot be read.
int RunScriptFile(Shell &shell, const std::string &path);

// Offers every shell parameter value to the statement (in the form its
// type takes); false after printing why one was refused.
bool SetParameters(Shell &shell, Statement *s, const std::string &query);

// Prints the driver's errors of `s` (or of the connection when null) with
// their hints; `query` is the statement they came from.
void PrintDriverErrors(Shell &shell, Statement *s, const std::string &query);

}  // namespace vxsql
