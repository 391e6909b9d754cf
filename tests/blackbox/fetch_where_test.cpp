// Filtered results through the exported interface: WHERE with every
// operator family, joins of three tables, outer joins in both directions,
// computed columns in each delivered form, and errors that cut the result
// back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blackbox/prepare_util.h"

namespace {

using vxtest::Api;
using Rows = std::vector<std::string>;

class Filtered : public vxtest::StatementTest {
protected:
    // The rows carry the edge cases that the expected results depend on: client 4 has an empty
    // city, order 104 names client 9, which does not exist, clients 3 and 4 have no orders, P4 is
    // never ordered and P2 is ordered twice. Changing a row here shifts results in many tests.
    Filtered() {
        tables_.Write("CLI.TXT",
                      "ID,NOMBRE,CIUDAD,ALTA\n"
                      "1,Ana,Sevilla,03/15/1992\n"
                      "2,Jose,Madrid,12/01/1991\n"
                      "3,Lucia,Bilbao,01/20/1993\n"
                      "4,Inigo,,07/04/1992\n");
        tables_.Write("PED.TXT", "NUM,CLI,PROD,CANT\n101,1,P1,250\n102,2,P3,12\n103,1,P2,40\n104,9,P2,7\n");
        tables_.Write("PRO.TXT", "COD,PRECIO\nP1,0.15\nP2,0.08\nP3,12.50\nP4,9.95\n");
    }

    // Prepares and fetches every row; each row is its columns as text joined by '|'.
    Rows Run(const std::string &sql) {
        Statement *s = nullptr;
        if (Prepare(sql, &s) != 0) {
            auto e = Errors();
            return {"prepare " + (e.empty() ? std::string("?") : std::to_string(e.back().code))};
        }
        Rows rows;
        int16_t columns = Api().DBNUMCOLS(s);
        int32_t fetched = 0;
        int16_t rc;
        while ((rc = Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched)) == 0) {
            std::string row;
            for (uint16_t c = 1; c <= columns; ++c) row += (c > 1 ? "|" : "") + Text(s, c);
            rows.push_back(row);
        }
        if (rc != RC_NO_ROW) rows.push_back("fetch " + std::to_string(rc));
        End(s);
        return rows;
    }

    // A column in readable form by its described type.
    static std::string Text(Statement *s, uint16_t col) {
        unsigned char buffer[600];
        int32_t length = sizeof buffer;
        if (Api().DBGETDATA(s, col, buffer, &length) != 0) return "error";
        if (length == -2) return "NULL";
        char name[40];
        int16_t nameLength = sizeof name, typeA = 0, typeB = 0, nullable = 0;
        int32_t sizeA = 0, sizeB = 0;
        Api().DBDESCRIBECOL(s, col, name, &nameLength, &typeA, &sizeA, &typeB, &sizeB, &nullable);
        switch (typeA) {
        case HOST_DOUBLE: {  // computed number
            double v;
            std::memcpy(&v, buffer, sizeof v);
            char text[40];
            std::snprintf(text, sizeof text, "%g", v);
            return text;
        }
        case HOST_LOGICAL_A: {  // a 16-bit integer
            int16_t v;
            std::memcpy(&v, buffer, sizeof v);
            return v ? "T" : "F";
        }
        case HOST_PACKED: {  // numeric field
            std::string digits;
            for (int32_t i = 0; i < length; ++i) {
                digits += static_cast<char>('0' + (buffer[i] >> 4));
                if (i + 1 < length) digits += static_cast<char>('0' + (buffer[i] & 15));
            }
            int decimals = sizeA >> 16;
            std::string whole = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
            whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
            std::string text = whole + (decimals ? "." + digits.substr(digits.size() - static_cast<size_t>(decimals)) : "");
            return (buffer[length - 1] & 15) == 0xD ? "-" + text : text;
        }
        default: return std::string(reinterpret_cast<char *>(buffer), static_cast<size_t>(length));
        }
    }
};

// ---- WHERE, one operator family at a time ----------------------------------------------

