// Connecting: the keys of a connection string and of a DSN, the table
// options they set, their bad values; diagnostics of driver messages;
// wide-character functions; the catalog functions.
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "odbc_util.h"

namespace odbctest {
namespace {

// Checks how connecting and the catalog behave by writing small text files into `dir_`, running
// ODBC calls on them and comparing rows, lengths and SQLSTATEs. Tests that suit the fixture's
// options work on its own `env`, `dbc` and `stmt`; the others open a second connection below
// `env`. The query helpers take no statement argument, so a second connection's statement is put
// into the shared `stmt` for a while and the old one is put back afterwards. Statements are freed
// before their connection is disconnected, and the connection handle is freed last.
class ConnectionTest : public OdbcTest {
protected:
    // The leading semicolon lets these keys follow others in a connection string. With a header
    // line read, the tests can name columns such as ID and NAME.
    std::string ExtraOptions() const override { return ";CharSet=ANSI;HeaderLine=1"; }

    // Connects a second connection with `options` and runs `sql` on it:
    // its rows, or "<error STATE>" of the connect or the query.
    std::vector<std::string> RowsWith(const std::string &options, const std::string &sql) {
        // A connection handle of its own leaves the fixture's `dbc` connected with its usual
        // options.
        SQLHDBC d = nullptr;
        SQLAllocHandle(SQL_HANDLE_DBC, env, &d);
        std::vector<std::string> rows;
        // A refused connect becomes a one-element row list such as "<error HY024>", so a case can
        // expect it like a normal result. `sql` is not run then, which is why those cases leave it
        // empty. The state must be read before the handle is freed below.
        if (!SQL_SUCCEEDED(Connect(d, "Directory=" + dir_ + options))) {
            rows.push_back("<error " + State(SQL_HANDLE_DBC, d) + ">");
        } else {
            // Rows works on the member `stmt`, so the new statement takes its place during the
            // query.
            SQLHSTMT keep = stmt;
            SQLAllocHandle(SQL_HANDLE_STMT, d, &stmt);
            rows = Rows(sql);
            // Freed before the disconnect, which would free the statement itself and leave this
            // handle invalid.
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            stmt = keep;
            SQLDisconnect(d);
        }
        // Reached after a failed connect too, where there is nothing to disconnect.
        SQLFreeHandle(SQL_HANDLE_DBC, d);
        return rows;
    }
};

TEST_F(ConnectionTest, KeysSetTheTableOptions) {
    Write("SEMI.TXT", "A;B\n1;x\n22;yy\n");
    Write("TABS.TXT", "A\tB\n1\tx\n");
    Write("OEM.TXT", "N\n\xA4\x82\n");  // "ñé" in the IBM PC character set
    Write("NOHEAD.TXT", "1,x\n2,y\n");
    Write("UTF8.TXT", "N\n\xC5\x81\xE6\x9D\xB1\n");  // "Ł東" in UTF-8
    Write("UTF8N.TXT", "N\n\xC3\xB1\n");              // "ñ" in UTF-8
    Write("SECT.TXT", "A\xA7" "B\n1\xA7x\xE7\n");      // "§" between the fields, "ç" after x
    const struct {
        const char *options, *sql;
        std::vector<std::string> rows;
    } cases[] = {
        {";HeaderLine=1;Delimiter={;}", "SELECT B, A FROM SEMI.TXT", {"x|1", "yy|22"}},
        {";HeaderLine=1;Delimiter=TAB", "SELECT B FROM TABS.TXT", {"x"}},
        {";HeaderLine=1;Delimiter=tab", "SELECT B FROM TABS.TXT", {"x"}},
        {";HeaderLine=1;CharSet=OEM", "SELECT N FROM OEM.TXT", {"\xC3\xB1\xC3\xA9"}},
        {";HeaderLine=1;CharSet=IBMPC", "SELECT N FROM OEM.TXT", {"\xC3\xB1\xC3\xA9"}},
        {";HeaderLine=1;CharSet=windows", "SELECT N FROM OEM.TXT", {"\xC2\xA4\xE2\x80\x9A"}},
        {";HeaderLine=0", "SELECT CAMPO_2 FROM NOHEAD.TXT", {"x", "y"}},
        // UTF-8 tables are Today's (the default); Classic refuses the value.
        {";HeaderLine=1;CharSet=UTF8", "SELECT N FROM UTF8.TXT", {"\xC5\x81\xE6\x9D\xB1"}},
        {";HeaderLine=1;CharSet=utf-8", "SELECT N, LEN(N) FROM UTF8.TXT", {"\xC5\x81\xE6\x9D\xB1|2"}},
        {";HeaderLine=1;CharSet=UTF8", "SELECT N FROM UTF8N.TXT (CHARSET=ANSI)", {"\xC3\x83\xC2\xB1"}},
        {";HeaderLine=1;CharSet=UTF8;Conventions=Classic", "", {"<error HY024>"}},
        {";HeaderLine=1;FieldSizing=1", "SELECT A FROM SEMI.TXT (DELIMITER=\";\")", {"1", "2"}},  // sized by 1 row
        {";HeaderLine=1;FieldGuessing=1", "SELECT A + 1 FROM SEMI.TXT (DELIMITER=\";\")", {"2", "23"}},
        {";HeaderLine=1;FieldGuessing=0", "SELECT A + 1 FROM SEMI.TXT (DELIMITER=\";\")", {"<error 07006>"}},
        // A table reference's own options win over the connection's.
        {";HeaderLine=0;Delimiter=TAB", "SELECT B FROM SEMI.TXT (HEADERLINE=1, DELIMITER=\";\")", {"x", "yy"}},
        // Bad values are refused before connecting.
        {";CharSet=EBCDIC", "", {"<error HY024>"}},
        {";Delimiter={;;}", "", {"<error HY024>"}},
        // "§": one Windows-1252 byte under Classic; several bytes in a Today
        // connection's UTF-8 texts, where records are split on one byte
        {";HeaderLine=1;CharSet=ANSI;Conventions=Classic;Delimiter=\xC2\xA7", "SELECT B FROM SECT.TXT",
         {"x\xC3\xA7"}},
        {";HeaderLine=1;CharSet=ANSI;Delimiter=\xC2\xA7", "", {"<error HY024>"}},
        {";HeaderLine=maybe", "", {"<error HY024>"}},
        {";FieldSizing=abc", "", {"<error HY024>"}},
        {";FieldSizing=-1", "", {"<error HY024>"}},
        {";FieldGuessing=2", "", {"<error HY024>"}},
        {";Directory={/no/such/directory}", "", {"<error 08001>"}},
        {";Directory={unclosed", "", {"<error 08001>"}},
    };
    for (const auto &c : cases) EXPECT_EQ(RowsWith(c.options, c.sql), c.rows) << c.options << " " << c.sql;
}

// Connections take the Today conventions unless the Conventions key, or
// else VXX.INI, says Classic: under Classic "--" is two minus signs, so a
// trailing comment is an error there.
TEST_F(ConnectionTest, ConventionsKey) {
    Write("SEMI.TXT", "A;B\n1;x\n");
    const std::string sql = "SELECT B FROM SEMI.TXT (HEADERLINE=1, DELIMITER=\";\") -- the b";
    const std::vector<std::string> today = {"x"}, classic = {"<error 42000>"};
    const struct {
        const char *profile, *options;
        std::vector<std::string> rows;
    } cases[] = {
        {"", "", today},
        {"", ";Conventions=Classic", classic},
        {"", ";Conventions=today", today},
        {"Conventions=Classic\n", "", classic},
        {"Conventions=Classic\n", ";Conventions=Today", today},
        {"Conventions=Today\n", ";Conventions=CLASSIC", classic},
        {"", ";Conventions=Modern", {"<error HY024>"}},
    };
    std::filesystem::create_directories(dir_ + "/profile/vexa");
    for (const auto &c : cases) {
        std::ofstream(dir_ + "/profile/vexa/VXX.INI") << "[VXTXT]\n" << c.profile;
        EXPECT_EQ(RowsWith(c.options, sql), c.rows) << c.profile << c.options;
    }
}

// A CharSet value no connection takes is refused with the values the
// connection's conventions take: UTF8 is one of them under Today only.
TEST_F(ConnectionTest, BadCharSetNamesTheValuesOfTheConventions) {
    const std::string today = "CharSet must be ANSI, WINDOWS, OEM, IBMPC or UTF8, not \"EBCDIC\"";
    const std::string classic = "CharSet must be ANSI, WINDOWS, OEM or IBMPC, not \"EBCDIC\"";
    const struct {
        const char *profile, *options;
        std::string message;
    } cases[] = {
        {"", ";CharSet=EBCDIC", today},
        {"", ";CharSet=EBCDIC;Conventions=Classic", classic},
        {"Conventions=Classic\n", ";CharSet=EBCDIC", classic},
        {"Conventions=Classic\n", ";CharSet=EBCDIC;Conventions=Today", today},
        {"Conventions=Today\n", ";CharSet=EBCDIC", today},
        {"", ";CharSet=UTF8;Conventions=Classic", "CharSet must be ANSI, WINDOWS, OEM or IBMPC, not \"UTF8\""},
    };
    std::filesystem::create_directories(dir_ + "/profile/vexa");
    for (const auto &c : cases) {
        std::ofstream(dir_ + "/profile/vexa/VXX.INI") << "[VXTXT]\n" << c.profile;
        SQLHDBC d = nullptr;
        SQLAllocHandle(SQL_HANDLE_DBC, env, &d);
        EXPECT_EQ(Connect(d, "Directory=" + dir_ + c.options), SQL_ERROR) << c.profile << c.options;
        const std::string diag = Diag(SQL_HANDLE_DBC, d);
        EXPECT_EQ(diag.rfind("HY024 ", 0), 0u) << diag;
        EXPECT_NE(diag.find(c.message), std::string::npos) << c.profile << c.options << ": " << diag;
        SQLFreeHandle(SQL_HANDLE_DBC, d);
    }
}

// Table names are resolved against the connection's Directory key. The working directory belongs
// to the whole process, so a driver that changed it would disturb the application.
TEST_F(ConnectionTest, TablesAreFoundInTheDirectoryWithoutChangingTheWorkingDirectory) {
    char before[4096];
    // Taken before the query and compared after it, so a change that was not undone shows up.
    ASSERT_TRUE(::getcwd(before, sizeof before));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM PEOPLE.CSV"), (std::vector<std::string>{"3"}));
    char after[4096];
    ASSERT_TRUE(::getcwd(after, sizeof after));
    EXPECT_STREQ(before, after);
    // A file that does not exist is an error with its own state, not an empty result.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM NOPE.CSV"), (std::vector<std::string>{"<error 42S02>"}));
}

// A data source with a Directory reads only under it: C: is the directory,
// ".." stays in it, a link out of it and the scratch drive are missing
// tables; Confine=0 gives the whole file system back.
TEST_F(ConnectionTest, ADirectoryConfinesTheNamesOfItsTables) {
    const std::string secret = MakeTempDir();
    ASSERT_FALSE(secret.empty());
    std::ofstream(secret + "/S.TXT") << "N\nsecret\n";
    std::filesystem::create_symlink(secret + "/S.TXT", dir_ + "/S.TXT");
    std::filesystem::create_symlink(secret, dir_ + "/OUT");
    // dir_ lies in the scratch directory, which the scratch drive names.
    std::string viaScratch = "Z:\\" + std::filesystem::path(dir_).filename().string() + "\\PEOPLE.CSV";
    for (char &c : viaScratch) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<std::string> missing = {"<error 42S02>"};
    const struct {
        std::string options, table;
        std::vector<std::string> rows;
    } cases[] = {
        {"", "C:\\ETC\\PASSWD", missing},
        {"", "..\\..\\ETC\\PASSWD", missing},  // C:\ETC\PASSWD from /tmp/odxxxxxx unconfined
        {"", "..\\..\\..\\ETC\\PASSWD", missing},
        {"", "S.TXT", missing},
        {"", "OUT\\S.TXT", missing},
        {"", viaScratch, missing},
        {"", "PEOPLE.CSV", {"3"}},
        {"", "C:\\PEOPLE.CSV", {"3"}},
        {";Confine=1", "S.TXT", missing},
        {";Confine=0", "S.TXT", {"1"}},
        {";Confine=off", "OUT\\S.TXT", {"1"}},
        {";Confine=0", viaScratch, {"3"}},
        {";Confine=maybe", "PEOPLE.CSV", {"<error HY024>"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RowsWith(";HeaderLine=1" + c.options, "SELECT COUNT(*) FROM " + c.table), c.rows) << c.options << " " << c.table;

    // Without a Directory, Confine=1 keeps to the working directory.
    char before[4096];
    ASSERT_TRUE(::getcwd(before, sizeof before));
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    SQLHDBC d = nullptr;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &d);
    ASSERT_EQ(Connect(d, "Confine=1;CharSet=ANSI;HeaderLine=1"), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, d);
    SQLHSTMT keep = stmt;
    SQLAllocHandle(SQL_HANDLE_STMT, d, &stmt);
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM PEOPLE.CSV"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM S.TXT"), missing);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = keep;
    SQLDisconnect(d);
    SQLFreeHandle(SQL_HANDLE_DBC, d);
    ASSERT_EQ(::chdir(before), 0);
    std::filesystem::remove_all(secret);
}

// Connects by data source name first, then by a string that names the same source and overrides
// one key, and last with names that are not defined.
TEST_F(ConnectionTest, DsnKeysWithTheStringWinning) {
    std::string ini = dir_ + "/odbc.ini";
    // Here the semicolon needs no braces, since each key has a line of its own. ODBCINI is pointed
    // at this file and ODBCSYSINI at its directory, so the lookup finds the test's source.
    Write("odbc.ini", "[people]\nDirectory=" + dir_ + "\nHeaderLine=1\nCharSet=ANSI\nDelimiter=;\n");
    ::setenv("ODBCINI", ini.c_str(), 1);
    ::setenv("ODBCSYSINI", dir_.c_str(), 1);
    // Column B exists only if the DSN's HeaderLine and Delimiter both arrive: with another
    // delimiter the first line would be a single column.
    Write("SEMI.TXT", "A;B\n1;x\n");
    SQLHDBC d = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &d), SQL_SUCCESS);
    // The source needs no user or password, so both are null with length 0.
    ASSERT_EQ(SQLConnect(d, (SQLCHAR *)"people", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS)
        << Diag(SQL_HANDLE_DBC, d);
    // The same swap as in RowsWith, because Rows runs on `stmt`.
    SQLHSTMT keep = stmt;
    SQLAllocHandle(SQL_HANDLE_STMT, d, &stmt);
    EXPECT_EQ(Rows("SELECT B FROM SEMI.TXT"), (std::vector<std::string>{"x"}));
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = keep;
    char name[32];
    SQLSMALLINT length = 0;
    // The connection remembers the name it was opened with.
    ASSERT_EQ(SQLGetInfo(d, SQL_DATA_SOURCE_NAME, name, sizeof name, &length), SQL_SUCCESS);
    EXPECT_STREQ(name, "people");
    // Disconnecting keeps the handle, which is connected again below.
    SQLDisconnect(d);
    // The connection string's own key wins over the DSN's.
    SQLCHAR out[512];
    SQLSMALLINT outLength = 0;
    // HeaderLine=0 contradicts the HeaderLine=1 of the DSN, so the completed string shows which of
    // the two was taken.
    ASSERT_EQ(SQLDriverConnect(d, nullptr, (SQLCHAR *)"DSN=people;HeaderLine=0", SQL_NTS, out, sizeof out, &outLength,
                               SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << Diag(SQL_HANDLE_DBC, d);
    // Searched piece by piece, so the order of the keys does not matter. It must hold the DSN, the
    // overriding value, and the DSN's delimiter, now in braces because it stands in a connection
    // string.
    std::string completed(reinterpret_cast<char *>(out));
    EXPECT_NE(completed.find("DSN=people"), std::string::npos) << completed;
    EXPECT_NE(completed.find("HeaderLine=0"), std::string::npos) << completed;
    EXPECT_NE(completed.find("Delimiter={;}"), std::string::npos) << completed;
    // Without this the next connect would fail for being already connected instead of for its
    // name.
    SQLDisconnect(d);
    // An empty name is treated like an unknown one. The failed connects leave `d` usable for the
    // next try.
    for (const char *unknown : {"", "nosuchdsn"}) {
        EXPECT_EQ(SQLConnect(d, (SQLCHAR *)unknown, SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR) << unknown;
        EXPECT_EQ(State(SQL_HANDLE_DBC, d), "IM002") << unknown;
    }
    EXPECT_EQ(Connect(d, "DSN=nosuchdsn"), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, d), "IM002");
    // The last connects failed, so no disconnect is needed before freeing.
    SQLFreeHandle(SQL_HANDLE_DBC, d);
    ::unsetenv("ODBCINI");
    ::unsetenv("ODBCSYSINI");
}

// Driver messages: the SQLSTATE, the message number as native error and
// the driver's own text.
TEST_F(ConnectionTest, DriverMessagesBecomeStandardStates) {
    // Each statement fails in a different way; several share the state 42000 and are told apart by
    // the native number.
    const struct {
        const char *sql, *state;
        SQLINTEGER native;
        // Null where only the state and the number are checked. Accents are UTF-8 bytes, such as
        // C3 A1 for the accented a.
        const char *text;
    } cases[] = {
        {"SELECT NOPE FROM PEOPLE.CSV", "42S22", 3903, "[ZORER01]Campo no encontrado: NOPE"},
        {"SELECT * FROM NOPE.CSV", "42S02", 30040, nullptr},
        {"UPDATE PEOPLE.CSV SET ID = 1", "42000", 3900, "[ZORER01]Falta la cl\xC3\xA1usula SQL: SELECT"},
        {"SELECT ID FROM PEOPLE.CSV WHERE", "42000", 3905, nullptr},
        {"SELECT ID FROM PEOPLE.CSV WHERE NAME = 1", "07006", 3924, nullptr},
        {"SELECT ID FROM PEOPLE.CSV WHERE ID = 'x", "42000", 2703, nullptr},
    };
    for (const auto &c : cases) {
        // Closing when no cursor is open does nothing, so this also suits the first pass and the
        // passes after an error.
        SQLFreeStmt(stmt, SQL_CLOSE);
        EXPECT_EQ(Exec(c.sql), SQL_ERROR) << c.sql;
        // A SQLSTATE has five characters, so six bytes hold it with its terminator.
        SQLCHAR state[6] = {}, message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &length),
                  SQL_SUCCESS)
            << c.sql;
        EXPECT_STREQ(reinterpret_cast<char *>(state), c.state) << c.sql;
        EXPECT_EQ(native, c.native) << c.sql;
        if (c.text) {
            EXPECT_STREQ(reinterpret_cast<char *>(message), c.text) << c.sql;
        }
    }
    // The same through SQLGetDiagField.
    SQLINTEGER count = 0;
    // Record 0 is the header. Reading diagnostics does not clear them, so these checks still see
    // the error of the last case in the table; a case added after it would change the 2703 and
    // 42000 expected below.
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    SQLRETURN returned = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_RETURNCODE, &returned, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(returned, SQL_ERROR);
    SQLINTEGER native = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_NATIVE, &native, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(native, 2703);
    char state[6];
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_SQLSTATE, state, sizeof state, &length), SQL_SUCCESS);
    EXPECT_STREQ(state, "42000");
    // A record number past the last one means no data, while an unknown field identifier on an
    // existing record is an error.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 2, SQL_DIAG_SQLSTATE, state, sizeof state, &length), SQL_NO_DATA);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, 4242, state, sizeof state, &length), SQL_ERROR);
}

