// Causes of failed opens and of lines over the limit, read off the host.
#include "tools/vxsql_causes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <vector>

#include "files/file_io.h"
#include "resources/strings.h"
#include "tools/vxsql_files.h"
#include "tools/vxsql_notes.h"

namespace vxsql {
namespace {

// The driver opens table files of up to this many bytes (the last offset
// its positions reach).
constexpr uint64_t kLargestTableFile = vx::kMaxFilePosition;
// Characters a table name may have before its first '.'.
constexpr size_t kLongestTableName = 75;
// The longest absolute DOS name: no argument of an opened name is longer.
constexpr size_t kLongestFullName = 78;

std::string Upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool IsAbsoluteDos(const std::string &name) { return name.size() >= 3 && name[1] == ':' && name[2] == '\\'; }

// A DOS name with the host path it stands for.
std::string Both(const std::string &dos, const std::string &host) { return dos + " (" + host + ")"; }

std::string ScratchHint(const std::string &argument) {
    const std::string dir = argument.substr(0, argument.size() - 3);
    const std::string fix = "; set TMPDIR to a folder where vxsql may write";
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0)
        return "hint: the folder for scratch files, " + dir + ", does not exist" + fix;
    if (!S_ISDIR(st.st_mode)) return "hint: " + dir + ", where scratch files are made, is not a folder" + fix;
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return "hint: you have no permission to make files in " + dir + ", the folder for scratch files" + fix;
    return "hint: no scratch file could be made in " + dir + fix;
}

// An existing host path the driver could not open as a table.
std::string ExistingPathHint(const std::string &dos, const std::string &host) {
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) {
        if (errno == ENOENT) return "hint: " + Both(dos, host) + " is a link to a file that does not exist";
        if (errno == EACCES) return "hint: you have no permission to reach " + host;
        return "";
    }
    const std::string what = Both(dos, host);
    if (S_ISDIR(st.st_mode)) return "hint: " + what + " is a folder, not a file; \\ls " + dos + " lists it";
    const char *kind = S_ISFIFO(st.st_mode)                        ? "a named pipe"
                       : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                       : S_ISSOCK(st.st_mode)                       ? "a socket"
                                                                    : nullptr;
    if (kind)
        return "hint: " + what + " is " + kind +
               "; tables are read from regular files only (the driver reads them more than once): copy the data "
               "to a file";
    if (static_cast<uint64_t>(st.st_size) > kLargestTableFile)
        return "hint: " + what + " has " + std::to_string(static_cast<uint64_t>(st.st_size)) +
               " bytes; the driver reads table files of up to " + std::to_string(kLargestTableFile) +
               " bytes (under 2 GiB)";
    const int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return "";
    }
    if (errno == EACCES || errno == EPERM) return "hint: you have no permission to read " + host;
    return "";
}

