// Column dependency queries over statements built by hand: tables with and
// without parse strings, plain and computed columns, WHERE programs and
// ORDER BY texts, joins.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "expr/handles.h"
#include "expr/program.h"
#include "sql/dependencies.h"

namespace {

using namespace vx;

// Table k of the fixture (from 1) and its handle in the driver's registry.
std::vector<TableDef *> g_tables;
// Runs parallel to g_tables: entry k - 1 belongs to table k in both, so they are filled and
// cleared together.
std::vector<uint32_t> g_handles;

// A program as the compiler lays it out.
class Code {
public:
    // Appends seven bytes: the opcode, the table's handle in four and the field index in two, both
    // low byte first. The table must already have been made with Table(), since its handle is
    // looked up here.
    Code &Field(uint32_t table, uint16_t index) {
        bytes_.push_back(OP_FIELD);
        const uint32_t handle = g_handles[table - 1];
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(handle >> (8 * i)));
        bytes_.push_back(static_cast<uint8_t>(index));
        bytes_.push_back(static_cast<uint8_t>(index >> 8));
        return *this;
    }
    // The constant follows its opcode as the eight raw bytes of the double, with no alignment.
    Code &Number(double v) {
        bytes_.push_back(OP_NUM_CONST);
        uint8_t d[8];
        std::memcpy(d, &v, 8);
        bytes_.insert(bytes_.end(), d, d + 8);
        return *this;
    }
    Code &Op(uint8_t op) {
        bytes_.push_back(op);
        return *this;
    }
    // Works on a copy, so the builder itself stays without the end mark.
    std::vector<uint8_t> End() const {
        std::vector<uint8_t> out = bytes_;
        out.push_back(OP_END);
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
};

class Dependencies : public ::testing::Test {
protected:
    // The globals outlive the fixture object. Without this, the next test would chain its first
    // table to one that no longer exists.
    void TearDown() override {
        ReleaseStatementHandles(&statement_);
        g_tables.clear();
        g_handles.clear();
    }

    // A table of the given field names; a parse string makes it fixed width.
    uint32_t Table(std::vector<std::string> names, const char *parse) {
        // The deques keep their elements in place when they grow, so the table pointers held in
        // g_tables and in the links stay valid as more tables are added.
        TableDef &t = tables_.emplace_back();
        std::vector<FieldDef> &fields = fields_.emplace_back(names.size());
        // Copies without a length check, so test names must fit FieldDef::name.
        for (size_t i = 0; i < names.size(); ++i) std::strcpy(fields[i].name, names[i].c_str());
        t.fields = fields.data();
        t.fieldCount = static_cast<uint16_t>(names.size());
        t.parseString = parse ? const_cast<char *>(parse) : nullptr;
        t.delimiter = parse ? kFixedWidthDelimiter : ',';
        // Tables form a doubly linked list in order of creation; the statement holds its head, and
        // the number returned counts from 1.
        if (!g_tables.empty()) {
            g_tables.back()->nextTable = &t;
            t.prevTable = g_tables.back();
        }
        g_tables.push_back(&t);
        g_handles.push_back(TableHandle(&t, &statement_));
        statement_.tables = g_tables.front();
        statement_.tableCount = static_cast<uint16_t>(g_tables.size());
        return static_cast<uint32_t>(g_tables.size());
    }

    void Plain(uint32_t table, uint16_t index) {
        ResultColumn c{};
        // A plain column names its table and field and has no program; Computed below does the
        // reverse.
        c.table = g_tables[table - 1];
        c.fieldIndex = index;
        c.type = 'C';
        AddColumn(c);
    }
    void Computed(const Code &code) {
        ResultColumn c{};
        c.program = Keep(code);
        c.type = 'C';
        AddColumn(c);
    }
    void Where(const Code &code) { statement_.whereProgram = Keep(code); }
    void OrderBy(const char *text) {
        // The statement points into this string, so the text must be held by the fixture, not by
        // the caller.
        order_ = text;
        statement_.orderByText = order_.data();
    }

