// Signals, the abort poll, the progress line and the libedit line editor.
#include "tools/vxsql_terminal.h"

#include <fcntl.h>
#include <histedit.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vxsql {

// ---- signals ------------------------------------------------------------------------

namespace {

// The flags are volatile sig_atomic_t because OnSignal writes them while other code reads them.
// Nothing resets g_stop once it is set, so a stop holds for the rest of the process.
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_interrupt = 0;
volatile sig_atomic_t g_interactive = 0;
// Zero means no Ctrl-C has come yet, which is why OnSignal stores 1 when the clock happens to read
// 0.
volatile sig_atomic_t g_lastInterruptMs = 0;  // milliseconds, wrapping
int g_wake[2] = {-1, -1};                     // written by the handler, polled by the editor

// The terminal as it was before a query changed it, restored on the way out.
termios g_savedTerminal;
volatile sig_atomic_t g_terminalChanged = 0;
// Set by every signal: the driver asks the abort poll at once while it is
// set, and otherwise every 256 records (a key on the terminal waits for that).
volatile sig_atomic_t g_attention = 0;
static_assert(sizeof(sig_atomic_t) == sizeof(int) && static_cast<sig_atomic_t>(-1) < 0,
              "the driver reads the flag as an int");

long NowMs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    // Taking the seconds modulo 1000000 keeps the largest result at 999999999, which fits a 32-bit
    // sig_atomic_t.
    return static_cast<long>(t.tv_sec % 1000000) * 1000 + t.tv_nsec / 1000000;
}

void OnSignal(int signal) {
    const int saved = errno;
    if (signal == SIGINT && g_interactive && !g_stop) {
        const long now = NowMs();
        if (g_interrupt || (g_lastInterruptMs && now - g_lastInterruptMs >= 0 && now - g_lastInterruptMs < 1000))
            g_stop = SIGINT;
        else
            g_interrupt = 1;
        g_lastInterruptMs = static_cast<sig_atomic_t>(now ? now : 1);
    } else {
        g_stop = signal;
    }
    if (g_wake[1] >= 0) {
        const char c = 1;
        if (::write(g_wake[1], &c, 1) < 0) {
        }
    }
    g_attention = 1;
    errno = saved;
}

// Ctrl-\ still ends vxsql at once; the terminal is put back first.
void RestoreTerminalAndDie(int signal) {
    if (g_terminalChanged) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Ends when the pipe is empty because the read end is non-blocking; with a blocking one the last
// read would hang.
void DrainWake() {
    char buffer[64];
    while (g_wake[0] >= 0 && ::read(g_wake[0], buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

void InstallSignalHandlers(bool interactive) {
    g_interactive = interactive;
    // The pipe is made once, and a later call reuses it. If it cannot be made, both ends stay -1
    // and GetChar polls the terminal alone.
    if (g_wake[0] < 0 && ::pipe(g_wake) == 0) {
        for (int fd : g_wake) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns and the stop is seen
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
    std::signal(SIGQUIT, RestoreTerminalAndDie);
}

int StopSignal() { return g_stop; }

bool TakeInterrupt() {
    if (!g_interrupt) return false;
    g_interrupt = 0;
    if (!g_stop) g_attention = 0;
    DrainWake();
    return true;
}

bool InterruptPending() { return g_interrupt != 0; }

// ---- a query on the terminal ----------------------------------------------------------

QueryWatch::QueryWatch(const vxhost::DriverApi &api, bool progress) : api_(api) {
    start_ = drawn_ = std::chrono::steady_clock::now();
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &g_savedTerminal) == 0) {
        termios raw = g_savedTerminal;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 0;
        if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            g_terminalChanged = 1;
            terminal_ = true;
        }
    }
    progress_ = progress && ::isatty(STDERR_FILENO);
    api_.VxSetAbortPoll(&QueryWatch::Poll, this);
    api_.VxSetAbortFlag(reinterpret_cast<const volatile int *>(&g_attention));
    if (progress_) api_.VxSetProgress(&QueryWatch::Progress, this);
}

QueryWatch::~QueryWatch() {
    Clear();
    api_.VxSetAbortPoll(nullptr, nullptr);
    api_.VxSetProgress(nullptr, nullptr);
    if (terminal_) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
        g_terminalChanged = 0;
    }
}

void QueryWatch::Clear() {
    if (shown_) std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown_ = false;
    if (progress_) api_.VxSetProgress(nullptr, nullptr);
    progress_ = false;
}

// Reads the interrupt flag without taking it, so it has to be called before TakeInterrupt or a
// plain Ctrl-C is no longer reported. A stop by signal is named ahead of Escape.
std::string QueryWatch::StoppedBy() const {
    if (g_stop == SIGTERM) return "SIGTERM";
    if (g_stop == SIGHUP) return "SIGHUP";
    if (g_stop == SIGINT || g_interrupt) return "Ctrl-C";
    return escape_ ? "Escape" : "";
}

int QueryWatch::Poll(void *self) {
    auto *w = static_cast<QueryWatch *>(self);
    if (g_stop || g_interrupt) return 1;
    if (!w->terminal_) return 0;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // Reads whatever has been typed until Escape turns up; other keys are dropped.
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        unsigned char c;
        if (::read(STDIN_FILENO, &c, 1) != 1) return 0;
        if (c == 0x1B) {
            w->escape_ = true;
            return 1;
        }
    }
    return 0;
}

