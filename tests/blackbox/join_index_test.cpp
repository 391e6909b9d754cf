// Index joins give exactly the rows of the nested loop, in its order.
//
// Each case runs twice: as written, where an equality conjunct reaches the
// inner table through an index, and with its condition put under
// `(...) OR 1 = 0`, which means the same but has no conjunct at its top, so
// the scan passes over every record for every outer combination. The two
// must give the same rows in the same order, through the same sequence of
// fetches and option commands. The Escape poll, asked once for every record
// a scan reads, shows that the index was used.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "blackbox/params_util.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

int CountPolls(void *context) {
    ++*static_cast<int *>(context);
    return 0;
}

class JoinIndex : public vxtest::OptionTest {
protected:
    JoinIndex() {
        // Keys: duplicates, empty (NULL) fields, texts equal only with their
        // blanks padded, numbers written differently, keys found nowhere.
        tables_.Write("O.TXT",
                      "ID,K,N\n"
                      "1,ab,1.70\n"
                      "2,cd,2\n"
                      "3,,0\n"
                      "4,\"ab  \",1.7\n"
                      "5,zz,-0\n"
                      "6,cd,\n"
                      "7,ab,3.25\n");
        tables_.Write("I.TXT",
                      "ID,K,N,V\n"
                      "10,cd,1.7,1\n"
                      "11,ab,0,2\n"
                      "12,,2.00,3\n"
                      "13,\"ab \",3.250,4\n"
                      "14,cd,,5\n"
                      "15,qq,-0.0,6\n"
                      "16,ab,7,7\n"
                      "17,xx,1.70,8\n");
        tables_.Write("J.TXT", "ID,V,W\n20,1,p\n21,2,q\n22,2,r\n23,8,s\n24,9,t\n");
        // Dates written two ways, empty ones among them.
        tables_.Write("DA.TXT", "ID,D\n1,01/02/2020\n2,\n3,12/31/1999\n4,01/02/2020\n5,07/04/2001\n");
        tables_.Write("DB.TXT", "ID,D\n7,2020-01-02\n8,1999-12-31\n9,\n10,2020-01-03\n11,2020-01-02\n");
    }

    using Steps = std::function<Rows(Statement *)>;

    // The body of the test of the same name, with that many scratch files
    // while the statement lives.
    void CopiedCandidates(int scratchFiles);

    // The steps over a statement of `select` with `where`, and the rows
    // they give; the Escape polls asked meanwhile in *polls.
    Rows Run(const std::string &select, const std::string &where, const Steps &steps, int *polls) {
        Statement *s = Must(select + " WHERE " + where);
        if (!s) return {"prepare failed"};
        int calls = 0;
        Api().VxSetAbortPoll(CountPolls, &calls);
        Rows rows = steps(s);
        Api().VxSetAbortPoll(nullptr, nullptr);
        End(s);
        if (polls) *polls = calls;
        return rows;
    }

    // The indexed statement and the nested loop agree; true when the
    // index read fewer records.
    bool Same(const std::string &select, const std::string &where, const Steps &steps) {
        int indexed = 0, nested = 0;
        const Rows expected = Run(select, "(" + where + ") OR 1 = 0", steps, &nested);
        const Rows got = Run(select, where, steps, &indexed);
        EXPECT_EQ(got, expected) << select << " WHERE " << where;
        EXPECT_FALSE(expected.empty());
        return indexed < nested;
    }

    Steps AllRows(uint16_t columns) {
        return [this, columns](Statement *s) { return All(s, columns); };
    }

    int16_t SetText(Statement *s, uint16_t n, const std::string &text) {
        return Api().DBSETPARAM(s, 0, n, HOST_CHARS, 0, 0, 0, text.data(), static_cast<uint16_t>(text.size()));
    }
};

