// Bind parameters through the exported interface: every host type against
// every parameter type, the conversions of packed decimals and timestamps,
// values shorter and longer than the operand, numbers out of range, values
// set between fetches, and parameters inside subqueries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "blackbox/params_util.h"
#include "resources/strings.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

class Params : public vxtest::OptionTest {
protected:
    Params() {
        tables_.Write("D.TXT",
                      "NAME,ALTA\n"
                      "ann,03/15/1992\n"
                      "bob,12/01/1991\n"
                      "cid,01/20/1993\n");
    }

    int16_t Set(Statement *s, uint16_t n, uint16_t hostType, const void *data, uint16_t length,
                uint32_t size = 0) {
        return Api().DBSETPARAM(s, 0, n, hostType, 0, size, 0, data, length);
    }
    int16_t SetText(Statement *s, uint16_t n, const std::string &text) {
        return Set(s, n, HOST_CHARS, text.data(), static_cast<uint16_t>(text.size()));
    }
    int16_t SetDouble(Statement *s, uint16_t n, double v) { return Set(s, n, HOST_DOUBLE, &v, sizeof v); }
};

// Which host types each parameter type accepts, and what a stored value selects.
TEST_F(Params, HostTypesAgainstParameterTypes) {
    const unsigned char packed5[] = {0x00, 0x5C};  // 5, precision 3
    const char timestamp[] = "1992-01-01 00:00:00.000000";
    const int16_t yes = 1;
    const double ten = 10;
    struct Case {
        const char *sql;
        uint16_t hostType;
        const void *data;
        uint16_t length;
        uint32_t size;
        Rows rows;  // empty with `refused`
        bool refused;
    };
    const Case cases[] = {
        {"SELECT NAME FROM {A} WHERE NAME = ?", HOST_CHARS, "bob", 3, 0, {"bob"}, false},
        {"SELECT NAME FROM {A} WHERE NAME = ?", HOST_DOUBLE, &ten, 8, 0, {}, true},
        {"SELECT NAME FROM {A} WHERE NAME = ?", HOST_PACKED, packed5, 2, 3, {}, true},
        {"SELECT NAME FROM {A} WHERE NAME = ?", HOST_INT16, &yes, 2, 0, {}, true},
        {"SELECT NAME FROM {A} WHERE NAME = ?", HOST_TIMESTAMP, timestamp, 26, 0, {}, true},
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_DOUBLE, &ten, 8, 0, {"bob"}, false},
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_PACKED, packed5, 2, 3, {"bob", "cid"}, false},
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_CHARS, "5", 1, 0, {}, true},
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_INT16, &yes, 2, 0, {}, true},
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_TIMESTAMP, timestamp, 26, 0, {}, true},
        {"SELECT NAME FROM {D} WHERE ALTA > ?", HOST_TIMESTAMP, timestamp, 26, 0, {"ann", "cid"}, false},
        {"SELECT NAME FROM {D} WHERE ALTA > ?", HOST_TIMESTAMP, timestamp, 10, 0, {"ann", "cid"}, false},
        {"SELECT NAME FROM {D} WHERE ALTA > ?", HOST_DOUBLE, &ten, 8, 0, {}, true},
        {"SELECT NAME FROM {D} WHERE ALTA > ?", HOST_CHARS, timestamp, 26, 0, {}, true},
        {"SELECT NAME FROM {A} WHERE (QTY > 5) = ?", HOST_INT16, &yes, 2, 0, {"bob", "cid"}, false},
        {"SELECT NAME FROM {A} WHERE (QTY > 5) = ?", HOST_DOUBLE, &ten, 8, 0, {}, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.sql) + " host type " + std::to_string(k.hostType));
        Statement *s = Must(k.sql);
        ASSERT_NE(s, nullptr);
        const int16_t rc = Set(s, 1, k.hostType, k.data, k.length, k.size);
        if (k.refused) {
            EXPECT_EQ(rc, RC_ERROR_RECORDED);
            EXPECT_EQ(OnlyError(s, vx::MSG_INCOMPATIBLE_TYPES), std::string("Tipos de datos incompatibles en la expresi\xF3n: "));
            EXPECT_EQ(All(s), Rows{"fetch 3"});  // the parameter has no value
            EXPECT_EQ(Codes(s), std::vector<int32_t>{vx::MSG_PARAMS_NOT_SET});
        } else {
            EXPECT_EQ(rc, 0) << ErrorText(s);
            EXPECT_EQ(All(s), k.rows);
        }
        End(s);
    }
}

