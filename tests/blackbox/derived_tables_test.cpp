// Derived tables, FROM (SELECT ...) alias, under the Today conventions,
// through the exported interface: the outer statement reads the inner
// statement's rows with their values and types, under every memory budget,
// afresh at every execution; Classic refuses them as before.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "blackbox/group_query_util.h"
#include "blackbox/params_util.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

constexpr const char *kBudgets[] = {"", "SortMemory=16384\nCarryValues=0\nJoinIndexMemory=1024\n"};

class DerivedTables : public vxtest::OptionTest {
protected:
    ~DerivedTables() override { Api().VxSetConventions(nullptr, 0); }
    DerivedTables() {
        Api().VxSetConventions("Classic", 2);  // 1252 texts, as the profile chooses
        tables_.Write("CLI.TXT", "ID,NOMBRE,CIUDAD\n1,Ana,Sevilla\n2,Jose,Madrid\n3,Lucia,Bilbao\n4,Inigo,Madrid\n");
        tables_.Write("PED.TXT",
                      "NUM,CLI,CANT,PRECIO,FECHA\n101,1,250,1.25,03/15/1992\n102,2,12,0.10,12/01/1991\n"
                      "103,1,40,7.5,01/20/1993\n104,9,7,,07/04/1990\n");
        tables_.Write("CIU.TXT", "NOMBRE,PAIS\nMadrid,ES\nSevilla,ES\nOporto,PT\n");
        tables_.Write("Q.TXT", "ID,T\n1,\"a \"\"b\"\", c\nd\"\n2,\"  e  \"\n3,\"\"\"\"\"\"\n");
        Reconnect("Conventions=Today\n");
    }

    // The rows of `sql` (columns joined by '|'), or its error.
    Rows Query(const std::string &sql) {
        Statement *s = nullptr;
        if (Prepare(sql, &s) != 0) return {ErrorText(nullptr)};
        const uint16_t columns = static_cast<uint16_t>(Api().DBNUMCOLS(s));
        Rows rows = All(s, columns);
        End(s);
        return rows;
    }

    // Each column's name, types and sizes as DBDESCRIBECOL gives them, and
    // every value's bytes as DBGETDATA delivers them.
    std::string Exactly(const std::string &sql) {
        Statement *s = nullptr;
        if (Prepare(sql, &s) != 0) return ErrorText(nullptr);
        std::string out;
        const int16_t columns = Api().DBNUMCOLS(s);
        for (int16_t c = 1; c <= columns; ++c) {
            char name[100];
            int16_t length = sizeof name, typeA = 0, typeB = 0, nullable = 0;
            int32_t sizeA = 0, sizeB = 0;
            Api().DBDESCRIBECOL(s, static_cast<uint16_t>(c), name, &length, &typeA, &sizeA, &typeB, &sizeB,
                                &nullable);
            out += std::string(name, static_cast<size_t>(length)) + " " + std::to_string(typeA) + "/" +
                   std::to_string(sizeA) + "/" + std::to_string(typeB) + "/" + std::to_string(sizeB) + "; ";
        }
        int32_t fetched = 0;
        while (Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched) == 0) {
            out += "\n";
            for (int16_t c = 1; c <= columns; ++c) {
                char value[600];
                int32_t length = sizeof value;
                Api().DBGETDATA(s, static_cast<uint16_t>(c), value, &length);
                out += length < 0 ? std::string("NULL") : std::string(value, static_cast<size_t>(length));
                out += '|';
            }
        }
        End(s);
        return out;
    }

    std::string PrepareError(const std::string &sql) {
        Statement *s = nullptr;
        if (Prepare(sql, &s) == 0) {
            End(s);
            return "";
        }
        const auto errors = Errors();
        return errors.empty() ? "error" : std::to_string(errors.back().code) + ": " + errors.back().text;
    }

    int16_t SetDouble(Statement *s, uint16_t n, double v) {
        return Api().DBSETPARAM(s, 0, n, HOST_DOUBLE, 0, 0, 0, &v, sizeof v);
    }
};

