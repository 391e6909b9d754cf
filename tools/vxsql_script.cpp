// The script splitter: comments removed outside quotes, statements cut at ';'.
#include "tools/vxsql_script.h"

namespace vxsql {

// Reads script lines from a stream and cuts them into statements, one character at a time. AddLine
// carries quote and comment state from line to line, collects text in pending_ and moves it to the
// ready_ queue at each ';'. Take hands out that queue in order, and Finish turns whatever is left
// into a last statement. Callers should drain Take before Finish, because Finish returns the
// oldest queued statement, not necessarily the leftover.
std::string Trim(const std::string &s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool ReadScriptLine(std::istream &in, std::string &line, bool &tooLong) {
    line.clear();
    tooLong = false;
    std::streambuf *buffer = in.rdbuf();
    if (!buffer || !in.good()) return false;
    for (;;) {
        const int c = buffer->sbumpc();
        // Reading the buffer directly leaves the stream state alone, so it is set by hand. A last
        // line without a line end is still returned; the next call then fails on good().
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            if (line.empty()) return false;
            break;
        }
        if (c == '\n') break;
        // Tested before the byte is added, so a line of exactly kLongestScriptLine bytes still
        // passes.
        if (line.size() >= kLongestScriptLine) {
            tooLong = true;
            in.setstate(std::ios::failbit);
            return false;
        }
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

void ScriptSplitter::Append(char c, int lineNumber) {
    // The first character that is not blank fixes the line number; blank lines ahead of a
    // statement do not count.
    if (Trim(pending_).empty() && c != ' ' && c != '\t' && c != '\n' && c != '\r') startLine_ = lineNumber;
    pending_ += c;
}

void ScriptSplitter::EndStatement() {
    std::string text = Trim(pending_);
    if (!text.empty()) ready_.push_back({text, startLine_});
    pending_.clear();
    startLine_ = 0;
}

void ScriptSplitter::AddLine(const std::string &line, int lineNumber) {
    const size_t n = line.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = line[i];
        const char next = i + 1 < n ? line[i + 1] : '\0';
        if (blockComment_) {
            if (c == '*' && next == '/') {
                blockComment_ = false;
                comment_.clear();
                ++i;
            } else {
                comment_ += c;
            }
            continue;
        }
        if (quote_) {
            Append(c, lineNumber);
            if (c == quote_) quote_ = 0;  // a doubled quote closes and opens again
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote_ = c;
            Append(c, lineNumber);
        } else if (c == '/' && next == '*') {
            blockComment_ = true;
            comment_ = "/*";
            commentLine_ = lineNumber;
            pending_ += ' ';
            ++i;
        } else if (c == '-' && next == '-' && (i + 2 == n || line[i + 2] == ' ' || line[i + 2] == '\t')) {
            break;
        } else if (c == ';') {
            EndStatement();
        } else {
            Append(c, lineNumber);
        }
    }
    // The line end goes where the text goes, so an open comment keeps its lines for Finish.
    if (blockComment_) comment_ += '\n';
    else pending_ += '\n';
}

bool ScriptSplitter::Take(ScriptStatement &out) {
    if (ready_.empty()) return false;
    out = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

bool ScriptSplitter::Finish(ScriptStatement &out) {
    if (blockComment_) {
        // With no statement text before the open comment, the statement takes the line where the
        // comment began.
        if (Trim(pending_).empty()) startLine_ = 0;
        pending_ += comment_;
        if (startLine_ == 0) startLine_ = commentLine_;
    }
    EndStatement();
    quote_ = 0;
    blockComment_ = false;
    comment_.clear();
    return Take(out);
}

bool ScriptSplitter::Idle() const { return ready_.empty() && !quote_ && !blockComment_ && Trim(pending_).empty(); }

bool ScriptSplitter::CanEnd() const { return !quote_ && !blockComment_ && !Trim(pending_).empty(); }

void ScriptSplitter::Clear() {
    pending_.clear();
    startLine_ = 0;
    quote_ = 0;
    blockComment_ = false;
    comment_.clear();
    ready_.clear();
}

}  // namespace vxsql