// Copies 16-bit units up to the terminator, so that results compare with u"" literals. The buffer
// must be terminated.
std::u16string Wide(const SQLWCHAR *w) {
    std::u16string s;
    while (*w) s += static_cast<char16_t>(*w++);
    return s;
}

TEST_F(ConnectionTest, WideFunctionsConvertToTheConnectionsTexts) {
    std::u16string sql = u"SELECT ID, NAME FROM PEOPLE.CSV WHERE NAME = 'Jos\u00e9 Mu\u00f1oz'";
    ASSERT_EQ(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR *>(sql.data()), SQL_NTS), SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, stmt);
    SQLWCHAR name[16];
    SQLSMALLINT nameLength = 0;
    ASSERT_EQ(SQLDescribeColW(stmt, 2, name, 16, &nameLength, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Wide(name), u"NAME");
    EXPECT_EQ(nameLength, 4);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLWCHAR value[32];
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_WCHAR, value, sizeof value, &indicator), SQL_SUCCESS);
    EXPECT_EQ(Wide(value), u"Jos\u00e9 Mu\u00f1oz");
    EXPECT_EQ(indicator, 20);  // bytes
    SQLFreeStmt(stmt, SQL_CLOSE);

    // Under Classic what Windows-1252 cannot hold is refused, not turned
    // into '?'; under Today (UTF-8 texts) only text that is not well-formed.
    // Each case: the statement, its state under Today, under Classic.
    const std::u16string chinese = u"SELECT ID FROM PEOPLE.CSV WHERE NAME = '\u4e2d'";
    const std::u16string loneSurrogate =
        std::u16string(u"SELECT ID FROM PEOPLE.CSV WHERE NAME = '") + char16_t(0xD800) + u"'";
    const std::string narrowChinese = "SELECT ID FROM PEOPLE.CSV WHERE NAME = '\xE4\xB8\xAD'";
    const std::string narrowBroken = "SELECT ID FROM PEOPLE.CSV WHERE NAME = '\xE4\xB8'";
    const std::string narrowSurrogate = "SELECT ID FROM PEOPLE.CSV WHERE NAME = '\xED\xA0\x80'";
    const std::string narrowOverlong = "SELECT ID FROM PEOPLE.CSV WHERE NAME = '\xC0\xA7'";
    const struct {
        std::u16string wide;
        std::string narrow;
        const char *today, *classic;
    } cases[] = {
        {chinese, "", "", "22018"},
        {loneSurrogate, "", "22018", "22018"},
        {u"", narrowChinese, "", "22018"},
        {u"", narrowBroken, "22018", "22018"},
        {u"", narrowSurrogate, "22018", "22018"},
        {u"", narrowOverlong, "22018", "22018"},
    };
    SQLHDBC classicDbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &classicDbc), SQL_SUCCESS);
    ASSERT_EQ(Connect(classicDbc, ConnectionString() + ";Conventions=Classic"), SQL_SUCCESS);
    SQLHSTMT todayStmt = stmt, classicStmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, classicDbc, &classicStmt), SQL_SUCCESS);
    for (const auto &c : cases) {
        for (bool classic : {false, true}) {
            stmt = classic ? classicStmt : todayStmt;
            std::u16string wide = c.wide;
            SQLRETURN rc = c.narrow.empty() ? SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR *>(wide.data()), SQL_NTS)
                                            : Exec(c.narrow);
            const std::string expected = classic ? c.classic : c.today;
            EXPECT_EQ(rc, expected.empty() ? SQL_SUCCESS : SQL_ERROR) << classic << " " << c.narrow;
            if (!expected.empty()) {
                EXPECT_EQ(StmtState(), expected) << classic << " " << c.narrow;
            } else {
                EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
            }
            SQLFreeStmt(stmt, SQL_CLOSE);
        }
    }
    stmt = todayStmt;
    SQLFreeHandle(SQL_HANDLE_STMT, classicStmt);
    SQLDisconnect(classicDbc);
    SQLFreeHandle(SQL_HANDLE_DBC, classicDbc);

    // A message with accents, in UTF-16.
    std::u16string bad = u"SELECT \u00d1U FROM PEOPLE.CSV";
    ASSERT_EQ(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR *>(bad.data()), SQL_NTS), SQL_ERROR);
    SQLWCHAR state[6], message[128];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, &native, message, 128, &length), SQL_SUCCESS);
    EXPECT_EQ(Wide(state), u"42S22");
    EXPECT_EQ(Wide(message), u"[ZORER01]Campo no encontrado: \u00d1U");
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(Wide(message).size()));
}

