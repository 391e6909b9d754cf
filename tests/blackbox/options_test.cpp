// Option commands through the exported interface: connection options set
// from texts and read back, parse strings and field definitions, table
// references and field names as texts, column flags, truncated fields, date
// escapes, deleting files, dialogs, and the codes without a command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "blackbox/params_util.h"
#include "resources/strings.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

// The fixture's profile: ANSI, header line, ',' delimited.
constexpr int32_t kProfileDefaults = ',' + READ_DEFAULTS_HEADER_LINE;

using Texts = std::vector<const char *>;

class Options : public vxtest::OptionTest {
protected:
    // ALTA holds month/day/year dates, recognised as such without a definition. The first row of
    // T.TXT has the shortest NOMBRE and OTRO, so widths taken from that row alone cut the values
    // below it.
    Options() {
        tables_.Write("D.TXT", "NAME,ALTA\nann,03/15/1992\nbob,12/01/1991\n");
        tables_.Write("T.TXT", "NOMBRE,OTRO\nab,1\nabcdef,22\nabc,3\n");
    }

    // Option 16405 with up to seven texts (copies the host may see changed).
    int16_t SetTexts(Statement *s, uint16_t kind, const Texts &texts, uint16_t column = 0,
                     const uint32_t *columns = nullptr) {
        copies_.assign(texts.size(), std::string());
        std::vector<char *> pointers(7, nullptr);
        for (size_t i = 0; i < texts.size(); ++i) {
            if (!texts[i]) continue;
            copies_[i] = texts[i];
            pointers[i] = copies_[i].data();
        }
        DBOPTIONTEXTS block{pointers.data(), kind, column, columns};
        return Option(s, OPT_OPTION_TEXTS, &block);
    }

    int32_t Defaults() {
        int32_t v = -1;
        EXPECT_EQ(Option(nullptr, OPT_READ_DEFAULTS, &v), 0);
        return v;
    }

    // The text a statement option hands over, freed again.
    std::string TextResult(Statement *s, uint16_t code, uint16_t number, bool *isNull = nullptr) {
        DBTEXTRESULT block{number, nullptr};
        EXPECT_EQ(Option(s, code, &block), 0) << ErrorText(s);
        if (isNull) *isNull = block.result == nullptr;
        if (!block.result) return "";
        std::string text;
        if (code == OPT_FIELD_NAMES) {
            for (const char *p = block.result; *p; p += std::strlen(p) + 1) text += std::string(p) + "|";
        } else {
            text = block.result;
        }
        Api().VxFreeText(block.result);
        return text;
    }

    // Name, type A and size A of every column.
    Rows Describe(Statement *s) {
        Rows out;
        for (uint16_t col = 1; col <= Api().DBNUMCOLS(s); ++col) {
            char name[64];
            // `length` goes in as the buffer size and comes back as the length of the name, which
            // is then taken by length, not by terminator.
            int16_t length = sizeof name, typeA = 0;
            int32_t sizeA = 0;
            Api().DBDESCRIBECOL(s, col, name, &length, &typeA, &sizeA, nullptr, nullptr, nullptr);
            out.push_back(std::string(name, static_cast<size_t>(length)) + " " + std::to_string(typeA) +
                          " " + std::to_string(sizeA));
        }
        return out;
    }

    // Kept in the fixture and not in SetTexts, so that a test can look after the call at what the
    // driver did to the texts.
    std::vector<std::string> copies_;
};

// ---- connection options --------------------------------------------------------------

