// The differential check: a table of queries (filters, joins, sorts,
// groups, DISTINCT, unions, subqueries, aliases, JOIN ... ON, LIMIT, a UTF-8
// table) is run through the command-line
// program vxsql (--csv, over the built driver) and through sqlite3 (the same
// files imported into typed tables of an in-memory database), and the
// results must be equal.
//
// The data is generated here, deterministically, with no empty fields, so
// that the driver's rules and SQL's agree. Results are normalised before
// they are compared: trailing blanks of texts are cut (the driver pads union
// columns to their common width); every cell that is a decimal number is
// rounded to 4 decimals and written without trailing zeros (the driver
// delivers packed decimals such as 12.50 and doubles, sqlite REALs such as
// 12.5); rows are compared as a sorted list unless the query's ORDER BY
// orders every row, in which case their order must agree too. sqlite has no
// ANY or ALL and no table options: those queries carry an equivalent text
// for it. Queries that name their columns compare the header lines too.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Without a program at this path the test is skipped, not failed.
constexpr const char kSqlite[] = "/usr/bin/sqlite3";

// One table in the two forms the test needs. The driver takes its column names from the header
// line in text, while sqlite takes them from schema and skips that line, so the two must list the
// same names in the same order.
struct Table {
    const char *name;
    const char *schema;  // sqlite column types
    std::string text;    // the file, header line first
};

// Deterministic data: employees, departments (one without employees) and
// project bookings (some for employees that do not exist).
std::vector<Table> MakeTables() {
    // MKT appears in the DEPT table below but not here, which leaves one department without
    // employees for the outer joins and the NOT-matching cases.
    static const char *depts[] = {"ACC", "ENG", "HR", "OPS", "SAL", "LAB"};
    std::string emp = "ID,NAME,DEPT,SAL,AGE\n";
    uint32_t seed = 12345;
    // A linear congruential generator. The unsigned arithmetic wraps at 32 bits by definition, and
    // the upper 16 bits are used because the low bits of such a generator repeat quickly. The
    // result lies in 0 to n-1. The first call turns seed 12345 into 3554416254, whose upper half
    // is 54236; modulo 26 that is 0, so the first name starts with 'A'. Each call moves the shared
    // seed, so adding or removing one changes all the data after it.
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int id = 1; id <= 120; ++id) {
        // A name is one capital and four small letters. It holds no comma or quote that would need
        // CSV quoting, and it can never look like a number to NormaliseCell.
        std::string name(1, static_cast<char>('A' + next(26)));
        for (int i = 0; i < 4; ++i) name += static_cast<char>('a' + next(26));
        const char *dept = depts[next(6)];
        // Salaries run from 1000 to 4990 in steps of 10, plus a quarter fraction. Quarters are
        // exact in binary floating point, so sums in sqlite's REAL column carry no rounding error
        // that could differ from packed decimals.
        const int sal = 1000 + static_cast<int>(next(400)) * 10;
        const char *cents[] = {"00", "25", "50", "75"};
        emp += std::to_string(id) + "," + name + "," + dept + "," + std::to_string(sal) + "." +
               cents[next(4)] + "," + std::to_string(20 + next(45)) + "\n";
    }
    // Rome, Oslo and Lima occur twice, which gives groups and DISTINCT something to merge. Kyiv
    // must stay unique, because one query compares DEPT with a scalar subquery on that city.
    std::string dept = "DEPT,CITY,FLOOR\nACC,Rome,1\nENG,Oslo,2\nHR,Rome,3\nOPS,Lima,1\nMKT,Oslo,4\n"
                       "SAL,Kyiv,2\nLAB,Lima,5\n";
    // Employee numbers are drawn from 1 to 140 while EMP ends at 120, so bookings above 120 match
    // nobody and exercise the unmatched side of the joins.
    std::string proj = "PID,ID,HOURS\n";
    for (int pid = 1; pid <= 70; ++pid)
        proj += std::to_string(pid) + "," + std::to_string(1 + next(140)) + "," +
                std::to_string(1 + next(60)) + "\n";
    // A UTF-8 file: names with letters beyond ASCII that Windows-1252 has.
    std::string site = "SITE,COUNTRY,DEPT\n"
                       "M\xC3\xA1laga,ES,ACC\nK\xC3\xB6ln,DE,ENG\nZ\xC3\xBCrich,CH,HR\n"
                       "S\xC3\xA3o Paulo,BR,OPS\nGen\xC3\xA8ve,CH,LAB\n\xC3\x86r\xC3\xB8,DK,SAL\n"
                       "Malm\xC3\xB6,SE,ENG\n";
    return {
        {"EMP", "ID INTEGER, NAME TEXT, DEPT TEXT, SAL REAL, AGE INTEGER", emp},
        {"DEPT", "DEPT TEXT, CITY TEXT, FLOOR INTEGER", dept},
        {"PROJ", "PID INTEGER, ID INTEGER, HOURS INTEGER", proj},
        {"SITE", "SITE TEXT, COUNTRY TEXT, DEPT TEXT", site},
    };
}

