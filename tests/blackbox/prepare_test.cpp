// Preparing statements through the exported interface: what DBPREPARE
// accepts and builds, every error it reports, and how statements end.
//
// Tables (prepare_util.h): A(NAME, QTY, CITY), B(NAME, CODE, `Mixed Case`),
// W(LONGNAME, BIG); comma-delimited with a header line, types guessed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "blackbox/prepare_util.h"

namespace {

using vxtest::Api;

class Prepared : public vxtest::StatementTest {
protected:
    // The one error DBPREPARE left on the connection, as "code: text".
    std::string OnlyError() {
        auto errors = Errors();
        if (errors.size() != 1) return "errors: " + std::to_string(errors.size());
        return std::to_string(errors[0].code) + ": " + errors[0].text;
    }
    std::string PrepareError(const std::string &sql) {
        Statement *s = reinterpret_cast<Statement *>(1);
        int16_t rc = Prepare(sql, &s);
        if (rc != RC_ERROR_RECORDED) return "rc " + std::to_string(rc);
        if (s != nullptr) return "statement not cleared";
        return OnlyError();
    }
};

// Every message of the parser's table, with its argument.
TEST_F(Prepared, ParseErrorsWithTheirArguments) {
    // The messages are compared byte for byte in a single-byte encoding, hence the hex escapes:
    // \xE1 is an accented a. Constants that end in a colon and a space get the argument of the
    // case appended; the others are the whole text.
    const std::string kMissing = "3900: Falta la cl\xE1usula SQL: ";
    const std::string kTwice = "3804: Se ha encontrado m\xE1s de una vez la palabra clave: ";
    const std::string kExtra = "3902: Hay caracteres sobrantes al final de la consulta: ";
    // The literal is split after \xED because a hex escape takes every hex digit that follows: the
    // final "a" would become part of the escape instead of a letter.
    const std::string kEmpty = "3905: Se ha encontrado una cl\xE1usula de SQL vac\xED" "a";
    const std::string kNotLogical =
        "3901: La evaluaci\xF3n de la cl\xE1usula WHERE debe dar verdadero o falso";
    const std::string kNotFound = "3903: Campo no encontrado: ";
    const std::string kAmbiguous = "3904: Nombre de campo ambiguo, especifique el archivo: ";
    const std::string kUnionColumns =
        "3980: El n\xFAmero de campos o los tipos en la sentencia SELECT no se corresponden.";
    const std::string kOrderLast =
        "3981: La cl\xE1usula ORDER BY en una sentencia UNION debe aparecer al final.";
    const std::string kOrderPositions =
        "3982: La cl\xE1usula ORDER BY debe especificar la posici\xF3n de la columna dentro de "
        "la sentencia SELECT con HAVING o GROUP BY.";
    const std::string kHavingFields =
        "3974: Los campos especificados en la cl\xE1usula HAVING tienen que ser agregados o "
        "encontrarse en la cl\xE1usula GROUP BY.";
    const std::string kHavingAlone =
        "3975: Debe haber una cl\xE1usula GROUP BY para poder especificar la cl\xE1usula "
        "HAVING. ";
    const std::string kOnlySelect =
        "3800: Se proporcionan \xFAnicamente las sentencias SELECT, INSERT, UPDATE, DELETE, "
        "CREATE y DROP";
    // The prepare-time checks of the key lists.
    const std::string kGroupFields =
        "3971: Todos los campos no agregados en una sentencia SELECT con una cl\xE1usula GROUP "
        "BY deben ser especificados en la misma.";
    const std::string kDistinctOrder =
        "3990: Al usar DISTINCT la cl\xE1usula ORDER BY puede contener \xFAnicamente aquellas "
        "columnas que est\xE1n especificadas en la sentencia SELECT.";
    const std::string kOrderSyntax = "3906: Error de sintaxis en la cl\xE1usula ORDER BY: ";
    // The expected text is a std::string, as most cases build it from a message constant and an
    // argument.
    struct Case {
        const char *sql;
        std::string expected;
    };
    // The argument's spelling is part of the expectation. An unknown field in a select list is
    // reported with 3903 as it was typed ("nosuch", or `mixed case` with its back quotes), while
    // one in a WHERE condition gives 3923 in upper case ("QTY"). Surplus words are in upper case
    // too ("CITY", "Y"), but quoted text keeps its case. Where the offending name is empty, as in
    // "select , name", the message ends after its colon.
    const Case cases[] = {
        {"select name, count(*) from {A} group by city", kGroupFields},
        {"select name, city from {A} group by name", kGroupFields},
        {"select distinct name from {A} order by qty", kDistinctOrder},
        {"select name from {A} order by name city", kOrderSyntax + "CITY"},
        {"select name from {A} union select name from {B} group by code", kGroupFields},
        {"UPDATE {A} SET QTY = 1", kMissing + "SELECT"},
        {"", kMissing + "SELECT"},
        {"select name t", kMissing + "FROM"},
        {"select name", kMissing + "FROM"},
        {"select name from {A} group", kMissing + "BY"},
        {"select name from {A} group name", kMissing + "BY"},
        {"select name from {A} order", kMissing + "BY"},
        {"select name from {A} where qty = 1 where qty = 2", kTwice + "WHERE"},
        {"select name from {A} where qty = 1 order by name where qty = 2", kTwice + "WHERE"},
        {"select name from {A} order by name order by qty", kTwice + "ORDER"},
        {"select name from {A} group by name group by name", kTwice + "GROUP"},
        {"select name from {A} group by name having count(*) > 1 having count(*) > 2",
         kTwice + "HAVING"},
        {"select name from {A} where", kEmpty},
        {"select name from {A} where order by name", kEmpty},
        {"select name from {A} order by", kEmpty},
        {"select name from {A} x y", kExtra + "Y"},
        {"select name from {A} x (qty)", kExtra + "("},
        {"select name from {A} x 'name'", kExtra + "'name'"},
        {"select name from {A} where qty", kNotLogical},
        {"select name from {A} where name + city", kNotLogical},
        {"select name from {A} where 1", kNotLogical},
        {"select name from {A} group by name having count(*)", kNotLogical},
        {"select nosuch from {A}", kNotFound + "nosuch"},
        {"select x.name from {A}", kNotFound + "x.name"},
        {"select a.name from {A} x", kNotFound + "a.name"},
        {"select Mixed from {B}", kNotFound + "Mixed"},
        {"select `mixed case` from {B}", kNotFound + "`mixed case`"},
        {"select , name from {A}", kNotFound + ""},
        {"select name from {A}, {B}", kAmbiguous + "name"},
        {"select name, b.name, name from {A}, {B}", kAmbiguous + "name"},
        {"select name from {A} union select name, code from {B}", kUnionColumns},
        {"select name, qty from {A} union select name from {B}", kUnionColumns},
        {"select name from {A} union select qty from {A}", kUnionColumns},
        {"select name from {A} order by 1 union select name from {B}", kOrderLast},
        {"select name from {A} union select name from {B} order by 1 union select name from {B}",
         kOrderLast},
        {"select name from {A} union select name from {B} order by 1 desc", kOrderPositions},
        {"select name from {A} union select name from {B} order by name", kOrderPositions},
        {"select name from {A} group by name having qty = 1", kHavingFields},
        {"select name from {A} group by name having count(*) > 1 and city = 'x'", kHavingFields},
        {"select name from {A} having count(*) > 1", kHavingAlone},
        // A UNION member does not see the fields of the members before it.
        {"select name from {A} union select name from {B} where qty = 3",
         "3923: Campo no encontrado: QTY"},
        {"select name from {A} where exists (select name from {B} union select code from {B} "
         "where name = 'x' and mixed = 1)",
         "3923: Campo no encontrado: MIXED"},
        {"select name from {A} union name from {B}", kOnlySelect},
        {"select name from {A} union all name from {B}", kOnlySelect},
        {"select name from {A} union", kOnlySelect},
    };
    // The cases share one connection, so this also shows that errors do not pile up from one
    // prepare to the next: a leftover would turn the result into "errors: 2".
    for (const Case &k : cases) EXPECT_EQ(PrepareError(k.sql), k.expected) << k.sql;
}

// The counterpart of the refused forms, often one word away from them. WHERE may follow ORDER BY
// and HAVING may precede GROUP BY, though neither may appear twice; a single word after a table is
// its alias, whatever it is, while a second one is surplus.
TEST_F(Prepared, AcceptedForms) {
    const char *const cases[] = {
        "select name from {A}",
        "SELECT NAME FROM {A}",
        "select all name from {A}",
        "select distinct name from {A}",
        "select name from {A} order by name where qty > 1",
        "select name from {A} where qty > 1 order by name",
        "select name from {A} group by name having count(*) > 1 order by 1",
        "select name from {A} having count(*) > 1 group by name",
        "select name, city from {A} group by name, city having name = 'ann' and city > 'A'",
        "select name from {A} group by name having sum(qty) > 1",
        "select name from {A} garbage",
        "select garbage.name from {A} garbage",
        "select `Mixed Case` from {B}",
        "select b.`Mixed Case` from {B}",
        "select name from {A} union select name from {B} order by 1",
        "select name from {A} UNION ALL select name from {B} union select city from {A}",
        "select name from {A} where exists (select code from {B} where code = 'x1')",
        "select name from {A} where name in (select name from {B} where code > 'a' order by 1)",
        "select name from {A} where qty = ?",
        "select a.name from {A}, {B} where a.name *= b.name",
        // ... but it sees the queries that enclose its chain.
        "select name from {A} x where exists (select code from {B} where code = x.city "
        "union select name from {B} where name = x.name)",
    };
    // The checks are EXPECT, so one refused form does not hide the rest. The streamed OnlyError()
    // is evaluated only when the check fails, that is, when there is an error to read.
    for (const char *sql : cases) {
        Statement *s = nullptr;
        EXPECT_EQ(Prepare(sql, &s), 0) << sql << ": " << OnlyError();
        EXPECT_NE(s, nullptr);
    }
}

// The columns a select list gives, described by name.
TEST_F(Prepared, SelectListsAndStarExpansion) {
    struct Case {
        const char *sql;
        const char *names;  // column names, '|'-separated; '-' for a computed column
    };
    // A star expands in the order of the FROM list and repeats are kept: "*, name" ends in a
    // second NAME. Only a bare field has a name; even parentheses, as in "(name)", make the column
    // a computed one. In "x.*, a.city from {A} x, {A}" the same file is used twice, once as x and
    // once under its own name, which gives the three columns of x and then CITY.
    const Case cases[] = {
        {"select * from {A}", "NAME|QTY|CITY"},
        {"select * from {A}, {B}", "NAME|QTY|CITY|NAME|CODE|Mixed Case"},
        {"select b.* from {A}, {B}", "NAME|CODE|Mixed Case"},
        {"select x.* from {A} x", "NAME|QTY|CITY"},
        {"select x.*, a.city from {A} x, {A}", "NAME|QTY|CITY|CITY"},
        {"select *, name from {A}", "NAME|QTY|CITY|NAME"},
        {"select a.name from {A}, {B}", "NAME"},
        {"select code, city from {A}, {B}", "CODE|CITY"},
        {"select name + 'x' from {A}", "-"},
        {"select (name) from {A}", "-"},
        {"select upper(name) from {A}", "-"},
        {"select 'x' from {A}", "-"},
        {"select 1, null from {A}", "-|-"},
        {"select qty * 2, qty from {A}", "-|QTY"},
        {"select count(*) from {A}", "-"},
        {"select name from {A} where qty in (select qty from {A})", "NAME"},
    };
    for (const Case &k : cases) {
        Statement *s = nullptr;
        // ASSERT, since the handle is used right below.
        ASSERT_EQ(Prepare(k.sql, &s), 0) << k.sql << ": " << OnlyError();
        std::string names;
        // Column numbers start at 1 and run up to and including DBNUMCOLS.
        for (int col = 1; col <= Api().DBNUMCOLS(s); ++col) {
            char name[40];
            // The length goes in as the buffer's size and comes out as the name's length, so it
            // must be set again for each column. Kept from one round to the next, the 4 of NAME
            // would cut a following "Mixed Case" to "Mixe".
            int16_t length = sizeof name, ta, tb, nullable;
            int32_t sa, sb;
            ASSERT_EQ(Api().DBDESCRIBECOL(s, col, name, &length, &ta, &sa, &tb, &sb, &nullable), 0);
            if (col > 1) names += '|';
            // The name is not terminated, so the string is built from the returned length; length
            // 0 marks a computed column.
            names += length == 0 ? std::string("-") : std::string(name, length);
        }
        EXPECT_EQ(names, k.names) << k.sql;
    }
}

// What DBDESCRIBECOL reports for one column: two pairs of type code and size. The pairs agree for
// characters and numbers but differ for dates (type 111 against 8) and logical values (110 with
// size 1 against 5 with size 2), so both are checked.
struct Described {
    int16_t typeA;
    int32_t sizeA;
    int16_t typeB;
    int32_t sizeB;
};

TEST_F(Prepared, DescribeColumnTypes) {
    tables_.Write("D.TXT", "LABEL,AMOUNT,WHEN\nx,12.50,03/15/92\n");
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("select label, amount, when, amount + 1, amount > 1, when + 1, label + 'x' "
                      "from {D} (CHAR(6), NUM(7,2), DATE(\"MM/DD/YY\"))",
                      &s),
              0)
        << OnlyError();
    const Described expected[] = {
        {HOST_CHARS, 6, HOST_CHARS, 6},                            // character field: its width
        {HOST_PACKED, 7 + 65536 * 2, HOST_PACKED, 7 + 65536 * 2},  // numeric field: width and decimals
        {HOST_DATE_A, 9, HOST_TIMESTAMP, 9},                       // date field
        {HOST_DOUBLE, 8, HOST_DOUBLE, 8},                          // computed number: a double
        {HOST_LOGICAL_A, 1, HOST_INT16, 2},                        // logical
        {HOST_DATE_A, 9, HOST_TIMESTAMP, 9},                       // computed date
        {HOST_CHARS, 7, HOST_CHARS, 7},                            // computed character: its width
    };
    ASSERT_EQ(Api().DBNUMCOLS(s), 7);
    for (int col = 1; col <= 7; ++col) {
        int16_t length = 0, ta = -9, tb = -9, nullable = 0;
        int32_t sa = -9, sb = -9;
        ASSERT_EQ(Api().DBDESCRIBECOL(s, col, nullptr, &length, &ta, &sa, &tb, &sb, &nullable), 0);
        const Described &e = expected[col - 1];
        EXPECT_EQ(ta, e.typeA) << col;
        EXPECT_EQ(sa, e.sizeA) << col;
        EXPECT_EQ(tb, e.typeB) << col;
        EXPECT_EQ(sb, e.sizeB) << col;
        EXPECT_EQ(nullable, -1) << col;
    }
}

