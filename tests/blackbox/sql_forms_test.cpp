// The forms today's SQL writers bring, through the exported interface:
// comments, column aliases, LIMIT and OFFSET, JOIN ... ON. Each case gives
// the new form, its rows, and the older form that must give the same rows
// (or the error it is refused with); forms that were valid before and look
// alike keep their meaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "blackbox/group_query_util.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

// The forms under Today are checked on connections whose texts stay
// Windows-1252, so that each expectation reads alike under both; UTF-8
// texts have their own tests (utf8_texts_test.cpp).
class SqlForms : public vxtest::QueryTest {
protected:
    ~SqlForms() override { Api().VxSetConventions(nullptr, 0); }
    SqlForms() {
        Api().VxSetConventions("Classic", 2);  // the profile's choice; 1252 texts
        tables_.Write("CLI.TXT", "ID,NOMBRE,CIUDAD\n1,Ana,Sevilla\n2,Jose,Madrid\n3,Lucia,Bilbao\n4,Inigo,Madrid\n");
        tables_.Write("PED.TXT", "NUM,CLI,CANT\n101,1,250\n102,2,12\n103,1,40\n104,9,7\n");
        tables_.Write("DATA--1.TXT", "N\n5\n");
        tables_.Write("CIU.TXT", "NOMBRE,PAIS\nMadrid,ES\nSevilla,ES\nOporto,PT\n");
    }

    // A new form, its rows, and an older statement that gives the same rows
    // (empty when there is none to compare with).
    struct Same {
        const char *sql;
        Rows rows;
        const char *older;
    };
    // The column names DBDESCRIBECOL gives, joined by '|', or the error.
    std::string Names(const std::string &sql) {
        Statement *s = nullptr;
        if (Prepare(sql, &s) != 0) return ErrorText(Errors());
        std::string names;
        for (int16_t c = 1; c <= Api().DBNUMCOLS(s); ++c) {
            char name[100];
            int16_t length = sizeof name, typeA = 0, typeB = 0, nullable = 0;
            int32_t sizeA = 0, sizeB = 0;
            Api().DBDESCRIBECOL(s, static_cast<uint16_t>(c), name, &length, &typeA, &sizeA, &typeB,
                                &sizeB, &nullable);
            names += (c > 1 ? "|" : "") + std::string(name, static_cast<size_t>(length));
        }
        End(s);
        return names;
    }

    void CheckSame(const std::vector<Same> &cases) {
        for (const Same &c : cases) {
            EXPECT_EQ(Query(c.sql), c.rows) << c.sql;
            if (*c.older) {
                EXPECT_EQ(Query(c.older), c.rows) << c.older;
            }
        }
    }
};

// ---- comments ----------------------------------------------------------------------

TEST_F(SqlForms, CommentsAreBlanks) {
    Reconnect("Conventions=Today\n");  // "--" comments
    CheckSame({
        {"SELECT NOMBRE /* the name */ FROM {CLI} WHERE ID = 2", {"Jose"},
         "SELECT NOMBRE FROM {CLI} WHERE ID = 2"},
        {"/* lead */ SELECT NOMBRE FROM {CLI} -- trailing\nWHERE ID = 2 -- end", {"Jose"},
         "SELECT NOMBRE FROM {CLI} WHERE ID = 2"},
        {"SELECT NOMBRE FROM {CLI} WHERE ID = 2 --", {"Jose"}, ""},
        {"SELECT NOMBRE FROM {CLI} WHERE ID = 3 -- AND ID = 2", {"Lucia"}, ""},
        {"SELECT NOMBRE FROM {CLI}/* x */WHERE/**/ID/* y */=/* z */2", {"Jose"}, ""},
        {"SELECT NOMBRE FROM {CLI} WHERE NOMBRE = '/* no */' OR NOMBRE = '-- no'", {},
         ""},
        {"SELECT NOMBRE FROM {CLI} WHERE NOMBRE = 'Ana' /* ' */", {"Ana"}, ""},
        // option lists, subqueries and union members are read with comments too
        {"SELECT NOMBRE FROM {CLI} (HEADERLINE=1 -- names\n) WHERE ID IN (SELECT CLI FROM {PED} "
         "/* orders */ WHERE CANT > 100)",
         {"Ana"}, "SELECT NOMBRE FROM {CLI} WHERE ID = 1"},
        {"SELECT ID FROM {CLI} WHERE ID = 1 UNION -- both\n SELECT NUM FROM {PED} WHERE NUM = 101",
         {"1", "101"}, ""},
        // two minus signs without a blank after them keep their meaning
        {"SELECT NOMBRE FROM {CLI} WHERE ID = --2", {"Jose"}, ""},
        {"SELECT N FROM {DATA--1} -- the file name keeps its minus signs", {"5"}, ""},
        // a quote in a comment opens no text for the date escapes after it
        {"SELECT ID FROM {CLI} -- it's\nWHERE [d '1999-01-01 00:00:00.000000'] < [d '2000-02-03 00:00:00.000000'] AND ID = 1 /* ' */",
         {"1"}, "SELECT ID FROM {CLI} WHERE ID = 1"},
        {"SELECT ID--1 FROM {CLI} WHERE ID = 1", {"2"}, ""},
    });
}

TEST_F(SqlForms, CommentErrors) {
    Reconnect("Conventions=Today\n");
    EXPECT_EQ(PrepareError("SELECT NOMBRE FROM {CLI} /* open"),
              "3908: Falta el cierre */ de un comentario");
    // `a-- b` is now `a` and a comment: the rest of the line is gone, FROM
    // with it, and a statement without FROM has no field ID
    EXPECT_EQ(PrepareError("SELECT ID-- 1 FROM {CLI}"), "3903: Campo no encontrado: ID");
    EXPECT_EQ(Query("SELECT 7-- 1 FROM {CLI}"), Rows{"7"});
}

// Under the Classic conventions "--" is two minus signs wherever it stands;
// /* */ is a comment under both.
TEST_F(SqlForms, ClassicMinusSigns) {
    CheckSame({
        {"SELECT ID-- 1 FROM {CLI} WHERE ID = 1", {"2"}, ""},
        {"SELECT ID --- 1 FROM {CLI} WHERE ID = 3", {"2"}, ""},
        {"SELECT ID -- ID\n FROM {CLI} WHERE ID = 4", {"8"}, ""},
        {"SELECT NOMBRE /* the name */ FROM {CLI} WHERE ID = -- 2", {"Jose"}, ""},
    });
    EXPECT_EQ(PrepareError("SELECT NOMBRE FROM {CLI} -- trailing"), PrepareError("SELECT NOMBRE FROM {CLI} - - trailing"));
    EXPECT_NE(PrepareError("SELECT NOMBRE FROM {CLI} - - trailing"), "");
}

// ---- SELECT without FROM -------------------------------------------------------------

// Under the Today conventions a statement whose first FROM is not its own
// has no tables and one row; under Classic it is refused as it always was.
// Its rows are the same under every memory budget.
TEST_F(SqlForms, SelectWithoutFrom) {
    const Same cases[] = {
        {"SELECT 1 + 2", {"3"}, ""},
        {"SELECT UPPER('a'), 'x' AS Y, NULL", {"A|x|NULL"}, ""},
        {"SELECT 1 WHERE 1 = 0", {}, ""},
        {"SELECT 1 UNION SELECT 2 UNION SELECT 1", {"1", "2"}, ""},
        {"SELECT 2 UNION ALL SELECT 1 UNION ALL SELECT 2 ORDER BY 1", {"1", "2", "2"}, ""},
        {"SELECT COUNT(*), MAX(3)", {"1|3"}, ""},
        {"SELECT DISTINCT 5", {"5"}, ""},
        {"SELECT 3 LIMIT 1", {"3"}, ""},
        {"SELECT 'b' UNION SELECT NOMBRE FROM {CLI}", {"Ana", "Inigo", "Jose", "Lucia", "b"}, ""},
        {"SELECT NOMBRE FROM {CLI} WHERE ID > 3 UNION SELECT 'b'", {"Inigo", "b"}, ""},
        {"SELECT 2 WHERE 1 IN (SELECT ID FROM {CLI})", {"2"}, ""},
        {"SELECT ID FROM {CLI} WHERE ID IN (SELECT 2)", {"2"}, "SELECT ID FROM {CLI} WHERE ID = 2"},
        {"SELECT ID FROM {CLI} C WHERE EXISTS (SELECT 1 WHERE C.ID = 3)", {"3"}, ""},
        {"SELECT * FROM {CLI} WHERE ID = (SELECT 4)", {"4|Inigo|Madrid"}, ""},
    };
    for (const char *budget : {"", "SortMemory=1\nCarryValues=0\nJoinIndexMemory=1\n"}) {
        SCOPED_TRACE(budget);
        Reconnect(std::string(budget) + "Conventions=Today\n");
        CheckSame(std::vector<Same>(std::begin(cases), std::end(cases)));
        EXPECT_EQ(PrepareError("SELECT"), "3900: Falta la cl\xe1usula SQL: FROM");
        EXPECT_EQ(PrepareError("SELECT *"), "3900: Falta la cl\xe1usula SQL: FROM");
        EXPECT_EQ(PrepareError("SELECT NOPE"), "3903: Campo no encontrado: NOPE");
        Reconnect(budget);
        for (const Same &c : cases) {
            if (!*c.older) {
                EXPECT_NE(PrepareError(c.sql), "") << c.sql;
            }
        }
        EXPECT_EQ(PrepareError("SELECT 1 + 2"), "3900: Falta la cl\xe1usula SQL: FROM");
    }
}