TEST_F(Options, OpenOptionsFromTexts) {
    struct Case {
        Texts texts;
        int32_t read;
        int32_t code;  // 0: accepted
    };
    const Case cases[] = {
        {{}, kProfileDefaults, 0},
        {{"1", "1", "TAB"}, '\t' + READ_DEFAULTS_HEADER_LINE, 0},
        {{nullptr, "1", "tab"}, '\t' + READ_DEFAULTS_HEADER_LINE, 0},
        {{"2"}, kProfileDefaults + READ_DEFAULTS_OEM, 0},
        {{"", "2"}, READ_DEFAULTS_HEADER_LINE, 0},
        {{nullptr, "1", ";"}, ';' + READ_DEFAULTS_HEADER_LINE, 0},
        {{nullptr, "1"}, kProfileDefaults, 0},
        {{nullptr, "1", ""}, kProfileDefaults, 0},
        {{nullptr, nullptr, nullptr, "F"}, ',', 0},
        {{nullptr, nullptr, nullptr, "on"}, kProfileDefaults, 0},
        {{nullptr, nullptr, nullptr, "0"}, ',', 0},
        {{"2", nullptr, nullptr, "0"}, 65580, 0},
        {{nullptr, nullptr, nullptr, nullptr, nullptr, "40", "1"}, kProfileDefaults, 0},
        // Rejected: what was applied before the rejected text stays.
        {{"3"}, kProfileDefaults, vx::MSG_BAD_PARAMETER},
        {{"2", "1", ";;"}, kProfileDefaults + READ_DEFAULTS_OEM, vx::MSG_BAD_DELIMITER},
        {{"2", "9"}, kProfileDefaults + READ_DEFAULTS_OEM, vx::MSG_BAD_PARAMETER},
        {{"x"}, kProfileDefaults, vx::MSG_NUMBER_BAD_CHAR},
        {{"70000"}, kProfileDefaults, vx::MSG_NUMBER_TOO_LARGE},
        {{"2", "2", nullptr, "0", nullptr, "12a"}, READ_DEFAULTS_OEM, vx::MSG_NUMBER_BAD_CHAR},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE("case " + std::to_string(&k - cases));
        // Start elsewhere: every command begins from the driver's defaults.
        ASSERT_EQ(SetTexts(nullptr, OPTION_KIND_OPEN, {"2", "1", "|", "0"}), 0);
        EXPECT_EQ(SetTexts(nullptr, OPTION_KIND_OPEN, k.texts), k.code ? RC_ERROR_RECORDED : 0);
        if (k.code) {
            EXPECT_EQ(Codes(nullptr), std::vector<int32_t>{k.code});
        }
        EXPECT_EQ(Defaults(), k.read);
    }
    // Truth values are read without changing the host's texts.
    ASSERT_EQ(SetTexts(nullptr, OPTION_KIND_OPEN, {nullptr, nullptr, nullptr, "on"}), 0);
    EXPECT_EQ(copies_[3], "on");
}

TEST_F(Options, SaveOptionsAndOtherKinds) {
    struct Case {
        uint16_t kind;
        Texts texts;
        int32_t read;
    };
    const Case cases[] = {
        {OPTION_KIND_SAVE, {"2"}, READ_DEFAULTS_HEADER_LINE},
        {OPTION_KIND_SAVE, {"1", "2", ";"}, ';' + READ_DEFAULTS_HEADER_LINE + READ_DEFAULTS_OEM},
        {OPTION_KIND_SAVE, {nullptr, nullptr, nullptr, "0"}, ','},
        {OPTION_KIND_SAVE, {nullptr, nullptr, nullptr, nullptr, nullptr, "oops", "oops"}, kProfileDefaults},
        {3, {"2", "2"}, kProfileDefaults},
        {9, {}, kProfileDefaults},
    };
    for (const Case &k : cases) {
        ASSERT_EQ(SetTexts(nullptr, OPTION_KIND_OPEN, {"2", "1", "|", "0"}), 0);
        EXPECT_EQ(SetTexts(nullptr, k.kind, k.texts), 0) << ErrorText(nullptr);
        EXPECT_EQ(Defaults(), k.read) << "case " << (&k - cases);
    }
    ASSERT_EQ(SetTexts(nullptr, OPTION_KIND_OPEN, {"2", "2"}), 0);
    EXPECT_EQ(Defaults(), READ_DEFAULTS_OEM + READ_DEFAULTS_HEADER_LINE);
    EXPECT_EQ(Option(nullptr, OPT_RESET_DEFAULTS), 0);
    EXPECT_EQ(Defaults(), kProfileDefaults);
}