TEST_F(Prepared, DescribeColumnNamesAndRange) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("select `Mixed Case`, code + 'x' from {B}", &s), 0) << OnlyError();
    char name[16];
    int16_t length, ta, tb, nullable;
    int32_t sa, sb;
    // A shorter buffer: cut, not terminated.
    std::memset(name, '#', sizeof name);
    length = 5;
    ASSERT_EQ(Api().DBDESCRIBECOL(s, 1, name, &length, &ta, &sa, &tb, &sb, &nullable), 0);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(name, 7), "Mixed##");
    // A longer one: the exact length, not terminated either.
    std::memset(name, '#', sizeof name);
    length = sizeof name;
    ASSERT_EQ(Api().DBDESCRIBECOL(s, 1, name, &length, &ta, &sa, &tb, &sb, &nullable), 0);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(std::string(name, 11), "Mixed Case#");
    // A computed column has no name; nothing is copied.
    std::memset(name, '#', sizeof name);
    length = sizeof name;
    ASSERT_EQ(Api().DBDESCRIBECOL(s, 2, name, &length, &ta, &sa, &tb, &sb, &nullable), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(name[0], '#');

    EXPECT_EQ(Api().DBDESCRIBECOL(s, 0, name, &length, &ta, &sa, &tb, &sb, &nullable), RC_BAD_NUMBER);
    EXPECT_EQ(Api().DBDESCRIBECOL(s, 3, name, &length, &ta, &sa, &tb, &sb, &nullable), RC_BAD_NUMBER);
    EXPECT_EQ(Api().DBDESCRIBECOL(nullptr, 1, name, &length, &ta, &sa, &tb, &sb, &nullable), RC_BAD_POINTER);
}