// The outer statement sees the inner result as it is: names, types, sizes
// and every value's bytes, fields and computed columns alike.
TEST_F(DerivedTables, TheOuterStatementSeesTheInnerResult) {
    const char *const inner[] = {
        "SELECT NUM, CLI, CANT, PRECIO, FECHA FROM {PED}",
        "SELECT NOMBRE AS n, ID * 1.5 AS x, CANT / 3 AS q, FECHA + 1 AS f, UPPER(NOMBRE) AS u FROM {CLI}, {PED} "
        "WHERE ID = CLI",
        "SELECT CLI, COUNT(*) AS N, SUM(CANT * PRECIO) AS T, MAX(FECHA) AS M, MIN(NUM) AS L FROM {PED} "
        "GROUP BY CLI",
        "SELECT DISTINCT CIUDAD FROM {CLI} ORDER BY CIUDAD DESC",
        "SELECT C.NOMBRE, P.NUM, P.PRECIO FROM {CLI} C LEFT JOIN {PED} P ON C.ID = P.CLI",
        "SELECT NOMBRE FROM {CLI} UNION SELECT NOMBRE FROM {CIU}",
        "SELECT 1 + 2 AS three, 'x' AS y, 1 / 3 AS z",
        "SELECT NUM, PRECIO FROM {PED} WHERE 1 = 0",
    };
    // A computed column without AS is named by its place.
    EXPECT_EQ(Exactly("SELECT * FROM (SELECT CLI, CANT / 4, COUNT(*) FROM {PED} WHERE CLI = 2 GROUP BY CLI, CANT) T"),
              Exactly("SELECT CLI, CANT / 4 AS EXPR2, COUNT(*) AS EXPR3 FROM {PED} WHERE CLI = 2 GROUP BY CLI, CANT"));
    for (const char *budget : kBudgets) {
        Reconnect(std::string(budget) + "Conventions=Today\n");
        for (const char *sql : inner) {
            const std::string expected = Exactly(sql);
            EXPECT_EQ(Exactly(std::string("SELECT * FROM (") + sql + ") T"), expected) << budget << sql;
            EXPECT_EQ(Exactly(std::string("SELECT T.* FROM (") + sql + ") AS T"), expected) << budget << sql;
        }
    }
}