TEST_F(Filtered, WhereOperators) {
    struct Case {
        const char *where;
        Rows names;
    };
    // The comparison includes the order, which is that of the rows in CLI. Inigo has a NULL city,
    // yet passes CIUDAD = 'x' OR NOT (CIUDAD = 'x'): a comparison with NULL counts as false here
    // and its negation as true, unlike the three-valued logic of standard SQL. ID / 0 = 1 selects
    // nothing and raises no error, since Run would have added a "fetch" row. Subtracting dates
    // gives days: 15 March less 1 March is 14.
    const Case cases[] = {
        {"ID = 2", {"Jose"}},
        {"ID <> 2", {"Ana", "Lucia", "Inigo"}},
        {"ID != 2", {"Ana", "Lucia", "Inigo"}},
        {"ID < 2", {"Ana"}},
        {"ID <= 2", {"Ana", "Jose"}},
        {"ID > 3", {"Inigo"}},
        {"ID >= 3", {"Lucia", "Inigo"}},
        {"NOMBRE = 'Lucia'", {"Lucia"}},
        {"NOMBRE < 'J'", {"Ana", "Inigo"}},
        {"NOMBRE LIKE '%i%'", {"Lucia", "Inigo"}},
        {"NOMBRE LIKE '_n%'", {"Ana", "Inigo"}},
        {"ID BETWEEN 2 AND 3", {"Jose", "Lucia"}},
        {"ID IN (1, 4, 7)", {"Ana", "Inigo"}},
        {"NOMBRE IN ('Jose', 'Nadie')", {"Jose"}},
        {"CIUDAD IS NULL", {"Inigo"}},
        {"NOT CIUDAD IS NULL", {"Ana", "Jose", "Lucia"}},
        {"CIUDAD = 'x' OR NOT (CIUDAD = 'x')", {"Ana", "Jose", "Lucia", "Inigo"}},
        {"ID > 1 AND ID < 4", {"Jose", "Lucia"}},
        {"ID = 1 OR NOMBRE = 'Inigo'", {"Ana", "Inigo"}},
        {"ID * 2 + 1 = 7", {"Lucia"}},
        {"ID / 0 = 1", {}},
        {"UPPER(NOMBRE) = 'ANA'", {"Ana"}},
        {"NOMBRE + CIUDAD = 'AnaSevilla'", {"Ana"}},
        // Dates written as escape clauses (the driver's own date literals).
        {"ALTA > [d '1992-01-01 00:00:00.000000']", {"Ana", "Lucia", "Inigo"}},
        {"ALTA - [d '1992-03-01 00:00:00.000000'] = 14", {"Ana"}},
        {"ID > ANY (2, 3)", {"Lucia", "Inigo"}},
        {"ID > ALL (1, 2)", {"Lucia", "Inigo"}},
        {"1 = 0", {}},
    };
    for (const Case &k : cases)
        EXPECT_EQ(Run(std::string("SELECT NOMBRE FROM {CLI} WHERE ") + k.where), k.names) << k.where;
}

// ---- joins ----------------------------------------------------------------------------------

TEST_F(Filtered, Joins) {
    struct Case {
        const char *sql;
        Rows rows;
    };
    // The first table in FROM varies slowest, so Ana's two orders stay together although order 102
    // lies between them in PED. In the outer joins, an unmatched row of the preserved table
    // appears once, with NULL for the other table's column. The added condition C.ID > 2 removes
    // clients altogether and does not turn their orders into NULL.
    const Case cases[] = {
        // Orders with their client: order 104 names no client and is left out.
        {"SELECT O.NUM, C.NOMBRE FROM {PED} O, {CLI} C WHERE O.CLI = C.ID",
         {"101|Ana", "102|Jose", "103|Ana"}},
        // Three tables, rows in the nested order of the FROM list.
        {"SELECT C.NOMBRE, O.NUM, P.PRECIO FROM {CLI} C, {PED} O, {PRO} P "
         "WHERE C.ID = O.CLI AND O.PROD = P.COD",
         {"Ana|101|0.15", "Ana|103|0.08", "Jose|102|12.50"}},
        // *=: every client, with or without orders.
        {"SELECT C.NOMBRE, O.NUM FROM {CLI} C, {PED} O WHERE C.ID *= O.CLI",
         {"Ana|101", "Ana|103", "Jose|102", "Lucia|NULL", "Inigo|NULL"}},
        // =*: the optional side written on the left.
        {"SELECT C.NOMBRE, O.NUM FROM {CLI} C, {PED} O WHERE O.CLI =* C.ID",
         {"Ana|101", "Ana|103", "Jose|102", "Lucia|NULL", "Inigo|NULL"}},
        // An outer join with a further condition on the preserved side.
        {"SELECT C.NOMBRE, O.NUM FROM {CLI} C, {PED} O WHERE C.ID *= O.CLI AND C.ID > 2",
         {"Lucia|NULL", "Inigo|NULL"}},
        // Products never ordered.
        {"SELECT P.COD, O.NUM FROM {PRO} P, {PED} O WHERE P.COD *= O.PROD",
         {"P1|101", "P2|103", "P2|104", "P3|102", "P4|NULL"}},
    };
    for (const Case &k : cases) EXPECT_EQ(Run(k.sql), k.rows) << k.sql;
}