TEST_F(Prepared, BindColumns) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("select name, qty from {A}", &s), 0) << OnlyError();
    char buffer[16];
    int32_t length = 0x00030010;  // only the low 16 bits are the buffer's size
    EXPECT_EQ(Api().DBBINDCOL(s, 1, 0, buffer, &length, 0), 0);
    EXPECT_EQ(Api().DBBINDCOL(s, 2, 0, nullptr, nullptr, 0), 0);  // unbinds
    EXPECT_EQ(Api().DBBINDCOL(s, 0, 0, buffer, &length, 0), RC_BAD_NUMBER);
    EXPECT_EQ(Api().DBBINDCOL(s, 3, 0, buffer, &length, 0), RC_BAD_NUMBER);
    EXPECT_EQ(Api().DBBINDCOL(nullptr, 1, 0, buffer, &length, 0), RC_BAD_POINTER);

    // A bound column is filled by every fetch.
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(std::string(buffer, 3), "ann");
}

TEST_F(Prepared, CountBeforeAndAfterExecution) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("select name from {A} order by qty desc", &s), 0) << OnlyError();
    EXPECT_EQ(Api().DBCOUNT(s), 0);  // the sorted result is not built yet
    EXPECT_EQ(Api().DBEXECUTE(s), 0);
    EXPECT_EQ(Api().DBCOUNT(s), 0);  // DBEXECUTE does nothing
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0) << session_->Errors(s)[0].text;
    EXPECT_EQ(Api().DBCOUNT(s), 3);

    Statement *plain = nullptr;
    ASSERT_EQ(Prepare("select name from {A}", &plain), 0);
    EXPECT_EQ(Api().DBCOUNT(plain), 0);  // nothing found yet
    while (Api().DBFETCH(plain, FETCH_NEXT, 0, 0, 0, &fetched) == 0) {
    }
    EXPECT_EQ(Api().DBCOUNT(plain), 3);  // the rows found by the scan

    // After the first fetch: the groups, and the rows of a union result.
    struct Case {
        const char *sql;
        int32_t count;
    };
    const Case cases[] = {
        {"select city, count(*) from {A} group by city", 2},
        {"select name from {A} union select name from {B}", 4},
        {"select name from {A} union all select name from {B}", 5},
        {"select distinct city from {A}", 2},
    };
    for (const Case &k : cases) {
        Statement *t = nullptr;
        ASSERT_EQ(Prepare(k.sql, &t), 0) << k.sql;
        ASSERT_EQ(Api().DBFETCH(t, FETCH_NEXT, 0, 0, 0, &fetched), 0) << k.sql;
        EXPECT_EQ(Api().DBCOUNT(t), k.count) << k.sql;
    }
    EXPECT_EQ(Api().DBCOUNT(nullptr), RC_BAD_POINTER);
    EXPECT_EQ(Api().DBEXECUTE(nullptr), RC_BAD_POINTER);
}