// A name that does not resolve: the deepest folder of it that does, and
// what is missing below it.
std::string MissingPathHint(const std::string &dos, const DosLookup &found) {
    const std::string name = LastPart(dos);
    if (found.code == vx::MSG_FILE_NOT_FOUND) {
        const std::string folder = FolderPart(dos);
        return "hint: there is no file " + name + " in " + Both(folder, FolderPart(found.host)) + "; \\ls " +
               folder + " lists its files with the names to write";
    }
    // The folders from the drive's root down, until one is not there.
    std::string reached;
    DosLookup at;
    for (size_t slash = dos.find('\\'); slash != std::string::npos; slash = dos.find('\\', slash + 1)) {
        const std::string prefix = dos.substr(0, slash == 2 ? 3 : slash);
        const DosLookup step = LookUpDosName(prefix);
        if (step.code != 0) {
            if (reached.empty()) {
                if (step.code == vx::MSG_ACCESS_DENIED) return "";
                return "hint: drive " + dos.substr(0, 2) +
                       " is not mapped to a host folder (WIN.INI [Drives], e.g. " + dos.substr(0, 1) + "=/srv/data)";
            }
            const std::string missing = prefix.substr(reached.size() + (reached.back() == '\\' ? 0 : 1));
            if (step.code == vx::MSG_ACCESS_DENIED)
                return "hint: you have no permission to look into " + at.host + ", on the way to " + dos;
            return "hint: there is no folder " + missing + " in " + Both(reached, at.host);
        }
        struct stat st;
        if (::stat(step.host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            return "hint: " + Both(prefix, step.host) + " is a file, not a folder";
        reached = prefix;
        at = step;
    }
    if (reached.empty()) return "";
    if (found.code == vx::MSG_ACCESS_DENIED)
        return "hint: you have no permission to look into " + at.host + ", on the way to " + dos;
    // The folder is there; the last name is no DOS name of its entries.
    return "hint: " + Both(reached, at.host) + " has no file whose name or DOS name is " + name + "; \\ls " +
           reached + " lists the names to write";
}

// ---- lines ---------------------------------------------------------------------------------

// The bytes of a file from a position on, read in large pieces.
class Window {
public:
    explicit Window(const std::string &path) : in_(path, std::ios::binary) {}
    bool Open() const { return static_cast<bool>(in_); }
    // The bytes at [at, at + n), fewer at the end of the file.
    std::string_view At(uint64_t at, size_t n) {
        const bool inside = at >= base_ && at <= base_ + data_.size();
        if (!inside || (at + n > base_ + data_.size() && !ended_)) Fill(at, n);
        return std::string_view(data_).substr(static_cast<size_t>(at - base_), n);
    }

private:
    static constexpr size_t kPiece = 1 << 20;
    void Fill(uint64_t at, size_t n) {
        const size_t size = n > kPiece ? n : kPiece;
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(at));
        data_.assign(size, '\0');
        in_.read(data_.data(), static_cast<std::streamsize>(size));
        data_.resize(static_cast<size_t>(in_.gcount()));
        base_ = at;
        ended_ = data_.size() < size;
    }
    std::ifstream in_;
    std::string data_;
    uint64_t base_ = 0;
    bool ended_ = false;
};

// One line as the driver reads it at an offset while opening a table.
struct OpeningLine {
    bool tooLong = false;
    bool ended = false;     // it ends with a line end (not a zero byte or the file's end)
    uint32_t length = 0;    // bytes before the line end
    uint32_t endLength = 0;
    uint64_t lineEnds = 0;  // line ends inside it (quoted ones)
};

uint64_t CountLineEnds(std::string_view s) {
    uint64_t n = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'))) ++n;
    return n;
}

OpeningLine ReadOpeningLine(Window &file, uint64_t offset, bool quotes) {
    const std::string_view data = file.At(offset, kLongestOpeningLine);
    OpeningLine line;
    bool quoted = false;
    size_t i = 0;
    for (; i < data.size(); ++i) {
        const char c = data[i];
        if (c == 0) break;
        if (quotes && c == '"') quoted = !quoted;
        if (!quoted && (c == '\n' || c == '\r')) break;
    }
    const bool full = data.size() == kLongestOpeningLine;
    line.lineEnds = CountLineEnds(data.substr(0, i));
    if (full && (i == data.size() || (i + 1 == data.size() && data[i] == '\r'))) {
        line.tooLong = true;
        return line;
    }
    line.length = static_cast<uint32_t>(i);
    if (i < data.size() && (data[i] == '\n' || data[i] == '\r')) {
        line.ended = true;
        line.endLength = data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n' ? 2 : 1;
    }
    return line;
}

// The parenthesised options written after the first mention of `name` in
// `query`, without the parentheses; "" without any.
std::string OptionsAfter(const std::string &query, const std::string &name) {
    size_t at = query.find(name);
    if (at == std::string::npos) return "";
    at += name.size();
    while (at < query.size() && std::isspace(static_cast<unsigned char>(query[at]))) ++at;
    if (at >= query.size() || query[at] != '(') return "";
    int depth = 0;
    char quote = 0;
    for (size_t i = at; i < query.size(); ++i) {
        const char c = query[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return query.substr(at + 1, i - at - 1);
        }
    }
    return query.substr(at + 1);
}

// The table's scan from the connection's defaults and its own options.
OpeningScan ScanOf(const std::string &options, bool fixed, bool header, uint32_t sizing) {
    OpeningScan scan{fixed, header, false, sizing};
    bool parse = false, delimiter = false;
    for (const std::string &item : SplitTopLevel(options, "\"'")) {
        const size_t a = item.find_first_not_of(" \t");
        const std::string s = a == std::string::npos ? "" : Upper(item.substr(a));
        const std::string key = s.substr(0, s.find_first_of(" =("));
        const size_t eq = s.find('=');
        std::string value = eq == std::string::npos ? "" : s.substr(eq + 1);
        value.erase(0, value.find_first_not_of(" \t\""));
        if (key == "PARSE") parse = true;
        if (key == "DELIMITER") delimiter = true;
        if (key == "HEADERLINE")
            scan.header = !value.empty() && (value[0] == '1' || value[0] == 'T' || value.rfind("ON", 0) == 0);
        if (key == "CHAR" || key == "NUM" || key == "NUMBER" || key == "DATE") scan.typed = true;
    }
    scan.fixed = parse || (fixed && !delimiter);
    return scan;
}

// A name the driver took as a host file name (under Today), relative to
// the current directory.
std::string HostNameHint(const std::string &name) {
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0) return ExistingPathHint(name, name);
    if (errno != ENOENT) return errno == EACCES ? "hint: you have no permission to reach " + name : "";
    char here[4096];
    const std::string cwd = ::getcwd(here, sizeof here) ? here : ".";
    return "hint: there is no file " + name + " in " + cwd +
           " (host file names are case-sensitive); \\ls lists the names to write";
}

}  // namespace