// Text 4 stores the settings as the defaults: in the profile, read back by
// every later connection.
TEST_F(Options, OpenOptionsWrittenAsDefaults) {
    ASSERT_EQ(SetTexts(nullptr, OPTION_KIND_OPEN, {"2", "1", "TAB", "1", "1", "40", "1"}), 0) << ErrorText(nullptr);
    std::ifstream in(profile_.path() + "/VXX.INI");
    std::stringstream profile;
    profile << in.rdbuf();
    for (const char *line : {"CharSet=IBMPC", "HeaderLine=1", "Delimiter=TAB", "FieldSizing=40",
                             "FieldGuessing=1"})
        EXPECT_NE(profile.str().find(line), std::string::npos) << line << "\n" << profile.str();
    vxhost::Session later(vxtest::Driver());
    int32_t v = 0;
    ASSERT_EQ(Api().DBSETOPTION(later.connection(), nullptr, OPT_READ_DEFAULTS, reinterpret_cast<uintptr_t>(&v)), 0);
    EXPECT_EQ(v, '\t' + READ_DEFAULTS_OEM + READ_DEFAULTS_HEADER_LINE);
    // Fixed width is written as an empty delimiter and read back as such.
    ASSERT_EQ(SetTexts(nullptr, OPTION_KIND_OPEN, {"1", "2", nullptr, "0", "T"}), 0);
    vxhost::Session fixed(vxtest::Driver());
    ASSERT_EQ(Api().DBSETOPTION(fixed.connection(), nullptr, OPT_READ_DEFAULTS, reinterpret_cast<uintptr_t>(&v)), 0);
    EXPECT_EQ(v, 0);
}

// ---- parse strings and field definitions ------------------------------------------------

TEST_F(Options, ParseStringForTheTableReferences) {
    Statement *s = Must("SELECT a.NAME, QTY + 1 FROM {A} a, {B}");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SetTexts(s, OPTION_KIND_PARSE, {nullptr}), RC_ERROR_RECORDED);
    EXPECT_EQ(Codes(s), std::vector<int32_t>{vx::MSG_BAD_PARAMETER});
    EXPECT_EQ(SetTexts(s, OPTION_KIND_PARSE, {"[NAME][Q\"TY]"}, 3), RC_ERROR_RECORDED);  // no column 3
    ASSERT_EQ(SetTexts(s, OPTION_KIND_PARSE, {"[NAME][Q\"TY]"}, 2), 0) << ErrorText(s);
    EXPECT_EQ(copies_[0], "[NAME][Q_TY]");  // the host's text, changed in place
    const std::string refs = TextResult(s, OPT_TABLE_REFERENCES, 0);
    EXPECT_NE(refs.find("Parse=\"[NAME][Q_TY]\""), std::string::npos) << refs;
    ASSERT_NE(refs.find("B.TXT"), std::string::npos) << refs;
    EXPECT_EQ(refs.find("Parse", refs.find("B.TXT")), std::string::npos) << "only the first table: " << refs;
    // The statement itself goes on as it was.
    EXPECT_EQ(All(s, 2), (Rows{"ann|4", "ann|4", "bob|16", "bob|16", "cid|8", "cid|8"}));
    EXPECT_EQ(SetTexts(nullptr, OPTION_KIND_PARSE, {"[X]"}), RC_ERROR_RECORDED);
    End(s);
}