// ---- CAST ----------------------------------------------------------------------------

// CAST(x AS type) under the Today conventions; under Classic CAST stays an
// unknown function.
TEST_F(SqlForms, CastConvertsToTheType) {
    tables_.Write("TX.TXT", "T,N,D\n12.5,-2.5,2024-02-29\nabc,0.125,31/12/99\n");
    const char *const table = " FROM {TX} (CHAR(12), NUM(6,3), CHAR(10)) WHERE T = '12.5'";
    const struct {
        const char *items;
        const char *row;
    } cases[] = {
        {"CAST(T AS NUMERIC(5,0)), CAST(T AS REAL), CAST(N AS INTEGER), CAST(N AS INT)", "13|12.5|-3|-3"},
        {"CAST(N AS DECIMAL(6,1)), CAST(' 7 ' AS DOUBLE PRECISION), CAST('1e3' AS FLOAT)", "-2.5|7|1000"},
        {"CAST('abc' AS INTEGER), CAST('' AS REAL), CAST('1.2.3' AS NUMERIC)", "NULL|NULL|NULL"},
        // p digits in all, s of them decimals (the sign and the point apart);
        // a number that needs more is NULL, as a NUM(w,d) field's text is
        {"CAST(T AS NUMERIC(2)), CAST(T AS NUMERIC(1)), CAST(T AS NUMERIC(3,1)), CAST(T AS DECIMAL(3,2))",
         "13|NULL|12.5|NULL"},
        {"CAST(N AS DECIMAL(2,1)), CAST(N AS NUMERIC(1)), CAST(-9.5 AS NUMERIC(1)), CAST(9.4 AS NUMERIC(1))",
         "-2.5|-3|NULL|9"},
        {"CAST(99.96 AS NUMERIC(3,1)), CAST(99.94 AS NUMERIC(3,1)), CAST(0.96 AS NUMERIC(1,1)), "
         "CAST(0.94 AS DECIMAL(1,1))",
         "NULL|99.9|NULL|0.9"},
        {"CAST(0 AS NUMERIC(1,1)), CAST(-0.04 AS NUMERIC(1,1)), CAST(T AS NUMERIC(254,2)), "
         "CAST('1e20' AS NUMERIC(21)), CAST('1e20' AS NUMERIC(20))",
         "0|0|12.5|1e+20|NULL"},
        {"CAST(N AS CHAR(10)), CAST(T AS VARCHAR(2)), CAST(T AS CHAR), CAST(1 / 4 AS CHARACTER(3))",
         "-2.5|12|1|0.2"},
        {"CAST(D AS DATE), CAST(' 2024-2-3 ' AS DATE), CAST('2024-02-30' AS DATE), CAST('24-02-29' AS DATE)",
         "2024-02-29|2024-02-03|NULL|NULL"},
        {"CAST(CAST(D AS DATE) AS CHAR(10)), CAST(D AS DATE) + 1, CAST(NULL AS INTEGER)",
         "2024-02-29|2024-03-01|NULL"},
        {"CAST((N + 1) * 2 AS INTEGER) + 1, UPPER(CAST(N AS CHAR(4))) AS C", "-2|-2.5"},
    };
    Reconnect("Conventions=Today\n");
    for (const auto &c : cases) EXPECT_EQ(Query(std::string("SELECT ") + c.items + table), Rows{c.row}) << c.items;
    const struct {
        const char *item;
        const char *error;
    } errors[] = {
        {"CAST(N)", "3927: N\xfamero incorrecto de argumentos en la funci\xf3n CAST"},
        {"CAST(N AS FOO)", "3925: Operador no v\xe1lido: FOO"},
        {"CAST(N AS VARCHAR)", "3934: Falta par\xe9ntesis izquierdo detr\xe1s de la palabra clave : VARCHAR"},
        {"CAST(N AS CHAR(0))", "3921: Funci\xf3n de cadena fuera de rangoCAST"},
        {"CAST(N AS CHAR(513))", "3921: Funci\xf3n de cadena fuera de rangoCAST"},
        {"CAST(N AS NUMERIC(3,4))", "3921: Funci\xf3n de cadena fuera de rangoCAST"},
        {"CAST(N AS NUMERIC(0))", "3921: Funci\xf3n de cadena fuera de rangoCAST"},
        {"CAST(N AS DECIMAL(0,0))", "3921: Funci\xf3n de cadena fuera de rangoCAST"},
        {"CAST(N AS NUMERIC(255,2))", "3921: Funci\xf3n de cadena fuera de rangoCAST"},
        {"CAST(N AS NUMERIC(-3))", "3925: Operador no v\xe1lido: -"},
        {"CAST(N AS INTEGER, 2)", "3925: Operador no v\xe1lido: ,"},
        {"CAST(N > 0 AS CHAR(2))", "3926: El argumento de la funci\xf3n no tiene el tipo de dato correcto CAST"},
        {"CAST(N AS DATE)", "3926: El argumento de la funci\xf3n no tiene el tipo de dato correcto CAST"},
        {"CAST(CAST(D AS DATE) AS INTEGER)", "3926: El argumento de la funci\xf3n no tiene el tipo de dato correcto CAST"},
        {"N AS X AS Y", "3925: Operador no v\xe1lido: AS"},
    };
    for (const auto &e : errors) EXPECT_EQ(PrepareError(std::string("SELECT ") + e.item + table), e.error) << e.item;
    Reconnect("");
    EXPECT_EQ(PrepareError(std::string("SELECT CAST(N AS INTEGER)") + table), "3920: Funci\xf3n desconocida: CAST");
}

// ---- CASE ----------------------------------------------------------------------------

// CASE WHEN ... END and CASE x WHEN ... END under the Today conventions; a
// field named CASE keeps its meaning under both.
TEST_F(SqlForms, CaseChoosesTheFirstThatHolds) {
    tables_.Write("CS.TXT", "ID,CIUDAD,CASE\n1,Roma,5\n2,,6\n12,Oslo,7\n");
    const Same cases[] = {
        {"SELECT ID, CASE WHEN ID > 10 THEN 'big' WHEN ID > 1 THEN 'mid' ELSE 'small' END AS S FROM {CS}",
         {"1|small", "2|mid", "12|big"}, ""},
        {"SELECT CASE ID WHEN 1 THEN 'one' WHEN 2 THEN 'two' END, CASE CIUDAD WHEN 'Roma' THEN 1 ELSE 0 END FROM {CS}",
         {"one|1", "two|0", "NULL|0"}, ""},
        // NULL holds no WHEN; the ELSE value, or NULL
        {"SELECT CASE WHEN CIUDAD IS NULL THEN 'none' ELSE CIUDAD END, CASE CIUDAD WHEN NULL THEN 1 END FROM {CS}",
         {"Roma|NULL", "none|NULL", "Oslo|NULL"}, ""},
        {"SELECT CASE WHEN NULL THEN 1 ELSE 2 END, CASE WHEN ID > 1 THEN NULL ELSE 3 END FROM {CS} WHERE ID = 1",
         {"2|3"}, ""},
        {"SELECT CASE WHEN ID = 1 THEN CASE WHEN CIUDAD = 'Roma' THEN 'r' END ELSE 'x' END FROM {CS}",
         {"r", "x", "x"}, ""},
        {"SELECT ID FROM {CS} ORDER BY CASE WHEN ID = 2 THEN 0 ELSE 1 END, ID DESC", {"2", "12", "1"}, ""},
        {"SELECT ID FROM {CS} WHERE CASE WHEN CIUDAD = 'Oslo' THEN ID ELSE 0 END > 5", {"12"}, ""},
        {"SELECT CIUDAD FROM {CS} GROUP BY CIUDAD HAVING CASE WHEN COUNT(*) > 0 THEN 1 ELSE 0 END = 1",
         {"NULL", "Oslo", "Roma"}, ""},
        // the field CASE
        {"SELECT CASE, CASE + 1, CASE * 2 AS X FROM {CS} WHERE CASE > 5 AND CASE IS NOT NULL", {"6|7|12", "7|8|14"}, ""},
        {"SELECT ID FROM {CS} WHERE CASE BETWEEN 5 AND 6 OR CASE IN (7) ORDER BY CASE DESC", {"12", "2", "1"}, ""},
    };
    Reconnect("Conventions=Today\n");
    CheckSame(std::vector<Same>(std::begin(cases), std::end(cases)));
    const struct {
        const char *sql;
        const char *error;
    } errors[] = {
        {"SELECT CASE WHEN ID THEN 1 END FROM {CS}", "3933: Tipos de datos incompatibles en la funci\xf3n CASE"},
        {"SELECT CASE WHEN ID > 1 THEN 1 ELSE 'a' END FROM {CS}",
         "3933: Tipos de datos incompatibles en la funci\xf3n CASE"},
        {"SELECT CASE ID WHEN 'a' THEN 1 END FROM {CS}", "3933: Tipos de datos incompatibles en la funci\xf3n CASE"},
        {"SELECT CASE WHEN ID > 1 THEN 1 FROM {CS}", "3900: Falta la cl\xe1usula SQL: END"},
        {"SELECT CASE ID END FROM {CS}", "3925: Operador no v\xe1lido: END"},
        {"SELECT CASE WHEN ID > 1 ELSE 1 END FROM {CS}", "3925: Operador no v\xe1lido: ELSE"},
    };
    for (const auto &e : errors) EXPECT_EQ(PrepareError(e.sql), e.error) << e.sql;
    Reconnect("");
    EXPECT_EQ(PrepareError("SELECT CASE WHEN ID > 1 THEN 1 END FROM {CS}"), "3925: Operador no v\xe1lido: WHEN");
    EXPECT_EQ(Query("SELECT CASE, CASE + 1 FROM {CS} WHERE CASE > 6"), Rows{"7|8"});
    EXPECT_EQ(Query("SELECT ID FROM {CS} WHERE CASE BETWEEN 5 AND 6 OR CASE IN (7) ORDER BY CASE DESC"),
              (Rows{"12", "2", "1"}));
}