TEST_F(Prepared, NativeTextIsAlwaysEmpty) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("select name from {A}", &s), 0);
    char buffer[8] = "#######";
    int16_t length = sizeof buffer;
    EXPECT_EQ(Api().DBNATIVESQL(s, buffer, &length), 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(Api().DBNATIVESQL(nullptr, buffer, &length), RC_BAD_POINTER);
    EXPECT_EQ(Api().DBNATIVESQL(s, buffer, nullptr), RC_BAD_POINTER);
}

TEST_F(Prepared, NullArguments) {
    Statement *s = reinterpret_cast<Statement *>(1);
    EXPECT_EQ(Api().DBPREPARE(nullptr, "select name from x", 0, &s), RC_BAD_POINTER);
    EXPECT_EQ(Api().DBPREPARE(c(), nullptr, 0, &s), RC_BAD_POINTER);
    const std::string sql = tables_.Sql("select name from {A}");
    EXPECT_EQ(Api().DBPREPARE(c(), sql.c_str(), 0, nullptr), RC_BAD_POINTER);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Api().DBENDSTMT(nullptr, 0), RC_BAD_POINTER);
    EXPECT_EQ(Api().DBNUMCOLS(nullptr), RC_BAD_POINTER);
}

// Expressions whose programs are much longer than their text.
TEST_F(Prepared, DenseExpressions) {
    // Joins n copies of a term with n - 1 operators: terms("1", "+", 3) gives "1+1+1". The first
    // term is always there, so n must be at least 1.
    auto terms = [](const std::string &term, const std::string &op, int n) {
        std::string out = term;
        for (int i = 1; i < n; ++i) out += op + term;
        return out;
    };
    // The term counts are what matters, not the length of the text: 200 ones joined by "+" take
    // only 399 characters, yet hold 200 constants and 199 additions. The cases cover a select
    // list, an IN list, a WHERE and a HAVING condition.
    const std::string cases[] = {
        "select " + terms("1", "+", 200) + " from {A}",
        "select " + terms("qty", "+", 200) + " from {A}",
        "select name from {A} where qty in (" + terms("1", ",", 1000) + ")",
        "select name from {A} where " + terms("1=1", " and ", 300),
        "select name from {A} group by name having " + terms("count(*)=1", " or ", 100),
    };
    for (const std::string &sql : cases) {
        Statement *s = nullptr;
        EXPECT_EQ(Prepare(sql, &s), 0) << sql.substr(0, 50) << ": " << OnlyError();
    }
}

