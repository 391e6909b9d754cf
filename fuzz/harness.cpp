// The shared harness of the fuzz targets (see harness.h).
#include "fuzz/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vxfuzz {
namespace {

// How long one input may keep the driver busy before the Escape poll stops it.
constexpr auto kInputBudget = std::chrono::milliseconds(1500);
// Fetches of one pass over a statement, and columns read per row.
constexpr int kMaxNextFetches = 40;
constexpr uint16_t kMaxColumnsRead = 40;
// DBGETDATA's buffer: room for any value (512 characters) and more.
constexpr int32_t kValueBuffer = 1024;
// A small buffer that makes long values come in pieces.
constexpr int32_t kPieceBuffer = 7;
// DBDESCRIBECOL writes the name without a size: room for any name.
constexpr size_t kNameBuffer = 1024;

// Small tables every target can name: delimited with a header line, types
// guessed (numbers, dates, logicals, texts, empty fields).
struct Fixture {
    const char *name;
    const char *text;
};
constexpr Fixture kFixtures[] = {
    {"A.TXT", "ID,NAME,QTY,DAY,OK\n1,ann,3,03/05/92,T\n2,bob,15,12/31/99,F\n"
              "3,cid,-7.5,01/01/00,T\n4,,,,\n"},
    {"B.TXT", "ID,CODE,PRICE\n1,x1,2.5\n3,y22,10\n5,z,\n"},
    {"C.TXT", "K;V\r\n\"a;b\";1\r\nc;\"2\"\r\n"},
    {"E.TXT", ""},
};

std::chrono::steady_clock::time_point g_inputStart;

int PollEscape(void *) {
    return std::chrono::steady_clock::now() - g_inputStart > kInputBudget ? 1 : 0;
}

std::string MakeRoot() {
    const char *tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    std::string pattern = base + "/vzXXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!::mkdtemp(buffer.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    return buffer.data();
}

void WriteProfile(const Workspace &w) {
    WriteFile(w.profile, "VXX.INI",
              "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n");
    WriteFile(w.profile, "WIN.INI", "[Intl]\nsLanguage=eng\niDate=0\nsDate=/\n");
    VxSetProfileDirectory(w.profile.c_str());
}

struct WorkspaceOwner {
    Workspace w;
    WorkspaceOwner() {
        w.root = MakeRoot();
        w.tables = w.root + "/t";
        w.profile = w.root + "/p";
        w.scratch = w.root + "/s";
        for (const std::string *d : {&w.tables, &w.profile, &w.scratch})
            std::filesystem::create_directory(*d);
        ::setenv("TMPDIR", w.scratch.c_str(), 1);
        for (const Fixture &f : kFixtures) WriteFile(w.tables, f.name, f.text);
        WriteProfile(w);
        VxSetAbortPoll(PollEscape, nullptr);
    }
    ~WorkspaceOwner() {
        std::error_code ignored;
        std::filesystem::remove_all(w.root, ignored);
    }
};

}  // namespace

const Workspace &Work() {
    static WorkspaceOwner owner;
    return owner.w;
}

void WriteFile(const std::string &dir, const std::string &name, std::string_view bytes) {
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteDefaultProfile() { WriteProfile(Work()); }

InputScope::InputScope() {
    const Workspace &w = Work();
    g_inputStart = std::chrono::steady_clock::now();
    previous_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (previous_ < 0 || ::chdir(w.tables.c_str()) != 0) std::abort();
}

InputScope::~InputScope() {
    if (::fchdir(previous_) != 0) std::abort();
    ::close(previous_);
}

void CheckNoScratchLeft(const char *where) {
    const std::string &dir = Work().scratch;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            std::fprintf(stderr, "scratch file %s left after %s\n", e->d_name, where);
            std::abort();
        }
        ::closedir(d);
    }
    // Scratch files leave the directory as they are made: one still open
    // after the connection closed would show as a descriptor linked to it.
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (dirent *e = ::readdir(d)) {
            char link[64], target[4096];
            std::snprintf(link, sizeof link, "/proc/self/fd/%s", e->d_name);
            const ssize_t n = ::readlink(link, target, sizeof target - 1);
            if (n <= 0) continue;
            target[n] = 0;
            if (std::strncmp(target, dir.c_str(), dir.size()) == 0 && target[dir.size()] == '/') {
                std::fprintf(stderr, "scratch file %s still open after %s\n", target, where);
                std::abort();
            }
        }
        ::closedir(d);
    }
}

void CheckCode(const char *call, int rc, std::initializer_list<int> allowed) {
    for (int a : allowed)
        if (rc == a) return;
    std::fprintf(stderr, "%s answered %d\n", call, rc);
    std::abort();
}

void DrainErrors(Connection *c, Statement *s) {
    char text[512];
    for (int i = 0; i < 64; ++i) {
        int16_t errorClass = 0;
        int16_t length = sizeof text;
        int32_t code = 0;
        int16_t rc = DBERROR(c, s, &errorClass, &code, text, &length);
        CheckCode("DBERROR", rc, {0, RC_NO_ERROR, RC_BAD_POINTER});
        if (rc != 0) break;
        if (length < 0 || length > static_cast<int16_t>(sizeof text)) {
            std::fprintf(stderr, "DBERROR gave length %d\n", length);
            std::abort();
        }
    }
}