TEST_F(Options, FieldDefinitionsAndTheirLimits) {
    struct Case {
        Texts texts;
        int32_t code;
        const char *described;  // column 1 after the command
    };
    const Case cases[] = {
        {{"1", "10"}, 0, "NAME 2 10"},
        {{"2", "5", "2"}, 0, "NAME 3 131077"},
        {{"2", "5", "6"}, vx::MSG_DECIMALS_OVER_WIDTH, "NAME 2 3"},
        {{"2", "255", "0"}, vx::MSG_NUMBER_WIDTH_RANGE, "NAME 2 3"},
        {{"2", "0", "0"}, vx::MSG_NUMBER_WIDTH_RANGE, "NAME 2 3"},
        {{"2", "5"}, vx::MSG_BAD_PARAMETER, "NAME 2 3"},
        {{"1", "10000"}, vx::MSG_CHAR_WIDTH_RANGE, "NAME 2 3"},
        {{"1", ""}, vx::MSG_CHAR_WIDTH_RANGE, "NAME 2 3"},
        {{"1", "9999"}, 0, "NAME 2 9999"},
        {{"3", "qq/zz"}, vx::MSG_BAD_DATE_TEMPLATE, "NAME 2 3"},
        {{"3", "mm/dd/yyyy/mm/dd/yyyy/mm/dd/yy"}, vx::MSG_BAD_DATE_TEMPLATE, "NAME 2 3"},
        {{"3", "mm/dd/yy"}, 0, "NAME 111 9"},
        {{"4", "1"}, vx::MSG_BAD_PARAMETER, "NAME 2 3"},
        {{"1"}, vx::MSG_BAD_PARAMETER, "NAME 2 3"},
        {{nullptr, "1"}, vx::MSG_BAD_PARAMETER, "NAME 2 3"},
        {{"x", "1"}, vx::MSG_NUMBER_BAD_CHAR, "NAME 2 3"},
    };
    const uint32_t first[] = {1, 0};
    for (const Case &k : cases) {
        SCOPED_TRACE("case " + std::to_string(&k - cases));
        Statement *s = Must("SELECT NAME, QTY FROM {A}");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(SetTexts(s, OPTION_KIND_FIELD, k.texts, 0, first), k.code ? RC_ERROR_RECORDED : 0);
        if (k.code) {
            const auto errors = session_->Errors(s);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].code, k.code);
            if (k.code == vx::MSG_BAD_DATE_TEMPLATE) {
                EXPECT_GT(errors[0].text.size(), std::strlen("Plantilla de fecha no v\xE1lido: ")) << errors[0].text;
            }
        }
        EXPECT_EQ(Describe(s)[0], k.described);
        End(s);
    }
}

TEST_F(Options, FieldDefinitionChangesTheValuesRead) {
    Statement *s = Must("SELECT NAME, ALTA FROM {D}");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(All(s, 2), (Rows{"ann|1992-03-15", "bob|1991-12-01"}));
    const uint32_t alta[] = {2, 0};
    ASSERT_EQ(SetTexts(s, OPTION_KIND_FIELD, {"1", "5"}, 0, alta), 0) << ErrorText(s);
    EXPECT_EQ(All(s, 2), (Rows{"ann|03/15", "bob|12/01"}));
    ASSERT_EQ(SetTexts(s, OPTION_KIND_FIELD, {"3", "mm/dd/yyyy"}, 0, alta), 0);
    EXPECT_EQ(All(s, 2), (Rows{"ann|1992-03-15", "bob|1991-12-01"}));
    // A template the values do not fit reads them as nulls.
    ASSERT_EQ(SetTexts(s, OPTION_KIND_FIELD, {"3", "yyyy/mm/dd"}, 0, alta), 0);
    EXPECT_EQ(All(s, 2), (Rows{"ann|NULL", "bob|NULL"}));
    // Column numbers outside the result are refused.
    const uint32_t outside[] = {9, 0};
    EXPECT_EQ(SetTexts(s, OPTION_KIND_FIELD, {"1", "5"}, 0, outside), RC_ERROR_RECORDED);
    EXPECT_EQ(Codes(s), std::vector<int32_t>{vx::MSG_BAD_PARAMETER});
    EXPECT_EQ(SetTexts(s, OPTION_KIND_FIELD, {"1", "5"}, 0, nullptr), RC_ERROR_RECORDED);
    End(s);
}