// One comparison. With sqlite left null, both programs get the same sql, each with its own table
// names put in for the braces. A text given in sqlite is used as it stands, so it must name the
// tables plainly. Set ordered only if the sort keys leave no ties: two programs may order tied
// rows differently and still both be right.
struct Query {
    const char *sql;          // {NAME} stands for table NAME
    bool ordered;             // ORDER BY fixes the order of every row
    const char *sqlite = nullptr;  // the same question in sqlite's dialect
    bool headers = false;     // compare the column names too
};

// When adding a query, note that each should select at least one row, since the test reports a
// query that returns nothing on both sides. Rewriting "> ALL" or "< ANY" with MAX holds only while
// the subquery returns rows and no NULL: over an empty set "> ALL" is true, but a comparison with
// MAX, then NULL, is not. The ORDER BY lists end in a unique column or cover all the selected
// ones, so that ordered can be true.
const Query kQueries[] = {
    // filters and joins
    {"SELECT ID, NAME FROM {EMP} WHERE SAL > 3000", false},
    {"SELECT ID FROM {EMP} WHERE DEPT = 'ENG' AND AGE < 40", false},
    {"SELECT ID FROM {EMP} WHERE DEPT = 'HR' OR AGE >= 60", false},
    {"SELECT ID, SAL FROM {EMP} WHERE SAL BETWEEN 2000 AND 3000", false},
    {"SELECT NAME FROM {EMP} WHERE NAME LIKE 'B%'", false},
    {"SELECT ID FROM {EMP} WHERE DEPT IN ('ACC', 'OPS')", false},
    {"SELECT ID FROM {EMP} WHERE NOT (AGE > 30)", false},
    {"SELECT ID, AGE * 2 + 1, SAL / 4 FROM {EMP} WHERE ID < 20", false},
    {"SELECT E.ID, D.CITY FROM {EMP} E, {DEPT} D WHERE E.DEPT = D.DEPT", false},
    {"SELECT E.NAME, P.HOURS FROM {EMP} E, {PROJ} P WHERE E.ID = P.ID AND P.HOURS > 20", false},
    // sorts
    {"SELECT ID, SAL FROM {EMP} ORDER BY SAL DESC, ID", true},
    {"SELECT NAME, AGE FROM {EMP} ORDER BY AGE, NAME, ID", true},
    {"SELECT DEPT, ID FROM {EMP} ORDER BY 1, 2 DESC", true},
    {"SELECT ID FROM {EMP} WHERE AGE > 50 ORDER BY ID DESC", true},
    {"SELECT E.ID, D.CITY FROM {EMP} E, {DEPT} D WHERE E.DEPT = D.DEPT ORDER BY D.CITY, E.ID", true},
    // DISTINCT
    {"SELECT DISTINCT DEPT FROM {EMP}", false},
    {"SELECT DISTINCT DEPT, AGE FROM {EMP} WHERE AGE < 30", false},
    {"SELECT DISTINCT CITY FROM {DEPT} ORDER BY 1", true},
    {"SELECT DISTINCT E.DEPT FROM {EMP} E, {PROJ} P WHERE E.ID = P.ID", false},
    // groups and aggregates
    {"SELECT DEPT, COUNT(*) FROM {EMP} GROUP BY DEPT", false},
    {"SELECT DEPT, SUM(SAL), MIN(AGE), MAX(AGE) FROM {EMP} GROUP BY DEPT", false},
    {"SELECT DEPT, AVG(SAL), AVG(AGE) FROM {EMP} GROUP BY DEPT", false},
    {"SELECT DEPT, COUNT(DISTINCT AGE) FROM {EMP} GROUP BY DEPT", false},
    {"SELECT COUNT(DISTINCT DEPT) FROM {EMP}", false},
    {"SELECT COUNT(*), SUM(AGE), MAX(NAME), MIN(SAL) FROM {EMP}", false},
    {"SELECT DEPT, COUNT(*) FROM {EMP} GROUP BY DEPT HAVING COUNT(*) > 20", false},
    {"SELECT DEPT, AGE, COUNT(*) FROM {EMP} GROUP BY DEPT, AGE", false},
    {"SELECT DEPT, COUNT(*) FROM {EMP} GROUP BY DEPT ORDER BY 2 DESC, 1", true},
    {"SELECT D.CITY, COUNT(*) FROM {EMP} E, {DEPT} D WHERE E.DEPT = D.DEPT GROUP BY D.CITY", false},
    {"SELECT COUNT(*) FROM {EMP} WHERE AGE > 100", false},
    {"SELECT DEPT, SUM(DISTINCT AGE), COUNT(DISTINCT SAL), COUNT(*) FROM {EMP} GROUP BY DEPT", false},
    {"SELECT AGE, COUNT(*) FROM {EMP} WHERE DEPT = 'ENG' GROUP BY AGE HAVING COUNT(*) >= 2", false},
    {"SELECT COUNT(DISTINCT AGE), COUNT(DISTINCT DEPT), AVG(SAL) FROM {EMP}", false},
    {"SELECT DEPT, MIN(NAME), MAX(SAL), COUNT(*) FROM {EMP} WHERE AGE BETWEEN 30 AND 50 GROUP BY DEPT "
     "ORDER BY 4 DESC, 1",
     true},
    {"SELECT E.DEPT, D.CITY, SUM(P.HOURS), COUNT(*) FROM {EMP} E, {DEPT} D, {PROJ} P "
     "WHERE E.DEPT = D.DEPT AND P.ID = E.ID GROUP BY E.DEPT, D.CITY",
     false},
    {"SELECT AGE, COUNT(DISTINCT DEPT), MIN(ID) FROM {EMP} GROUP BY AGE HAVING COUNT(DISTINCT DEPT) > 2",
     false},
    {"SELECT DISTINCT AGE FROM {EMP} WHERE AGE > 55 ORDER BY 1 DESC", true},
    {"SELECT COUNT(*), COUNT(DISTINCT HOURS), SUM(DISTINCT HOURS), MAX(HOURS) FROM {PROJ} WHERE ID > 60",
     false},
    // unions
    {"SELECT DEPT, AGE FROM {EMP} WHERE AGE > 60 UNION SELECT DEPT, FLOOR FROM {DEPT} ORDER BY 2, 1", true},
    {"SELECT E.NAME FROM {EMP} E, {PROJ} P WHERE E.ID = P.ID UNION ALL SELECT NAME FROM {EMP} WHERE ID < 4",
     false},
    {"SELECT DEPT, COUNT(*) FROM {EMP} WHERE AGE < 30 GROUP BY DEPT UNION ALL "
     "SELECT DEPT, COUNT(*) FROM {EMP} WHERE AGE > 60 GROUP BY DEPT",
     false},
    {"SELECT DEPT FROM {EMP} UNION SELECT DEPT FROM {DEPT}", false},
    {"SELECT DEPT FROM {EMP} WHERE AGE < 25 UNION ALL SELECT DEPT FROM {DEPT}", false},
    {"SELECT ID FROM {EMP} WHERE AGE < 25 UNION ALL SELECT ID FROM {PROJ} UNION "
     "SELECT ID FROM {EMP} WHERE ID > 115",
     false},
    {"SELECT ID FROM {EMP} WHERE ID < 5 UNION SELECT ID FROM {PROJ} UNION ALL "
     "SELECT ID FROM {EMP} WHERE ID < 3",
     false},
    {"SELECT DEPT, COUNT(*) FROM {EMP} GROUP BY DEPT UNION SELECT DEPT, FLOOR FROM {DEPT}", false},
    {"SELECT CITY FROM {DEPT} UNION SELECT DEPT FROM {EMP} ORDER BY 1", true},
    // subqueries
    {"SELECT ID FROM {EMP} WHERE ID IN (SELECT ID FROM {PROJ})", false},
    {"SELECT ID FROM {EMP} WHERE ID NOT IN (SELECT ID FROM {PROJ})", false},
    {"SELECT ID FROM {EMP} WHERE SAL > (SELECT AVG(SAL) FROM {EMP})", false},
    {"SELECT ID FROM {EMP} E WHERE EXISTS (SELECT * FROM {PROJ} P WHERE P.ID = E.ID AND P.HOURS > 30)",
     false},
    {"SELECT ID FROM {EMP} E WHERE NOT EXISTS (SELECT * FROM {PROJ} P WHERE P.ID = E.ID)", false},
    {"SELECT ID FROM {EMP} E WHERE SAL > (SELECT AVG(SAL) FROM {EMP} X WHERE X.DEPT = E.DEPT)", false},
    {"SELECT DEPT FROM {DEPT} WHERE DEPT IN (SELECT DEPT FROM {EMP} WHERE AGE > 60)", false},
    // A correlated statement with a subquery that does not depend on its rows.
    {"SELECT ID FROM {EMP} E WHERE ID IN (SELECT ID FROM {PROJ} WHERE HOURS > 10) AND "
     "SAL > (SELECT AVG(SAL) FROM {EMP} X WHERE X.DEPT = E.DEPT)",
     false},
    {"SELECT ID FROM {EMP} E WHERE AGE < (SELECT MAX(HOURS) FROM {PROJ}) AND "
     "EXISTS (SELECT * FROM {PROJ} P WHERE P.ID = E.ID) AND ID NOT IN (SELECT ID FROM {EMP} WHERE DEPT = 'HR')",
     false},
    {"SELECT ID FROM {EMP} WHERE AGE > ALL (SELECT AGE FROM {EMP} WHERE DEPT = 'HR' AND AGE < 40)", false,
     "SELECT ID FROM EMP WHERE AGE > (SELECT MAX(AGE) FROM EMP WHERE DEPT = 'HR' AND AGE < 40)"},
    {"SELECT ID FROM {EMP} WHERE AGE < ANY (SELECT AGE FROM {EMP} WHERE DEPT = 'HR')", false,
     "SELECT ID FROM EMP WHERE AGE < (SELECT MAX(AGE) FROM EMP WHERE DEPT = 'HR')"},
    {"SELECT ID FROM {EMP} WHERE DEPT = 'ENG' AND SAL <> ALL (SELECT SAL FROM {EMP} WHERE DEPT = 'ACC')",
     false,
     "SELECT ID FROM EMP WHERE DEPT = 'ENG' AND SAL NOT IN (SELECT SAL FROM EMP WHERE DEPT = 'ACC')"},
    {"SELECT ID FROM {EMP} WHERE AGE = ANY (SELECT HOURS FROM {PROJ})", false,
     "SELECT ID FROM EMP WHERE AGE IN (SELECT HOURS FROM PROJ)"},
    {"SELECT DEPT, COUNT(*) FROM {EMP} GROUP BY DEPT HAVING DEPT IN "
     "(SELECT DEPT FROM {DEPT} WHERE FLOOR = 1)",
     false},
    {"SELECT ID FROM {EMP} WHERE ID IN (SELECT ID FROM {PROJ} WHERE HOURS > "
     "(SELECT AVG(HOURS) FROM {PROJ}))",
     false},
    {"SELECT NAME FROM {EMP} WHERE DEPT = (SELECT DEPT FROM {DEPT} WHERE CITY = 'Kyiv')", false},
    {"SELECT ID FROM {EMP} E WHERE AGE = (SELECT MIN(AGE) FROM {EMP} X WHERE X.DEPT = E.DEPT)", false},
    {"SELECT D.DEPT FROM {DEPT} D WHERE 3 < (SELECT COUNT(*) FROM {EMP} E WHERE E.DEPT = D.DEPT "
     "AND E.AGE > 50)",
     false},
    {"SELECT ID FROM {EMP} WHERE ID IN (SELECT ID FROM {PROJ} UNION SELECT ID + 100 FROM {PROJ})", false},
    {"SELECT DEPT, COUNT(*) FROM {EMP} E WHERE NOT EXISTS (SELECT * FROM {PROJ} P WHERE P.ID = E.ID) "
     "GROUP BY DEPT HAVING COUNT(*) > 5",
     false},
    {"SELECT ID, NAME FROM {EMP} WHERE ID IN (SELECT ID FROM {PROJ} WHERE HOURS > 30) ORDER BY NAME, ID", true},
    {"SELECT D.DEPT, D.CITY FROM {DEPT} D WHERE D.FLOOR >= ALL (SELECT FLOOR FROM {DEPT} X WHERE X.CITY = D.CITY)",
     false,
     "SELECT D.DEPT, D.CITY FROM DEPT D WHERE D.FLOOR >= (SELECT MAX(FLOOR) FROM DEPT X WHERE X.CITY = D.CITY)"},
    {"SELECT ID FROM {EMP} E WHERE EXISTS (SELECT * FROM {DEPT} D WHERE D.DEPT IN "
     "(SELECT X.DEPT FROM {EMP} X WHERE X.ID = E.ID AND X.AGE > 40))",
     false},
    {"SELECT ID FROM {EMP} E WHERE SAL >= (SELECT MIN(SAL) FROM {EMP} X WHERE X.DEPT IN "
     "(SELECT D.DEPT FROM {DEPT} D WHERE D.FLOOR = (SELECT Y.AGE - 40 FROM {EMP} Y WHERE Y.ID = E.ID)))",
     false},
    // column aliases
    {"SELECT ID AS K, SAL * 2 AS TWICE FROM {EMP} WHERE ID < 12 ORDER BY TWICE DESC, K", true, nullptr, true},
    {"SELECT DEPT AS D, COUNT(*) AS N, AVG(AGE) AS MEAN_AGE FROM {EMP} GROUP BY DEPT ORDER BY N DESC, D",
     true, nullptr, true},
    {"SELECT E.NAME AS WHO, D.CITY AS `Town` FROM {EMP} E, {DEPT} D WHERE E.DEPT = D.DEPT AND E.AGE > 60",
     false, "SELECT E.NAME AS WHO, D.CITY AS Town FROM EMP E, DEPT D WHERE E.DEPT = D.DEPT AND E.AGE > 60",
     true},
    // JOIN ... ON
    {"SELECT E.ID, D.CITY FROM {EMP} E JOIN {DEPT} D ON E.DEPT = D.DEPT WHERE E.AGE > 50", false},
    {"SELECT E.NAME, P.HOURS FROM {EMP} E INNER JOIN {PROJ} P ON E.ID = P.ID AND P.HOURS > 20", false},
    {"SELECT E.ID, D.CITY, P.PID FROM {EMP} E JOIN {DEPT} D ON E.DEPT = D.DEPT JOIN {PROJ} P "
     "ON P.ID = E.ID WHERE D.FLOOR < 3",
     false},
    {"SELECT D.DEPT, E.ID FROM {DEPT} D LEFT JOIN {EMP} E ON D.DEPT = E.DEPT", false},
    {"SELECT E.ID, P.PID, P.HOURS FROM {EMP} E LEFT JOIN {PROJ} P ON E.ID = P.ID WHERE E.ID < 40", false},
    {"SELECT P.PID, E.NAME FROM {PROJ} P LEFT OUTER JOIN {EMP} E ON P.ID = E.ID", false},
    {"SELECT P.PID FROM {PROJ} P LEFT JOIN {EMP} E ON E.ID = P.ID WHERE E.ID IS NULL", false},
    {"SELECT E.ID, P.PID FROM {EMP} E LEFT JOIN {PROJ} P ON E.ID = P.ID AND E.AGE = P.HOURS", false},
    {"SELECT E.NAME, P.PID FROM {PROJ} P RIGHT JOIN {EMP} E ON P.ID = E.ID WHERE E.AGE > 55", false},
    {"SELECT D.CITY, E.ID, P.PID FROM {DEPT} D LEFT JOIN {EMP} E ON D.DEPT = E.DEPT "
     "LEFT JOIN {PROJ} P ON E.ID = P.ID WHERE D.FLOOR > 3 OR E.AGE > 62",
     false},
    // LIMIT and OFFSET
    {"SELECT ID, SAL FROM {EMP} ORDER BY SAL DESC, ID LIMIT 7 OFFSET 3", true},
    {"SELECT DEPT, COUNT(*) FROM {EMP} GROUP BY DEPT ORDER BY 2 DESC, 1 LIMIT 2", true},
    // a UTF-8 table
    {"SELECT SITE, COUNTRY FROM {SITE} (CHARSET=UTF8)", false, "SELECT SITE, COUNTRY FROM SITE"},
    {"SELECT SITE FROM {SITE} (CHARSET=UTF8) WHERE SITE LIKE '%\xC3\xB6%' OR SITE = 'Gen\xC3\xA8ve'", false,
     "SELECT SITE FROM SITE WHERE SITE LIKE '%\xC3\xB6%' OR SITE = 'Gen\xC3\xA8ve'"},
    {"SELECT S.SITE, D.CITY, COUNT(*) FROM {SITE} (CHARSET=UTF8) S, {DEPT} D, {EMP} E "
     "WHERE S.DEPT = D.DEPT AND E.DEPT = S.DEPT GROUP BY S.SITE, D.CITY",
     false,
     "SELECT S.SITE, D.CITY, COUNT(*) FROM SITE S, DEPT D, EMP E WHERE S.DEPT = D.DEPT AND E.DEPT = S.DEPT "
     "GROUP BY S.SITE, D.CITY"},
    {"SELECT D.DEPT, S.SITE FROM {DEPT} D LEFT JOIN {SITE} (CHARSET=UTF8) S ON D.DEPT = S.DEPT ORDER BY 2, 1",
     true, "SELECT D.DEPT, S.SITE FROM DEPT D LEFT JOIN SITE S ON D.DEPT = S.DEPT ORDER BY 2, 1"},
    {"SELECT SUBSTR(SITE, 2, 3) AS PART, LEN(SITE) AS L FROM {SITE} (CHARSET=UTF8) ORDER BY L, PART", true,
     "SELECT SUBSTR(SITE, 2, 3) AS PART, LENGTH(SITE) AS L FROM SITE ORDER BY L, PART", true},
};