std::string OpenFailureHint(const std::string &argument, const std::string &query) {
    if (argument.empty()) return "";
    if (argument[0] == '/')
        return argument.size() > 3 && argument.compare(argument.size() - 3, 3, "/vx") == 0 ? ScratchHint(argument)
                                                                                            : "";
    const size_t dot = argument.find('.');
    const size_t before = dot == std::string::npos ? argument.size() : dot;
    if (before > kLongestTableName && (!IsAbsoluteDos(argument) || argument.size() > kLongestFullName))
        return "hint: a table name may have at most " + std::to_string(kLongestTableName) +
               " characters before its first '.'; run vxsql nearer the file, or map a drive to its folder "
               "(WIN.INI [Drives])";
    if (!IsAbsoluteDos(argument)) return HostNameHint(argument);
    if (argument.size() >= kLongestFullName)
        for (const std::string &name : TableNameCandidates(query)) {
            const std::string full = UncutFullName(name);
            if (name.find("..") == std::string::npos && full.size() > argument.size() &&
                full.compare(0, argument.size(), argument) == 0)
                return "hint: the full DOS name of " + name + " is longer than " + std::to_string(kLongestFullName) +
                       " characters and is cut to " + argument +
                       "; run vxsql nearer the file, or map a drive to its folder (WIN.INI [Drives])";
        }
    const DosLookup found = LookUpDosName(argument);
    if (found.code == 0) return ExistingPathHint(argument, found.host);
    return MissingPathHint(argument, found);
}

LongLine FindLongLine(const std::string &hostPath, const OpeningScan &scan) {
    LongLine result;
    struct stat st;
    if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return result;  // a pipe would block
    Window file(hostPath);
    if (!file.Open()) return result;
    const OpeningLine first = ReadOpeningLine(file, 0, !scan.fixed);
    if (first.tooLong) {
        result.line = 1;
        result.quoted = first.lineEnds > 0;
        return result;
    }
    if (scan.fixed || scan.typed) return result;
    uint64_t offset = scan.header ? first.length + first.endLength : 0;
    uint64_t line = scan.header ? 1 + first.lineEnds + (first.ended ? 1 : 0) : 1;
    for (uint64_t record = 0; scan.sizing == 0 || record < scan.sizing; ++record) {
        const OpeningLine next = ReadOpeningLine(file, offset, true);
        if (next.tooLong) {
            result.line = line;
            result.sized = true;
            result.quoted = next.lineEnds > 0;
            return result;
        }
        if (!next.ended) break;
        offset += next.length + next.endLength;
        line += 1 + next.lineEnds;
    }
    return result;
}

std::string LongLineHint(const std::string &query, bool fixed, bool header, uint32_t sizing) {
    for (const std::string &name : TableNameCandidates(query)) {
        const std::string host = HostPathOfDosName(name);
        if (host.empty()) continue;
        const LongLine found = FindLongLine(host, ScanOf(OptionsAfter(query, name), fixed, header, sizing));
        if (found.line == 0) continue;
        const std::string limit = std::to_string(kLongestOpeningLine - 1);
        std::string where = found.quoted ? "the record that starts at line " + std::to_string(found.line) + " of " +
                                               name + " runs on over line ends inside a double-quoted value and"
                                         : "line " + std::to_string(found.line) + " of " + name;
        if (!found.sized)
            return "hint: " + where + " is longer than the " + limit +
                   " characters the first line of a table may have (the fields are counted and named from it)";
        return "hint: " + where + " is longer than the " + limit +
               " characters a line may have while the driver sizes the fields from the first records; declare "
               "the field types in the table reference (e.g. CHAR(n), NUM(w,d)), then no record is sized";
    }
    return "";
}

}  // namespace vxsql
