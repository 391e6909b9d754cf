// Option commands and bind parameters seen from inside: the row-store marks
// of a narrowed condition, the state a reset leaves, the buffers a field
// definition gives, the handles a reopen leaves, and memory failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "driver/driver_test_util.h"
#include "driver/options.h"
#include "expr/program.h"
#include "platform/pool.h"
#include "storage/row_store.h"
#include "storage/table_def.h"

namespace {

using namespace vx;

class Inside : public ::testing::Test {
protected:
    Inside() {
        profile_.Write("VXX.INI", "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n");
        char pattern[] = "/tmp/qXXXXXX";
        dir_ = ::mkdtemp(pattern);
        dos_ = "C:\\TMP\\" + dir_.substr(5);
        for (char &ch : dos_) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        Write("N.TXT",
              "ID,GRP,V\n"
              "1,a,1\n2,b,3\n3,b,4\n4,a,5\n5,a,1\n6,b,6\n"
              "7,a,7\n8,b,8\n9,b,9\n10,a,1\n11,a,2\n12,a,5\n");
        c_ = vxtest::Connect();
    }
    ~Inside() override {
        if (c_) DBCLOSE(c_);
        std::filesystem::remove_all(dir_);
    }
    void Write(const std::string &name, const std::string &text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    Statement *Prepare(const std::string &select) {
        std::string sql = select;
        for (size_t at; (at = sql.find("{N}")) != std::string::npos;) sql.replace(at, 3, dos_ + "\\N.TXT");
        Statement *s = nullptr;
        EXPECT_EQ(DBPREPARE(c_, sql.c_str(), 0, &s), 0) << sql;
        return s;
    }
    int16_t Add(Statement *s, const char *text) {
        return DBSETOPTION(c_, s, OPT_ADD_CONDITION, reinterpret_cast<uintptr_t>(text));
    }
    void Fetch(Statement *s, int n) {
        int32_t fetched = 0;
        for (int i = 0; i < n; ++i) ASSERT_EQ(DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    }

    // Declared first, so it exists when the constructor body writes VXX.INI and is removed after
    // the destructor body has closed the connection.
    vxtest::ProfileDir profile_;
    std::string dir_, dos_;
    Connection *c_ = nullptr;
};

// Rows 2, 3, 4 and 6 pass V > 2 and are fetched; the second condition is
// being checked against them when the third arrives.
TEST_F(Inside, NarrowingMarksTheCandidatesConsumed) {
    // The four candidates are rows 2 (b), 3 (b), 4 (a) and 6 (b). GRP = 'b' takes row 2 at once:
    // nothing was passed over and no mark is needed. ID <> 2 refuses row 2 and takes row 3: one
    // gap, a skip mark. GRP = 'a' refuses rows 2 and 3 and takes row 4: two gaps, a link.
    struct Case {
        const char *second;
        uint32_t found, used;  // after one fetch under the second condition
        int32_t mark;          // first entry of row found + 1 after the third; 0: untouched
    };
    const Case cases[] = {
        {"GRP = 'b'", 1, 1, 0},
        {"ID <> 2", 1, 2, ROW_SKIP},
        {"GRP = 'a'", 1, 3, ROW_LINK},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.second);
        Statement *s = Prepare("SELECT ID FROM {N}");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(Add(s, "V > 2"), 0);
        EXPECT_TRUE(s->flags & SF_EXECUTE);  // the first condition resets
        Fetch(s, 4);
        EXPECT_EQ(s->rowsFound, 4u);
        ASSERT_EQ(Add(s, k.second), 0);
        // The rows found so far have become the candidates of the new condition, so it is checked
        // against them without a new scan of the table.
        EXPECT_EQ(s->rowsFound, 0u);
        EXPECT_EQ(s->candidateCount, 4u);
        EXPECT_FALSE(s->flags & SF_EXECUTE);
        Fetch(s, 1);
        EXPECT_EQ(s->rowsFound, k.found);
        EXPECT_EQ(s->candidatesUsed, k.used);
        // Read before the third condition arrives, so that the case without a mark can be compared
        // with whatever stood there.
        const int32_t before = ReadRowEntry(s, k.found);
        ASSERT_EQ(Add(s, "ID <> 12"), 0);
        if (k.mark == 0) {
            EXPECT_EQ(ReadRowEntry(s, k.found), before);
        } else {
            EXPECT_EQ(ReadRowEntry(s, k.found), k.mark);
        }
        if (k.mark == ROW_LINK) {
            // A link takes two entries: the mark, then the number of candidates used so far, 3 in
            // this case.
            EXPECT_EQ(ReadRowEntry(s, k.found + 1), static_cast<int32_t>(k.used));
        }
        EXPECT_EQ(s->rowsFound, 0u);
        EXPECT_EQ(s->candidatesUsed, 0u);
        EXPECT_EQ(s->candidateCursor, 0u);
        EXPECT_EQ(s->currentRow, 0u);
        // The count stays at 4 although some candidates were refused: they keep their places in
        // the row store and the marks step over them.
        EXPECT_EQ(s->candidateCount, 4u);
        const std::string code = Disassemble(s->whereProgram);
        // The last 14 characters are the end of the program: the new condition is joined to the
        // earlier ones by a closing AND.
        EXPECT_EQ(code.substr(code.size() - 14), "OP_AND; OP_END") << code;
        EXPECT_EQ(DBENDSTMT(s, 0), 0);
    }
}

TEST_F(Inside, ResetLeavesNothingFound) {
    Statement *s = Prepare("SELECT ID FROM {N} ORDER BY V");
    ASSERT_NE(s, nullptr);
    // ORDER BY needs the complete result before the first row, so these fetches leave plenty of
    // state for the reset to clear.
    Fetch(s, 3);
    ResetStatement(*s);
    EXPECT_TRUE(s->flags & SF_EXECUTE);
    EXPECT_FALSE(s->flags & SF_MATERIALISED);
    EXPECT_EQ(s->rowCount, -1);
    EXPECT_EQ(s->rowsFound + s->candidatesUsed + s->candidateCursor + s->candidateCount, 0u);
    EXPECT_EQ(s->currentRow, 0u);
    EXPECT_EQ(s->groupCount, 0u);
    // The next scan has to begin at the first data record again, not where the last one stopped.
    EXPECT_EQ(s->tables->nextPos, s->tables->dataStart);
    EXPECT_EQ(DBENDSTMT(s, 0), 0);
}

TEST_F(Inside, FieldDefinitionBuffers) {
    Statement *s = Prepare("SELECT GRP FROM {N}");
    ASSERT_NE(s, nullptr);
    Fetch(s, 2);
    // GRP is the second field of the file but the first column of the statement, hence index 1
    // here and column 1 in the list below.
    FieldDef &f = s->tables->fields[1];
    // Set by hand, so that the first definition in the loop has something to clear.
    f.truncated = 1;
    const uint32_t columns[] = {1, 0};
    struct Case {
        std::vector<const char *> texts;
        uint16_t bufferSize;
        bool dateTemplate;
    };
    // A character field gets its width and a zero: 10 gives 11, and 1 gives 2. The typed ones get
    // one fixed size whatever width is asked for. The cases run on the same field, so the last one
    // also shows that the date template of the third is dropped.
    const Case cases[] = {
        {{"1", "10"}, 11, false},
        {{"2", "6", "2"}, kTypedValueBufferSize, false},
        {{"3", "mm/dd/yyyy"}, kTypedValueBufferSize, true},
        {{"1", "1"}, 2, false},
    };
    for (const Case &k : cases) {
        std::vector<std::string> copies(k.texts.begin(), k.texts.end());
        std::vector<char *> texts(7, nullptr);
        for (size_t i = 0; i < copies.size(); ++i) texts[i] = copies[i].data();
        DBOPTIONTEXTS block{texts.data(), OPTION_KIND_FIELD, 0, columns};
        ASSERT_EQ(DBSETOPTION(c_, s, OPT_OPTION_TEXTS, reinterpret_cast<uintptr_t>(&block)), 0);
        EXPECT_EQ(f.bufferSize, k.bufferSize) << k.texts[1];
        EXPECT_EQ(f.dateTemplate != nullptr, k.dateTemplate);
        if (f.dateTemplate) {
            EXPECT_STREQ(f.dateTemplate, "mm/dd/yyyy");
        }
        EXPECT_EQ(f.truncated & 1, 0);
        // The buffer may just have shrunk, to 2 bytes in the last case, and its text must still
        // end inside it.
        EXPECT_LT(std::strlen(f.value), f.bufferSize);
        EXPECT_EQ(s->currentRow, 0u);
        // What the buffer holds no longer comes from a record under the new definition, so the
        // record has to be read again.
        EXPECT_TRUE(s->tables->flags & TF_REREAD);
    }
    EXPECT_EQ(DBENDSTMT(s, 0), 0);
}

TEST_F(Inside, ReopenGivesNewHandles) {
    Statement *s = Prepare("SELECT a.ID FROM {N} a, {N} b WHERE a.ID = b.ID");
    ASSERT_NE(s, nullptr);
    Fetch(s, 2);
    ASSERT_EQ(DBSETOPTION(c_, s, OPT_REOPEN, 0), 0);
    for (TableDef *t = s->tables; t; t = t->nextTable) {
        EXPECT_NE(t->handle, 0);
        EXPECT_EQ(t->blockValid, kNoBlock);
    }
    EXPECT_TRUE(s->flags & SF_EXECUTE);
    EXPECT_EQ(s->rowCount, -1);
    std::filesystem::remove(dir_ + "/N.TXT");
    EXPECT_EQ(DBSETOPTION(c_, s, OPT_REOPEN, 0), RC_ERROR_RECORDED);
    EXPECT_EQ(s->tables->handle, 0);  // closed, and never closed again
    EXPECT_EQ(DBENDSTMT(s, 0), 0);
}

TEST_F(Inside, ParameterValuesAndMemory) {
    Statement *s = Prepare("SELECT ID FROM {N} WHERE GRP = ? AND V > ?");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->paramCount, 2);
    ParamDef &text = s->params[0];
    EXPECT_EQ(text.type, 'C');
    const uint16_t width = text.width;
    ASSERT_GE(width, 1);
    ASSERT_EQ(DBSETPARAM(s, 0, 1, HOST_CHARS, 0, 0, 0, "", 0), 0);
    ASSERT_NE(text.value, nullptr);
    EXPECT_EQ(text.valueLength, 0u);
    EXPECT_GE(PoolBlockSize32(s->pool, text.value), width);