Session::Session() {
    Work();
    block_ = VxGlobalAlloc(18);
    if (!block_) std::abort();
    CheckCode("DBCONNECT", DBCONNECT(block_, 0, 0, 0, 0), {0});
    const auto *bytes = static_cast<const unsigned char *>(VxGlobalLock(block_));
    std::memcpy(&connection_, bytes + 10, sizeof connection_);
    VxGlobalUnlock(block_);
}

Session::~Session() { Close(); }

Statement *Session::Prepare(const std::string &text) {
    Statement *s = nullptr;
    int16_t rc = DBPREPARE(connection_, text.c_str(), 0, &s);
    CheckCode("DBPREPARE", rc, {0, RC_ERROR_RECORDED, RC_NO_MEMORY});
    if (rc != 0) {
        DrainErrors(connection_, nullptr);
        return nullptr;
    }
    return s;
}

void Session::Close() {
    if (!connection_) return;
    CheckCode("DBCLOSE", DBCLOSE(connection_), {0});
    connection_ = nullptr;
    VxGlobalFree(block_);
    block_ = 0;
    CheckNoScratchLeft("DBCLOSE");
}

namespace {

// Reads every column of the current row, whole and in pieces.
void ReadRow(Statement *s, uint16_t columns) {
    std::vector<char> value(kValueBuffer);
    for (uint16_t col = 1; col <= columns && col <= kMaxColumnsRead; ++col) {
        int32_t length = kValueBuffer;
        DBGETDATA(s, col, value.data(), &length);
    }
    if (columns >= 1) {
        // A heap buffer of exactly the piece size: ASan sees any write past it.
        std::vector<char> piece(kPieceBuffer);
        for (int i = 0; i < 4; ++i) {
            int32_t length = kPieceBuffer;
            if (DBGETDATA(s, 1, piece.data(), &length) != 0) break;
        }
        int32_t length = 0;
        DBGETDATA(s, columns, nullptr, &length);
    }
}

bool Fetch(Statement *s, uint16_t orientation, int32_t row, uint16_t columns) {
    int32_t fetched = 0;
    int16_t rc = DBFETCH(s, orientation, 0, 0, row, &fetched);
    CheckCode("DBFETCH", rc,
              {0, RC_ESCAPE, RC_ERROR_RECORDED, RC_NO_MEMORY, RC_NO_ROW, RC_NOT_PREPARED, RC_NO_CURRENT_ROW});
    if (rc == 0) ReadRow(s, columns);
    return rc == 0;
}

}  // namespace

void ReadEverything(Connection *c, Statement *s) {
    int16_t columns = DBNUMCOLS(s);
    if (columns < 0) columns = 0;
    std::vector<char> name(kNameBuffer);
    for (uint16_t col = 0; col <= static_cast<uint16_t>(columns) + 1 && col <= kMaxColumnsRead;
         ++col) {
        int16_t nameLength = 0, typeA = 0, typeB = 0, nullable = 0;
        int32_t sizeA = 0, sizeB = 0;
        DBDESCRIBECOL(s, col, name.data(), &nameLength, &typeA, &sizeA, &typeB, &sizeB,
                      &nullable);
    }
    // Column 1 bound to a buffer of its own for the whole pass.
    std::vector<char> bound(kValueBuffer);
    int32_t boundLength = kValueBuffer;
    if (columns >= 1) DBBINDCOL(s, 1, 0, bound.data(), &boundLength, 0);

    const auto cols = static_cast<uint16_t>(columns);
    for (int i = 0; i < kMaxNextFetches; ++i)
        if (!Fetch(s, FETCH_NEXT, 0, cols)) break;
    Fetch(s, FETCH_FIRST, 0, cols);
    Fetch(s, FETCH_LAST, 0, cols);
    Fetch(s, FETCH_PRIOR, 0, cols);
    Fetch(s, FETCH_ABSOLUTE, 2, cols);
    Fetch(s, FETCH_RELATIVE, -1, cols);
    Fetch(s, FETCH_ABSOLUTE, -1, cols);
    Fetch(s, FETCH_RELATIVE, 3, cols);
    DBCOUNT(s);
    char native[1024];
    int16_t nativeLength = sizeof native;
    DBNATIVESQL(s, native, &nativeLength);
    DrainErrors(c, s);

    // A second execution reads the tables again from the start.
    CheckCode("DBEXECUTE", DBEXECUTE(s), {0, RC_ERROR_RECORDED, RC_NO_MEMORY, RC_BAD_POINTER, RC_NOT_PREPARED});
    Fetch(s, FETCH_NEXT, 0, cols);
    Fetch(s, FETCH_LAST, 0, cols);
    if (columns >= 1) DBBINDCOL(s, 1, 0, nullptr, nullptr, 0);
}

}  // namespace vxfuzz