// ---- NULL and ALL ----------------------------------------------------------------------

// Under the Today conventions NULL stands for a value of any type where the
// type was checked (BETWEEN, SUM and AVG, the width of LEFT and SUBSTR),
// and ALL may precede an aggregate's argument; Classic refuses them as
// before. A comparison with NULL is false, so NOT makes it true.
TEST_F(SqlForms, NullOfAnyTypeAndAllInAggregates) {
    tables_.Write("AL.TXT", "ID,ALL\n1,5\n2,\n3,7\n");
    const struct {
        const char *sql;
        Rows today;
        const char *classic;
    } cases[] = {
        {"SELECT ID FROM {CLI} WHERE NULL BETWEEN 1 AND ID", {}, "3924"},
        {"SELECT ID FROM {CLI} WHERE ID NOT BETWEEN NULL AND 2", {"1", "2", "3", "4"}, "3924"},
        {"SELECT ID FROM {CLI} WHERE NOT NULL BETWEEN ID AND 5 AND ID < 3", {"1", "2"}, "3924"},
        {"SELECT SUM(NULL), MAX(NULL), COUNT(NULL) FROM {CLI}", {"NULL|NULL|0"}, "3924"},
        {"SELECT LEFT(NULL, 3), SUBSTR(NULL, 2, 1) FROM {CLI} WHERE ID = 1", {"NULL|NULL"}, "3921"},
        {"SELECT COUNT(ALL ID), SUM(ALL ID), MAX(ALL ID), COUNT(DISTINCT ID) FROM {CLI}", {"4|10|4|4"}, "3923"},
        // ALL before an operator is the field ALL: ALL - ID
        {"SELECT AVG(ALL (ALL + 1)), COUNT(ALL -ID) FROM {AL}", {"7|2"}, "3931"},
    };
    for (const auto &c : cases) {
        Reconnect("Conventions=Today\n");
        EXPECT_EQ(Query(c.sql), c.today) << c.sql;
        Reconnect("");
        EXPECT_EQ(PrepareError(c.sql).substr(0, 4), c.classic) << c.sql;
    }
    // A field named ALL keeps its meaning under both.
    for (const char *conventions : {"", "Conventions=Today\n"}) {
        Reconnect(conventions);
        EXPECT_EQ(Query("SELECT COUNT(ALL), SUM(ALL + 1), MAX(ALL) FROM {AL}"), Rows{"2|14|7"}) << conventions;
    }
}

// ---- subqueries as values ---------------------------------------------------------

// Under the Today conventions a subquery that is not compared is a value:
// the first column of its one row, correlated or not, NULL when it has no
// row; more than one row raises 3996 when the value is needed. Classic
// refuses it as before. Its rows are the same under every memory budget.
TEST_F(SqlForms, SubqueryAsAValue) {
    const struct {
        const char *sql;
        Rows today;
        const char *classic;
    } cases[] = {
        {"SELECT NOMBRE, (SELECT COUNT(*) FROM {PED} P WHERE P.CLI = C.ID) FROM {CLI} C",
         {"Ana|2", "Jose|1", "Lucia|0", "Inigo|0"}, "3903"},
        {"SELECT ID, (SELECT MAX(CANT) FROM {PED}) FROM {CLI} WHERE ID < 3", {"1|250", "2|250"}, "3903"},
        {"SELECT ID, (SELECT NUM FROM {PED} P WHERE P.CLI = C.ID AND P.CANT < 20) FROM {CLI} C",
         {"1|NULL", "2|102", "3|NULL", "4|NULL"}, "3903"},
        {"SELECT NUM, (SELECT NOMBRE FROM {CLI} C WHERE C.ID = P.CLI) FROM {PED} P",
         {"101|Ana", "102|Jose", "103|Ana", "104|NULL"}, "3903"},
        {"SELECT ID, (SELECT MAX(CANT) FROM {PED} P WHERE P.CLI = C.ID) + 1 AS M FROM {CLI} C WHERE ID < 3",
         {"1|251", "2|13"}, "3903"},
        {"SELECT NUM, (SELECT NOMBRE FROM {CLI} C WHERE C.ID = P.CLI) AS N FROM {PED} P ORDER BY N DESC, NUM",
         {"102|Jose", "101|Ana", "103|Ana", "104|NULL"}, "3903"},
        // correlated with both tables of a join
        {"SELECT C.NOMBRE, P.NUM, (SELECT COUNT(*) FROM {PED} Q WHERE Q.CLI = C.ID AND Q.CANT > P.CANT) "
         "FROM {CLI} C JOIN {PED} P ON C.ID = P.CLI ORDER BY 2",
         {"Ana|101|0", "Jose|102|0", "Ana|103|1"}, "3903"},
        // a subquery inside one reads the outermost row
        {"SELECT ID, (SELECT (SELECT COUNT(*) FROM {PED} P WHERE P.CLI = C.ID) FROM {CIU} X "
         "WHERE X.NOMBRE = C.CIUDAD) FROM {CLI} C",
         {"1|2", "2|1", "3|NULL", "4|0"}, "3903"},
        {"SELECT ID, (SELECT DISTINCT CLI FROM {PED} WHERE CLI = 1) FROM {CLI} WHERE ID = 4", {"4|1"}, "3903"},
        {"SELECT (SELECT COUNT(*) FROM {CLI})", {"4"}, "3900"},
        {"SELECT 1 + (SELECT MAX(ID) FROM {CLI})", {"5"}, "3900"},
        // with aggregates: one that reads the row is a field of it
        {"SELECT COUNT(*), (SELECT COUNT(*) FROM {PED} P WHERE P.CLI = C.ID) FROM {CLI} C",
         {"4|2", "4|1", "4|0", "4|0"}, "3924"},
        {"SELECT COUNT(*), (SELECT MAX(CANT) FROM {PED}) FROM {CLI}", {"4|250"}, "3924"},
        {"SELECT CIUDAD, (SELECT COUNT(*) FROM {CIU} X WHERE X.NOMBRE = C.CIUDAD) FROM {CLI} C GROUP BY CIUDAD",
         {"Bilbao|0", "Madrid|1", "Sevilla|1"}, "3903"},
        {"SELECT CIUDAD, (SELECT COUNT(*) FROM {PED} P WHERE P.CLI = C.ID) FROM {CLI} C GROUP BY CIUDAD",
         {"3971: Todos los campos no agregados en una sentencia SELECT con una cl\xe1usula GROUP BY deben ser "
          "especificados en la misma."},
         "3903"},
        // in a condition, where it is not the right operand of a comparison
        {"SELECT ID FROM {CLI} C WHERE (SELECT COUNT(*) FROM {PED} P WHERE P.CLI = C.ID) > 1", {"1"}, "3924"},
        {"SELECT ID FROM {CLI} C WHERE ID + (SELECT COUNT(*) FROM {PED} P WHERE P.CLI = C.ID) = 3", {"1", "2", "3"},
         "3924"},
        {"SELECT ID FROM {CLI} WHERE ID = (SELECT MIN(CLI) FROM {PED}) * 2 + 1", {"3"}, "3924"},
        {"SELECT ID FROM {CLI} C WHERE ID < (SELECT COUNT(*) FROM {PED} P WHERE P.CLI = C.ID) - 0", {"1"}, "3924"},
        // several rows: the value of that row cannot be read (3996, below)
        {"SELECT ID, (SELECT NUM FROM {PED} P WHERE P.CLI = C.ID) FROM {CLI} C",
         {"1|getdata error", "2|102", "3|NULL", "4|NULL"}, "3903"},
        {"SELECT ID, (SELECT NUM FROM {PED} P WHERE P.CLI = C.ID) FROM {CLI} C WHERE ID > 1",
         {"2|102", "3|NULL", "4|NULL"}, "3903"},
        {"SELECT ID, (SELECT NUM, CLI FROM {PED}) FROM {CLI}",
         {"3995: El n\xfamero de campos en la subconsulta es mayor que \xe9l de la cosulta principal."}, "3903"},
        {"SELECT ID, (SELECT * FROM {PED}) FROM {CLI}",
         {"3995: El n\xfamero de campos en la subconsulta es mayor que \xe9l de la cosulta principal."}, "3903"},
    };
    for (const char *budget : {"", "SortMemory=1\nCarryValues=0\nJoinIndexMemory=1\n"}) {
        SCOPED_TRACE(budget);
        for (const auto &c : cases) {
            Reconnect(std::string(budget) + "Conventions=Today\n");
            EXPECT_EQ(Query(c.sql), c.today) << c.sql;
            Reconnect(budget);
            EXPECT_EQ(PrepareError(c.sql).substr(0, 4), c.classic) << c.sql;
        }
        Reconnect(std::string(budget) + "Conventions=Today\n");
        Statement *s = nullptr;
        ASSERT_EQ(Prepare("SELECT ID, (SELECT NUM FROM {PED} P WHERE P.CLI = C.ID) FROM {CLI} C", &s), 0);
        int32_t fetched = 0;
        ASSERT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
        char value[64];
        int32_t length = sizeof value;
        EXPECT_NE(Api().DBGETDATA(s, 2, value, &length), 0);
        EXPECT_EQ(ErrorText(session_->Errors(s)), "3996: La subconsulta devuelve m\xe1s de un registro.");
        End(s);
    }
    // A subquery compared by value keeps its meaning under both.
    for (const char *conventions : {"", "Conventions=Today\n"}) {
        Reconnect(conventions);
        EXPECT_EQ(Query("SELECT ID FROM {CLI} WHERE ID = (SELECT MAX(CLI) FROM {PED} WHERE CLI < 9)"), Rows{"2"});
        EXPECT_EQ(Query("SELECT ID FROM {CLI} WHERE ID = (SELECT CLI FROM {PED})"),
                  Rows{"3996: La subconsulta devuelve m\xe1s de un registro."});
    }
}