    PoolFailAfter(0);
    const double v = 1;
    EXPECT_EQ(DBSETPARAM(s, 0, 2, HOST_DOUBLE, 0, 0, 0, &v, 8), RC_NO_MEMORY);
    EXPECT_EQ(DBSETPARAM(s, 0, 1, HOST_CHARS, 0, 0, 0, "a", 1), RC_NO_MEMORY);
    PoolFailAfter(-1);
    EXPECT_EQ(s->params[1].value, nullptr);
    EXPECT_EQ(text.value, nullptr);
    EXPECT_EQ(s->errors, nullptr);
    EXPECT_EQ(DBENDSTMT(s, 0), 0);
}

// A failed compilation leaves neither parameters nor a changed program.
TEST_F(Inside, RefusedConditionsLeaveTheStatementAsItWas) {
    Statement *s = Prepare("SELECT ID FROM {N} WHERE V > 2");
    ASSERT_NE(s, nullptr);
    const std::string before = Disassemble(s->whereProgram);
    for (uint16_t code : {OPT_SET_CONDITION, OPT_ADD_CONDITION}) {
        for (const char *text : {"ID = ? AND NOPE = 1", "ID + ?", "ID = ? AND"}) {
            EXPECT_EQ(DBSETOPTION(c_, s, code, reinterpret_cast<uintptr_t>(text)), RC_ERROR_RECORDED) << text;
            EXPECT_EQ(s->paramCount, 0) << text;
            EXPECT_EQ(Disassemble(s->whereProgram), before) << text;
        }
    }
    EXPECT_EQ(DBENDSTMT(s, 0), 0);
}

}  // namespace

