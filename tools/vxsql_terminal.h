// vxsql and its terminal: stop signals and Ctrl-C, the abort poll (Escape,
// Ctrl-C, a stop signal), the progress line, and the line editor.
//
// Signals. SIGTERM, SIGHUP and SIGINT ask vxsql to stop: a running query is
// aborted through the abort poll, the connection is closed (which removes
// the driver's scratch files) and vxsql exits with 128 + the signal. In an
// interactive session SIGINT (Ctrl-C) is milder: at the prompt it clears
// the line, during a query it stops the query and the session goes on; a
// second Ctrl-C within a second is a stop.
//
// The line editor (libedit) keeps a history across sessions in
// $XDG_STATE_HOME/vxsql/history (else ~/.local/state/vxsql/history), finds
// earlier lines with Ctrl-R, and completes the word before the cursor on
// Tab from the candidates its owner hands it. A candidate that does not go
// on from the word as typed (a field name that needs back quotes) replaces
// it; a back quote still open starts the word, blanks and all.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

namespace vxsql {

// ---- signals ----------------------------------------------------------------------

// Installs the handlers; `interactive` selects the milder Ctrl-C.
void InstallSignalHandlers(bool interactive);
// The signal that asked vxsql to stop, or 0.
int StopSignal();
// True once after each Ctrl-C of an interactive session that was no stop.
bool TakeInterrupt();
// Whether a Ctrl-C is waiting to be taken.
bool InterruptPending();

// ---- a query on the terminal --------------------------------------------------------

// For the life of a query: the abort poll answers 1 for Escape typed on the
// terminal (which is put in non-canonical mode meanwhile), for a Ctrl-C and
// for a stop signal; on a terminal, a query that runs longer than half a
// second shows a progress line on standard error until Clear.
class QueryWatch {
public:
    QueryWatch(const vxhost::DriverApi &api, bool progress);
    ~QueryWatch();
    QueryWatch(const QueryWatch &) = delete;
    QueryWatch &operator=(const QueryWatch &) = delete;

    // Removes the progress line and shows no more (rows are appearing).
    void Clear();
    // What stopped the query: "Escape", "Ctrl-C", a signal's name, or "".
    std::string StoppedBy() const;

private:
    static int Poll(void *self);
    static void Progress(const VxProgress *info, void *self);

    const vxhost::DriverApi &api_;
    bool terminal_ = false;
    bool progress_ = false;
    bool shown_ = false;
    bool escape_ = false;
    std::chrono::steady_clock::time_point start_, drawn_;
};

// ---- the line editor -----------------------------------------------------------------

class LineEditor {
public:
    // Candidates for completing `word` (the text before the cursor back to
    // the last blank or punctuation mark, or to an open back quote), each
    // a replacement for the word.
    using Completer = std::function<std::vector<std::string>(const std::string &word)>;

    LineEditor(Completer completer);
    ~LineEditor();
    LineEditor(const LineEditor &) = delete;
    LineEditor &operator=(const LineEditor &) = delete;

    enum class Read { Line, Interrupted, End };
    // Reads a line (without its line end) after `prompt`.
    Read Get(const char *prompt, std::string &line);
    // Adds a line to the history (and to the history file).
    void Remember(const std::string &line);
    // The history file, or "" when there is none.
    static std::string HistoryPath();

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace vxsql
