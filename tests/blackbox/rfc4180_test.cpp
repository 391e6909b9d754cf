// RFC 4180 text through the exported interface: "" inside quotes is one
// quote and a last line without a line end is a record, under the Today
// conventions or with the table option RFC4180=1; Classic (and RFC4180=0)
// read the file as before. The table references handed out keep the choice.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blackbox/params_util.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

class Rfc4180 : public vxtest::OptionTest {
protected:
    Rfc4180() {
        // The last line has no line end and the longest value of its field.
        tables_.Write("Q.TXT",
                      "ID,SAYS\n"
                      "1,\"says \"\"hi\"\"\"\n"
                      "2,\"a,\"\"b\"\"\"\n"
                      "3,\"\"\"\"\n"
                      "4,last line longest");
    }

    // Every row of `sql` (two columns), or the error.
    Rows Query(const std::string &sql) {
        Statement *s = nullptr;
        if (Prepare(sql, &s) != 0) return {ErrorText(nullptr)};
        Rows rows = All(s, static_cast<uint16_t>(Api().DBNUMCOLS(s)));
        End(s);
        return rows;
    }

    // The table references of `sql`, and the rows they give when prepared again.
    std::string References(const std::string &sql, Rows *again) {
        Statement *s = Must(sql);
        if (!s) return "";
        DBTEXTRESULT block{0, nullptr};
        EXPECT_EQ(Option(s, OPT_TABLE_REFERENCES, &block), 0) << ErrorText(s);
        std::string refs = block.result ? block.result : "";
        if (block.result) Api().VxFreeText(block.result);
        End(s);
        *again = Query("SELECT * FROM " + refs);
        return refs;
    }
};

const Rows kClassicRows = {"1|says \"hi\"\"\"", "2|a,\"b\"\"\"", "3|NULL"};
const Rows kRfcRows = {"1|says \"hi\"", "2|a,\"b\"", "3|\"", "4|last line longest"};

TEST_F(Rfc4180, ChosenByTheConventionsOrTheOption) {
    struct Case {
        const char *conventions;
        const char *from;
        const Rows &rows;
        const char *written;  // what the table reference says of it
    };
    const Case cases[] = {
        {"", "{Q}", kClassicRows, ""},
        {"", "{Q} (RFC4180=0)", kClassicRows, ""},
        {"", "{Q} (RFC4180=1)", kRfcRows, "RFC4180=1"},
        {"", "{Q} (RFC4180=T, HEADERLINE=1)", kRfcRows, "RFC4180=1"},
        {"Conventions=Today\n", "{Q}", kRfcRows, "RFC4180=1"},
        {"Conventions=Today\n", "{Q} (RFC4180=1)", kRfcRows, "RFC4180=1"},
        {"Conventions=Today\n", "{Q} (RFC4180=0)", kClassicRows, "RFC4180=0"},
        {"Conventions=Today\n", "{Q} (RFC4180=F)", kClassicRows, "RFC4180=0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.conventions) + c.from);
        Reconnect(c.conventions);
        EXPECT_EQ(Query(std::string("SELECT * FROM ") + c.from), c.rows);
        Rows again;
        const std::string refs = References(std::string("SELECT * FROM ") + c.from, &again);
        if (*c.written) {
            EXPECT_NE(refs.find(c.written), std::string::npos) << refs;
        } else {
            EXPECT_EQ(refs.find("RFC4180"), std::string::npos) << refs;
        }
        EXPECT_EQ(again, c.rows) << refs;
    }
}

// Where the rules meet the edges of the file and of its blocks.
TEST_F(Rfc4180, BlockEndsAndLastLines) {
    Reconnect("Conventions=Today\n");
    // a "" whose two quotes lie in two blocks of 1024 bytes
    const std::string filler(1016, 'x');
    tables_.Write("B.TXT", "F,T\n" + filler + ",\"a\"\"b\"\nx,z\n");
    EXPECT_EQ(Query("SELECT T FROM {B}"), (Rows{"a\"b", "z"}));
    struct Case {
        const char *text;
        Rows rows;
    };
    const Case cases[] = {
        {"ID,T\n1,a\n", {"1|a"}},              // a line end at the end: no empty record
        {"ID,T\n1,a\r\n2,b\r", {"1|a", "2|b"}},  // a CR alone ends the last line
        {"ID,T\n1,a\n2", {"1|a", "2|NULL"}},     // the fields missing are empty
        {"ID,T\n1,\"open", {"1|open"}},        // quotes the end of file leaves open
        {"ID,T\n1,a\n2,b,surplus", {"1|a", "2|b"}},
        {"ID,T", {}},                          // a header alone has no record
        {"ID,T\n1,a\n\x1a", {"1|a"}},           // nor a DOS end-of-file mark
        {"ID,T\n1,a\n\x1a\x1a", {"1|a", "NULL|NULL"}},  // a line of two is one, as it was with a line end
    };
    for (const Case &c : cases) {
        tables_.Write("E.TXT", c.text);
        EXPECT_EQ(Query("SELECT * FROM {E}"), c.rows) << c.text;
    }
    // the same in UTF-8 text
    tables_.Write("U.TXT", "ID,T\n1,\"\xC5\x81ukasz \"\"\xC3\xA9\"\"\"\n2,\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(Query("SELECT ID, LEN(T) FROM {U} (CHARSET=UTF8)"), (Rows{"1|10", "2|3"}));
}

}  // namespace