namespace {

// A stand-in for the dialog layer: records what it was given and applies a
// change when asked to.
struct FakeDialogs {
    // The runner is a plain function without arguments, so its orders and its findings are kept in
    // static members.
    static inline int runs = 0;
    static inline bool change = false;
    static inline uint16_t unchangedSeen = 0;
    static void Run() {
        ++runs;
        DialogContext &c = TheDialogContext();
        unchangedSeen = c.block->unchanged;
        if (change) c.block->unchanged = 0;
    }
};

TEST_F(Inside, DialogsRunThroughTheRegisteredRunner) {
    Statement *s = Prepare("SELECT ID, V + 1 FROM {N}");
    ASSERT_NE(s, nullptr);
    SetSetupDialogRunner(&FakeDialogs::Run);
    struct Case {
        uint16_t kind;
        uint16_t column;
        bool change;
        bool reset;
    };
    const Case cases[] = {
        {OPTION_KIND_OPEN, 0, true, false},  // option dialogs change the connection only
        {OPTION_KIND_SAVE, 0, true, false},
        {OPTION_KIND_PARSE, 1, false, false},
        {OPTION_KIND_PARSE, 1, true, true},
        {OPTION_KIND_FIELD, 1, false, false},
        {OPTION_KIND_FIELD, 1, true, true},
    };
    const uint32_t columns[] = {1, 0};
    for (const Case &k : cases) {
        SCOPED_TRACE("kind " + std::to_string(k.kind));
        Fetch(s, 2);
        FakeDialogs::runs = 0;
        FakeDialogs::change = k.change;
        DBDIALOGBLOCK block{nullptr, k.kind, k.column, 7, columns};
        ASSERT_EQ(DBSETOPTION(c_, s, OPT_DIALOG, reinterpret_cast<uintptr_t>(&block)), 0);
        EXPECT_EQ(FakeDialogs::runs, 1);
        EXPECT_EQ(FakeDialogs::unchangedSeen, 1);
        EXPECT_EQ(TheDialogContext().statement, s);
        EXPECT_EQ(TheDialogContext().connection, c_);
        EXPECT_EQ(TheDialogContext().block, &block);
        EXPECT_EQ((s->flags & SF_EXECUTE) != 0, k.reset);
        int32_t fetched = 0;
        ASSERT_EQ(DBFETCH(s, FETCH_FIRST, 0, 0, 0, &fetched), 0);
    }
    // The computed column is refused before any dialog runs.
    FakeDialogs::runs = 0;
    DBDIALOGBLOCK computed{nullptr, OPTION_KIND_FIELD, 2, 7, columns};
    EXPECT_EQ(DBSETOPTION(c_, s, OPT_DIALOG, reinterpret_cast<uintptr_t>(&computed)), RC_ERROR_RECORDED);
    EXPECT_EQ(FakeDialogs::runs, 0);
    SetSetupDialogRunner(nullptr);
    EXPECT_EQ(DBENDSTMT(s, 0), 0);
}

}  // namespace