// ---- functions ---------------------------------------------------------------------

// COALESCE, NULLIF, ABS and ROUND, where "unknown function" answered
// before, under both conventions; a field of one of these names keeps its
// meaning.
TEST_F(SqlForms, NumberAndNullFunctions) {
    tables_.Write("FN.TXT", "ABS,ROUND,V\n1,2,-2.5\n3,,0.125\n");
    for (const char *conventions : {"", "Conventions=Today\n"}) {
        SCOPED_TRACE(conventions);
        Reconnect(conventions);
        CheckSame({
            {"SELECT ID, COALESCE(P.NUM, 0) FROM {CLI} C, {PED} P WHERE C.ID *= P.CLI ORDER BY 1, 2",
             {"1|101", "1|103", "2|102", "3|0", "4|0"}, ""},
            {"SELECT ID, NULLIF(CIUDAD, 'Madrid') FROM {CLI} WHERE NULLIF(CIUDAD, 'Madrid') IS NULL",
             {"2|NULL", "4|NULL"}, ""},
            {"SELECT ABS(V), ROUND(V), ROUND(V, 2), ABS, ROUND FROM {FN}", {"2.5|-3|-2.5|1|2", "0.125|0|0.13|3|NULL"},
             ""},
            {"SELECT ROUND(AVG(CANT), -1), ABS(MIN(0 - CANT)) FROM {PED}", {"80|250"}, ""},
            {"SELECT CIUDAD, COUNT(*) FROM {CLI} GROUP BY CIUDAD HAVING ABS(COUNT(*) - 2) < 1", {"Madrid|2"}, ""},
        });
    }
}

// ---- column aliases ----------------------------------------------------------------

// An alias changes the column's name only: the rows are those of the
// statement without it.
TEST_F(SqlForms, AliasesNameColumns) {
    struct Case {
        const char *sql;
        const char *names;
        const char *older;
    };
    const Case cases[] = {
        {"SELECT ID AS CLAVE, NOMBRE FROM {CLI}", "CLAVE|NOMBRE", "SELECT ID, NOMBRE FROM {CLI}"},
        {"SELECT ID + 1 AS siguiente FROM {CLI}", "SIGUIENTE", "SELECT ID + 1 FROM {CLI}"},
        {"SELECT ID + 1 AS `Siguiente` FROM {CLI}", "Siguiente", "SELECT ID + 1 FROM {CLI}"},
        {"SELECT UPPER(NOMBRE) AS \"Nombre grande\" FROM {CLI}", "Nombre grande",
         "SELECT UPPER(NOMBRE) FROM {CLI}"},
        {"SELECT C.NOMBRE AS N, P.NUM AS P FROM {CLI} C, {PED} P WHERE C.ID = P.CLI", "N|P",
         "SELECT C.NOMBRE, P.NUM FROM {CLI} C, {PED} P WHERE C.ID = P.CLI"},
        {"SELECT COUNT(*) AS TOTAL FROM {CLI}", "TOTAL", "SELECT COUNT(*) FROM {CLI}"},
        {"SELECT (ID) AS X FROM {CLI}", "X", "SELECT (ID) FROM {CLI}"},
        {"SELECT ID AS ID FROM {CLI}", "ID", "SELECT ID FROM {CLI}"},
        // an alias in a subquery or a union member names nothing the host sees
        {"SELECT NOMBRE FROM {CLI} WHERE ID IN (SELECT CLI AS C FROM {PED})", "NOMBRE",
         "SELECT NOMBRE FROM {CLI} WHERE ID IN (SELECT CLI FROM {PED})"},
        {"SELECT ID AS K FROM {CLI} UNION SELECT NUM AS Q FROM {PED}", "K",
         "SELECT ID FROM {CLI} UNION SELECT NUM FROM {PED}"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Names(c.sql), c.names) << c.sql;
        EXPECT_EQ(Query(c.sql), Query(c.older)) << c.sql;
    }
}

TEST_F(SqlForms, AliasesInOrderBy) {
    CheckSame({
        {"SELECT NOMBRE, ID * -1 AS M FROM {CLI} ORDER BY M", {"Inigo|-4", "Lucia|-3", "Jose|-2", "Ana|-1"},
         "SELECT NOMBRE, ID * -1 FROM {CLI} ORDER BY 2"},
        {"SELECT NOMBRE AS N FROM {CLI} ORDER BY N DESC", {"Lucia", "Jose", "Inigo", "Ana"},
         "SELECT NOMBRE FROM {CLI} ORDER BY NOMBRE DESC"},
        {"SELECT CIUDAD AS C, NOMBRE AS N FROM {CLI} ORDER BY C, N ASC",
         {"Bilbao|Lucia", "Madrid|Inigo", "Madrid|Jose", "Sevilla|Ana"},
         "SELECT CIUDAD, NOMBRE FROM {CLI} ORDER BY 1, 2"},
        // the alias counts before a field of the same name
        {"SELECT NOMBRE AS ID, ID AS NOMBRE FROM {CLI} ORDER BY ID", {"Ana|1", "Inigo|4", "Jose|2", "Lucia|3"},
         "SELECT NOMBRE, ID FROM {CLI} ORDER BY 1"},
        // a name that is no alias, or one inside an expression, is a field as before
        {"SELECT NOMBRE AS N FROM {CLI} ORDER BY ID DESC", {"Inigo", "Lucia", "Jose", "Ana"},
         "SELECT NOMBRE FROM {CLI} ORDER BY ID DESC"},
        // a union chain is ordered by column numbers only: the name becomes one
        {"SELECT ID * -1 AS K FROM {CLI} UNION SELECT NUM FROM {PED} WHERE NUM < 103 ORDER BY K",
         {"-4", "-3", "-2", "-1", "101", "102"},
         "SELECT ID * -1 FROM {CLI} UNION SELECT NUM FROM {PED} WHERE NUM < 103 ORDER BY 1"},
    });
    EXPECT_EQ(Query("SELECT ID AS K FROM {CLI} ORDER BY K + 1").front().substr(0, 4), "3923");
}

// Under the Today conventions a name after AS keeps the case it is written
// in, and ORDER BY names it as written; Classic upper-cases it (above).
TEST_F(SqlForms, TodayAliasesKeepTheirCase) {
    Reconnect("Conventions=Today\n");
    struct Case {
        const char *sql;
        const char *names;
    };
    const Case cases[] = {
        {"SELECT ID AS n FROM {CLI}", "n"},
        {"SELECT ID + 1 AS Siguiente, NOMBRE AS nombre FROM {CLI}", "Siguiente|nombre"},
        {"SELECT ID AS `Mixed Case` FROM {CLI}", "Mixed Case"},
        {"SELECT COUNT(*) AS total FROM {CLI}", "total"},
        {"SELECT ID AS K FROM {CLI} UNION SELECT NUM AS q FROM {PED}", "K"},
    };
    for (const Case &c : cases) EXPECT_EQ(Names(c.sql), c.names) << c.sql;
    CheckSame({
        {"SELECT NOMBRE AS n FROM {CLI} ORDER BY n DESC", {"Lucia", "Jose", "Inigo", "Ana"},
         "SELECT NOMBRE FROM {CLI} ORDER BY NOMBRE DESC"},
        {"SELECT ID * -1 AS m, NOMBRE FROM {CLI} ORDER BY m", {"-4|Inigo", "-3|Lucia", "-2|Jose", "-1|Ana"},
         "SELECT ID * -1, NOMBRE FROM {CLI} ORDER BY 1"},
    });
}