TEST_F(Params, PackedDecimalsWithDecimalsAndSign) {
    struct Case {
        std::vector<unsigned char> bytes;
        uint32_t size;  // precision + 65536 * decimals
        Rows rows;
    };
    const Case cases[] = {
        {{0x00, 0x12, 0x5C}, 4 + 65536 * 1, {"bob"}},                // 12.5
        {{0x00, 0x12, 0x5D}, 4 + 65536 * 1, {"ann", "bob", "cid"}},  // -12.5
        {{0x07, 0x0C}, 3, {}},                                       // 70
        {{0x6C}, 1, {"bob", "cid"}},                                 // 6
        {{0x00, 0x00, 0x3C}, 5 + 65536 * 4, {"ann", "bob", "cid"}},  // 0.0003
    };
    for (const Case &k : cases) {
        Statement *s = Must("SELECT NAME FROM {A} WHERE QTY > ?");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(Set(s, 1, HOST_PACKED, k.bytes.data(), static_cast<uint16_t>(k.bytes.size()), k.size), 0)
            << ErrorText(s);
        EXPECT_EQ(All(s), k.rows) << "case " << (&k - cases);
        End(s);
    }
}

// A host value the utility library cannot read is an error, never a zero.
TEST_F(Params, UnreadableHostValuesAreRefused) {
    struct Case {
        const char *sql;
        uint16_t hostType;
        std::vector<unsigned char> bytes;
        uint32_t size;
    };
    auto text = [](const char *t) { return std::vector<unsigned char>(t, t + std::strlen(t)); };
    const Case cases[] = {
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_PACKED, {0x0A, 0x5C}, 3},      // digit nibble A
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_PACKED, {0x00, 0x51}, 3},      // sign nibble 1
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_PACKED, {0x00, 0x5C}, 0},      // precision 0
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_PACKED, {0x5C}, 3},            // too short
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_PACKED, {0x00, 0x5C}, 2 + 65536 * 3},  // decimals above precision
        {"SELECT NAME FROM {D} WHERE ALTA > ?", HOST_TIMESTAMP, text("1992-13-01 00:00:00.000000"), 0},
        {"SELECT NAME FROM {D} WHERE ALTA > ?", HOST_TIMESTAMP, text("1992-02-30"), 0},
        {"SELECT NAME FROM {D} WHERE ALTA > ?", HOST_TIMESTAMP, text("1992-02"), 0},
        {"SELECT NAME FROM {D} WHERE ALTA > ?", HOST_TIMESTAMP, text("19920201xx"), 0},
        {"SELECT NAME FROM {D} WHERE ALTA > ?", HOST_TIMESTAMP, {}, 0},
    };
    for (const Case &k : cases) {
        Statement *s = Must(k.sql);
        ASSERT_NE(s, nullptr);
        const void *data = k.bytes.empty() ? "" : static_cast<const void *>(k.bytes.data());
        // A good value first: the refused one must not leave it in place.
        if (k.hostType == HOST_PACKED) {
            const unsigned char one[] = {0x1C};
            ASSERT_EQ(Set(s, 1, HOST_PACKED, one, 1, 1), 0);
        }
        EXPECT_EQ(Set(s, 1, k.hostType, data, static_cast<uint16_t>(k.bytes.size()), k.size), 3)
            << k.sql << " case " << (&k - cases);
        EXPECT_EQ(OnlyError(s, vx::MSG_BAD_PARAMETER), std::string("Par\xE1metro incorrecto"));
        EXPECT_EQ(All(s), Rows{"fetch 3"});
        EXPECT_EQ(Codes(s), std::vector<int32_t>{vx::MSG_PARAMS_NOT_SET});
        End(s);
    }
}

TEST_F(Params, NumbersOutOfRangeAndStatementsWithout) {
    Statement *s = Must("SELECT NAME FROM {A} WHERE QTY > ? AND NAME <> ?");
    ASSERT_NE(s, nullptr);
    for (uint16_t n : {uint16_t{0}, uint16_t{3}, uint16_t{65535}}) {
        EXPECT_EQ(SetDouble(s, n, 1), RC_BAD_NUMBER) << n;
        EXPECT_EQ(SetText(s, n, "x"), RC_BAD_NUMBER) << n;
    }
    EXPECT_TRUE(Codes(s).empty());
    EXPECT_EQ(SetDouble(s, 1, 1), 0);
    EXPECT_EQ(SetText(s, 2, "bob"), 0);
    EXPECT_EQ(All(s), (Rows{"ann", "cid"}));

    Statement *none = Must("SELECT NAME FROM {A}");
    for (uint16_t n : {uint16_t{0}, uint16_t{1}, uint16_t{2}}) EXPECT_EQ(SetDouble(none, n, 1), RC_BAD_NUMBER);
    EXPECT_TRUE(Codes(none).empty());
    EXPECT_EQ(Api().DBSETPARAM(nullptr, 0, 1, HOST_DOUBLE, 0, 0, 0, "x", 1), RC_BAD_POINTER);
    End(none);
    End(s);
}

