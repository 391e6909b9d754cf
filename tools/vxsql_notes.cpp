// Hints for driver messages and warnings about table files.
#include "tools/vxsql_notes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace vxsql {
namespace {

// Reads query text, driver messages and table files to produce one-line hints and warnings. The
// query is split into possible file names, and Hint combines the message code and text with facts
// the caller has gathered beforehand; it opens no file itself. HeaderNames and CheckTableFile do
// read files, but look at no more than the first 64 KiB and, for the line-end check, the last
// byte. An unreadable file gives an empty result, not an error.
std::string Upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The argument of a driver message: what follows its ": ".
std::string Argument(const std::string &text) {
    const size_t colon = text.rfind(": ");
    return colon == std::string::npos ? "" : text.substr(colon + 2);
}

// Splits at the first dot, so a second dot counts as too long even when the sizes fit: A.B.C has
// the extension "B.C", three characters but no valid 8.3 form.
bool LongerThan83(const std::string &name) {
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    return base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos;
}

bool HasSlashPath(const std::string &query) {
    for (const std::string &w : TableNameCandidates(query))
        if (w.find('/') != std::string::npos) return true;
    return false;
}

}  // namespace

std::string LastPart(const std::string &path) {
    const size_t at = path.find_last_of("\\/:");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The backslash after a drive is kept, since "C:" alone means the drive's current directory:
// C:\A.CSV gives C:\, while C:\TMP\A.CSV gives C:\TMP. Unlike LastPart, a colon alone does not
// split, so C:A.CSV gives "".
std::string FolderPart(const std::string &path) {
    const size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? "" : path.substr(0, at == 2 && path[1] == ':' ? 3 : at);
}

std::vector<std::string> TableNameCandidates(const std::string &query) {
    std::vector<std::string> words;
    std::string word;
    char quote = 0;
    auto flush = [&] {
        const size_t dot = word.rfind('.');
        // An extension is one to three characters after the last dot, with something before the
        // dot. Words such as 1.5 or T.ID pass too, so the results are candidates and not proven
        // file names.
        const bool extension = dot != std::string::npos && dot > 0 && dot + 1 < word.size() && word.size() - dot - 1 <= 3;
        const bool slash = word.find('/') != std::string::npos &&
                           (word[0] == '/' || word.rfind("./", 0) == 0 || word.rfind("../", 0) == 0 || extension);
        if (extension || slash || word.find('\\') != std::string::npos) words.push_back(word);
        word.clear();
    };
    for (char c : query) {
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        // A quote ends the word before it, and the quoted text is skipped up to the same quote
        // character. A doubled quote closes and reopens at once, so the text after it stays
        // skipped.
        if (c == '\'' || c == '"' || c == '`') {
            flush();
            quote = c;
        } else if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == '(' || c == ')' || c == ';') {
            flush();
        } else {
            word += c;
        }
    }
    flush();
    return words;
}

std::vector<std::string> SplitTopLevel(const std::string &text, const char *quotes) {
    std::vector<std::string> parts(1);
    int depth = 0;
    char quote = 0;
    for (const char c : text) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c != 0 && std::strchr(quotes, c)) {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            parts.emplace_back();
            continue;
        }
        parts.back() += c;
    }
    return parts;
}

std::vector<TableReference> ParseTableReferences(const std::string &text) {
    std::vector<TableReference> refs;
    for (const std::string &part : SplitTopLevel(text, "\"")) {
        const size_t first = part.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        const std::string p = part.substr(first);
        TableReference r;
        r.path = p.substr(0, p.find_first_of(" ("));
        const size_t at = p.find("CharSet=");
        if (at != std::string::npos) r.charset = p.substr(at + 8, p.find_first_of(",)", at) - at - 8);
        r.rfc4180 = p.find("RFC4180=1") != std::string::npos;
        refs.push_back(r);
    }
    return refs;
}

std::vector<std::string> HeaderNames(const std::string &hostPath) {
    // The first line, or its first 64 KiB.
    std::ifstream in(hostPath, std::ios::binary);
    std::string line(65536, '\0');
    in.read(line.data(), static_cast<std::streamsize>(line.size()));
    line.resize(static_cast<size_t>(in.gcount()));
    line = line.substr(0, line.find('\n'));
    std::vector<std::string> names;
    std::string name;
    for (size_t i = 0; i <= line.size(); ++i) {
        // A comma is supplied past the end so that the last name is stored like the others. Blank
        // names are skipped, so a position in the result is not a column number.
        const char c = i < line.size() ? line[i] : ',';
        if (c == ',' || c == ';' || c == '\t' || c == '|' || c == '\r') {
            size_t a = name.find_first_not_of(" \"");
            size_t b = name.find_last_not_of(" \"");
            if (a != std::string::npos) names.push_back(name.substr(a, b - a + 1));
            name.clear();
        } else {
            name += c;
        }
    }
    return names;
}