// Under the Today conventions a field name that no field has exactly, at
// any level, takes the one field whose name equals it ignoring case; an
// exact match counts first, at whatever level. Classic refuses them all.
TEST_F(SqlForms, TodayFieldNamesIgnoreCase) {
    tables_.Write("LOW.TXT", "id,name,City\n1,ann,Rome\n2,bob,Oslo\n3,cid,Rome\n");
    tables_.Write("TWO.TXT", "id,Id,ID2\n1,2,3\n");
    tables_.Write("MIX.TXT", "ID,id\n7,8\n");
    struct Case {
        const char *sql;
        Rows today;
        bool classicRefuses;
    };
    const Case cases[] = {
        {"SELECT id, name FROM {LOW} WHERE city = 'Oslo'", {"2|bob"}, true},
        {"SELECT L.ID FROM {LOW} L WHERE L.NAME = 'cid'", {"3"}, true},
        {"SELECT CITY, COUNT(*) FROM {LOW} GROUP BY City ORDER BY city", {"Oslo|1", "Rome|2"}, true},
        // the subquery's id is the enclosing query's field
        {"SELECT NAME FROM {LOW} WHERE ID IN (SELECT NUM - 100 FROM {PED} WHERE cli = id)", {"ann", "bob"}, true},
        {"SELECT nombre FROM {CLI} WHERE EXISTS (SELECT * FROM {LOW} WHERE name = 'bob' AND ID = 2)", {"Jose"},
         true},
        // an exact match wins over one that differs in case
        {"SELECT ID, `id` FROM {MIX}", {"7|8"}, false},
        {"SELECT ID2 FROM {TWO}", {"3"}, false},
        // the enclosing query's exact ID counts before the subquery's id
        {"SELECT ID FROM {CLI} WHERE EXISTS (SELECT * FROM {LOW} WHERE `id` = ID + 1) ORDER BY ID", {"1", "2"},
         false},
    };
    for (const Case &c : cases) {
        if (c.classicRefuses) {
            EXPECT_EQ(Query(c.sql).front().substr(0, 2), "39") << c.sql;
        } else {
            EXPECT_EQ(Query(c.sql), c.today) << c.sql;
        }
    }
    Reconnect("Conventions=Today\n");
    for (const Case &c : cases) EXPECT_EQ(Query(c.sql), c.today) << c.sql;
    // two fields that differ from the name only in case are an error naming both
    EXPECT_EQ(Query("SELECT iD FROM {TWO}"), Rows{"3929: Hay m\xe1s de un campo con este nombre: id, Id"});
    EXPECT_EQ(Query("SELECT ID2 FROM {TWO} WHERE iD = 1"),
              Rows{"3929: Hay m\xe1s de un campo con este nombre: id, Id"});
    EXPECT_EQ(Query("SELECT NOPE FROM {LOW}").front().substr(0, 4), "3903");
    EXPECT_EQ(Query("SELECT ID FROM {LOW} WHERE NOPE = 1").front().substr(0, 4), "3923");
}

// Forms that were valid before and look like an alias keep their meaning;
// broken aliases are refused.
TEST_F(SqlForms, AliasEdges) {
    tables_.Write("AS.TXT", "AS,B\n1,2\n");
    EXPECT_EQ(Names("SELECT AS FROM {AS}"), "AS");
    EXPECT_EQ(Names("SELECT AS AS X FROM {AS}"), "X");
    EXPECT_EQ(Names("SELECT T.AS AS X FROM {AS} T"), "X");
    EXPECT_EQ(Names("SELECT T.AS FROM {AS} T"), "AS");
    EXPECT_EQ(Query("SELECT T.AS B FROM {AS} T").front().substr(0, 4), "3925");
    EXPECT_EQ(Names("SELECT ID AS 5 FROM {CLI}"), "3913: Nombre de columna incorrecto detr\xe1s de AS: 5");
    EXPECT_EQ(Names("SELECT * AS X FROM {CLI}"), "3913: Nombre de columna incorrecto detr\xe1s de AS: X");
    EXPECT_EQ(Names("SELECT ID AS FROM {CLI}").substr(0, 4), "3925");
    EXPECT_EQ(Names("SELECT ID AS " + std::string(79, 'N') + " FROM {CLI}"), std::string(79, 'N'));
    EXPECT_EQ(Names("SELECT ID AS " + std::string(80, 'N') + " FROM {CLI}").substr(0, 4), "2700");
    EXPECT_EQ(Names("SELECT ID AS X Y FROM {CLI}").substr(0, 4), "3925");
}

// A `*` after a number, NULL or a parenthesis is a product: the item is an
// expression and takes its name like any other.
TEST_F(SqlForms, AliasOfAProduct) {
    tables_.Write("T.TXT", "A\n4\n");
    struct Case {
        const char *sql;
        const char *names;
        const char *older;
    };
    const Case cases[] = {
        {"SELECT 2 * A AS X FROM {T} (HEADERLINE=1, NUM(5))", "X", "SELECT 2 * A FROM {T} (HEADERLINE=1, NUM(5))"},
        {"SELECT (A) * 3 AS Y FROM {T} (HEADERLINE=1, NUM(5))", "Y", "SELECT (A) * 3 FROM {T} (HEADERLINE=1, NUM(5))"},
        {"SELECT 1.5 * A AS `z`, A FROM {T} (HEADERLINE=1, NUM(5))", "z|A",
         "SELECT 1.5 * A, A FROM {T} (HEADERLINE=1, NUM(5))"},
        {"SELECT NULL * A AS N FROM {T} (HEADERLINE=1, NUM(5))", "N", "SELECT NULL * A FROM {T} (HEADERLINE=1, NUM(5))"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Names(c.sql), c.names) << c.sql;
        EXPECT_EQ(Query(c.sql), Query(c.older)) << c.sql;
    }
    EXPECT_EQ(Query(cases[0].sql), Rows{"8"});
    EXPECT_EQ(Names("SELECT C.* AS X FROM {CLI} C"), "3913: Nombre de columna incorrecto detr\xe1s de AS: X");
}

// ---- LIMIT and OFFSET -----------------------------------------------------------------

TEST_F(SqlForms, LimitAndOffset) {
    CheckSame({
        {"SELECT ID FROM {CLI} LIMIT 2", {"1", "2"}, ""},
        {"SELECT ID FROM {CLI} LIMIT 2 OFFSET 1", {"2", "3"}, "SELECT ID FROM {CLI} WHERE ID BETWEEN 2 AND 3"},
        {"SELECT ID FROM {CLI} LIMIT 10", {"1", "2", "3", "4"}, "SELECT ID FROM {CLI}"},
        {"SELECT ID FROM {CLI} LIMIT 10 OFFSET 3", {"4"}, ""},
        {"SELECT ID FROM {CLI} LIMIT 0", {}, ""},
        {"SELECT ID FROM {CLI} LIMIT 2 OFFSET 4", {}, ""},
        {"SELECT ID FROM {CLI} LIMIT 1 OFFSET 4294967295", {}, ""},
        {"SELECT ID FROM {CLI} WHERE ID > 1 ORDER BY ID DESC LIMIT 2", {"4", "3"}, ""},
        {"SELECT DISTINCT CIUDAD FROM {CLI} LIMIT 1 OFFSET 1", {"Madrid"}, ""},
        {"SELECT CIUDAD, COUNT(*) FROM {CLI} GROUP BY CIUDAD LIMIT 1 OFFSET 1", {"Madrid|2"}, ""},
        {"SELECT COUNT(*) FROM {CLI} LIMIT 1", {"4"}, "SELECT COUNT(*) FROM {CLI}"},
        {"SELECT C.ID, P.NUM FROM {CLI} C, {PED} P WHERE C.ID = P.CLI LIMIT 2", {"1|101", "1|103"}, ""},
        // the limit belongs to the whole union chain, after its ORDER BY
        {"SELECT ID FROM {CLI} UNION SELECT NUM FROM {PED} LIMIT 3 OFFSET 2", {"3", "4", "101"}, ""},
        {"SELECT ID FROM {CLI} UNION ALL SELECT NUM FROM {PED} ORDER BY 1 LIMIT 2", {"1", "2"}, ""},
        {"SELECT ID FROM {CLI} L LIMIT 1", {"1"}, ""},
        {"SELECT ID FROM {CLI} (HEADERLINE=1) LIMIT 1", {"1"}, ""},
        // LIMIT without a number after it is an alias as before
        {"SELECT LIMIT.ID FROM {CLI} LIMIT WHERE LIMIT.ID = 3", {"3"}, ""},
        {"SELECT LIMIT.ID FROM {CLI} LIMIT LIMIT 1", {"1"}, ""},
        {"SELECT ID FROM {CLI} WHERE ID IN (SELECT LIMIT.CLI FROM {PED} LIMIT)", {"1", "2"}, ""},
    });
}

TEST_F(SqlForms, LimitErrors) {
    struct Case {
        const char *sql;
        const char *error;
    };
    const Case cases[] = {
        {"SELECT ID FROM {CLI} LIMIT 2 WHERE ID = 1", "3909: LIMIT solo puede ir al final de la consulta"},
        {"SELECT ID FROM {CLI} LIMIT 2 ORDER BY ID", "3909: LIMIT solo puede ir al final de la consulta"},
        {"SELECT ID FROM {CLI} LIMIT 2, 3", "3909: LIMIT solo puede ir al final de la consulta"},
        {"SELECT ID FROM {CLI} WHERE ID IN (SELECT CLI FROM {PED} LIMIT 1)",
         "3909: LIMIT solo puede ir al final de la consulta"},
        {"SELECT ID FROM {CLI} LIMIT 2 UNION SELECT NUM FROM {PED}",
         "3909: LIMIT solo puede ir al final de la consulta"},
        {"SELECT ID FROM {CLI} LIMIT 2.5", "3910: Valor incorrecto en LIMIT u OFFSET: 2.5"},
        {"SELECT ID FROM {CLI} LIMIT 2 OFFSET", "3910: Valor incorrecto en LIMIT u OFFSET: "},
        {"SELECT ID FROM {CLI} LIMIT 2 OFFSET -1", "3910: Valor incorrecto en LIMIT u OFFSET: -"},
        {"SELECT ID FROM {CLI} WHERE LIMIT 2", "3905: Se ha encontrado una cl\xe1usula de SQL vac\xed" "a"},
    };
    for (const Case &c : cases) EXPECT_EQ(PrepareError(c.sql), c.error) << c.sql;
    EXPECT_EQ(PrepareError("SELECT ID FROM {CLI} LIMIT 4294967296").substr(0, 4), "2701");
}