TEST_F(Params, UnsetAndUnknownHostTypesLeaveNoValue) {
    Statement *unset = Must("SELECT NAME FROM {A} WHERE QTY > ?");
    ASSERT_NE(unset, nullptr);
    EXPECT_EQ(All(unset), Rows{"fetch 3"});
    EXPECT_EQ(Codes(unset), std::vector<int32_t>{vx::MSG_PARAMS_NOT_SET});
    End(unset);

    Statement *s = Must("SELECT NAME FROM {A} WHERE QTY > ?");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(SetDouble(s, 1, 1), 0);
    // Another host type stores nothing, and the value before is gone.
    const double v = 1;
    EXPECT_EQ(Set(s, 1, 4, &v, sizeof v), 0);
    EXPECT_TRUE(Codes(s).empty());
    EXPECT_EQ(All(s), Rows{"fetch 3"});
    EXPECT_EQ(Codes(s), std::vector<int32_t>{vx::MSG_PARAMS_NOT_SET});
    End(s);
}

TEST_F(Params, NullDataIsAZeroFilledValue) {
    struct Case {
        const char *sql;
        uint16_t hostType;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_DOUBLE, {"ann", "bob", "cid"}},
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_PACKED, {"ann", "bob", "cid"}},
        {"SELECT NAME FROM {A} WHERE NAME > ?", HOST_CHARS, {"ann", "bob", "cid"}},
        {"SELECT NAME FROM {A} WHERE (QTY > 5) = ?", HOST_INT16, {"ann"}},
        {"SELECT NAME FROM {D} WHERE ALTA > ?", HOST_TIMESTAMP, {"ann", "bob", "cid"}},
    };
    for (const Case &k : cases) {
        Statement *s = Must(k.sql);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Set(s, 1, k.hostType, nullptr, 40, 3), 0) << k.sql << ErrorText(s);
        EXPECT_EQ(All(s), k.rows) << k.sql;
        End(s);
    }
}

// A 16-bit integer or a double whose data length says the buffer is shorter
// than the value is refused and nothing is read from it (each buffer here is
// a heap block of exactly that length); a data length of 0 means the full
// size, and a longer one reads the value's own size.
TEST_F(Params, FixedSizeValuesInShortBuffers) {
    struct Case {
        const char *sql;
        uint16_t hostType;
        uint16_t length;
        bool refused;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_DOUBLE, 1, true, {}},
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_DOUBLE, 4, true, {}},
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_DOUBLE, 7, true, {}},
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_DOUBLE, 0, false, {"bob"}},
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_DOUBLE, 8, false, {"bob"}},
        {"SELECT NAME FROM {A} WHERE QTY > ?", HOST_DOUBLE, 12, false, {"bob"}},
        {"SELECT NAME FROM {A} WHERE (QTY > 5) = ?", HOST_INT16, 1, true, {}},
        {"SELECT NAME FROM {A} WHERE (QTY > 5) = ?", HOST_INT16, 0, false, {"bob", "cid"}},
        {"SELECT NAME FROM {A} WHERE (QTY > 5) = ?", HOST_INT16, 2, false, {"bob", "cid"}},
        {"SELECT NAME FROM {A} WHERE (QTY > 5) = ?", HOST_INT16, 3, false, {"bob", "cid"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.sql) + " length " + std::to_string(k.length));
        Statement *s = Must(k.sql);
        ASSERT_NE(s, nullptr);
        // A good value first: a refused one must not leave it in place.
        ASSERT_EQ(k.hostType == HOST_DOUBLE ? SetDouble(s, 1, 1) : Set(s, 1, HOST_INT16, "\1\0", 2), 0);
        const double ten = 10;
        const int16_t yes = 1;
        const size_t full = k.hostType == HOST_DOUBLE ? sizeof ten : sizeof yes;
        std::vector<unsigned char> buffer(k.length == 0 ? full : k.length, 0);
        std::memcpy(buffer.data(), k.hostType == HOST_DOUBLE ? static_cast<const void *>(&ten) : &yes,
                    std::min(full, buffer.size()));
        const int16_t rc = Set(s, 1, k.hostType, buffer.data(), k.length);
        if (k.refused) {
            EXPECT_EQ(rc, RC_ERROR_RECORDED);
            EXPECT_EQ(OnlyError(s, vx::MSG_BAD_PARAMETER), std::string("Par\xE1metro incorrecto"));
            EXPECT_EQ(All(s), Rows{"fetch 3"});  // the parameter has no value
            EXPECT_EQ(Codes(s), std::vector<int32_t>{vx::MSG_PARAMS_NOT_SET});
        } else {
            EXPECT_EQ(rc, 0) << ErrorText(s);
            EXPECT_EQ(All(s), k.rows);
        }
        End(s);
    }
}