// ---- computed columns ----------------------------------------------------------------------

TEST_F(Filtered, ComputedColumnsInTheirForms) {
    // Adding 1 to a date moves it one day on, so 03/15/1992 becomes 1992-03-16. The comparison ID
    // > 2 is delivered as a logical value, F for both rows.
    EXPECT_EQ(Run("SELECT ID * 1.5, ID > 2, ALTA + 1, NOMBRE + '!' FROM {CLI} WHERE ID <= 2"),
              (Rows{"1.5|F|1992-03-16 00:00:00.000000|Ana!", "3|F|1991-12-02 00:00:00.000000|Jose!"}));
    // Division by zero in a column gives NULL and the row is still delivered. A plain date field
    // has the same text form as a computed date.
    EXPECT_EQ(Run("SELECT ID / 0, ALTA FROM {CLI} WHERE ID = 4"),
              (Rows{"NULL|1992-07-04 00:00:00.000000"}));
}

// ---- materialised results --------------------------------------------------------------------

TEST_F(Filtered, OrderedResultIsSortedByItsFirstFetch) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT NUM, CANT FROM {PED} WHERE CANT > 10 ORDER BY CANT DESC", &s), 0);
    EXPECT_EQ(Api().DBCOUNT(s), 0);  // not sorted yet
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(Api().DBCOUNT(s), 3);
    EXPECT_EQ(Text(s, 1), "101");
    ASSERT_EQ(Api().DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(Text(s, 1), "102");
    ASSERT_EQ(Api().DBFETCH(s, FETCH_PRIOR, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(Text(s, 1), "103");
    EXPECT_EQ(Api().DBFETCH(s, FETCH_ABSOLUTE, 0, 0, 4, &fetched), RC_NO_ROW);
    End(s);
    EXPECT_EQ(Run("SELECT DISTINCT PROD FROM {PED}"), (Rows{"P1", "P2", "P3"}));
    EXPECT_EQ(Run("SELECT C.NOMBRE, O.NUM FROM {CLI} C, {PED} O WHERE C.ID *= O.CLI ORDER BY 1"),
              (Rows{"Ana|101", "Ana|103", "Inigo|NULL", "Jose|102", "Lucia|NULL"}));
}

TEST_F(Filtered, GroupedResultsScrollByGroup) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT PROD, COUNT(*), SUM(CANT) FROM {PED} GROUP BY PROD", &s), 0);
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_ABSOLUTE, 0, 0, 2, &fetched), 0);  // row n is group n
    EXPECT_EQ(Text(s, 1) + "|" + Text(s, 2) + "|" + Text(s, 3), "P2|2|47");
    EXPECT_EQ(Api().DBCOUNT(s), 3);
    ASSERT_EQ(Api().DBFETCH(s, FETCH_PRIOR, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(Text(s, 1) + "|" + Text(s, 2), "P1|1");
    ASSERT_EQ(Api().DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(Text(s, 1), "P3");
    EXPECT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), RC_NO_ROW);
    End(s);
    EXPECT_EQ(Run("SELECT PROD, COUNT(*) FROM {PED} GROUP BY PROD HAVING COUNT(*) > 1"), (Rows{"P2|2"}));
    EXPECT_EQ(Run("SELECT COUNT(*), MAX(CANT) FROM {PED} WHERE CLI = 1"), (Rows{"2|250"}));
}