void QueryWatch::Progress(const VxProgress *info, void *self) {
    auto *w = static_cast<QueryWatch *>(self);
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - w->start_).count();
    // Nothing is drawn in the first half second. The first line then appears at once, and later
    // ones at least 100 ms apart, so frequent callbacks do not flood the terminal.
    if (elapsed < 0.5 || (w->shown_ && now - w->drawn_ < std::chrono::milliseconds(100))) return;
    w->drawn_ = now;
    char line[160];
    // A total of 0 gives a share of 0 instead of a division by zero.
    const double share = info->total ? 100.0 * static_cast<double>(info->done) / static_cast<double>(info->total) : 0;
    switch (info->phase) {
    case VX_PROGRESS_SORT:
        std::snprintf(line, sizeof line, "sorting: %u rows gathered, %.1f s", info->rows, elapsed);
        break;
    case VX_PROGRESS_SIZING:
        std::snprintf(line, sizeof line, "sizing the fields: %.0f%% of the table read, %.1f s", share, elapsed);
        break;
    default:
        std::snprintf(line, sizeof line, "reading: %.0f%% of the table, %u rows found, %.1f s", share, info->rows,
                      elapsed);
    }
    std::fprintf(stderr, "\r\x1b[K%s", line);
    std::fflush(stderr);
    w->shown_ = true;
}

// ---- the line editor ---------------------------------------------------------------------

struct LineEditor::State {
    EditLine *el = nullptr;
    History *history = nullptr;
    std::string historyPath;
    // Kept here because PromptOf hands libedit a pointer into it, which must stay valid while the
    // line is being edited.
    std::string prompt;
    Completer completer;
    bool interrupted = false;
    bool ended = false;
};