// Inner and outer joins in both directions and both FROM orders, keys of
// texts, numbers, expressions, constants, three tables.
TEST_F(JoinIndex, SameRowsAndOrderAsTheNestedLoop) {
    struct Case {
        const char *select;
        const char *where;
        uint16_t columns;
        bool fewerReads;  // the index is used
    };
    const Case cases[] = {
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "O.K = I.K", 2, true},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "I.K = O.K", 2, true},
        {"SELECT I.ID, O.ID FROM {I} I, {O} O", "O.K = I.K", 2, true},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "O.N = I.N", 2, true},
        {"SELECT I.ID, O.ID FROM {I} I, {O} O", "I.N = O.N AND O.ID > 1", 2, true},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "UPPER(I.K) = UPPER(O.K) AND I.V < 7", 2, true},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "I.N * 2 = O.N + O.N", 2, true},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "O.ID < 3 AND I.K = 'ab'", 2, true},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "I.K = O.K AND I.N = O.N", 2, true},
        // the key's conjunct proved by the index beside conjuncts that are
        // NULL (empty numbers), stand before it, or hold ORs and parameters
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "O.K = I.K AND I.N > O.N", 2, true},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "I.V > 1 AND O.K = I.K AND O.N < 9", 2, true},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "O.K = I.K AND (I.N IS NULL OR O.ID = 7)", 2, true},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "O.N = I.N AND NOT (I.K = O.K)", 2, true},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "O.N = I.N AND I.K = 'ab'", 2, true},
        {"SELECT A.ID, B.ID FROM {DA} (HEADERLINE=1, NUM(2), DATE(\"MM/DD/YYYY\")) A, "
         "{DB} (HEADERLINE=1, NUM(2), DATE(\"YYYY-MM-DD\")) B", "A.D = B.D AND B.ID <> 8", 2, true},
        {"SELECT A.ID, B.ID FROM {DA} (HEADERLINE=1, NUM(2), DATE(\"MM/DD/YYYY\")) A, "
         "{DB} (HEADERLINE=1, NUM(2), DATE(\"YYYY-MM-DD\")) B", "A.D *= B.D", 2, true},
        // outer joins: the preserved side first, and the optional side first
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "O.K *= I.K", 2, true},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "I.K =* O.K", 2, true},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "O.K *= I.K AND I.V > 1", 2, true},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "O.N *= I.N AND O.ID <> 2", 2, true},
        // a plain equality on the optional table decides no null row
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "I.N = O.N AND O.K *= I.K", 2, true},
        {"SELECT I.ID, O.ID FROM {I} I, {O} O", "O.K *= I.K", 2, false},
        // three tables, the third keyed on the second
        {"SELECT O.ID, I.ID, J.W FROM {O} O, {I} I, {J} J", "O.K = I.K AND J.V = I.V", 3, true},
        {"SELECT O.ID, I.ID, J.W FROM {O} O, {I} I, {J} J", "O.K *= I.K AND I.V *= J.V", 3, true},
        // no equality to use: every record, as before
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "O.K = I.K OR I.V = 1", 2, false},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "NOT (O.K <> I.K)", 2, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.select) + " WHERE " + k.where);
        EXPECT_EQ(Same(k.select, k.where, AllRows(k.columns)), k.fewerReads);
    }
}

// Grouped, sorted and distinct results over an indexed join, and a
// correlated subquery whose join is indexed.
TEST_F(JoinIndex, ResultsBuiltOverIndexedJoins) {
    struct Case {
        const char *select;
        const char *where;
        uint16_t columns;
    };
    const Case cases[] = {
        {"SELECT O.K, COUNT(*), SUM(I.V) FROM {O} O, {I} I", "O.K = I.K GROUP BY O.K", 3},
        {"SELECT O.ID, I.ID FROM {O} O, {I} I", "O.K *= I.K ORDER BY 2 DESC, 1", 2},
        {"SELECT DISTINCT I.K FROM {O} O, {I} I", "O.N = I.N", 1},
        {"SELECT O.ID FROM {O} O",
         "EXISTS (SELECT * FROM {I} I, {J} J WHERE I.K = O.K AND J.V = I.V)", 1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.select) + " WHERE " + k.where);
        // The tail after the condition stays outside the parentheses.
        std::string where = k.where, tail;
        const size_t cut = where.find(" GROUP BY ") != std::string::npos ? where.find(" GROUP BY ")
                                                                          : where.find(" ORDER BY ");
        if (cut != std::string::npos) {
            tail = where.substr(cut);
            where.resize(cut);
        }
        const Rows expected = Run(k.select, "(" + where + ") OR 1 = 0" + tail, AllRows(k.columns), nullptr);
        EXPECT_EQ(Run(k.select, k.where, AllRows(k.columns), nullptr), expected);
        EXPECT_FALSE(expected.empty());
    }
}