TEST_F(ConnectionTest, CatalogListsTheTextFiles) {
    Write("OTHER.TXT", "X\n1\n");
    Write("NOTES.MD", "# not a table\n");
    Write("Long Name.csv", "X\n1\n");
    std::filesystem::create_directory(dir_ + "/SUB.TXT");
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    std::vector<std::string> names;
    while (SQLFetch(stmt) == SQL_SUCCESS) names.push_back(Text(3) + "|" + Text(4));
    // Today (the default) lists a long name as the host writes it, which a
    // query takes in back quotes
    EXPECT_EQ(names, (std::vector<std::string>{"Long Name.csv|TABLE", "OTHER.TXT|TABLE", "PEOPLE.CSV|TABLE"}));
    SQLFreeStmt(stmt, SQL_CLOSE);
    EXPECT_EQ(Rows("SELECT X FROM `Long Name.csv`"), (std::vector<std::string>{"1"}));
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR *)"Long Name.csv", SQL_NTS, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(Text(3) + "|" + Text(4), "Long Name.csv|X");
    SQLFreeStmt(stmt, SQL_CLOSE);
    const struct {
        const char *table, *type;
        size_t count;
    } filters[] = {{"PEO%", nullptr, 1}, {"%.TXT", nullptr, 1}, {"p_ople.csv", nullptr, 1},
                   {"%", "'TABLE','VIEW'", 3}, {"%", "VIEW", 0},     {"X%", nullptr, 0},
                   {"long%", nullptr, 1}};
    for (const auto &f : filters) {
        ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR *)f.table, SQL_NTS, (SQLCHAR *)f.type, SQL_NTS),
                  SQL_SUCCESS);
        size_t n = 0;
        while (SQLFetch(stmt) == SQL_SUCCESS) ++n;
        EXPECT_EQ(n, f.count) << f.table << " " << (f.type ? f.type : "");
        SQLFreeStmt(stmt, SQL_CLOSE);
    }
    // Classic lists the DOS names only, as it always did
    SQLHDBC d = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &d), SQL_SUCCESS);
    ASSERT_EQ(Connect(d, "Directory=" + dir_ + ";CharSet=ANSI;HeaderLine=1;Conventions=Classic"), SQL_SUCCESS);
    SQLHSTMT classic = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, d, &classic), SQL_SUCCESS);
    ASSERT_EQ(SQLTables(classic, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    SQLHSTMT keep = stmt;
    stmt = classic;
    names.clear();
    while (SQLFetch(stmt) == SQL_SUCCESS) names.push_back(Text(3) + "|" + Text(4));
    stmt = keep;
    EXPECT_EQ(names, (std::vector<std::string>{"OTHER.TXT|TABLE", "PEOPLE.CSV|TABLE"}));
    SQLFreeHandle(SQL_HANDLE_STMT, classic);
    SQLDisconnect(d);
    SQLFreeHandle(SQL_HANDLE_DBC, d);
}

TEST_F(ConnectionTest, ColumnsAsTheDriverSeesThem) {
    SQLHDBC d = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &d), SQL_SUCCESS);
    ASSERT_EQ(Connect(d, "Directory=" + dir_ + ";CharSet=ANSI;HeaderLine=1;FieldGuessing=1"), SQL_SUCCESS);
    SQLHSTMT keep = stmt;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, d, &stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR *)"PEOPLE.CSV", SQL_NTS, nullptr, 0), SQL_SUCCESS);
    std::vector<std::string> columns;
    while (SQLFetch(stmt) == SQL_SUCCESS)
        columns.push_back(Text(4) + "|" + Text(5) + "|" + Text(6) + "|" + Text(7) + "|" + Text(9) + "|" + Text(17));
    EXPECT_EQ(columns, (std::vector<std::string>{"ID|4|INTEGER|10|0|1", "NAME|12|CHAR|15|<null>|2",
                                                 "AMOUNT|3|DECIMAL|5|2|3", "DAY|91|DATE|10|0|4"}));
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR *)"PEOPLE.CSV", SQL_NTS, (SQLCHAR *)"A%", SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(Text(4), "AMOUNT");
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = keep;
    SQLDisconnect(d);
    SQLFreeHandle(SQL_HANDLE_DBC, d);
}