// Every orientation works on the rows shown; nothing past the last one is
// read: the third row here would raise an error.
TEST_F(SqlForms, LimitedCursor) {
    tables_.Write("T.TXT", "K\n1\n2\n3\n4\n");
    tables_.Write("U.TXT", "K\n1\n2\n3\n3\n");
    const std::string query = "SELECT K FROM {T} WHERE K = (SELECT K FROM {U} WHERE U.K = T.K)";
    EXPECT_EQ(Query(query).back().substr(0, 4), "3996");
    Statement *s = nullptr;
    ASSERT_EQ(Prepare(query + " LIMIT 2", &s), 0);
    int32_t fetched = 0;
    auto fetch = [&](uint16_t orientation, int32_t row) -> std::string {
        const int16_t rc = Api().DBFETCH(s, orientation, 0, 0, row, &fetched);
        return rc == 0 ? Value(s, 1) : std::to_string(rc);
    };
    const std::string noRow = std::to_string(RC_NO_ROW);
    EXPECT_EQ(fetch(FETCH_LAST, 0), "2");
    EXPECT_EQ(Api().DBCOUNT(s), 2);
    EXPECT_EQ(fetch(FETCH_NEXT, 0), noRow);  // next, past the last row shown
    EXPECT_EQ(fetch(FETCH_NEXT, 0), "1");
    EXPECT_EQ(fetch(FETCH_ABSOLUTE, 3), noRow);
    EXPECT_EQ(fetch(FETCH_ABSOLUTE, 2), "2");
    EXPECT_EQ(fetch(FETCH_PRIOR, 0), "1");
    EXPECT_EQ(fetch(FETCH_PRIOR, 0), noRow);
    EXPECT_EQ(fetch(FETCH_FIRST, 0), "1");
    EXPECT_EQ(fetch(FETCH_RELATIVE, 1), "2");
    EXPECT_EQ(fetch(FETCH_RELATIVE, 1), noRow);
    End(s);

    ASSERT_EQ(Prepare("SELECT K FROM {T} LIMIT 2 OFFSET 1", &s), 0);
    EXPECT_EQ(fetch(FETCH_NEXT, 0), "2");
    EXPECT_EQ(Api().DBCOUNT(s), 1);
    EXPECT_EQ(fetch(FETCH_LAST, 0), "3");
    EXPECT_EQ(fetch(FETCH_FIRST, 0), "2");
    EXPECT_EQ(fetch(FETCH_ABSOLUTE, 3), noRow);
    End(s);
    ASSERT_EQ(Prepare("SELECT K FROM {T} LIMIT 0", &s), 0);
    EXPECT_EQ(fetch(FETCH_LAST, 0), noRow);
    EXPECT_EQ(fetch(FETCH_NEXT, 0), noRow);
    End(s);
}

// ---- JOIN ... ON ---------------------------------------------------------------------

// A join gives the rows, in the same order, of the comma join with its
// condition in WHERE and the outer-join marks.
TEST_F(SqlForms, JoinsAreCommaJoins) {
    const Rows left = {"Ana|101", "Ana|103", "Jose|102", "Lucia|NULL", "Inigo|NULL"};
    CheckSame({
        {"SELECT C.NOMBRE, P.NUM FROM {CLI} C JOIN {PED} P ON C.ID = P.CLI",
         {"Ana|101", "Ana|103", "Jose|102"},
         "SELECT C.NOMBRE, P.NUM FROM {CLI} C, {PED} P WHERE C.ID = P.CLI"},
        {"SELECT C.NOMBRE, P.NUM FROM {CLI} C INNER JOIN {PED} P ON C.ID = P.CLI AND P.CANT > 20 "
         "WHERE C.ID < 3 OR P.NUM = 102",
         {"Ana|101", "Ana|103"},
         "SELECT C.NOMBRE, P.NUM FROM {CLI} C, {PED} P WHERE (C.ID = P.CLI AND P.CANT > 20) AND "
         "(C.ID < 3 OR P.NUM = 102)"},
        {"SELECT C.NOMBRE, P.NUM FROM {CLI} C JOIN {PED} P ON C.ID = P.CLI OR P.NUM = 104 WHERE C.ID = 4",
         {"Inigo|104"}, ""},
        {"SELECT C.NOMBRE, P.NUM FROM {CLI} C LEFT JOIN {PED} P ON C.ID = P.CLI", left,
         "SELECT C.NOMBRE, P.NUM FROM {CLI} C, {PED} P WHERE C.ID *= P.CLI"},
        {"SELECT C.NOMBRE, P.NUM FROM {CLI} C LEFT OUTER JOIN {PED} P ON (P.CLI = C.ID)", left,
         "SELECT C.NOMBRE, P.NUM FROM {CLI} C, {PED} P WHERE P.CLI =* C.ID"},
        {"SELECT C.NOMBRE, P.NUM FROM {CLI} C LEFT JOIN {PED} P ON C.ID = P.CLI AND C.ID + 100 = P.NUM",
         {"Ana|101", "Jose|102", "Lucia|NULL", "Inigo|NULL"},
         "SELECT C.NOMBRE, P.NUM FROM {CLI} C, {PED} P WHERE C.ID *= P.CLI AND C.ID + 100 *= P.NUM"},
        {"SELECT C.NOMBRE FROM {CLI} C LEFT JOIN {PED} P ON C.ID = P.CLI WHERE P.NUM IS NULL",
         {"Lucia", "Inigo"}, "SELECT C.NOMBRE FROM {CLI} C, {PED} P WHERE C.ID *= P.CLI AND P.NUM IS NULL"},
        {"SELECT C.NOMBRE, P.NUM FROM {CLI} C LEFT JOIN {PED} P ON C.ID = P.CLI WHERE P.CANT > 30",
         {"Ana|101", "Ana|103"}, ""},
        // a right join reads the joined table first; * keeps the written order
        {"SELECT P.NUM, C.NOMBRE FROM {PED} P RIGHT JOIN {CLI} C ON P.CLI = C.ID",
         {"101|Ana", "103|Ana", "102|Jose", "NULL|Lucia", "NULL|Inigo"},
         "SELECT P.NUM, C.NOMBRE FROM {CLI} C, {PED} P WHERE C.ID *= P.CLI"},
        {"SELECT * FROM {CIU} X RIGHT OUTER JOIN {CLI} C ON X.NOMBRE = C.CIUDAD",
         {"Sevilla|ES|1|Ana|Sevilla", "Madrid|ES|2|Jose|Madrid", "NULL|NULL|3|Lucia|Bilbao",
          "Madrid|ES|4|Inigo|Madrid"}, ""},
        // three tables, joins and commas mixed
        {"SELECT C.NOMBRE, X.PAIS, P.NUM FROM {CLI} C JOIN {CIU} X ON C.CIUDAD = X.NOMBRE "
         "LEFT JOIN {PED} P ON C.ID = P.CLI",
         {"Ana|ES|101", "Ana|ES|103", "Jose|ES|102", "Inigo|ES|NULL"},
         "SELECT C.NOMBRE, X.PAIS, P.NUM FROM {CLI} C, {CIU} X, {PED} P "
         "WHERE C.CIUDAD = X.NOMBRE AND C.ID *= P.CLI"},
        {"SELECT C.NOMBRE, P.NUM, X.PAIS FROM {CLI} C LEFT JOIN {PED} P ON C.ID = P.CLI, {CIU} X "
         "WHERE X.NOMBRE = C.CIUDAD AND X.PAIS = 'ES'",
         {"Ana|101|ES", "Ana|103|ES", "Jose|102|ES", "Inigo|NULL|ES"}, ""},
        {"SELECT C.NOMBRE, P.NUM FROM {CLI} C LEFT JOIN {PED} P ON C.ID = P.CLI ORDER BY 2 LIMIT 2",
         {"Lucia|NULL", "Inigo|NULL"}, ""},
        // joins in a subquery and in a union member
        {"SELECT NOMBRE FROM {CLI} WHERE ID IN (SELECT P.CLI FROM {PED} P JOIN {CLI} C ON P.CLI = C.ID)",
         {"Ana", "Jose"}, ""},
        {"SELECT ID FROM {CLI} WHERE ID = 4 UNION SELECT P.NUM FROM {PED} P LEFT JOIN {CLI} C "
         "ON P.CLI = C.ID WHERE C.ID IS NULL",
         {"4", "104"}, ""},
    });
}