    // An empty statement again.
    void Reset() {
        // Has to come before the statement is overwritten, because the handles were registered
        // under it. The old tables and programs stay in their deques, but nothing refers to them
        // any more.
        ReleaseStatementHandles(&statement_);
        statement_ = Statement{};
        columns_.clear();
        g_tables.clear();
        g_handles.clear();
    }

    // The answers for columns 1..n.
    std::vector<DependencyFlags> Answers() {
        std::vector<DependencyFlags> out;
        for (uint16_t k = 1; k <= statement_.columnCount; ++k) out.push_back(ColumnDependencies(statement_, k));
        return out;
    }

    Statement statement_{};

private:
    ExprProgram *Keep(const Code &code) {
        // The statement keeps a bare pointer to these bytes. Adding later programs does not move
        // them, because the deque leaves its elements where they are.
        programs_.push_back(code.End());
        return AsProgram(programs_.back().data());
    }
    void AddColumn(const ResultColumn &c) {
        columns_.push_back(c);
        // Set again after each addition, since the vector may have moved its elements while
        // growing.
        statement_.columns = columns_.data();
        statement_.columnCount = static_cast<uint16_t>(columns_.size());
    }

    std::deque<TableDef> tables_;
    std::deque<std::vector<FieldDef>> fields_;
    std::deque<std::vector<uint8_t>> programs_;
    std::vector<ResultColumn> columns_;
    std::string order_;
};

constexpr DependencyFlag NP = DEP_NOT_PLAIN, SH = DEP_SHARED;

TEST_F(Dependencies, EveryFieldOfAPlainFixedWidthTable) {
    const uint32_t t = Table({"NAME", "CITY", "QTY"}, "[    ][  ][ ]");
    for (uint16_t i = 0; i < 3; ++i) Plain(t, i);
    // No flags at all: fixed width, each field used once, no computed column, no WHERE and no
    // ORDER BY.
    EXPECT_EQ(Answers(), (std::vector<DependencyFlags>{0, 0, 0}));
    // Column 0, or one outside the result, stands for no particular column.
    EXPECT_EQ(ColumnDependencies(statement_, 0), SH);
    EXPECT_EQ(ColumnDependencies(statement_, 4), SH);
}

TEST_F(Dependencies, DelimitedTablesAreNotPlain) {
    const uint32_t t = Table({"NAME", "CITY"}, nullptr);
    Plain(t, 0);
    Plain(t, 1);
    // Being delimited is enough for NP, even though no field is shared.
    EXPECT_EQ(Answers(), (std::vector<DependencyFlags>{NP, NP}));
    EXPECT_EQ(ColumnDependencies(statement_, 0), NP | SH);
}

TEST_F(Dependencies, TheSameFieldTwice) {
    const uint32_t t = Table({"NAME", "CITY"}, "[ ][ ]");
    Plain(t, 0);
    Plain(t, 0);
    Plain(t, 1);
    // Repeating a field marks both of its columns as shared but does not make the statement NP,
    // and CITY stays clear.
    EXPECT_EQ(Answers(), (std::vector<DependencyFlags>{SH, SH, 0}));
}

TEST_F(Dependencies, AFieldAndAComputationOverIt) {
    const uint32_t t = Table({"NAME", "CITY"}, "[ ][ ]");
    Plain(t, 0);
    Computed(Code().Field(t, 0).Op(OP_UPPER));
    Plain(t, 1);
    // One computed column makes every column NP, CITY too, while SH stays with the two columns
    // that involve NAME.
    EXPECT_EQ(Answers(), (std::vector<DependencyFlags>{NP | SH, NP | SH, NP}));
}

TEST_F(Dependencies, FieldsOfTheWhereProgram) {
    const uint32_t t = Table({"A", "B"}, "[ ][ ]");
    Plain(t, 0);
    Plain(t, 1);
    Where(Code().Field(t, 1).Number(1).Op(OP_GT));
    // B appears in a single column, yet its use by the WHERE program counts as sharing. The WHERE
    // itself makes both columns NP.
    EXPECT_EQ(Answers(), (std::vector<DependencyFlags>{NP, NP | SH}));
}

// The ORDER BY text is searched as plain text: A occurs in NAME.
TEST_F(Dependencies, NamesInTheOrderByText) {
    struct Case {
        const char *order;
        std::vector<DependencyFlags> answers;
    };
    // The name is looked for inside the text, so "NAME" marks column A as well. A column given by
    // position, as in "2", matches no name and leaves just NP.
    const Case cases[] = {
        {"NAME", {NP | SH, NP | SH, NP}},
        {"CITY DESC", {NP, NP, NP | SH}},
        {"2", {NP, NP, NP}},
        {"name", {NP, NP, NP}},  // case-sensitive
    };
    for (const Case &k : cases) {
        // Without it, each case would add its table behind those of the case before and keep the
        // earlier columns.
        Reset();
        const uint32_t t = Table({"NAME", "A", "CITY"}, "[ ][ ][ ]");
        Plain(t, 0);
        Plain(t, 1);
        Plain(t, 2);
        OrderBy(k.order);
        EXPECT_EQ(Answers(), k.answers) << k.order;
    }
}

TEST_F(Dependencies, TheSameIndexInAnotherTable) {
    const uint32_t a = Table({"ID", "X"}, "[ ][ ]");
    const uint32_t b = Table({"ID"}, "[ ]");
    Plain(a, 0);
    Plain(b, 0);
    // Both columns have field index 0, but in different tables, so they share nothing. A field is
    // identified by table and index together.
    EXPECT_EQ(Answers(), (std::vector<DependencyFlags>{0, 0}));
    Where(Code().Field(b, 0).Number(3).Op(OP_EQ));
    EXPECT_EQ(Answers(), (std::vector<DependencyFlags>{NP, NP | SH}));
}

TEST_F(Dependencies, TheTableAColumnDependsOn) {
    const uint32_t a = Table({"ID"}, "[ ]");
    const uint32_t b = Table({"K", "V"}, nullptr);
    Plain(b, 1);
    // The program names a field of b before one of a. The first field met decides the table, so b
    // is expected below although a comes first in the statement.
    Computed(Code().Number(1).Field(b, 0).Field(a, 0).Op(OP_ADD).Op(OP_ADD));
    Computed(Code().Number(1));
    EXPECT_EQ(ColumnTable(statement_, 1), g_tables[b - 1]);
    EXPECT_EQ(ColumnTable(statement_, 2), g_tables[b - 1]);
    // A program without fields, like a column number outside the result, falls back to the
    // statement's first table.
    EXPECT_EQ(ColumnTable(statement_, 3), g_tables[a - 1]);
    EXPECT_EQ(ColumnTable(statement_, 0), g_tables[a - 1]);
    EXPECT_EQ(ColumnTable(statement_, 9), g_tables[a - 1]);
    // A delimited table through a computed column.
    EXPECT_EQ(ColumnDependencies(statement_, 2), NP | SH);
}

TEST_F(Dependencies, ProgramsThatUseAField) {
    const uint32_t a = Table({"ID", "X"}, "[ ][ ]");
    const uint32_t b = Table({"ID", "X"}, "[ ][ ]");
    // Kept in a named vector because p points into these bytes.
    const std::vector<uint8_t> code = Code().Number(2).Field(a, 1).Field(b, 0).Op(OP_MUL).End();
    const ExprProgram *p = AsProgram(code.data());
    EXPECT_TRUE(ProgramUsesField(p, g_tables[a - 1], 1));
    EXPECT_TRUE(ProgramUsesField(p, g_tables[b - 1], 0));
    // The program holds field 1 of a and field 0 of b. These two calls swap the indexes, so a
    // check of the index or the table alone would wrongly answer true. A null program or table
    // simply uses no field.
    EXPECT_FALSE(ProgramUsesField(p, g_tables[a - 1], 0));
    EXPECT_FALSE(ProgramUsesField(p, g_tables[b - 1], 1));
    EXPECT_FALSE(ProgramUsesField(nullptr, g_tables[a - 1], 0));
    EXPECT_FALSE(ProgramUsesField(p, nullptr, 0));
}

}  // namespace