// Texts under the locale's collation: case and accents differ, control
// characters are ignored; the index gives what the comparisons give.
TEST_F(JoinIndex, CollatedTexts) {
    profile_.Write("WIN.INI", "[Intl]\nsLanguage=esp\n");
    Api().VxSetProfileDirectory(profile_.path().c_str());
    // Quoted, the control characters stay in the texts.
    tables_.Write("P.TXT", "ID,K\n1,ab\n2,Ab\n3,\"a\x01" "b\"\n4,\xE1" "b\n5,ab\n6,\"\x7F" "ab\"\n");
    tables_.Write("Q.TXT", "ID,K\n10,\"a\x01" "b\"\n11,AB\n12,ab\n13,\xC1" "b\n14,\xE1" "b \n15,\"ab\x7F\"\n");
    EXPECT_TRUE(Same("SELECT P.ID, Q.ID FROM {P} P, {Q} Q", "P.K = Q.K", AllRows(2)));
    EXPECT_FALSE(Same("SELECT Q.ID, P.ID FROM {Q} Q, {P} P", "P.K *= Q.K", AllRows(2)));
    profile_.Write("WIN.INI", "[Intl]\nsLanguage=enu\n");
    Api().VxSetProfileDirectory(profile_.path().c_str());
}

// What changes the candidates between fetches: a parameter in the key, a
// narrowed or replaced condition, a table file rewritten and reopened.
TEST_F(JoinIndex, ChangesBetweenFetches) {
    const std::string select = "SELECT O.ID, I.ID FROM {O} O, {I} I";
    // A parameter as the key, changed after the first row and again.
    EXPECT_TRUE(Same(select, "O.ID < 5 AND I.K = ?", [this](Statement *s) {
        SetText(s, 1, "ab");
        Rows rows = Next(s, 2, 2);
        SetText(s, 1, "cd");
        for (const auto &r : Next(s, 3, 2)) rows.push_back(r);
        SetText(s, 1, "ab");
        for (const auto &r : All(s, 2)) rows.push_back(r);
        return rows;
    }));
    // Narrowed after rows were fetched: the rows found are checked again,
    // then the scan goes on under the new condition.
    EXPECT_TRUE(Same(select, "O.K = I.K", [this](Statement *s) {
        Rows rows = Next(s, 3, 2);
        EXPECT_EQ(Option(s, OPT_ADD_CONDITION, "I.V > 1"), 0);
        for (const auto &r : All(s, 2)) rows.push_back(r);
        rows.push_back("count " + std::to_string(Api().DBCOUNT(s)));
        return rows;
    }));
    Same(select, "O.K = I.K", [this](Statement *s) {
        Rows rows = Next(s, 2, 2);
        EXPECT_EQ(Option(s, OPT_ADD_CONDITION, "O.N = I.N OR I.V = 2"), 0);
        for (const auto &r : Next(s, 2, 2)) rows.push_back(r);
        EXPECT_EQ(Option(s, OPT_ADD_CONDITION, "I.ID > 10"), 0);
        for (const auto &r : All(s, 2)) rows.push_back(r);
        return rows;
    });
    // Replaced by a condition keyed on another field.
    Same(select, "O.K = I.K", [this](Statement *s) {
        Rows rows = Next(s, 2, 2);
        EXPECT_EQ(Option(s, OPT_SET_CONDITION, "O.N = I.N"), 0);
        for (const auto &r : All(s, 2)) rows.push_back(r);
        return rows;
    });
    // The inner file rewritten between executions, then reopened.
    EXPECT_TRUE(Same(select, "O.K = I.K", [this](Statement *s) {
        tables_.Write("I.TXT", "ID,K,N,V\n10,cd,1.7,1\n11,ab,0,2\n12,,2.00,3\n13,\"ab \",3.250,4\n"
                               "14,cd,,5\n15,qq,-0.0,6\n16,ab,7,7\n17,xx,1.70,8\n");
        Rows rows = All(s, 2);
        tables_.Write("I.TXT", "ID,K,N,V\n30,zz,1,1\n31,ab,1,1\n32,zz,1,1\n33,cd,1,1\n34,zz,1,1\n");
        EXPECT_EQ(Option(s, OPT_REOPEN), 0);
        for (const auto &r : All(s, 2)) rows.push_back(r);
        return rows;
    }));
}