std::string Hint(int32_t code, const std::string &text, const HintFacts &facts) {
    const std::string argument = Argument(text);
    switch (code) {
    case kMsgFieldNotFound:
    case kMsgExprFieldNotFound: {
        std::string field = argument;
        if (const size_t dot = field.rfind('.'); dot != std::string::npos) field = field.substr(dot + 1);
        if (field.size() >= 2 && field.front() == '`' && field.back() == '`') field = field.substr(1, field.size() - 2);
        for (const std::string &h : facts.headers)
            if (h != Upper(h) && Upper(h) == Upper(field))
                return "hint: the header line names it " + h + "; write `" + h +
                       "` in back quotes to keep its case and blanks";
        return "";
    }
    case kMsgIncompatibleTypes:
        return "hint: if a field is read as text, it does not compare with a number or a date; declare its type "
               "in the table reference (e.g. NUM(8,2)) or turn type guessing on (\\set guess=on, or vxsql -g)";
    case kMsgExtraCharacters:
    case kMsgTrailingText:
        return "hint: the text from there on is not part of the driver's SQL dialect; the statement must end "
               "after its last clause";
    case kMsgCannotOpen:
    case kMsgTooManyFiles:
    case kMsgFileNotFound:
    case kMsgPathNotFound:
    case kMsgSqlSyntax:
        if (facts.atFileLimit && (code == kMsgCannotOpen || code == kMsgTooManyFiles))
            return "hint: the process has run out of open files (see ulimit -n); close files or raise the limit";
        if (HasSlashPath(facts.query) && facts.today)
            return "hint: a host file name with a '/' is written in back quotes (`data/2024/sales.csv`), "
                   "relative to the current directory";
        if (HasSlashPath(facts.query))
            return "hint: table names are DOS names: write the DOS form, e.g. C:\\TMP\\DATA.CSV, or run vxsql "
                   "from the file's folder";
        if ((code == kMsgCannotOpen || code == kMsgFileNotFound) && !facts.alias.empty())
            return "hint: names longer than 8.3 are reached through their short alias: write " + facts.alias +
                   " for " + facts.aliasOf + " (\\ls lists them)";
        // What the host shows about the file; a long name is only a guess
        // when nothing was found there.
        if (code == kMsgCannotOpen) return facts.openCause;
        if (code == kMsgFileNotFound && LongerThan83(LastPart(argument)))
            return "hint: names longer than 8.3 are reached through their short alias, which \\ls shows "
                   "(e.g. LONGNA~1.CSV)";
        return "";
    case kMsgLineTooLong: return facts.longLine;
    default: return "";
    }
}

std::vector<FileWarning> CheckTableFile(const std::string &hostPath) {
    std::vector<FileWarning> found;
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) return found;
    // The start of the file, for the text's encoding.
    std::string head(65536, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    // A file shorter than the buffer leaves the stream in a failed state, and seekg would then do
    // nothing.
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size > 0) {
        in.seekg(size - 1);
        char last = 0;
        in.get(last);
        if (last != '\n' && last != '\r' && last != '\x1a') found.push_back(FileWarning::NoLineEndAtEnd);
    }
    // UTF-8: at least one multi-byte sequence and no byte that breaks the
    // rules (a sequence cut by the 64 KiB window at the end is allowed).
    size_t sequences = 0;
    // The lead byte gives the sequence length, and the bytes after it must have the form 10xxxxxx.
    // C3 A9 passes as one sequence, but E9 followed by a comma announces three bytes and fails. C0
    // and C1 are refused because they could only encode ASCII in a longer form.
    bool valid = true;
    for (size_t i = 0; i < head.size() && valid;) {
        const unsigned char c = static_cast<unsigned char>(head[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || (n == 2 && c < 0xC2)) {
            valid = false;
            break;
        }
        for (size_t k = 1; k < n; ++k) {
            if (i + k >= head.size()) break;
            if ((static_cast<unsigned char>(head[i + k]) & 0xC0) != 0x80) valid = false;
        }
        if (n > 1) ++sequences;
        i += n;
    }
    // Plain ASCII is valid UTF-8 too but reads the same either way, so it needs at least one
    // longer sequence to warn.
    if (valid && sequences > 0) found.push_back(FileWarning::LooksLikeUtf8);
    return found;
}

std::string WarningText(FileWarning w, const std::string &dosName, bool today) {
    switch (w) {
    case FileWarning::NoLineEndAtEnd:
        return "warning: the last line of " + dosName +
               " has no line end, so its last record is not read; end the file with a line break";
    case FileWarning::LooksLikeUtf8: {
        const std::string warning = "warning: " + dosName +
                                    " looks like UTF-8 text but is read as ANSI or IBM PC text, so letters beyond "
                                    "ASCII show wrong; ";
        // Under Classic CHARSET=UTF8 is IBM PC text: only Today reads UTF-8.
        if (today) return warning + "write CHARSET=UTF8 in its table reference";
        return warning + "under the Classic conventions no table option reads UTF-8 text: convert the file to "
                         "Windows-1252 (e.g. iconv -f UTF-8 -t CP1252), or read it under the Today conventions";
    }
    }
    return "";
}

bool AtOpenFileLimit() {
    // Looks at errno before making any call that could change it, so call this directly after the
    // failed open. Otherwise a trial open decides, and a failure for another reason answers false.
    if (errno == EMFILE || errno == ENFILE) return true;
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == EMFILE || errno == ENFILE;
    ::close(fd);
    return false;
}

}  // namespace vxsql
