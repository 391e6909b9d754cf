// vxsql, the command-line host: queries from the command line and from
// standard input, the aligned table in UTF-8, CSV, JSON, the row count, driver
// errors as "<id>: <text>" with exit status 1, usage errors, --info.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <string>
#include <vector>

#include "blackbox/prepare_util.h"

namespace {

// Runs the built vxsql program as a child process and checks its exit status and printed bytes,
// whole or by a fragment. For most tests the fixture writes a profile and a small table, has the
// shell send the three standard streams to files in a scratch folder, and reads the results back
// into one Outcome. The Escape test instead starts the program on a pseudo-terminal, because it
// must type a key while the query is still running.
struct Outcome {
    // Stays -1 when the child did not exit by itself; a real exit status is 0 to 255, so the two
    // cannot be confused.
    int status = -1;
    std::string out;
    std::string err;
};

// The first parent_path drops the module's file name, the second its folder, so the module must
// lie exactly one folder below the build root.
std::string VxsqlPath() {
    // The program is built beside the driver module: BUILD/tools/vxsql.
    return (std::filesystem::path(ZORER01_SO_PATH).parent_path().parent_path() / "tools" / "vxsql")
        .string();
}

// Between single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. The queries need this for
// their *, >, ? and backquotes.
std::string Quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file that cannot be opened reads as an empty string, the same as one with no output.
std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Vxsql : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(VxsqlPath())) << "build the vxsql target: " << VxsqlPath();
        vxtest::ScratchDir();
        // No query on CLI declares its fields: the names come from the header line, and the tests
        // rely on ID being taken as a number.
        profile_.Write("VXX.INI", "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n");
        // Windows-1252 text: Peña, Muñoz.
        tables_.Write("CLI.TXT", "ID,NOMBRE,CIUDAD\n1,Pe\xF1" "a,Sevilla\n2,Mu\xF1oz,\"Madrid, centro\"\n12,Li,\n");
        // mkdtemp overwrites the X characters in place, so the pattern must be a writable array
        // and not a literal.
        char pattern[] = "/tmp/zsql-XXXXXX";
        work_ = ::mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(work_); }

    // Runs vxsql with `args` (already quoted), standard input from `input`,
    // in the folder `cwd` when one is given.
    Outcome Run(const std::string &args, const std::string &input = "", const std::string &cwd = "") {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the shell opens it.
        std::ofstream(work_ + "/in", std::ios::binary) << input;
        // args goes in as it stands, since it may hold several words; callers quote each query or
        // path in it. The redirections use absolute paths, so they still hold after the cd.
        std::string command = (cwd.empty() ? std::string() : "cd " + Quote(cwd) + " && ") +
                              Quote(VxsqlPath()) + " --profile " + Quote(profile_.path()) + " " + args +
                              " <" + Quote(work_ + "/in") + " >" + Quote(work_ + "/out") + " 2>" +
                              Quote(work_ + "/err");
        int raw = std::system(command.c_str());
        Outcome o;
        // system() returns a wait status, not the exit code, hence the macros.
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.out = Slurp(work_ + "/out");
        o.err = Slurp(work_ + "/err");
        return o;
    }

    std::string Sql(const std::string &sql) const { return tables_.Sql(sql); }

    vxtest::ProfileDir profile_;
    vxtest::TableDir tables_;
    std::string work_;
};

TEST_F(Vxsql, PrintsAnAlignedTableInUtf8) {
    Outcome o = Run(Quote(Sql("SELECT NOMBRE, ID, CIUDAD FROM {CLI}")));
    EXPECT_EQ(o.status, 0) << o.err;
    // Widths count characters, not bytes: Muñoz takes six bytes but five places, so it gets one
    // blank of padding to match NOMBRE. Numbers align right, and the last column is not padded.
    EXPECT_EQ(o.out,
              "NOMBRE | ID | CIUDAD\n"
              "-------+----+---------------\n"
              "Pe\xC3\xB1" "a   |  1 | Sevilla\n"
              "Mu\xC3\xB1oz  |  2 | Madrid, centro\n"
              "Li     | 12 |\n"
              "(3 rows)\n");
    EXPECT_EQ(o.err, "");
}