// Each form of the outer statement gives the rows of a statement without
// the derived table, under every memory budget.
TEST_F(DerivedTables, FormsAroundADerivedTable) {
    struct Case {
        const char *sql;
        Rows rows;
        const char *flat;  // the same rows without a derived table, or ""
    };
    const Case cases[] = {
        {"SELECT t.n FROM (SELECT NOMBRE AS n, CIUDAD FROM {CLI}) t WHERE t.CIUDAD = 'Madrid'",
         {"Jose", "Inigo"}, "SELECT NOMBRE FROM {CLI} WHERE CIUDAD = 'Madrid'"},
        // any-case names resolve against its columns; a lower-case alias
        {"SELECT x.ciudad, COUNT(*) FROM (SELECT * FROM {CLI}) x GROUP BY x.ciudad ORDER BY 2 DESC, 1",
         {"Madrid|2", "Bilbao|1", "Sevilla|1"},
         "SELECT CIUDAD, COUNT(*) FROM {CLI} GROUP BY CIUDAD ORDER BY 2 DESC, 1"},
        {"SELECT DISTINCT T.CIUDAD FROM (SELECT CIUDAD FROM {CLI}) T ORDER BY T.CIUDAD",
         {"Bilbao", "Madrid", "Sevilla"}, "SELECT DISTINCT CIUDAD FROM {CLI} ORDER BY CIUDAD"},
        {"SELECT C.NOMBRE, P.N FROM {CLI} C JOIN (SELECT CLI, COUNT(*) AS N FROM {PED} GROUP BY CLI) P "
         "ON P.CLI = C.ID",
         {"Ana|2", "Jose|1"}, ""},
        {"SELECT C.NOMBRE, P.N FROM {CLI} C LEFT JOIN (SELECT CLI, COUNT(*) AS N FROM {PED} GROUP BY CLI) P "
         "ON P.CLI = C.ID",
         {"Ana|2", "Jose|1", "Lucia|NULL", "Inigo|NULL"}, ""},
        {"SELECT P.NUM, C.NOMBRE FROM (SELECT NUM, CLI FROM {PED}) P LEFT JOIN {CLI} C ON C.ID = P.CLI",
         {"101|Ana", "102|Jose", "103|Ana", "104|NULL"},
         "SELECT P.NUM, C.NOMBRE FROM {PED} P LEFT JOIN {CLI} C ON C.ID = P.CLI"},
        {"SELECT C.NOMBRE, X.PAIS FROM {CLI} C, (SELECT NOMBRE, PAIS FROM {CIU}) X WHERE X.NOMBRE = C.CIUDAD",
         {"Ana|ES", "Jose|ES", "Inigo|ES"},
         "SELECT C.NOMBRE, X.PAIS FROM {CLI} C, {CIU} X WHERE X.NOMBRE = C.CIUDAD"},
        {"SELECT A.N, B.N FROM (SELECT NOMBRE AS N FROM {CLI} WHERE ID < 3) A, "
         "(SELECT NOMBRE AS N FROM {CIU} WHERE PAIS = 'ES') B ORDER BY 1, 2",
         {"Ana|Madrid", "Ana|Sevilla", "Jose|Madrid", "Jose|Sevilla"}, ""},
        // UNION inside and outside
        {"SELECT U.N FROM (SELECT NOMBRE AS N FROM {CLI} UNION SELECT NOMBRE FROM {CIU}) U WHERE U.N > 'L'",
         {"Lucia", "Madrid", "Oporto", "Sevilla"}, ""},
        {"SELECT T.N FROM (SELECT NOMBRE AS N FROM {CLI} WHERE ID < 3) T UNION SELECT NOMBRE FROM {CIU}",
         {"Ana", "Jose", "Madrid", "Oporto", "Sevilla"},
         "SELECT NOMBRE FROM {CLI} WHERE ID < 3 UNION SELECT NOMBRE FROM {CIU}"},
        // nested, and inside a subquery
        {"SELECT Q.N FROM (SELECT T.N FROM (SELECT NOMBRE AS N, ID FROM {CLI}) T WHERE T.ID > 2) Q",
         {"Lucia", "Inigo"}, "SELECT NOMBRE FROM {CLI} WHERE ID > 2"},
        {"SELECT NOMBRE FROM {CLI} WHERE ID IN (SELECT P.CLI FROM (SELECT CLI, CANT FROM {PED}) P "
         "WHERE P.CANT > 20)",
         {"Ana"}, "SELECT NOMBRE FROM {CLI} WHERE ID IN (SELECT CLI FROM {PED} WHERE CANT > 20)"},
        // read again for each row of a correlated subquery around it, in a
        // select item, and in a later union member
        {"SELECT NOMBRE FROM {CLI} C WHERE EXISTS (SELECT * FROM (SELECT CLI FROM {PED} WHERE CANT > 20) P "
         "WHERE P.CLI = C.ID)",
         {"Ana"}, "SELECT NOMBRE FROM {CLI} C WHERE EXISTS (SELECT * FROM {PED} P WHERE CANT > 20 AND P.CLI = C.ID)"},
        {"SELECT ID, (SELECT COUNT(*) FROM (SELECT CLI FROM {PED}) P WHERE P.CLI = C.ID) FROM {CLI} C",
         {"1|2", "2|1", "3|0", "4|0"}, "SELECT ID, (SELECT COUNT(*) FROM {PED} P WHERE P.CLI = C.ID) FROM {CLI} C"},
        {"SELECT NOMBRE FROM {CIU} UNION SELECT T.N FROM (SELECT NOMBRE AS N FROM {CLI} WHERE ID < 3) T",
         {"Ana", "Jose", "Madrid", "Oporto", "Sevilla"},
         "SELECT NOMBRE FROM {CIU} UNION SELECT NOMBRE FROM {CLI} WHERE ID < 3"},
        // computed columns without AS are EXPRn; numbers stay exact
        {"SELECT T.EXPR2, T.EXPR2 * 3 FROM (SELECT NUM, CANT / 3 FROM {PED} WHERE NUM = 102) T", {"4|12"}, ""},
        {"SELECT COUNT(*) FROM (SELECT PRECIO / 3 AS X FROM {PED}) T, {PED} P WHERE T.X = P.PRECIO / 3", {"3"},
         "SELECT COUNT(*) FROM {PED} T, {PED} P WHERE T.PRECIO / 3 = P.PRECIO / 3"},
        {"SELECT T.F FROM (SELECT FECHA + 1 AS F FROM {PED}) T WHERE YEAR(T.F) > 1991",
         {"1992-03-16", "1993-01-21"}, ""},
        // a row of one NULL value is a row
        {"SELECT COUNT(*) FROM (SELECT PRECIO FROM {PED} WHERE NUM = 104) T", {"1"}, ""},
        {"SELECT T.P FROM (SELECT C.ID, P.PRECIO AS P FROM {CLI} C LEFT JOIN {PED} P ON C.ID = P.CLI) T",
         {"1.25", "7.50", "0.10", "NULL", "NULL"}, ""},
        // text with quotes, commas, line ends and blanks keeps every character
        {"SELECT X.T FROM (SELECT T FROM {Q}) X", {"a \"b\", c\nd", "  e  ", "\"\""}, "SELECT T FROM {Q}"},
    };
    for (const char *budget : kBudgets) {
        SCOPED_TRACE(budget);
        Reconnect(std::string(budget) + "Conventions=Today\n");
        for (const Case &c : cases) {
            EXPECT_EQ(Query(c.sql), c.rows) << c.sql;
            if (*c.flat) {
                EXPECT_EQ(Query(c.flat), c.rows) << c.flat;
            }
        }
    }
}