// An outer join keeps every row of its kept table whichever side of the ON
// equality each field is written on, a NULL kept value too; an equality
// whose optional side is an expression (B.W / 10) leaves the null row to
// the others. The comma forms keep their answers, which differ here: `=*`
// rejects the row of the NULL kept value before B is read, and an
// expression on the optional side of `*=` is no null row.
TEST_F(SqlForms, OuterJoinsKeepEveryRow) {
    tables_.Write("T1.TXT", "K,V\nab,1\n,3\n");
    tables_.Write("T2.TXT", "K,W\nab,20\n");
    tables_.Write("T3.TXT", "K,V\nab,1\nab,2\n,3\ncd,4\n");
    const Rows both = {"1|20", "3|NULL"};
    const Rows none = {"1|NULL", "3|NULL"};
    CheckSame({
        {"SELECT A.V, B.W FROM {T1} A LEFT JOIN {T2} B ON B.K = A.K", both,
         "SELECT A.V, B.W FROM {T1} A, {T2} B WHERE A.K *= B.K"},
        {"SELECT A.V, B.W FROM {T1} A LEFT JOIN {T2} B ON A.K = B.K", both, ""},
        {"SELECT A.V, B.W FROM {T2} B RIGHT JOIN {T1} A ON B.K = A.K", both, ""},
        {"SELECT A.V, B.W FROM {T2} B RIGHT JOIN {T1} A ON A.K = B.K", both, ""},
        {"SELECT A.V, B.W FROM {T1} A LEFT JOIN {T2} B ON UPPER(B.K) = UPPER(A.K)", both, ""},
        {"SELECT A.V, B.W FROM {T1} A LEFT JOIN {T2} B ON A.K = B.K AND A.V = B.W / 10", none, ""},
        {"SELECT A.V, B.W FROM {T1} A LEFT JOIN {T2} B ON (A.V = B.W / 10) AND B.K = A.K", none, ""},
        {"SELECT A.V, B.W FROM {T3} A LEFT JOIN {T2} B ON A.K = B.K AND A.V = B.W / 10",
         {"1|NULL", "2|20", "3|NULL", "4|NULL"}, ""},
        {"SELECT A.V, B.W FROM {T3} A LEFT JOIN {T2} B ON A.K = B.K AND A.V * 5 = B.W - 10 AND "
         "A.V + 18 = B.W",
         {"1|NULL", "2|20", "3|NULL", "4|NULL"}, ""},
        {"SELECT A.V FROM {T3} A LEFT JOIN {T2} B ON A.K = B.K AND A.V = B.W / 10 WHERE B.W IS NULL",
         {"1", "3", "4"}, ""},
        {"SELECT A.V, B.W FROM {T2} B RIGHT JOIN {T3} A ON B.K = A.K AND B.W / 10 = A.V",
         {"1|NULL", "2|20", "3|NULL", "4|NULL"}, ""},
        // the comma forms as they always were
        {"SELECT A.V, B.W FROM {T1} A, {T2} B WHERE B.K =* A.K", {"1|20"}, ""},
        {"SELECT A.V, B.W FROM {T1} A, {T2} B WHERE A.K *= B.K AND A.V *= B.W / 10", {}, ""},
    });
    // Without an equality whose optional side stays the null row there is
    // nothing to lean on: refused rather than answered without null rows.
    EXPECT_EQ(PrepareError("SELECT A.V, B.W FROM {T1} A LEFT JOIN {T2} B ON A.V = B.W / 10"),
              "3911: Condici\xf3n ON que no se puede expresar como reuni\xf3n externa: A.V = B.W / 10");
}

// JOIN, INNER, LEFT, RIGHT and OUTER stay aliases wherever they were.
TEST_F(SqlForms, JoinWordsStayAliases) {
    CheckSame({
        {"SELECT LEFT.NOMBRE FROM {CLI} LEFT WHERE LEFT.ID = 1", {"Ana"}, ""},
        {"SELECT JOIN.NOMBRE FROM {CLI} JOIN, {PED} INNER WHERE JOIN.ID = INNER.CLI AND INNER.NUM = 102",
         {"Jose"}, ""},
        {"SELECT RIGHT.NOMBRE FROM {CLI} RIGHT ORDER BY RIGHT.ID DESC LIMIT 1", {"Inigo"}, ""},
        {"SELECT OUTER.NOMBRE, P.NUM FROM {CLI} OUTER JOIN {PED} P ON OUTER.ID = P.CLI WHERE P.NUM = 102",
         {"Jose|102"}, ""},
        {"SELECT LEFT.NOMBRE, P.NUM FROM {CLI} LEFT LEFT JOIN {PED} P ON LEFT.ID = P.CLI WHERE LEFT.ID > 2",
         {"Lucia|NULL", "Inigo|NULL"}, ""},
        {"SELECT ON.NOMBRE FROM {CLI} ON, {PED} P WHERE ON.ID = P.CLI AND P.NUM = 101", {"Ana"}, ""},
    });
}

// CROSS JOIN under the Today conventions is a comma join; CROSS stays an
// alias wherever it was one (before ON, before a comma, at the end), and
// under Classic CROSS JOIN without ON is refused as it was.
TEST_F(SqlForms, CrossJoinIsACommaJoin) {
    const Same cases[] = {
        {"SELECT C.NOMBRE, P.NUM FROM {CLI} C CROSS JOIN {PED} P WHERE C.ID = P.CLI ORDER BY 2",
         {"Ana|101", "Jose|102", "Ana|103"},
         "SELECT C.NOMBRE, P.NUM FROM {CLI} C, {PED} P WHERE C.ID = P.CLI ORDER BY 2"},
        {"SELECT COUNT(*) FROM {CLI} CROSS JOIN {PED}", {"16"}, "SELECT COUNT(*) FROM {CLI}, {PED}"},
        {"SELECT COUNT(*) FROM {CLI} C CROSS JOIN {PED} P CROSS JOIN {CIU}", {"48"},
         "SELECT COUNT(*) FROM {CLI}, {PED}, {CIU}"},
        {"SELECT C.NOMBRE, X.PAIS, P.NUM FROM {CLI} C CROSS JOIN {CIU} X JOIN {PED} P ON C.ID = P.CLI "
         "WHERE X.NOMBRE = C.CIUDAD ORDER BY 3",
         {"Ana|ES|101", "Jose|ES|102", "Ana|ES|103"}, ""},
        {"SELECT C.NOMBRE, X.PAIS FROM {CLI} C JOIN {PED} P ON C.ID = P.CLI CROSS JOIN {CIU} X "
         "WHERE P.NUM = 102 AND X.PAIS = 'PT'",
         {"Jose|PT"}, ""},
        {"SELECT C.NOMBRE, X.PAIS FROM {CLI} C LEFT JOIN {PED} P ON C.ID = P.CLI CROSS JOIN {CIU} X "
         "WHERE P.NUM IS NULL AND X.PAIS = 'PT' ORDER BY 1",
         {"Inigo|PT", "Lucia|PT"}, ""},
        {"SELECT ID FROM {CLI} WHERE ID IN (SELECT P.CLI FROM {PED} P CROSS JOIN {CIU} X WHERE P.NUM = 102)",
         {"2"}, ""},
        // after an alias or a join condition, CROSS JOIN ... ON is the inner join
        {"SELECT PED.NUM, X.PAIS FROM {CLI} C JOIN {PED} ON C.ID = PED.CLI CROSS JOIN {CIU} X "
         "ON X.NOMBRE = C.CIUDAD WHERE PED.NUM = 102",
         {"102|ES"}, ""},
        {"SELECT C.NOMBRE FROM {CLI} C CROSS JOIN {PED} P ON C.ID = P.CLI WHERE P.NUM = 102", {"Jose"},
         "SELECT C.NOMBRE FROM {CLI} C JOIN {PED} P ON C.ID = P.CLI WHERE P.NUM = 102"},
    };
    const Same aliases[] = {
        {"SELECT CROSS.NOMBRE FROM {CLI} CROSS WHERE CROSS.ID = 1", {"Ana"}, ""},
        {"SELECT CROSS.NOMBRE FROM {CLI} CROSS, {PED} P WHERE CROSS.ID = P.CLI AND P.NUM = 102", {"Jose"}, ""},
        {"SELECT CROSS.NOMBRE, P.NUM FROM {CLI} CROSS JOIN {PED} P ON CROSS.ID = P.CLI WHERE P.NUM = 102",
         {"Jose|102"}, ""},
        {"SELECT CROSS.NOMBRE, P.NUM FROM {CLI} CROSS JOIN {PED} P ON CROSS.ID = P.CLI CROSS JOIN {CIU} X "
         "WHERE P.NUM = 102 AND X.PAIS = 'PT'",
         {"Jose|102"}, ""},
    };
    for (const char *budget : {"", "SortMemory=1\nCarryValues=0\nJoinIndexMemory=1\n"}) {
        SCOPED_TRACE(budget);
        Reconnect(std::string(budget) + "Conventions=Today\n");
        CheckSame(std::vector<Same>(std::begin(cases), std::end(cases)));
        CheckSame(std::vector<Same>(std::begin(aliases), std::end(aliases)));
        // CROSS with no table after JOIN is the alias it was
        EXPECT_EQ(PrepareError("SELECT * FROM {CLI} CROSS JOIN"), "3902: Hay caracteres sobrantes al final de la consulta: JOIN");
        EXPECT_EQ(PrepareError("SELECT * FROM {CLI} CROSS OUTER JOIN {PED}"),
                  "3902: Hay caracteres sobrantes al final de la consulta: OUTER");
        Reconnect(budget);
        // the last alias case ends its ON condition at CROSS JOIN, which only Today reads so
        CheckSame(std::vector<Same>(std::begin(aliases), std::end(aliases) - 1));
        EXPECT_EQ(PrepareError("SELECT COUNT(*) FROM {CLI} CROSS JOIN {PED}"), "3900: Falta la cl\xe1usula SQL: ON");
        EXPECT_EQ(PrepareError("SELECT COUNT(*) FROM {CLI} C CROSS JOIN {PED} P"),
                  "3902: Hay caracteres sobrantes al final de la consulta: CROSS");
    }
}