TEST_F(Vxsql, ComputedColumnsAreNamedByPosition) {
    Outcome o = Run(Quote(Sql("SELECT ID, ID * 2, ID > 1 FROM {CLI} WHERE ID = 2")));
    EXPECT_EQ(o.status, 0) << o.err;
    // The number is the column's place in the select list, counted from 1 with the named columns
    // included, so the first computed column here is EXPR2.
    EXPECT_EQ(o.out,
              "ID | EXPR2 | EXPR3\n"
              "---+-------+------\n"
              " 2 |     4 | T\n"
              "(1 row)\n");
}

TEST_F(Vxsql, CsvQuotesWhatNeedsQuoting) {
    Outcome o = Run("--csv " + Quote(Sql("SELECT NOMBRE, CIUDAD FROM {CLI}")));
    EXPECT_EQ(o.status, 0) << o.err;
    // Only the value holding the delimiter is quoted. The missing city becomes an empty field, and
    // no row count follows.
    EXPECT_EQ(o.out, "NOMBRE,CIUDAD\nPe\xC3\xB1" "a,Sevilla\nMu\xC3\xB1oz,\"Madrid, centro\"\nLi,\n");
}

TEST_F(Vxsql, JsonGivesTypedValuesAndNull) {
    Outcome o = Run("--json " + Quote(Sql("SELECT NOMBRE, ID, ID > 1, CIUDAD FROM {CLI}")));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "[\n"
              " {\"NOMBRE\": \"Pe\xC3\xB1" "a\", \"ID\": 1, \"EXPR3\": false, \"CIUDAD\": \"Sevilla\"},\n"
              " {\"NOMBRE\": \"Mu\xC3\xB1oz\", \"ID\": 2, \"EXPR3\": true, \"CIUDAD\": \"Madrid, centro\"},\n"
              " {\"NOMBRE\": \"Li\", \"ID\": 12, \"EXPR3\": true, \"CIUDAD\": null}\n"
              "]\n");
    // With no rows the brackets share one line, unlike the layout above.
    o = Run("--json " + Quote(Sql("SELECT NOMBRE FROM {CLI} WHERE ID = 0")));
    EXPECT_EQ(o.out, "[]\n");
}

TEST_F(Vxsql, AliasesHeadColumnsAndNameJsonKeys) {
    // Classic upper-cases a bare name after AS; Today, vxsql's default,
    // keeps the case it is written in
    const std::string sql = Quote(Sql("SELECT ID AS Clave, ID * 2 AS `Doble` FROM {CLI} WHERE ID = 2"));
    Outcome o = Run("--classic " + sql);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "CLAVE | Doble\n"
              "------+------\n"
              "    2 |     4\n"
              "(1 row)\n");
    o = Run(sql);
    EXPECT_EQ(o.out,
              "Clave | Doble\n"
              "------+------\n"
              "    2 |     4\n"
              "(1 row)\n");
    o = Run("--json " + Quote(Sql("SELECT ID > 1 AS \"Mayor\" FROM {CLI} WHERE ID = 2")));
    EXPECT_EQ(o.out, "[\n {\"Mayor\": true}\n]\n");
}

TEST_F(Vxsql, ParametersTakeTheFormTheirTypeWants) {
    Outcome o = Run("--param 1 --param Mu\xC3\xB1oz " +
                    Quote(Sql("SELECT ID FROM {CLI} WHERE ID > ? AND NOMBRE = ?")));
    EXPECT_EQ(o.status, 0) << o.err;
    // The name is given in UTF-8 but stored in the table as the single byte F1, so this row
    // appears only if the parameter is converted.
    EXPECT_EQ(o.out, "ID\n--\n 2\n(1 row)\n");
    // A number offered to a character parameter is taken as its text.
    o = Run("--param 12 " + Quote(Sql("SELECT NOMBRE FROM {CLI} WHERE CIUDAD = ? OR NOMBRE = 'Li'")));
    EXPECT_EQ(o.status, 0) << o.err;
    // No city is 12, so Li comes from the second condition alone; the first only has to be
    // accepted.
    EXPECT_EQ(o.out, "NOMBRE\n------\nLi\n(1 row)\n");
    // No value, or one too many.
    o = Run(Quote(Sql("SELECT ID FROM {CLI} WHERE ID = ?")));
    EXPECT_EQ(o.status, 1);
    // rfind from position 0 matches only at the start, so the number is fixed and the wording left
    // open.
    EXPECT_EQ(o.err.rfind("4000: ", 0), 0u) << o.err;
    o = Run("--param 1 " + Quote(Sql("SELECT ID FROM {CLI}")));
    EXPECT_EQ(o.status, 1);
    // This error comes from the program itself, so it carries its name in place of a driver
    // number.
    EXPECT_EQ(o.err, "vxsql: the statement has no parameter 1\n");
}