// Refused forms get a clear error; Classic keeps its error for each.
TEST_F(DerivedTables, RefusedForms) {
    const struct {
        const char *sql;
        const char *today;
    } cases[] = {
        {"SELECT N FROM (SELECT NOMBRE AS N FROM {CLI})", "3900: Falta la cl\xe1usula SQL: AS"},
        {"SELECT N FROM (SELECT NOMBRE AS N FROM {CLI}) WHERE N = 'Ana'", "3900: Falta la cl\xe1usula SQL: AS"},
        {"SELECT N FROM (SELECT NOMBRE AS N FROM {CLI}) AS", "3900: Falta la cl\xe1usula SQL: AS"},
        {"SELECT N FROM (SELECT NOMBRE AS N FROM {CLI} T", "3922: Falta el par\xe9ntesis derecho"},
        // no correlated reference: the rows around it are out of its sight
        {"SELECT C.ID FROM {CLI} C, (SELECT NUM FROM {PED} WHERE CLI = C.ID) P",
         "3923: Campo no encontrado: ID"},
        {"SELECT ID FROM {CLI} C WHERE EXISTS (SELECT * FROM (SELECT NUM FROM {PED} WHERE CLI = C.ID) P)",
         "3923: Campo no encontrado: ID"},
        {"SELECT X FROM (SELECT ID > 2 AS X FROM {CLI}) T", "1201: Tipo de dato desconocido: X"},
        {"SELECT X FROM (SELECT NOMBRE AS X FROM {CLI} LIMIT 2) T", ""},
        // refused once the derived table is made: nothing stays open
        {"SELECT T.ZZZ FROM (SELECT NOMBRE FROM {CLI}) T", "3903: Campo no encontrado: T.ZZZ"},
    };
    for (const auto &c : cases) {
        Reconnect("Conventions=Today\n");
        const std::string today = PrepareError(c.sql);
        if (*c.today)
            EXPECT_EQ(today, c.today) << c.sql;
        else
            EXPECT_NE(today, "") << c.sql;
        Reconnect("");
        EXPECT_NE(PrepareError(c.sql), "") << c.sql;
    }
    Reconnect("");
    EXPECT_EQ(PrepareError("SELECT N FROM (SELECT NOMBRE AS N FROM {CLI}) T").substr(0, 5), "30040");
}

// Derived tables nest as deep as subqueries, groups of joins a thousand
// levels; deeper is refused with 3935, never a crash.
TEST_F(DerivedTables, DeepNesting) {
    auto derived = [](int n) {
        std::string sql = "SELECT COUNT(*) FROM ";
        for (int i = 0; i < n; ++i) sql += "(SELECT * FROM ";
        sql += "{CLI}";
        for (int i = 0; i < n; ++i) sql += ") T" + std::to_string(i);
        return sql;
    };
    auto groups = [](int n) {
        return "SELECT COUNT(*) FROM " + std::string(static_cast<size_t>(n), '(') + "{CLI}" +
               std::string(static_cast<size_t>(n), ')');
    };
    const std::string refused =
        "3935: Anidaci\xf3n de par\xe9ntesis demasiado prunda.  Se permites 25 niveles.";
    EXPECT_EQ(Query(derived(20)), Rows{"4"});
    EXPECT_EQ(Query(derived(30)), Rows{refused + "\n"});
    EXPECT_EQ(Query(derived(20000)), Rows{refused + "\n"});
    EXPECT_EQ(Query(groups(1000)), Rows{"4"});
    EXPECT_EQ(Query(groups(100000)), Rows{refused + "\n"});
}