// Beyond its memory budget the index spills to a scratch file that lives
// as long as the statement; the rows stay the same.
TEST_F(JoinIndex, SpilledIndex) {
    std::string inner = "ID,K,V\n", outer = "ID,K\n";
    for (int i = 0; i < 600; ++i) {
        inner += std::to_string(i) + ",k" + std::to_string((i * 37) % 211) + "," + std::to_string(i % 7) + "\n";
        if (i % 9 == 0) outer += std::to_string(i) + ",k" + std::to_string(i % 250) + "\n";
    }
    outer += "999,\n";
    tables_.Write("S.TXT", inner);
    tables_.Write("T.TXT", outer);
    profile_.Write("VXX.INI", "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n"
                              "JoinIndexMemory=1024\n");
    session_ = std::make_unique<vxhost::Session>(vxtest::Driver());
    const std::string select = "SELECT T.ID, S.ID FROM {T} T, {S} S";
    const int before = vxtest::ScratchFileCount();
    int during = 0;
    EXPECT_TRUE(Same(select, "T.K = S.K", [&](Statement *s) {
        Rows rows = All(s, 2);
        during = vxtest::ScratchFileCount();
        return rows;
    }));
    // The row store, and the spilled index while the statement lives.
    EXPECT_EQ(during, before + 2);
    EXPECT_TRUE(Same(select, "T.K *= S.K AND S.V > 2", AllRows(2)));
    EXPECT_TRUE(Same("SELECT S.ID, T.ID FROM {S} S, {T} T", "S.K = T.K", AllRows(2)));
}

// An inner table of a few keys, large enough that the build copies its
// records grouped by key into a scratch file and the passes read them there:
// every kind of line end (a lone CR among them), empty lines,
// quoted values holding line ends and delimiters, values longer than their
// field, and one record longer than a copy chunk. The rows are those of the
// nested loop, in its order, also when the fetches go back to the first row
// and when the condition is narrowed after rows were fetched. An index
// beyond its budget spills (through sorted runs, the sort kept small) and
// keeps its copy: a scratch file more.
TEST_F(JoinIndex, CopiedCandidates) {
    struct Budget {
        const char *setting;
        int scratchFiles;  // while the statement lives: the row store, the copy, the spill
    };
    for (const Budget budget : {Budget{"", 2}, Budget{"JoinIndexMemory=1024\nSortMemory=16384\n", 3},
                                Budget{"CarryValues=0\n", 2}}) {
        SCOPED_TRACE(budget.setting);
        profile_.Write("VXX.INI", std::string("[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\n"
                                              "FieldGuessing=1\n") + budget.setting);
        session_ = std::make_unique<vxhost::Session>(vxtest::Driver());
        CopiedCandidates(budget.scratchFiles);
    }
}