// The evaluator takes the operand's width of characters from the value.
TEST_F(Params, CharacterValuesShorterAndLongerThanTheField) {
    struct Case {
        std::vector<char> value;  // no terminating zero
        Rows rows;
    };
    const Case cases[] = {
        {{'b', 'o', 'b'}, {"bob"}},
        {{'b', 'o'}, {}},
        {{'b'}, {}},
        {{}, {}},
        {{'b', 'o', 'b', 'b', 'y'}, {"bob"}},  // cut to the width of NAME
        {{'b', 'o', 'b', ' '}, {"bob"}},       // blank-padded comparison
        {{'b', '\0', 'b'}, {}},
    };
    for (const Case &k : cases) {
        Statement *s = Must("SELECT NAME FROM {A} WHERE NAME = ?");
        ASSERT_NE(s, nullptr);
        std::vector<char> heap(k.value);  // exactly the bytes: a read past them is caught
        ASSERT_EQ(Set(s, 1, HOST_CHARS, heap.empty() ? "" : heap.data(), static_cast<uint16_t>(heap.size())), 0);
        EXPECT_EQ(All(s), k.rows) << std::string(k.value.begin(), k.value.end());
        End(s);
    }
}

// Only the last value counts; a value set between fetches applies to the
// rows found after it, while rows already found stay.
TEST_F(Params, ValuesSetTwiceAndBetweenFetches) {
    Statement *s = Must("SELECT NAME FROM {A} WHERE QTY > ?");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(SetDouble(s, 1, 100), 0);
    ASSERT_EQ(SetDouble(s, 1, 0), 0);
    EXPECT_EQ(Next(s, 1), Rows{"ann"});
    ASSERT_EQ(SetDouble(s, 1, 10), 0);
    EXPECT_EQ(Next(s, 2), (Rows{"bob", "fetch -5"}));
    EXPECT_EQ(All(s), (Rows{"ann", "bob"}));
    End(s);
}

// The parameters of a subquery are numbered on with the statement's own,
// also when it refers to the row of the statement around it.
TEST_F(Params, ParametersInSubqueries) {
    struct Case {
        const char *sql;
        std::vector<std::string> values;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT NAME FROM {A} a WHERE EXISTS (SELECT * FROM {B} b WHERE b.NAME = a.NAME AND b.CODE = ?)",
         {"x1"}, {"ann"}},
        {"SELECT NAME FROM {A} a WHERE EXISTS (SELECT * FROM {B} b WHERE b.NAME = a.NAME AND b.CODE = ?)",
         {"y22"}, {}},
        {"SELECT NAME FROM {A} a WHERE CITY = ? AND EXISTS (SELECT * FROM {B} b WHERE b.NAME <> a.NAME AND b.CODE = ?)",
         {"Rome", "x1"}, {"cid"}},
        {"SELECT NAME FROM {A} WHERE NAME IN (SELECT NAME FROM {B} WHERE CODE = ?) OR NAME = ?",
         {"x1", "cid"}, {"ann", "cid"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.sql);
        Statement *s = Must(k.sql);
        ASSERT_NE(s, nullptr);
        for (size_t i = 0; i < k.values.size(); ++i)
            ASSERT_EQ(SetText(s, static_cast<uint16_t>(i + 1), k.values[i]), 0) << ErrorText(s);
        EXPECT_EQ(SetText(s, static_cast<uint16_t>(k.values.size() + 1), "x"), RC_BAD_NUMBER);
        EXPECT_EQ(All(s), k.rows);
        End(s);
    }
}

}  // namespace

namespace {
// More parameters after a subquery's than the first array holds: the
// subquery reads the values the statement was given.
TEST_F(Params, ManyParametersAfterASubquery) {
    std::string sql = "SELECT NAME FROM {A} a WHERE EXISTS (SELECT * FROM {B} b WHERE b.NAME = a.NAME AND b.CODE = ?)";
    for (int i = 0; i < 12; ++i) sql += " AND QTY <> ?";
    Statement *s = Must(sql);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(SetText(s, 1, "x1"), 0);
    for (uint16_t n = 2; n <= 13; ++n) ASSERT_EQ(SetDouble(s, n, 1000 + n), 0);
    EXPECT_EQ(All(s), Rows{"ann"});
    End(s);
}
}  // namespace