// Parameters are numbered in the order they are written, the derived
// table's with the outer statement's, also those written before it and
// read after it. A new execution reads the inner statement again with the
// values then set.
TEST_F(DerivedTables, ParametersAndNewExecutions) {
    Statement *s = Must("SELECT T.NUM FROM (SELECT NUM, CANT FROM {PED} WHERE CANT > ?) T WHERE T.NUM < ?");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(SetDouble(s, 1, 10), 0);
    ASSERT_EQ(SetDouble(s, 2, 104), 0);
    EXPECT_EQ(All(s), (Rows{"101", "102", "103"}));
    ASSERT_EQ(SetDouble(s, 1, 100), 0);
    ASSERT_EQ(Option(s, OPT_REOPEN), 0);
    EXPECT_EQ(All(s), (Rows{"101"}));
    ASSERT_EQ(SetDouble(s, 1, 0), 0);
    ASSERT_EQ(SetDouble(s, 2, 200), 0);
    ASSERT_EQ(Option(s, OPT_REOPEN), 0);
    EXPECT_EQ(All(s), (Rows{"101", "102", "103", "104"}));
    End(s);

    // the file changed between executions, or was replaced: read again
    // (option 16391 reopens the files the derived table reads)
    s = Must("SELECT T.N FROM (SELECT NOMBRE AS N FROM {CIU} WHERE PAIS = 'ES') T");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(All(s), (Rows{"Madrid", "Sevilla"}));
    tables_.Write("CIU.TXT", "NOMBRE,PAIS\nMadrid,ES\nSevilla,ES\nOporto,PT\nBilbao,ES\n");
    ASSERT_EQ(Option(s, OPT_REOPEN), 0);
    EXPECT_EQ(All(s), (Rows{"Madrid", "Sevilla", "Bilbao"}));
    tables_.Write("NEW.TXT", "NOMBRE,PAIS\nLeon,ES\n");
    std::filesystem::rename(tables_.path() + "/NEW.TXT", tables_.path() + "/CIU.TXT");
    ASSERT_EQ(Option(s, OPT_REOPEN), 0);
    EXPECT_EQ(All(s), (Rows{"Leon"}));
    End(s);

    s = Must("SELECT C.NOMBRE FROM {CLI} C JOIN (SELECT CLI FROM {PED} WHERE CANT > ?) P ON P.CLI = C.ID "
             "WHERE C.ID < ?");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(SetDouble(s, 1, 20), 0);
    ASSERT_EQ(SetDouble(s, 2, 9), 0);
    EXPECT_EQ(All(s), (Rows{"Ana", "Ana"}));
    End(s);

    // written before the derived table, read after it: numbered as written
    s = Must("SELECT Q.NUM, P.NUM FROM {CLI} C JOIN {PED} Q ON Q.CANT > ? AND Q.CLI = C.ID "
             "JOIN (SELECT NUM, CLI FROM {PED} WHERE CANT > ?) P ON P.CLI = C.ID WHERE P.NUM < ?");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(SetDouble(s, 1, 100), 0);
    ASSERT_EQ(SetDouble(s, 2, 20), 0);
    ASSERT_EQ(SetDouble(s, 3, 200), 0);
    EXPECT_EQ(All(s, 2), (Rows{"101|101", "101|103"}));
    End(s);
    s = Must("SELECT (SELECT COUNT(*) FROM {PED} WHERE CANT > ?), T.NUM FROM "
             "(SELECT NUM FROM {PED} WHERE CANT < ?) T, (SELECT NOMBRE FROM {CLI} WHERE ID = ?) U "
             "WHERE T.NUM <> ?");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(SetDouble(s, 1, 100), 0);
    ASSERT_EQ(SetDouble(s, 2, 20), 0);
    ASSERT_EQ(SetDouble(s, 3, 1), 0);
    ASSERT_EQ(SetDouble(s, 4, 102), 0);
    EXPECT_EQ(All(s, 2), (Rows{"1|104"}));
    End(s);
}