TEST_F(ConnectionTest, TypeInformation) {
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    std::vector<std::string> types;
    while (SQLFetch(stmt) == SQL_SUCCESS) types.push_back(Text(1) + "|" + Text(2) + "|" + Text(3) + "|" + Text(13));
    // The character type is the driver's own answer (DBGETTYPEINFO).
    EXPECT_EQ(types, (std::vector<std::string>{"BIT|-7|1|BIT", "BIGINT|-5|19|NUM", "DECIMAL|3|254|NUM",
                                               "INTEGER|4|10|NUM", "DOUBLE|8|15|DOUBLE",
                                               "CHAR|12|65535|Car\xC3\xA1" "cter", "DATE|91|10|DATE"}));
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_TYPE_DATE), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(Text(1), "DATE");
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_INTEGER), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(Text(1), "INTEGER");
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLGetTypeInfo(stmt, SQL_SMALLINT), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

TEST_F(ConnectionTest, InformationAndFunctions) {
    SQLUINTEGER mask = 0;
    ASSERT_EQ(SQLGetInfo(dbc, SQL_STATIC_CURSOR_ATTRIBUTES1, &mask, sizeof mask, nullptr), SQL_SUCCESS);
    // Only these three bits are checked; the driver may report more.
    EXPECT_EQ(mask & (SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE),
              static_cast<SQLUINTEGER>(SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE));
    ASSERT_EQ(SQLGetInfo(dbc, SQL_SCROLL_OPTIONS, &mask, sizeof mask, nullptr), SQL_SUCCESS);
    EXPECT_TRUE(mask & SQL_SO_STATIC);
    char yes[4];
    ASSERT_EQ(SQLGetInfo(dbc, SQL_DATA_SOURCE_READ_ONLY, yes, sizeof yes, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(yes, "Y");
    // A bitmap with one bit per function, read with SQL_FUNC_EXISTS; asking for a single function
    // gives a plain true or false instead.
    SQLUSMALLINT all[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, all), SQL_SUCCESS);
    EXPECT_TRUE(SQL_FUNC_EXISTS(all, SQL_API_SQLFETCHSCROLL));
    EXPECT_FALSE(SQL_FUNC_EXISTS(all, SQL_API_SQLBULKOPERATIONS));
    SQLUSMALLINT one = 0;
    ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_SQLCANCEL, &one), SQL_SUCCESS);
    EXPECT_EQ(one, SQL_TRUE);
    SQLUINTEGER autocommit = 0;
    ASSERT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(autocommit, static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
    // The data is read-only, so asking for write access succeeds with a warning, 01S02, which says
    // that another value was used.
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_WRITE), 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_DBC, dbc), "01S02");
    // Committing is accepted even though autocommit is on.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    SQLCHAR native[64];
    SQLINTEGER length = 0;
    // The length is that of the text without its terminator: "SELECT 1" has 8 characters.
    ASSERT_EQ(SQLNativeSql(dbc, (SQLCHAR *)"SELECT 1", SQL_NTS, native, sizeof native, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 8);
}

}  // namespace
}  // namespace odbctest