void JoinIndex::CopiedCandidates(int scratchFiles) {
    const char *ends[] = {"\n", "\r\n", "\r"};
    std::string inner = "ID,K,V\n";
    for (int i = 0; i < 4000; ++i) {
        const std::string k = "k" + std::to_string((i * 7) % 23);
        std::string v = "v" + std::to_string(i % 13);
        if (i % 11 == 0) v = "\"q,\r\n" + std::to_string(i) + "\"";
        if (i % 17 == 0) v = std::string(40 + i % 9, 'w');
        if (i == 1500) v = std::string(20000, 'L');
        inner += std::to_string(i) + "," + k + "," + v + ends[i % 3];
        if (i % 15 == 0) inner += "\n";  // an empty line after an LF
    }
    std::string outer = "ID,K,N\n";
    for (int i = 0; i < 30; ++i)
        outer += std::to_string(i) + ",k" + std::to_string((i * 5) % 27) + "," + std::to_string(i % 4) + "\n";
    tables_.Write("X.TXT", inner);
    tables_.Write("Y.TXT", outer);
    const std::string select = "SELECT Y.ID, X.ID, X.V FROM {Y} Y, {X} X";
    const int before = vxtest::ScratchFileCount();
    int during = 0;
    EXPECT_TRUE(Same(select, "Y.K = X.K", [&](Statement *s) {
        Rows rows = All(s, 3);
        during = vxtest::ScratchFileCount();
        return rows;
    }));
    EXPECT_EQ(during, before + scratchFiles);
    EXPECT_TRUE(Same(select, "X.K = Y.K AND X.ID > 100", AllRows(3)));
    EXPECT_TRUE(Same(select, "Y.K *= X.K AND X.V > 'v5'", AllRows(3)));
    // A key for the empty lines too: in one key a lone CR comes before an
    // empty line.
    EXPECT_TRUE(Same(select, "IIF(X.ID IS NULL, 'k0', X.K) = Y.K", AllRows(3)));
    EXPECT_TRUE(Same(select, "Y.K = X.K", [this](Statement *s) {
        Rows rows = Next(s, 40, 3);
        for (const auto &r : All(s, 3)) rows.push_back(r);
        return rows;
    }));
    EXPECT_TRUE(Same(select, "Y.K = X.K", [this](Statement *s) {
        Rows rows = Next(s, 25, 3);
        EXPECT_EQ(Option(s, OPT_ADD_CONDITION, "X.ID > 1000"), 0);
        for (const auto &r : All(s, 3)) rows.push_back(r);
        return rows;
    }));
    // Candidates whose fields are not all read, then a condition on one of
    // those added on the way.
    const std::string some = "SELECT Y.ID, X.ID FROM {Y} Y, {X} X";
    EXPECT_TRUE(Same(some, "Y.K = X.K", AllRows(2)));
    EXPECT_TRUE(Same(some, "Y.K = X.K", [this](Statement *s) {
        Rows rows = Next(s, 25, 2);
        EXPECT_EQ(Option(s, OPT_ADD_CONDITION, "X.V < 'v3'"), 0);
        for (const auto &r : All(s, 2)) rows.push_back(r);
        return rows;
    }));
    // With more keys than a copy is made for, the table file serves.
    std::string many = "ID,K\n";
    for (int i = 0; i < 6000; ++i) many += std::to_string(i) + ",m" + std::to_string(i % 97) + "\n";
    tables_.Write("Z.TXT", many);
    EXPECT_TRUE(Same("SELECT Y.ID, Z.ID FROM {Y} Y, {Z} Z", "'m' + SUBSTR(Y.K, 2, 2) = Z.K",
                     AllRows(2)));
}

// A spilled index whose keys have more records than a probe holds in
// memory: the passes read them from the spill as they go, also when a
// pass goes on from a row fetched before.
TEST_F(JoinIndex, SpilledKeysOfManyRecords) {
    profile_.Write("VXX.INI", "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n"
                              "JoinIndexMemory=1024\n");
    session_ = std::make_unique<vxhost::Session>(vxtest::Driver());
    std::string inner = "ID,K\n";
    for (int i = 0; i < 30000; ++i) inner += std::to_string(i) + "," + (i % 7 == 3 ? "b" : "a") + "\n";
    tables_.Write("M.TXT", inner);
    tables_.Write("P.TXT", "ID,K\n1,b\n2,a\n3,c\n4,b\n");
    const std::string select = "SELECT P.ID, M.ID FROM {P} P, {M} M";
    EXPECT_TRUE(Same(select, "M.K = P.K", AllRows(2)));
    EXPECT_TRUE(Same(select, "M.K = P.K", [this](Statement *s) {
        Rows rows = Next(s, 9000, 2);
        EXPECT_EQ(Option(s, OPT_ADD_CONDITION, "M.ID > 20000"), 0);
        for (const auto &r : All(s, 2)) rows.push_back(r);
        return rows;
    }));
}

// Escape while the index is built stops the fetch; the next one builds it
// again and finds the same rows.
TEST_F(JoinIndex, EscapeDuringTheBuild) {
    const std::string select = "SELECT O.ID, I.ID FROM {O} O, {I} I";
    const Rows expected = Run(select, "O.K = I.K", AllRows(2), nullptr);
    Statement *s = Must(select + " WHERE O.K = I.K");
    ASSERT_NE(s, nullptr);
    struct Escape {
        int left;
        static int Poll(void *c) { return --static_cast<Escape *>(c)->left == 0 ? 1 : 0; }
    } escape{3};  // the first outer record, then two records of the build
    Api().VxSetAbortPoll(Escape::Poll, &escape);
    int32_t fetched = 0;
    EXPECT_EQ(Api().DBFETCH(s, FETCH_FIRST, 0, 0, 0, &fetched), RC_ESCAPE);
    Api().VxSetAbortPoll(nullptr, nullptr);
    EXPECT_EQ(All(s, 2), expected);
    End(s);
}

}  // namespace