// The outer cursor scrolls over rows it read once; the table references
// name the derived table as it was written; the losses inside it count.
TEST_F(DerivedTables, CursorReferencesAndLosses) {
    Statement *s = Must("SELECT T.NUM FROM (SELECT NUM FROM {PED} ORDER BY NUM DESC) T");
    ASSERT_NE(s, nullptr);
    int32_t fetched = 0;
    EXPECT_EQ(Next(s, 2), (Rows{"104", "103"}));
    ASSERT_EQ(Api().DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(Row(s, 1), "101");
    ASSERT_EQ(Api().DBFETCH(s, FETCH_ABSOLUTE, 0, 0, 2, &fetched), 0);
    EXPECT_EQ(Row(s, 1), "103");
    ASSERT_EQ(Api().DBFETCH(s, FETCH_PRIOR, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(Row(s, 1), "104");
    End(s);

    s = Must("SELECT X.NOMBRE, T.N FROM {CIU} X, (SELECT NOMBRE AS N FROM {CLI} WHERE ID = 1) T");
    ASSERT_NE(s, nullptr);
    DBTEXTRESULT block{0, nullptr};
    ASSERT_EQ(Option(s, OPT_TABLE_REFERENCES, &block), 0);
    ASSERT_NE(block.result, nullptr);
    const std::string references = block.result;
    Api().VxFreeText(block.result);
    EXPECT_NE(references.find(", (SELECT NOMBRE AS N FROM "), std::string::npos) << references;
    EXPECT_EQ(references.substr(references.size() - std::strlen(" WHERE ID = 1) T")), " WHERE ID = 1) T");
    DBTEXTRESULT fields{2, nullptr};  // the derived table's field names
    ASSERT_EQ(Option(s, OPT_FIELD_NAMES, &fields), 0);
    ASSERT_NE(fields.result, nullptr);
    EXPECT_EQ(std::string(fields.result, 3), std::string("N\0\0", 3));
    Api().VxFreeText(fields.result);
    EXPECT_EQ(All(s, 2), (Rows{"Madrid|Ana", "Sevilla|Ana", "Oporto|Ana"}));
    End(s);

    // The values lost inside are counted as the inner statement alone
    // counts them: CHAR(2) cuts every name, NUM(2) cannot read the numbers
    // of three digits.
    auto losses = [&](const std::string &sql) {
        Statement *q = Must(sql);
        if (!q) return std::string("prepare");
        All(q, static_cast<uint16_t>(Api().DBNUMCOLS(q)));
        const int32_t n = Api().VxGetLosses(q, nullptr, 0);
        std::vector<VxFieldLoss> found(static_cast<size_t>(n > 0 ? n : 0));
        EXPECT_EQ(Api().VxGetLosses(q, found.data(), n), n);
        End(q);
        uint32_t cut = 0, unread = 0;
        std::string where;
        for (const VxFieldLoss &l : found) {
            cut += l.cut;
            unread += l.unread;
            if (l.cut) where += std::string(l.tableName).substr(std::string(l.tableName).rfind('\\') + 1) + " ";
        }
        return where + std::to_string(cut) + "/" + std::to_string(unread);
    };
    const std::string names = "SELECT NOMBRE, ID FROM {CLI} (NUM(1), CHAR(2), CHAR(10))";
    const std::string numbers = "SELECT NUM FROM {PED} (NUM(2), NUM(1), NUM(3), NUM(4,2), CHAR(10))";
    EXPECT_EQ(losses(names), "CLI.TXT 4/0");
    EXPECT_EQ(losses("SELECT T.NOMBRE FROM (" + names + ") T"), "CLI.TXT 4/0");
    EXPECT_EQ(losses("SELECT T.ID FROM (" + names + ") T WHERE T.NOMBRE > 'A'"), "CLI.TXT 4/0");
    // the statement's own tables keep their numbers in FROM order; the
    // inner tables come after them
    {
        Statement *q = Must("SELECT T.NOMBRE, X.PAIS FROM (" + names + ") T, {CIU} X WHERE X.NOMBRE = 'Madrid'");
        ASSERT_NE(q, nullptr);
        All(q, 2);
        VxFieldLoss found[4];
        ASSERT_EQ(Api().VxGetLosses(q, found, 4), 1);
        EXPECT_EQ(found[0].table, 3);
        EXPECT_STREQ(found[0].fieldName, "NOMBRE");
        End(q);
    }
    EXPECT_EQ(losses(numbers), "0/4");
    EXPECT_EQ(losses("SELECT T.NUM FROM (" + numbers + ") T"), "0/4");
}

}  // namespace