// Runs a shell command; its standard output, and its exit status.
std::string RunCommand(const std::string &command, int &status) {
    // popen captures standard output alone. The callers append 2>&1, so that error messages land
    // in the result too and show up in a failed comparison.
    std::string out;
    FILE *p = ::popen(command.c_str(), "r");
    if (!p) {
        // The command could not be started. -1 cannot be confused with an exit code, which lies
        // between 0 and 255.
        status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    // pclose waits for the command and returns its wait status, not its exit code. The code is
    // taken out only after a normal exit; a command killed by a signal gives -1, so a crash never
    // passes for success.
    const int rc = ::pclose(p);
    status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string Substitute(const std::string &sql, const std::vector<std::string> &names,
                       const std::vector<std::string> &values) {
    // names and values run in parallel and must have the same length. The braces keep a table
    // apart from a column of the same name: in "SELECT DEPT FROM {DEPT}" only the second DEPT is
    // replaced.
    std::string out = sql;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string key = "{" + names[i] + "}";
        // Each search starts again from the front, so the loop ends only because no value contains
        // its own key in braces. A value such as "{EMP}" for the name EMP would never let it
        // finish.
        for (size_t at; (at = out.find(key)) != std::string::npos;) out.replace(at, key.size(), values[i]);
    }
    return out;
}

// One CSV line into cells (quoted cells as both programs write them).
std::vector<std::string> SplitCsv(const std::string &line) {
    // Starting with one empty cell means that a line always gives one cell more than it has
    // separating commas; an empty line gives a single empty cell.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote character, and the extra step of
            // i passes over its second half. The line "a""b",c gives the cells a"b and c. This
            // test must come before the one for a closing quote, or the first half of the pair
            // would end the quoting.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cells.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cells.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

std::string NormaliseCell(std::string cell) {
    while (!cell.empty() && (cell.back() == ' ' || cell.back() == '\r')) cell.pop_back();
    // The pattern has to match the whole cell, so a text that merely contains digits is left
    // alone. The object is static because compiling a regular expression for each cell would be
    // slow.
    static const std::regex number(R"(-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?)");
    if (!std::regex_match(cell, number)) return cell;
    char text[64];
    // The fixed format always writes a decimal point, and the removal of zeros below relies on it:
    // 100 becomes "100.0000" and is cut back to "100.", where the point protects the zeros of the
    // whole part.
    std::snprintf(text, sizeof text, "%.4f", std::strtod(cell.c_str(), nullptr));
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    // A whole number is left with a bare point, which goes too: "3.0000" becomes "3." and then
    // "3", while "12.5000" has already stopped at "12.5".
    if (out.back() == '.') out.pop_back();
    // A tiny negative number rounds to "-0.0000" and is stripped to "-0", which must compare equal
    // to a plain zero.
    if (out == "-0") out = "0";
    return out;
}

// Turns a program's raw output into comparable rows, with cells joined by '|'. Sorting keeps
// duplicates, so a UNION ALL that loses a row or a DISTINCT that lets one through still shows up.
// When a header line is kept and the rows are not ordered, the header is sorted in among them, in
// the same way on both sides.
std::vector<std::string> Normalise(const std::string &output, bool skipHeader, bool ordered) {
    std::vector<std::string> rows;
    size_t start = 0;
    bool first = true;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        // A last line without a newline still counts as a row. A final newline adds no empty row,
        // because start then equals the size and the loop ends.
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (first && skipHeader) {
            first = false;
            continue;
        }
        first = false;
        std::string row;
        const std::vector<std::string> cells = SplitCsv(line);
        for (size_t i = 0; i < cells.size(); ++i) row += (i ? "|" : "") + NormaliseCell(cells[i]);
        rows.push_back(row);
    }
    if (!ordered) std::sort(rows.begin(), rows.end());
    return rows;
}

class Differential : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vdXXXXXX";
        dir_ = ::mkdtemp(pattern);
        dos_ = "C:\\TMP\\" + dir_.substr(5);
        for (char &c : dos_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        fs::create_directories(dir_ + "/profile");
        fs::create_directories(dir_ + "/scratch");
        std::ofstream(dir_ + "/profile/VXX.INI")
            << "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\nConventions=Today\n";
        std::ofstream(dir_ + "/profile/WIN.INI") << "[Intl]\nsLanguage=enu\nsDecimal=.\n";
        tables_ = MakeTables();
        for (const Table &t : tables_) {
            std::ofstream(dir_ + "/" + t.name + ".TXT", std::ios::binary) << t.text;
            names_.push_back(t.name);
            dosNames_.push_back(dos_ + "\\" + t.name + ".TXT");
        }
        const std::string so = ZORER01_SO_PATH;
        driver_ = so;
        vxsql_ = fs::path(so).parent_path().parent_path() / "tools" / "vxsql";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::vector<std::string> Driver(const Query &q, int &status) {
        const std::string file = dir_ + "/query.sql";
        // The query goes through a file and standard input, not the command line, so its quotes,
        // backslashes, backticks and percent signs never pass through the shell.
        std::ofstream(file) << Substitute(q.sql, names_, dosNames_) << "\n";
        // The TMPDIR assignment in front applies to this one command. It sends temporary files to
        // the scratch directory without changing the environment of the test program.
        const std::string command = "TMPDIR=" + dir_ + "/scratch " + vxsql_ + " --driver " + driver_ +
                                    " --profile " + dir_ + "/profile --csv < " + file + " 2>&1";
        return Normalise(RunCommand(command, status), !q.headers, q.ordered);
    }

    std::vector<std::string> Sqlite(const Query &q, int &status) {
        const std::string file = dir_ + "/script.sql";
        std::ofstream script(file);
        // Each query gets a new in-memory database, so no state carries over. Creating the tables
        // before the import gives the columns their types; otherwise .import would create them as
        // text and comparisons such as SAL > 3000 would go wrong. As the table already exists,
        // .import would take the header line for data, hence --skip 1.
        for (const Table &t : tables_) {
            script << "CREATE TABLE " << t.name << "(" << t.schema << ");\n";
            script << ".import --csv --skip 1 " << dir_ << "/" << t.name << ".TXT " << t.name << "\n";
        }
        script << ".mode csv\n" << (q.headers ? ".headers on\n" : ".headers off\n");
        // Passing names_ as both keys and values simply strips the braces: {EMP} becomes EMP.
        script << (q.sqlite ? std::string(q.sqlite) : Substitute(q.sql, names_, names_)) << ";\n";
        // The script must be on disk before the shell opens it, so the stream is closed here and
        // not at the end of the function.
        script.close();
        // -bail stops at the first error with a non-zero status, so a failed import cannot lead to
        // a comparison against half-filled tables. No header is skipped, because the .headers line
        // has already decided whether there is one.
        return Normalise(RunCommand(std::string(kSqlite) + " -bail :memory: < " + file + " 2>&1", status), false,
                         q.ordered);
    }

    std::string dir_, dos_, driver_, vxsql_;
    std::vector<Table> tables_;
    std::vector<std::string> names_, dosNames_;
};

TEST_F(Differential, DriverAndSqliteAgree) {
    if (!fs::exists(kSqlite)) GTEST_SKIP() << "sqlite3 is not installed";
    ASSERT_TRUE(fs::exists(vxsql_)) << vxsql_;
    for (const Query &q : kQueries) {
        int driverStatus = 0, sqliteStatus = 0;
        const std::vector<std::string> driver = Driver(q, driverStatus);
        const std::vector<std::string> sqlite = Sqlite(q, sqliteStatus);
        // A failure of sqlite ends the test, since there is nothing left to compare with. The
        // driver's status and rows are checked without stopping, so one run lists all the queries
        // that disagree.
        ASSERT_EQ(sqliteStatus, 0) << q.sql;
        EXPECT_EQ(driverStatus, 0) << q.sql;
        EXPECT_EQ(driver, sqlite) << q.sql;
        // Guards against queries that agree only because both sides are empty. A query with "100"
        // in its text is exempt.
        EXPECT_FALSE(sqlite.empty() && driver.empty() && std::string(q.sql).find("100") == std::string::npos)
            << "a query that selects nothing checks little: " << q.sql;
    }
    // No scratch file of the driver is left behind.
    EXPECT_TRUE(fs::is_empty(dir_ + "/scratch"));
}

}  // namespace