TEST_F(Vxsql, ShippedExamplesJoinInTheirThreeForms) {
    // Run from the examples folder: the table names are relative DOS names.
    const std::string clientes =
        "CLIENTES.TXT (CHARSET=IBMPC, HEADERLINE=1, DELIMITER=\";\", NUM(3), CHAR(20), CHAR(12)) C";
    const std::string pedidos =
        "PEDIDOS.TXT (CHARSET=ANSI, HEADERLINE=1, DELIMITER=\",\", NUM(5), NUM(5), CHAR(4), NUM(6), "
        "DATE(\"MM/DD/YYYY\")) O";
    const std::string productos =
        "PRODUCTO.TXT (CHARSET=ANSI, HEADERLINE=1, PARSE=\"[CODIGO] [DESCRIPCION         ][  PRECIO]\", "
        "CHAR(6), CHAR(20), NUM(8,2)) P";
    const std::string sql = "SELECT O.NUMERO, C.NOMBRE, P.DESCRIPCION, P.PRECIO, O.FECHA FROM " + clientes +
                            ", " + pedidos + ", " + productos +
                            " WHERE O.CLIENTE = C.ID AND O.PRODUCTO = P.CODIGO";
    // The --driver option comes after the query here, so options must be accepted on either side
    // of it.
    Outcome o = Run("--csv " + Quote(sql) + " --driver " + Quote(ZORER01_SO_PATH),
                    "", std::string(ZORER_SOURCE_DIR) + "/examples");
    EXPECT_EQ(o.status, 0) << o.err;
    // The query has no ORDER BY, yet the text fixes an order: rows follow the first table of the
    // FROM list, so 101 and 103, of one client, precede 102.
    EXPECT_EQ(o.out,
              "NUMERO,NOMBRE,DESCRIPCION,PRECIO,FECHA\n"
              "101,Ana Garc\xC3\xAD" "a Pe\xC3\xB1" "a,Tornillo de acero,0.15,1992-03-15\n"
              "103,Ana Garc\xC3\xAD" "a Pe\xC3\xB1" "a,Tuerca hexagonal,0.08,1992-04-20\n"
              "102,Jos\xC3\xA9 Mu\xC3\xB1oz,Llave inglesa,12.50,1992-04-02\n"
              "105,Jos\xC3\xA9 Mu\xC3\xB1oz,Tornillo de acero,0.15,1992-06-30\n"
              "104,Luc\xC3\xAD" "a Fern\xC3\xA1ndez,Martillo,9.95,1992-05-07\n");
}

TEST_F(Vxsql, QueryFromStandardInput) {
    // No argument and a lone dash both mean standard input. The query spans lines and ends in a
    // semicolon, which must be accepted too.
    for (const std::string args : {"", "-"}) {
        Outcome o = Run(args, Sql("SELECT ID\nFROM {CLI}\nWHERE ID > 1;\n"));
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "ID\n--\n 2\n12\n(2 rows)\n") << "args '" << args << "'";
    }
}

TEST_F(Vxsql, CountPrintsTheNumberOfRows) {
    Outcome o = Run("--count " + Quote(Sql("SELECT ID FROM {CLI} WHERE ID < 10")));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "2\n");
}

TEST_F(Vxsql, DriverErrorsGoToStandardErrorWithStatusOne) {
    struct Case {
        std::string sql;
        std::string err;
    };
    const std::string folder = tables_.Dos("NONE.TXT").substr(0, tables_.Dos("NONE.TXT").size() - 9);
    const Case cases[] = {
        {"UPDATE X", "3900: Falta la cl\xC3\xA1usula SQL: SELECT\n"},
        {Sql("SELECT NADA FROM {CLI}"), "3903: Campo no encontrado: NADA\n"},
        {Sql("SELECT ID FROM {NONE}"), "30040: No es posible de abrir el archivo: " + tables_.Dos("NONE.TXT") +
                                           "\nhint: there is no file NONE.TXT in " + folder + " (" +
                                           tables_.path() + "); \\ls " + folder +
                                           " lists its files with the names to write\n"},
    };
    for (const Case &k : cases) {
        Outcome o = Run(Quote(k.sql));
        EXPECT_EQ(o.status, 1) << k.sql;
        EXPECT_EQ(o.out, "") << k.sql;
        EXPECT_EQ(o.err, k.err) << k.sql;
    }
}