TEST_F(Filtered, UnionRowsComeFromTheirMembers) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT NOMBRE FROM {CLI} WHERE ID < 3 UNION SELECT PROD FROM {PED}", &s), 0);
    char bound[16];
    int32_t boundLength = sizeof bound;
    ASSERT_EQ(Api().DBBINDCOL(s, 1, 0, bound, &boundLength, 0), 0);
    Rows rows;
    int32_t fetched = 0;
    // Members whose column is narrower than the union's deliver it padded.
    auto trimmed = [](std::string t) { return t.erase(t.find_last_not_of(' ') + 1); };
    while (Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched) == 0) {
        std::string text = Text(s, 1);
        ASSERT_GE(boundLength, 0) << text;
        EXPECT_EQ(std::string(bound, static_cast<size_t>(boundLength)), text);
        rows.push_back(trimmed(text));
    }
    EXPECT_EQ(rows, (Rows{"Ana", "Jose", "P1", "P2", "P3"}));
    EXPECT_EQ(Api().DBCOUNT(s), 5);
    ASSERT_EQ(Api().DBFETCH(s, FETCH_ABSOLUTE, 0, 0, 2, &fetched), 0);
    EXPECT_EQ(Text(s, 1), "Jose");
    ASSERT_EQ(Api().DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(trimmed(Text(s, 1)), "P3");
    End(s);
    EXPECT_EQ(Run("SELECT PROD FROM {PED} WHERE CANT > 100 UNION ALL SELECT PROD FROM {PED} WHERE CANT < 10"),
              (Rows{"P1", "P2"}));
}

TEST_F(Filtered, SubqueriesInWhere) {
    EXPECT_EQ(Run("SELECT NOMBRE FROM {CLI} WHERE ID IN (SELECT CLI FROM {PED})"), (Rows{"Ana", "Jose"}));
    // The inner query does not refer to the client, so the one order above 200 makes the condition
    // true for all four clients.
    EXPECT_EQ(Run("SELECT NOMBRE FROM {CLI} WHERE EXISTS (SELECT NUM FROM {PED} WHERE CANT > 200)"),
              (Rows{"Ana", "Jose", "Lucia", "Inigo"}));
    EXPECT_EQ(Run("SELECT NUM FROM {PED} WHERE CANT = (SELECT MAX(CANT) FROM {PED})"), (Rows{"101"}));
}

// ---- a narrowed condition ----------------------------------------------------------------------

// Names of the rows from the first on, fetching forwards.
Rows Names(Statement *s) {
    Rows rows;
    int32_t fetched = 0;
    for (uint16_t o = FETCH_FIRST; Api().DBFETCH(s, o, 0, 0, 0, &fetched) == 0; o = FETCH_NEXT) {
        char buffer[32];
        int32_t length = sizeof buffer;
        Api().DBGETDATA(s, 1, buffer, &length);
        rows.push_back(std::string(buffer, length > 0 ? static_cast<size_t>(length) : 0));
    }
    return rows;
}

TEST_F(Filtered, NarrowedConditionTestsTheRowsFoundAgain) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT NOMBRE FROM {CLI} WHERE ID > 0", &s), 0);
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_ABSOLUTE, 0, 0, 2, &fetched), 0);  // Ana and Jose found
    char narrow1[] = "NOMBRE <> 'Ana'";
    ASSERT_EQ(Api().DBSETOPTION(c(), s, OPT_ADD_CONDITION, reinterpret_cast<uintptr_t>(narrow1)), 0);
    EXPECT_EQ(Names(s), (Rows{"Jose", "Lucia", "Inigo"}));

    // Narrowed again in the middle of the re-check: the rows tested already
    // are not tested twice, the others still are.
    ASSERT_EQ(Api().DBFETCH(s, FETCH_FIRST, 0, 0, 0, &fetched), 0);  // Jose
    char narrow2[] = "ID <> 3";
    ASSERT_EQ(Api().DBSETOPTION(c(), s, OPT_ADD_CONDITION, reinterpret_cast<uintptr_t>(narrow2)), 0);
    EXPECT_EQ(Names(s), (Rows{"Jose", "Inigo"}));
    EXPECT_EQ(Api().DBCOUNT(s), 2);
}