// Only columns whose field is used nowhere else change.
TEST_F(Options, FieldDefinitionSkipsSharedFields) {
    Statement *s = Must("SELECT NAME, QTY, NAME FROM {A} WHERE QTY > 1");
    ASSERT_NE(s, nullptr);
    const uint32_t all[] = {1, 2, 3, 0x10000 | 2, 0};
    const Rows before = Describe(s);
    ASSERT_EQ(SetTexts(s, OPTION_KIND_FIELD, {"1", "7"}, 0, all), 0) << ErrorText(s);
    EXPECT_EQ(Describe(s), before);
    Statement *t = Must("SELECT NAME, QTY, CITY FROM {A} WHERE QTY > 1");
    const std::string qty = Describe(t)[1];
    ASSERT_EQ(SetTexts(t, OPTION_KIND_FIELD, {"1", "7"}, 0, all), 0) << ErrorText(t);
    EXPECT_EQ(Describe(t), (Rows{"NAME 2 7", qty, "CITY 2 7"}));
    End(t);
    End(s);
}

// ---- texts for the host ---------------------------------------------------------------------

// The table references handed out prepare again to the same tables.
TEST_F(Options, TableReferencesPrepareAgain) {
    tables_.Write("F.TXT", "ann  3Rome\nbob 15Oslo\n");
    const char *froms[] = {
        "{A}",
        "{A} x, {B} y",
        "{D}",
        "{A} (CHAR(5), NUM(4,1), CHAR(6))",
        "{F} (HEADERLINE=0, PARSE=\"[    ][  ][    ]\")",
        "{A} (CHARSET=IBMPC)",
        "{B} (DELIMITER=TAB, HEADERLINE=0)",
    };
    for (const char *from : froms) {
        for (uint16_t force : {uint16_t{0}, uint16_t{1}}) {
            SCOPED_TRACE(std::string(from) + " force " + std::to_string(force));
            Statement *s = Must(std::string("SELECT * FROM ") + from);
            ASSERT_NE(s, nullptr);
            const std::string refs = TextResult(s, OPT_TABLE_REFERENCES, force);
            ASSERT_FALSE(refs.empty());
            Statement *again = nullptr;
            const std::string sql = "SELECT * FROM " + refs;
            ASSERT_EQ(Api().DBPREPARE(c(), sql.c_str(), 0, &again), 0) << refs << "\n" << ErrorText(nullptr);
            EXPECT_EQ(Describe(again), Describe(s)) << refs;
            const uint16_t columns = static_cast<uint16_t>(Api().DBNUMCOLS(s));
            EXPECT_EQ(All(again, columns), All(s, columns)) << refs;
            Api().DBENDSTMT(again, 0);
            End(s);
        }
    }
}

TEST_F(Options, FieldNamesOfEachTable) {
    Statement *s = Must("SELECT * FROM {A}, {B}");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(TextResult(s, OPT_FIELD_NAMES, 1), "NAME|QTY|CITY|");
    EXPECT_EQ(TextResult(s, OPT_FIELD_NAMES, 2), "NAME|CODE|Mixed Case|");
    for (uint16_t n : {uint16_t{0}, uint16_t{3}}) {
        bool isNull = false;
        EXPECT_EQ(TextResult(s, OPT_FIELD_NAMES, n, &isNull), "");
        EXPECT_TRUE(isNull) << n;
    }
    End(s);
}

TEST_F(Options, ColumnFlagsAndTheSecondValue) {
    Statement *s = Must("SELECT NAME, a.QTY, QTY + 1, * FROM {A} a");
    ASSERT_NE(s, nullptr);
    const uint16_t expected[] = {0, 2, 1, 4, 4, 4};
    for (uint16_t col = 1; col <= 6; ++col) {
        uint16_t v = col;
        EXPECT_EQ(Option(s, OPT_COLUMN_FLAGS, &v), 0);
        EXPECT_EQ(v, expected[col - 1]) << col;
    }
    for (uint16_t col : {uint16_t{0}, uint16_t{7}}) {
        uint16_t v = col;
        EXPECT_EQ(Option(s, OPT_COLUMN_FLAGS, &v), RC_ERROR_RECORDED);
        EXPECT_EQ(v, col);
        EXPECT_EQ(Codes(s), std::vector<int32_t>{vx::MSG_BAD_PARAMETER});
    }
    uint16_t pair[2] = {7, 0};
    EXPECT_EQ(Option(nullptr, OPT_SET_SECOND, pair), 0);
    EXPECT_EQ(pair[0], 7);
    EXPECT_EQ(pair[1], 1);
    End(s);
}

