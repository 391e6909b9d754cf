// Table names written as host file names (see sql/host_table_names.h).
#include "sql/host_table_names.h"

#include <cstring>
#include <string>

#include "common/text.h"
#include "common/trap.h"
#include "expr/lexer.h"
#include "files/file_name.h"
#include "platform/codepage.h"
#include "resources/strings.h"

namespace vx {

namespace {

// Whether a part of a DOS path is an 8.3 name ("." and ".." pass).
bool IsShortPart(const std::string &part) { return part == "." || part == ".." || IsShortFileName(part); }

// Whether the upper-cased file-name token is a DOS name: an optional drive,
// parts separated by '\' that are 8.3 names.
bool IsDosName(const char *name) {
    std::string text = name;
    if (text.size() >= 2 && text[1] == ':') text.erase(0, 2);
    size_t from = 0;
    if (!text.empty() && text[0] == '\\') from = 1;
    if (from >= text.size()) return true;
    for (;;) {
        const size_t end = text.find('\\', from);
        if (!IsShortPart(text.substr(from, end == std::string::npos ? std::string::npos : end - from)))
            return false;
        if (end == std::string::npos) return true;
        from = end + 1;
    }
}

// The written name as the host names files (UTF-8): the statement's text
// is Windows-1252 unless it is UTF-8 already.
std::string HostSpelling(const std::string &written) {
    for (size_t i = 0; i < written.size();) {
        const unsigned char c = static_cast<unsigned char>(written[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        const size_t n = Utf8SequenceLength(c);
        bool whole = n > 1 && i + n <= written.size();
        for (size_t k = 1; whole && k < n; ++k)
            whole = (static_cast<unsigned char>(written[i + k]) & 0xC0) == 0x80;
        if (!whole) return AnsiToUtf8(written);
        i += n;
    }
    return written;
}

[[noreturn]] void CannotOpen(const std::string &written) {
    char text[kMaxPathName];
    CopyTextMax(text, written.c_str(), sizeof text);
    RaiseErrorText(MSG_CANNOT_OPEN, text);
}

}  // namespace

bool ResolveHostTableName(const char *start, const char *&cursor, char *name, char *qualifier) {
    const char *p = SkipSpace(start);
    std::string written;
    const char quote = *p;
    if (quote == '"' || quote == '`') {
        const char *close = std::strchr(p + 1, quote);
        if (!close) RaiseErrorText(MSG_QUOTE_MISMATCH, p);
        written.assign(p + 1, close);
        cursor = close + 1;
    } else {
        if (!*name || IsDosName(name)) return false;
        written.assign(p, cursor);
    }
    // Relative to the current directory, never a host path from the root
    // nor one that names a directory.
    if (written.empty() || written[0] == '/' || written.back() == '/' ||
        written.find('\\') != std::string::npos)
        CannotOpen(written);
    std::string directory;
    if (HostPathOf(CurrentDirectoryText(0).c_str(), &directory) != 0) CannotOpen(written);
    if (directory.empty() || directory.back() != '/') directory += '/';
    const std::string dos = DosPathOf(directory + HostSpelling(written));
    if (dos.empty() || dos.size() >= kMaxPathName || PathKind(dos.c_str()) == PATH_DIRECTORY)
        CannotOpen(written);
    CopyTextMax(name, dos.c_str(), kMaxPathName);

    const size_t slash = written.rfind('/');
    std::string base = written.substr(slash == std::string::npos ? 0 : slash + 1);
    base = base.substr(0, base.find('.'));
    bool plain = !base.empty() && base.size() < kTokenMaxLength && IsLetterChar(static_cast<unsigned char>(base[0]));
    for (char c : base) plain = plain && IsNameChar(static_cast<unsigned char>(c));
    qualifier[0] = 0;
    if (plain) AnsiUpper(CopyTextMax(qualifier, base.c_str(), kTokenBufferSize));
    return true;
}

}  // namespace vx