TEST_F(Vxsql, ErrorDuringFetchingStopsWithStatusOne) {
    // 1 ** 200 is 1, so the first row computes; 250 ** 200 is about 10 to the 479th, beyond any
    // double, so the error comes only at the second row.
    tables_.Write("POW.TXT", "N\n1\n250\n");
    Outcome o = Run(Quote(Sql("SELECT N ** 200 FROM {POW}")));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("3944: ", 0), 0u) << o.err;
}

// Runs vxsql on a terminal of its own, presses Escape after `delayMs` and
// collects what it printed until it ends (or `limitMs` pass: then it is
// killed and the status is -1).
Outcome RunOnTerminal(const std::vector<std::string> &args, int delayMs, int limitMs) {
    int master = -1;
    // The child gets the terminal as its standard input, output and error, so error messages land
    // in out as well and err stays empty.
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    // The child must not return into the test runner: it becomes the program or leaves at once
    // with 127. No shell is involved, so the arguments are not quoted.
    if (pid == 0) {
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Outcome o;
    if (pid < 0) return o;
    // Returns true only when bytes were read, so callers can loop on it to drain the terminal.
    auto readSome = [&](int waitMs) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return false;
        char buffer[512];
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) {
            // The terminal's other side is closed (the program is ending):
            // wait the time anyway, so that the limit stays a time.
            ::usleep(static_cast<useconds_t>(waitMs) * 1000);
            return false;
        }
        o.out.append(buffer, static_cast<size_t>(n));
        return true;
    };
    // Reads while it waits, because a program whose terminal buffer is full would block on its
    // next write.
    for (int waited = 0; waited < delayMs; waited += 10) readSome(10);
    const char escape = 0x1B;
    if (::write(master, &escape, 1) != 1) ADD_FAILURE() << "cannot type Escape";
    int status = 0;
    for (int waited = 0; waited < limitMs; waited += 10) {
        readSome(10);
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // Output can still sit in the terminal after the program has ended, and closing the
            // master side would lose it.
            while (readSome(50)) {
            }
            ::close(master);
            o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return o;
        }
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ::close(master);
    return o;
}

TEST_F(Vxsql, EscapeOnTheTerminalStopsALongQuery) {
    // 2,000 x 2,000 x 2,000 combinations: far more than the moment Escape needs.
    std::string rows = "N\n";
    // The values run from 0 to 1999, so no sum is below 0 and the query must try all 8,000,000,000
    // combinations without finding a row.
    for (int i = 0; i < 2000; ++i) rows += std::to_string(i) + "\n";
    tables_.Write("MANY.TXT", rows);
    Outcome o = RunOnTerminal({VxsqlPath(), "--profile", profile_.path(), "--count",
                               Sql("SELECT A.N FROM {MANY} A, {MANY} B, {MANY} C WHERE A.N + B.N + C.N < 0")},
                              300, 20000);
    // Status 1 tells a stopped query from one that finished (0) or was killed at the limit (-1).
    EXPECT_EQ(o.status, 1) << o.out;
    EXPECT_NE(o.out.find("vxsql: query stopped by Escape"), std::string::npos) << o.out;
}

TEST_F(Vxsql, UsageErrors) {
    // Wrong usage gives 2, apart from the 1 of a failed query. Output forms exclude each other,
    // --info takes no query, and only one query is allowed.
    for (const std::string args : {"--bogus", "--csv --count 'SELECT 1'", "--csv --json 'SELECT 1'",
                                   "--info 'SELECT 1'", "'SELECT 1' 'SELECT 2'"}) {
        Outcome o = Run(args);
        EXPECT_EQ(o.status, 2) << args;
        EXPECT_NE(o.err.find("usage"), std::string::npos) << args;
    }
}

TEST_F(Vxsql, InfoStillWorks) {
    Outcome o = Run("--info");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("Information\n  type 1   TEXT\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Type information (11 columns)"), std::string::npos);
}

}  // namespace