// A product named with AS keeps the flags of its item: an expression whose
// `*` after a number counts as a star.
TEST_F(Options, ColumnFlagsOfANamedProduct) {
    Statement *s = Must("SELECT 2 * QTY AS X, 2 * QTY FROM {A}");
    ASSERT_NE(s, nullptr);
    for (uint16_t col = 1; col <= 2; ++col) {
        uint16_t v = col;
        EXPECT_EQ(Option(s, OPT_COLUMN_FLAGS, &v), 0);
        EXPECT_EQ(v, 5) << col;
    }
    End(s);
}

TEST_F(Options, TruncatedFieldsReportedOnce) {
    ASSERT_EQ(SetTexts(nullptr, OPTION_KIND_OPEN, {nullptr, nullptr, nullptr, nullptr, nullptr, "1"}), 0);
    Statement *s = Must("SELECT NOMBRE, OTRO, NOMBRE FROM {T}");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Option(s, OPT_TRUNCATED), 0);  // nothing read yet
    EXPECT_EQ(All(s, 2), (Rows{"ab|1", "ab|2", "ab|3"}));
    EXPECT_EQ(Option(s, OPT_TRUNCATED), RC_ERROR_RECORDED);
    const std::string text = OnlyError(s, vx::MSG_FIELDS_TRUNCATED);
    const std::string tail = "truncados: NOMBRE, OTRO";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_EQ(Option(s, OPT_TRUNCATED), 0);
    EXPECT_TRUE(Codes(s).empty());
    End(s);
    // A wider definition reads the whole values and clears the mark.
    Statement *t = Must("SELECT NOMBRE, OTRO FROM {T}");
    EXPECT_EQ(All(t, 1), (Rows{"ab", "ab", "ab"}));
    const uint32_t nombre[] = {1, 0};
    ASSERT_EQ(SetTexts(t, OPTION_KIND_FIELD, {"1", "6"}, 0, nombre), 0);
    EXPECT_EQ(All(t, 1), (Rows{"ab", "abcdef", "abc"}));
    EXPECT_EQ(Option(t, OPT_TRUNCATED), RC_ERROR_RECORDED);
    EXPECT_EQ(OnlyError(t, vx::MSG_FIELDS_TRUNCATED).find("NOMBRE"), std::string::npos);
    End(t);
}

TEST_F(Options, DateEscapesConvertedInPlace) {
    struct Case {
        const char *text;
        const char *converted;
    };
    const Case cases[] = {
        {"WHERE D = [d '1992-03-15 00:00:00.000000']", "WHERE D = {03/15/92}"},
        {"[d '2001-12-31 00:00:00.000000'] x", "{12/31/2001} x"},
        {"'[d '1992-03-15 00:00:00.000000']'", "'[d '1992-03-15 00:00:00.000000']'"},
        {"[d '1992-03-15']", "[d '1992-03-15']"},
        {"", ""},
    };
    for (const Case &k : cases) {
        std::string text = k.text;
        EXPECT_EQ(Option(nullptr, OPT_DATE_ESCAPES, text.data()), 0);
        EXPECT_EQ(std::string(text.c_str()), k.converted);
    }
    EXPECT_EQ(Option(nullptr, OPT_DATE_ESCAPES, static_cast<uintptr_t>(0)), RC_ERROR_RECORDED);
}