// Under the Today conventions joins may stand in parentheses, nested either
// way, and mean what they mean without them; Classic refuses them as before.
TEST_F(SqlForms, ParenthesisedJoins) {
    const Same cases[] = {
        {"SELECT C.NOMBRE, P.NUM, X.PAIS FROM ({CLI} C JOIN {PED} P ON C.ID = P.CLI) JOIN {CIU} X "
         "ON X.NOMBRE = C.CIUDAD ORDER BY 2",
         {"Ana|101|ES", "Jose|102|ES", "Ana|103|ES"},
         "SELECT C.NOMBRE, P.NUM, X.PAIS FROM {CLI} C JOIN {PED} P ON C.ID = P.CLI JOIN {CIU} X "
         "ON X.NOMBRE = C.CIUDAD ORDER BY 2"},
        {"SELECT C.NOMBRE, P.NUM, X.PAIS FROM (({CLI} C LEFT JOIN {PED} P ON (C.ID = P.CLI)) LEFT JOIN {CIU} X "
         "ON X.NOMBRE = C.CIUDAD) WHERE C.ID > 1 ORDER BY 1, 2",
         {"Inigo|NULL|ES", "Jose|102|ES", "Lucia|NULL|NULL"},
         "SELECT C.NOMBRE, P.NUM, X.PAIS FROM {CLI} C LEFT JOIN {PED} P ON (C.ID = P.CLI) LEFT JOIN {CIU} X "
         "ON X.NOMBRE = C.CIUDAD WHERE C.ID > 1 ORDER BY 1, 2"},
        {"SELECT C.NOMBRE FROM ({CLI} C) JOIN {PED} P ON C.ID = P.CLI WHERE P.NUM = 102", {"Jose"},
         "SELECT C.NOMBRE FROM {CLI} C JOIN {PED} P ON C.ID = P.CLI WHERE P.NUM = 102"},
        {"SELECT COUNT(*) FROM ({CLI} C, {PED} P) WHERE C.ID = P.CLI", {"3"},
         "SELECT COUNT(*) FROM {CLI} C, {PED} P WHERE C.ID = P.CLI"},
        // nested to the right, and a lone table
        {"SELECT C.NOMBRE, P.NUM, X.PAIS FROM {CIU} X JOIN ({CLI} C JOIN {PED} P ON C.ID = P.CLI) "
         "ON X.NOMBRE = C.CIUDAD ORDER BY 2",
         {"Ana|101|ES", "Jose|102|ES", "Ana|103|ES"},
         "SELECT C.NOMBRE, P.NUM, X.PAIS FROM {CIU} X JOIN {CLI} C ON X.NOMBRE = C.CIUDAD JOIN {PED} P "
         "ON C.ID = P.CLI ORDER BY 2"},
        {"SELECT X.NOMBRE, C.NOMBRE, P.NUM FROM {CIU} X JOIN ({CLI} C LEFT JOIN {PED} P ON C.ID = P.CLI) "
         "ON X.NOMBRE = C.CIUDAD",
         {"Madrid|Jose|102", "Madrid|Inigo|NULL", "Sevilla|Ana|101", "Sevilla|Ana|103"},
         "SELECT X.NOMBRE, C.NOMBRE, P.NUM FROM {CIU} X JOIN {CLI} C ON X.NOMBRE = C.CIUDAD LEFT JOIN {PED} P "
         "ON C.ID = P.CLI"},
        {"SELECT NOMBRE FROM ({CLI}) WHERE ID = 2", {"Jose"}, "SELECT NOMBRE FROM {CLI} WHERE ID = 2"},
    };
    for (const char *budget : {"", "SortMemory=1\nCarryValues=0\nJoinIndexMemory=1\n"}) {
        SCOPED_TRACE(budget);
        Reconnect(std::string(budget) + "Conventions=Today\n");
        CheckSame(std::vector<Same>(std::begin(cases), std::end(cases)));
        EXPECT_EQ(PrepareError("SELECT C.NOMBRE FROM ({CLI} C JOIN {PED} P ON C.ID = P.CLI"),
                  "3922: Falta el par\xe9ntesis derecho");
        EXPECT_EQ(PrepareError("SELECT C.NOMBRE FROM ({CLI} C JOIN {PED} P ON C.ID = P.CLI)) WHERE 1 = 1"),
                  "3902: Hay caracteres sobrantes al final de la consulta: )");
        // an outer join cannot null-extend a group's tables together
        EXPECT_EQ(PrepareError("SELECT * FROM {CIU} X LEFT JOIN ({CLI} C JOIN {PED} P ON C.ID = P.CLI) "
                               "ON X.NOMBRE = C.CIUDAD"),
                  "3912: Error de sintaxis en JOIN: LEFT JOIN (");
        // a group's outer join reads only the group's tables
        EXPECT_EQ(PrepareError("SELECT * FROM {CIU} X JOIN ({CLI} C LEFT JOIN {PED} P ON X.NOMBRE = P.CLI) "
                               "ON X.NOMBRE = C.CIUDAD").substr(0, 4),
                  "3911");
        Reconnect(budget);
        // "(" as a file name (30040), "((" as an option list (1221)
        for (const Same &c : cases) EXPECT_NE(PrepareError(c.sql), "") << c.sql;
        EXPECT_EQ(PrepareError(cases[0].sql).substr(0, 5), "30040");
    }
}

TEST_F(SqlForms, JoinErrors) {
    struct Case {
        const char *sql;
        const char *error;
    };
    const std::string refused = "3911: Condici\xf3n ON que no se puede expresar como reuni\xf3n externa: ";
    const Case cases[] = {
        {"SELECT * FROM {CLI} C LEFT JOIN {PED} P ON C.ID > P.CLI", "C.ID > P.CLI"},
        {"SELECT * FROM {CLI} C LEFT JOIN {PED} P ON C.ID = P.CLI OR P.NUM = 1", "C.ID = P.CLI OR P.NUM = 1"},
        {"SELECT * FROM {CLI} C LEFT JOIN {PED} P ON (C.ID = P.CLI OR C.ID = P.NUM)",
         "C.ID = P.CLI OR C.ID = P.NUM"},
        {"SELECT * FROM {CLI} C LEFT JOIN {PED} P ON C.ID = P.CLI AND P.CANT = 7", "P.CANT = 7"},
        {"SELECT * FROM {CLI} C LEFT JOIN {PED} P ON C.ID = P.CLI AND C.ID = 1", "C.ID = 1"},
        {"SELECT * FROM {CLI} C LEFT JOIN {PED} P ON C.ID = C.ID", "C.ID = C.ID"},
        {"SELECT * FROM {CLI} C LEFT JOIN {PED} P ON C.ID + P.CLI = P.NUM", "C.ID + P.CLI = P.NUM"},
        {"SELECT * FROM {CLI} C LEFT JOIN {PED} P ON C.ID = P.CLI AND P.CANT BETWEEN 1 AND 9",
         "P.CANT BETWEEN 1"},
        {"SELECT * FROM {CLI} C LEFT JOIN {PED} P ON C.ID = (SELECT MAX(CLI) FROM {PED})",
         "C.ID = (SELECT MAX(CLI) FROM "},
        {"SELECT * FROM {CLI} C LEFT JOIN {PED} P ON EXISTS (SELECT * FROM {PED})", "EXISTS (SELECT"},
        {"SELECT * FROM {CLI} C LEFT JOIN {PED} P ON NOT C.ID = P.CLI", "NOT C.ID = P.CLI"},
    };
    for (const Case &c : cases) {
        const std::string error = PrepareError(c.sql);
        EXPECT_EQ(error.substr(0, std::min(error.size(), refused.size() + std::strlen(c.error))),
                  refused + c.error) << c.sql;
    }
    EXPECT_EQ(PrepareError("SELECT * FROM {CLI} C JOIN {PED} P WHERE C.ID = P.CLI"),
              "3900: Falta la cl\xe1usula SQL: ON");
    EXPECT_EQ(PrepareError("SELECT * FROM {CLI} C JOIN {PED} P"), "3900: Falta la cl\xe1usula SQL: ON");
    EXPECT_EQ(PrepareError("SELECT * FROM {CLI} C JOIN {PED} P ON WHERE C.ID = 1").substr(0, 4), "3905");
    EXPECT_EQ(PrepareError("SELECT * FROM {CLI} C, {CIU} X RIGHT JOIN {PED} P ON C.ID = P.CLI"),
              "3912: Error de sintaxis en JOIN: RIGHT JOIN");
    EXPECT_EQ(PrepareError("SELECT * FROM {CLI} C JOIN {PED} P ON C.ID = Q.CLI").substr(0, 4), "3923");
    // an inner join takes any condition
    EXPECT_EQ(PrepareError("SELECT * FROM {CLI} C JOIN {PED} P ON C.ID > P.CLI OR P.NUM = 1"), "");
}

}  // namespace