// A function looked up by number must be the very one reached by name, so the addresses are
// compared. The numbers belong to the interface: after a renumbering, a caller that binds by
// number would reach a different function.
TEST_F(Prepared, Ordinals) {
    EXPECT_EQ(Api().ZORER01_ORDINAL(2), reinterpret_cast<void *>(Api().DBPREPARE));
    EXPECT_EQ(Api().ZORER01_ORDINAL(10), reinterpret_cast<void *>(Api().DBEXECUTE));
    EXPECT_EQ(Api().ZORER01_ORDINAL(11), reinterpret_cast<void *>(Api().DBCOUNT));
    EXPECT_EQ(Api().ZORER01_ORDINAL(18), reinterpret_cast<void *>(Api().DBNATIVESQL));
}

TEST_F(Prepared, TheCallersTextIsNotChanged) {
    // The statement holds a subquery and two date escapes, forms whose handling could tempt the
    // parser to rewrite the text in place.
    std::string sql = tables_.Sql(
        "select name from {A} where name in (select name from {B} where code = 'x1') "
        "and qty < [d '1992-03-15 00:00:00.000000'] - [d '1992-03-01 00:00:00.000000']");
    const std::string before = sql;
    Statement *s = nullptr;
    // DBPREPARE is called directly, so that it gets the buffer of this very string, which is
    // compared with its copy afterwards.
    ASSERT_EQ(Api().DBPREPARE(c(), sql.c_str(), 0, &s), 0) << OnlyError();
    // The statement did not come through Prepare, so it is entered by hand in the list of
    // statements still to be ended.
    open_.push_back(s);
    EXPECT_EQ(sql, before);
}

}  // namespace