TEST_F(Options, DeletingFiles) {
    tables_.Write("DEL.TXT", "X\n1\n");
    const std::string name = tables_.Dos("DEL.TXT");
    EXPECT_EQ(Option(nullptr, OPT_DELETE_FILE, name.c_str()), 0);
    EXPECT_EQ(Option(nullptr, OPT_DELETE_FILE, name.c_str()), RC_ERROR_RECORDED);
    const std::string text = OnlyError(nullptr, vx::MSG_CANNOT_DELETE);
    EXPECT_NE(text.find(name), std::string::npos) << text;
    const std::string folder = tables_.Dos("");
    EXPECT_EQ(Option(nullptr, OPT_DELETE_FILE, folder.substr(0, folder.size() - 1).c_str()), RC_ERROR_RECORDED);
    EXPECT_EQ(Codes(nullptr), std::vector<int32_t>{vx::MSG_CANNOT_DELETE});
    EXPECT_EQ(Option(nullptr, OPT_DELETE_FILE, static_cast<uintptr_t>(0)), RC_ERROR_RECORDED);
    EXPECT_EQ(Codes(nullptr), std::vector<int32_t>{vx::MSG_BAD_PARAMETER});
}

// Without a display no dialog can be shown: 1208, and the driver goes on.
// Kinds without a dialog give 1208 whatever the display.
TEST_F(Options, DialogsWithoutADisplay) {
    const char *display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    Statement *s = Must("SELECT NAME, QTY + 1 FROM {A}");
    ASSERT_NE(s, nullptr);
    const uint32_t columns[] = {1, 0};
    DBDIALOGBLOCK computed{nullptr, OPTION_KIND_FIELD, 2, 7, columns};
    EXPECT_EQ(Option(s, OPT_DIALOG, &computed), RC_ERROR_RECORDED);
    EXPECT_EQ(Codes(s), std::vector<int32_t>{vx::MSG_NO_COMPUTED_FIELDS});
    const uint16_t kinds[] = {OPTION_KIND_OPEN, 1, OPTION_KIND_SAVE, 3, OPTION_KIND_PARSE, OPTION_KIND_FIELD, 7};
    for (uint16_t kind : kinds) {
        DBDIALOGBLOCK block{nullptr, kind, 1, 7, columns};
        EXPECT_EQ(Option(s, OPT_DIALOG, &block), RC_ERROR_RECORDED);
        EXPECT_EQ(Codes(s), std::vector<int32_t>{vx::MSG_NO_DIALOGS}) << kind;
    }
    EXPECT_EQ(Option(s, OPT_DIALOG, static_cast<uintptr_t>(0)), RC_ERROR_RECORDED);
    EXPECT_EQ(Codes(s), std::vector<int32_t>{vx::MSG_BAD_PARAMETER});
    EXPECT_FALSE(All(s, 2).empty());  // the statement still fetches
    // A display that cannot be opened: the window backend declines.
    ::setenv("DISPLAY", ":987", 1);
    DBDIALOGBLOCK open{nullptr, OPTION_KIND_OPEN, 1, 7, columns};
    EXPECT_EQ(Option(s, OPT_DIALOG, &open), RC_ERROR_RECORDED);
    EXPECT_EQ(Codes(s), std::vector<int32_t>{vx::MSG_NO_DIALOGS});
    EXPECT_FALSE(All(s, 2).empty());
    End(s);
    if (display) ::setenv("DISPLAY", saved.c_str(), 1);
    else ::unsetenv("DISPLAY");
}

// ---- the channel itself -----------------------------------------------------------------------