TEST_F(Filtered, NarrowedAfterSkippingCandidates) {
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT NOMBRE FROM {CLI} WHERE ID > 0", &s), 0);
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);  // all four found
    char narrow1[] = "ID > 2";
    ASSERT_EQ(Api().DBSETOPTION(c(), s, OPT_ADD_CONDITION, reinterpret_cast<uintptr_t>(narrow1)), 0);
    ASSERT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);  // Lucia, after two rejected
    char narrow2[] = "ID <> 4";
    ASSERT_EQ(Api().DBSETOPTION(c(), s, OPT_ADD_CONDITION, reinterpret_cast<uintptr_t>(narrow2)), 0);
    EXPECT_EQ(Names(s), (Rows{"Lucia"}));
    EXPECT_EQ(Api().DBFETCH(s, FETCH_ABSOLUTE, 0, 0, 2, &fetched), RC_NO_ROW);
}

TEST_F(Filtered, LastRowAfterANarrowedConditionIsTheLastRowThatPasses) {
    // The count from before the narrowing is only an upper bound now.
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT NOMBRE FROM {CLI} WHERE ID > 0", &s), 0);
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(Api().DBCOUNT(s), 4);
    char narrow[] = "ID < 3";
    ASSERT_EQ(Api().DBSETOPTION(c(), s, OPT_ADD_CONDITION, reinterpret_cast<uintptr_t>(narrow)), 0);
    ASSERT_EQ(Api().DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(fetched, 1);
    char buffer[16];
    int32_t length = sizeof buffer;
    ASSERT_EQ(Api().DBGETDATA(s, 1, buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "Jose");
    EXPECT_EQ(Api().DBCOUNT(s), 2);
}

// ---- errors cut the result back --------------------------------------------------------------

TEST_F(Filtered, ErrorDuringTheScanKeepsTheRowsBeforeIt) {
    tables_.Write("POW.TXT", "N\n1\n2\n250\n3\n");
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT N FROM {POW} WHERE N ** 200 > 0", &s), 0);
    int32_t fetched = 0;
    EXPECT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), RC_ERROR_RECORDED);  // 250 ** 200 overflows
    EXPECT_EQ(fetched, 0);
    auto errors = session_->Errors(s);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 3944);
    // The result now ends where the error came; the scan had moved the
    // records, so no row is current.
    EXPECT_EQ(Api().DBCOUNT(s), 2);
    char buffer[8];
    int32_t length = sizeof buffer;
    EXPECT_EQ(Api().DBGETDATA(s, 1, buffer, &length), RC_NO_CURRENT_ROW);
    EXPECT_EQ(Api().DBFETCH(s, FETCH_ABSOLUTE, 0, 0, 3, &fetched), RC_NO_ROW);
    EXPECT_EQ(Api().DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(Text(s, 1), "2");
    EXPECT_EQ(session_->Errors(s).size(), 0u);  // read once, gone
}

TEST_F(Filtered, ErrorInABoundColumnCutsItsRowOff) {
    tables_.Write("POW.TXT", "N\n1\n2\n250\n3\n");
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT N ** 200 FROM {POW}", &s), 0);
    double value = 0;
    int32_t length = sizeof value;
    ASSERT_EQ(Api().DBBINDCOL(s, 1, 0, &value, &length, 0), 0);
    int32_t fetched = 0;
    EXPECT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    EXPECT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), RC_ERROR_RECORDED);
    EXPECT_EQ(session_->Errors(s).size(), 1u);
    EXPECT_EQ(Api().DBCOUNT(s), 2);
    char buffer[8];
    length = sizeof buffer;
    EXPECT_EQ(Api().DBGETDATA(s, 1, buffer, &length), RC_NO_CURRENT_ROW);  // the cut row is not current
    EXPECT_EQ(Api().DBFETCH(s, FETCH_ABSOLUTE, 0, 0, 1, &fetched), 0);
    EXPECT_EQ(value, 1.0);
}

TEST_F(Filtered, EvaluatorErrorInDbGetDataIsRecorded) {
    tables_.Write("POW.TXT", "N\n250\n2\n");
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT N ** 200, N FROM {POW}", &s), 0);
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    double value = 0;
    int32_t length = sizeof value;
    EXPECT_EQ(Api().DBGETDATA(s, 1, &value, &length), RC_ERROR_RECORDED);
    auto errors = session_->Errors(s);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 3944);
    // The row stays current and its other columns are read as usual.
    EXPECT_EQ(Text(s, 2), "250");
    ASSERT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    length = sizeof value;
    EXPECT_EQ(Api().DBGETDATA(s, 1, &value, &length), 0);
    EXPECT_EQ(length, 8);
    EXPECT_GT(value, 1e60);
}

}  // namespace