namespace {

LineEditor::State *StateOf(EditLine *el) {
    void *data = nullptr;
    el_get(el, EL_CLIENTDATA, &data);
    return static_cast<LineEditor::State *>(data);
}

char *PromptOf(EditLine *el) { return StateOf(el)->prompt.data(); }

// One character from the terminal, UTF-8 decoded; a Ctrl-C that arrives
// meanwhile reads as the interrupt key (0x03), a stop as the end of input.
int GetChar(EditLine *el, wchar_t *out) {
    LineEditor::State *state = StateOf(el);
    unsigned char bytes[4];
    size_t have = 0, need = 1;
    for (;;) {
        // Both flags are tested on every pass before waiting, so a wake-up or EINTR below only has
        // to continue the loop.
        if (g_stop) {
            state->ended = true;
            return 0;
        }
        if (g_interrupt) {
            *out = 0x03;
            // The interrupt stays set here; OnInterrupt, bound to this key, takes it. Bytes of an
            // unfinished character are dropped with the local buffer.
            return 1;
        }
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
        if (::poll(p, g_wake[0] >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (p[1].revents & POLLIN) DrainWake();
        // A hang-up or error also goes on to the read, which reports it as end of input or
        // failure; otherwise the loop would spin.
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        unsigned char c;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0 ? 0 : -1;
        if (have == 0) {
            // The top bits of the first byte give the length: 0xC3 starts two bytes, 0xE2 three,
            // 0xF0 four. A stray continuation byte is taken as a character by itself.
            need = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        } else if ((c & 0xC0) != 0x80) {
            have = 0;  // a broken sequence: start again at this byte
            need = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        }
        bytes[have++] = c;
        if (have < need) continue;
        uint32_t code = need == 1 ? bytes[0] : need == 2 ? bytes[0] & 0x1F : need == 3 ? bytes[0] & 0x0F : bytes[0] & 0x07;
        // Each further byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82 and ends as
        // 0x20AC.
        for (size_t i = 1; i < need; ++i) code = (code << 6) | (bytes[i] & 0x3F);
        *out = static_cast<wchar_t>(code);
        return 1;
    }
}

unsigned char OnInterrupt(EditLine *el, int) {
    LineEditor::State *state = StateOf(el);
    TakeInterrupt();
    state->interrupted = true;
    std::fputs("^C", stdout);
    // Ending the line makes el_gets return; Get then sees `interrupted` and discards the text.
    return CC_NEWLINE;
}

bool IsWordCharacter(char c) {
    // A backslash is not in the list, so it stays part of the word being completed. A NUL matches
    // the string's terminator and so ends a word.
    return !std::strchr(" \t\n,()=<>+*;'\"", c);
}

// Where the word before the cursor begins: after the last blank or
// punctuation mark, or at the back quote of a name still open (which may
// hold blanks).
size_t WordStart(const std::string &before) {
    size_t quotes = 0, lastQuote = 0;
    char quote = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        const char c = before[i];
        if (quote && c == quote) quote = 0;
        else if (!quote && (c == '\'' || c == '"')) quote = c;
        else if (!quote && c == '`') ++quotes, lastQuote = i;
    }
    if (quotes % 2 == 1) return lastQuote;
    size_t start = before.size();
    while (start > 0 && IsWordCharacter(before[start - 1])) --start;
    return start;
}

unsigned char OnComplete(EditLine *el, int) {
    LineEditor::State *state = StateOf(el);
    const LineInfo *info = el_line(el);
    const std::string before(info->buffer, static_cast<size_t>(info->cursor - info->buffer));
    const std::string word = before.substr(WordStart(before));
    std::vector<std::string> found = state->completer ? state->completer(word) : std::vector<std::string>();
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (found.empty()) return CC_REFRESH_BEEP;
    std::string common = found.front();
    for (const std::string &f : found) {
        size_t n = 0;
        while (n < common.size() && n < f.size() && common[n] == f[n]) ++n;
        common.resize(n);
    }
    if (common.size() > word.size() || found.size() == 1) {
        // A candidate that does not go on from the word as typed (a name
        // that gains back quotes) replaces the word.
        const bool replace = common.compare(0, word.size(), word) != 0;
        std::string insert = replace ? common : common.size() > word.size() ? common.substr(word.size()) : "";
        if (found.size() == 1 && !common.empty() && common.back() != '\\') insert += ' ';
        if (replace) {
            int characters = 0;  // the editor counts characters, not UTF-8 bytes
            for (const char c : word) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            el_deletestr(el, characters);
        }
        if (!insert.empty() && el_insertstr(el, insert.c_str()) != 0) return CC_ERROR;
        return CC_REFRESH;
    }
    std::string list = "\n";
    size_t width = 0;
    for (const std::string &f : found) {
        if (width + f.size() + 2 > 78 && width) {
            list += "\n";
            width = 0;
        }
        list += f + "  ";
        width += f.size() + 2;
    }
    std::fprintf(stdout, "%s\n", list.c_str());
    return CC_REDISPLAY;
}

void MakeDirectories(const std::string &path) {
    // Starting at 1 skips the root slash, and the part after the last slash is not created:
    // "/a/b/history" makes "/a" and "/a/b". Directories that already exist just make mkdir fail,
    // which is ignored.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0700);
}

}  // namespace

std::string LineEditor::HistoryPath() {
    const char *state = std::getenv("XDG_STATE_HOME");
    // A relative value is passed over, since the history file would then depend on the current
    // directory.
    if (state && *state == '/') return std::string(state) + "/vxsql/history";
    const char *home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.local/state/vxsql/history";
    return "";
}

LineEditor::LineEditor(Completer completer) : state_(std::make_unique<State>()) {
    State &s = *state_;
    s.completer = std::move(completer);
    s.el = el_init("vxsql", stdin, stdout, stderr);
    s.history = history_init();
    HistEvent event;
    history(s.history, &event, H_SETSIZE, 2000);
    history(s.history, &event, H_SETUNIQUE, 1);
    s.historyPath = HistoryPath();
    if (!s.historyPath.empty()) history(s.history, &event, H_LOAD, s.historyPath.c_str());
    // The history is loaded before this test, so Remember still works when the editor cannot start
    // and Get falls back to fgets.
    if (!s.el) return;
    // Must come before the prompt and character callbacks are used, since both find their State
    // through it. The State lives on the heap, so its address holds.
    el_set(s.el, EL_CLIENTDATA, &s);
    el_set(s.el, EL_EDITOR, "emacs");
    el_set(s.el, EL_PROMPT, PromptOf);
    el_set(s.el, EL_HIST, history, s.history);
    el_set(s.el, EL_GETCFN, GetChar);
    // The wide form: the narrow one keeps copies of the names that el_end
    // never frees.
    el_wset(s.el, EL_ADDFN, L"vx-complete", L"complete a word", OnComplete);
    el_wset(s.el, EL_ADDFN, L"vx-interrupt", L"clear the line", OnInterrupt);
    el_set(s.el, EL_BIND, "^I", "vx-complete", nullptr);
    el_set(s.el, EL_BIND, "^C", "vx-interrupt", nullptr);
    el_set(s.el, EL_BIND, "^R", "em-inc-search-prev", nullptr);
    // Read after the bindings above, so the user's own settings can override them.
    el_source(s.el, nullptr);  // the user's ~/.editrc
}

LineEditor::~LineEditor() {
    // The editor goes first because it still refers to the history.
    if (state_->el) el_end(state_->el);
    if (state_->history) history_end(state_->history);
}

LineEditor::Read LineEditor::Get(const char *prompt, std::string &line) {
    State &s = *state_;
    s.prompt = prompt;
    s.interrupted = false;
    s.ended = false;
    if (!s.el) {
        std::fputs(prompt, stdout);
        std::fflush(stdout);
        char buffer[4096];
        if (!std::fgets(buffer, sizeof buffer, stdin)) {
            // SIGINT is installed without SA_RESTART, so Ctrl-C makes fgets fail too; a waiting
            // interrupt tells that apart from the end of input.
            if (!TakeInterrupt()) return Read::End;
            std::fputs("\n", stdout);
            return Read::Interrupted;
        }
        line = buffer;
    } else {
        int count = 0;
        const char *got = el_gets(s.el, &count);
        // Tested first because after Ctrl-C el_gets can still return the text typed so far.
        if (s.interrupted) return Read::Interrupted;
        if (!got || count <= 0 || s.ended) {
            if (TakeInterrupt()) return Read::Interrupted;
            return Read::End;
        }
        line.assign(got, static_cast<size_t>(count));
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return Read::Line;
}

void LineEditor::Remember(const std::string &line) {
    State &s = *state_;
    if (!s.history || line.find_first_not_of(" \t") == std::string::npos) return;
    HistEvent event;
    history(s.history, &event, H_ENTER, line.c_str());
    if (s.historyPath.empty()) return;
    MakeDirectories(s.historyPath);
    // The whole history is saved after each line, so a session that is killed keeps what was
    // entered before.
    history(s.history, &event, H_SAVE, s.historyPath.c_str());
    ::chmod(s.historyPath.c_str(), 0600);
}

}  // namespace vxsql