TEST_F(Options, CodesWithoutACommandAndBadHandles) {
    Statement *s = Must("SELECT NAME FROM {A}");
    ASSERT_NE(s, nullptr);
    uint16_t v = 9;
    ASSERT_EQ(Option(s, OPT_COLUMN_FLAGS, &v), RC_ERROR_RECORDED);  // leaves an error
    EXPECT_EQ(Option(s, 16400), 0);
    EXPECT_TRUE(Codes(s).empty());
    EXPECT_EQ(Option(s, OPT_ACCEPTED, 12345), 0);
    EXPECT_EQ(All(s), (Rows{"ann", "bob", "cid"}));

    EXPECT_EQ(Api().DBSETOPTION(nullptr, s, 16400, 0), RC_BAD_POINTER);
    EXPECT_EQ(Api().DBSETOPTION(nullptr, nullptr, OPT_READ_DEFAULTS, 0), RC_BAD_POINTER);
    // A statement command without a statement is refused on the connection.
    for (uint16_t code : {OPT_ORDER_BY, OPT_SET_CONDITION, OPT_ADD_CONDITION, OPT_REOPEN, OPT_TABLE_REFERENCES,
                          OPT_COLUMN_FLAGS, OPT_DIALOG, OPT_FIELD_NAMES, OPT_TRUNCATED, OPT_TOGGLE_DISTINCT}) {
        EXPECT_EQ(Option(nullptr, code, static_cast<uintptr_t>(0)), RC_ERROR_RECORDED) << code;
        EXPECT_EQ(Codes(nullptr), std::vector<int32_t>{vx::MSG_BAD_PARAMETER}) << code;
    }
    // Nor on the type-information statement, whose rows stay as they are.
    Statement *types = nullptr;
    ASSERT_EQ(Api().DBGETTYPEINFO(c(), 0, &types), 0);
    for (uint16_t code : {OPT_ORDER_BY, OPT_SET_CONDITION, OPT_REOPEN, OPT_TOGGLE_DISTINCT}) {
        EXPECT_EQ(Option(types, code, static_cast<uintptr_t>(0)), RC_ERROR_RECORDED) << code;
        EXPECT_EQ(Codes(types), std::vector<int32_t>{vx::MSG_BAD_PARAMETER}) << code;
    }
    int32_t fetched = 0, rows = 0;
    while (Api().DBFETCH(types, FETCH_NEXT, 0, 0, 0, &fetched) == 0 && rows < 100) ++rows;
    EXPECT_LT(rows, 100);
    Api().DBENDSTMT(types, 0);
    EXPECT_EQ(Option(nullptr, OPT_READ_DEFAULTS, static_cast<uintptr_t>(0)), RC_ERROR_RECORDED);
    EXPECT_EQ(Option(nullptr, OPT_OPTION_TEXTS, static_cast<uintptr_t>(0)), RC_ERROR_RECORDED);
    // A statement of another connection is not this connection's.
    vxhost::Session other(vxtest::Driver());
    EXPECT_EQ(Api().DBSETOPTION(other.connection(), s, 16400, 0), RC_BAD_POINTER);

    int32_t answer = 5;
    EXPECT_EQ(Api().DBGETOPTION(c(), s, OPT_ASKED_MINUS_ONE, &answer), 0);
    EXPECT_EQ(answer, -1);
    for (uint16_t code : {uint16_t{1}, uint16_t{OPT_TABLE_REFERENCES}, uint16_t{OPT_READ_DEFAULTS}}) {
        answer = 5;
        EXPECT_EQ(Api().DBGETOPTION(c(), nullptr, code, &answer), 0);
        EXPECT_EQ(answer, 0);
    }
    EXPECT_EQ(Api().DBGETOPTION(nullptr, nullptr, OPT_ASKED_MINUS_ONE, &answer), RC_BAD_POINTER);
    EXPECT_EQ(Api().DBGETOPTION(c(), nullptr, OPT_ASKED_MINUS_ONE, nullptr), RC_BAD_POINTER);
    End(s);
}

TEST_F(Options, ExportedByOrdinal) {
    // Hosts may bind by number instead of by name, so these ordinals must lead to the same
    // functions.
    EXPECT_EQ(Api().ZORER01_ORDINAL(12), reinterpret_cast<void *>(Api().DBSETOPTION));
    EXPECT_EQ(Api().ZORER01_ORDINAL(13), reinterpret_cast<void *>(Api().DBGETOPTION));
    EXPECT_EQ(Api().ZORER01_ORDINAL(19), reinterpret_cast<void *>(Api().DBSETPARAM));
}

}  // namespace
