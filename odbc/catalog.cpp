// The catalog functions: tables are the text files of the connection's
// directory, their columns the fields the driver sees in them with the
// connection's table options, and the types those the driver delivers.
//
// A table is a regular file of the directory whose name is a DOS 8.3 name
// (so that a query can name it as it is listed) with one of the extensions
// of text tables (kTextExtensions). Its columns come from preparing
// SELECT * over it, exactly as a query would see them.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>

#include "odbc/core.h"

namespace vxodbc {

namespace {

// Entries are in upper case because IsTextTable compares them with a name that has already been
// upper-cased. An entry longer than three characters could never match, since IsShortName rejects
// such extensions first.
constexpr const char *kTextExtensions[] = {"TXT", "CSV", "TAB", "TSV", "ASC", "PRN", "DAT"};

// Describes a character column of a locally built result. The size is only the declared width;
// nothing here cuts a longer value to it.
ColumnInfo Text(const char *name, SQLULEN size = 128) {
    ColumnInfo c;
    c.name = name;
    c.sqlType = SQL_VARCHAR;
    c.columnSize = size;
    return c;
}

// The size is the number of decimal digits a 16-bit integer can need: 32767 has five.
ColumnInfo Small(const char *name) {
    ColumnInfo c;
    c.name = name;
    c.sqlType = SQL_SMALLINT;
    c.columnSize = 5;
    return c;
}

// The size is the number of decimal digits a 32-bit integer can need: 2147483647 has ten.
ColumnInfo Integer(const char *name) {
    ColumnInfo c;
    c.name = name;
    c.sqlType = SQL_INTEGER;
    c.columnSize = 10;
    return c;
}

std::string Upper(std::string s) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which bytes above 127 become where char is signed.
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A DOS name: 1 to 8 characters, optionally '.' and 1 to 3.
bool IsShortName(const std::string &name) {
    static const char *kAllowed = "!#$%&'()-@^_`{}~";
    // Splits at the first dot, so a second dot always fails: "A.B.TXT" gives an extension of five
    // characters, and "A.B.C" gives "B.C", which is short enough but contains a dot, and that is
    // not in kAllowed.
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    // Rejects a name that ends in its dot, such as "DATA.", while "DATA" without a dot passes here
    // and is turned down later by IsTextTable.
    if (dot != std::string::npos && ext.empty()) return false;
    for (char c : base + ext) {
        auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && !std::strchr(kAllowed, c)) return false;
    }
    return true;
}

// Expects a name already in upper case, because the extension test is case-sensitive: "data.csv"
// would fail where "DATA.CSV" passes.
bool IsTextTable(const std::string &upperName) {
    if (!IsShortName(upperName)) return false;
    size_t dot = upperName.find('.');
    if (dot == std::string::npos) return false;
    std::string ext = upperName.substr(dot + 1);
    return std::any_of(std::begin(kTextExtensions), std::end(kTextExtensions),
                       [&](const char *e) { return ext == e; });
}

// LIKE-style pattern: % any run, _ any one character, \ escapes.
bool Matches(const char *p, const char *t) {
    for (; *p; ++p, ++t) {
        if (*p == '%') {
            while (*p == '%') ++p;
            // A % at the end of the pattern accepts whatever text is left, including none.
            if (!*p) return true;
            for (; *t; ++t)
                if (Matches(p, t)) return true;
            return Matches(p, t);
        }
        // From here one character of text must be consumed, so _ does not match the end of the
        // text.
        if (!*t) return false;
        char want = *p;
        // The escape takes the next pattern character literally, so "A\_B" matches "A_B" but not
        // "AXB". A backslash that ends the pattern stands for itself. This test must come before
        // the one for _, or an escaped underscore would act as a wildcard.
        if (want == '\\' && p[1]) want = *++p;
        else if (want == '_') continue;
        if (std::toupper(static_cast<unsigned char>(want)) != std::toupper(static_cast<unsigned char>(*t))) return false;
    }
    return !*t;
}

// An argument that is not present places no restriction, while one that is present but empty
// matches only an empty name and so selects no table.
bool NameMatches(const CatalogName &pattern, const std::string &name) {
    return !pattern.present || Matches(pattern.text.c_str(), name.c_str());
}

// Whether a long file name (no DOS name) is a text table's: a text
// extension after its last '.', and no back quote nor character below a
// blank.
bool IsLongTextTable(const std::string &name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < ' ' || c == '`'; }))
        return false;
    const std::string ext = Upper(name.substr(dot + 1));
    return std::any_of(std::begin(kTextExtensions), std::end(kTextExtensions),
                       [&](const char *e) { return ext == e; });
}

// The tables of the connection's directory, sorted, matching `pattern`:
// by their DOS names, and under the Today conventions the files whose names
// are no DOS names by their names as the host writes them, which a query
// of the connection accepts in back quotes (customers.csv).
std::vector<std::string> TableNames(Dbc *d, const CatalogName &pattern) {
    const bool today = d->api().VxConventionsOf(d->connection()) == 1;
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::path dir = d->settings.directory.empty() ? std::filesystem::current_path(ec)
                                                              : std::filesystem::path(d->settings.directory);
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (!it->is_regular_file(fe)) continue;
        const std::string host = it->path().filename().string();
        std::string name = Upper(host);
        if (today && !IsShortName(name) && IsLongTextTable(host)) name = host;
        else if (!IsTextTable(name)) continue;
        if (NameMatches(pattern, name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Decides whether a comma-separated table type list asks for TABLE, the one type reported here.
// Case, spaces and single quotes are ignored: "'view', 'table'" is split into VIEW and TABLE and
// accepted, while "VIEW" alone is refused. An empty list means no restriction.
bool ListHasTable(const std::string &types) {
    if (types.empty()) return true;
    std::string u = Upper(types);
    size_t i = 0;
    while (i <= u.size()) {
        size_t comma = u.find(',', i);
        std::string t = u.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
        t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == ' ' || c == '\''; }), t.end());
        if (t == "TABLE" || t == "%") return true;
        if (comma == std::string::npos) break;
        i = comma + 1;
    }
    return false;
}

const char *TypeNameOf(SQLSMALLINT t) {
    switch (t) {
    case SQL_DECIMAL: return "DECIMAL";
    case SQL_INTEGER: return "INTEGER";
    case SQL_BIGINT: return "BIGINT";
    case SQL_DOUBLE: return "DOUBLE";
    case SQL_TYPE_DATE: return "DATE";
    case SQL_BIT: return "BIT";
    default: return "CHAR";
    }
}

}  // namespace

SQLRETURN Tables(Stmt *s, const CatalogName &catalog, const CatalogName &schema, const CatalogName &table,
                 const CatalogName &type) {
    auto r = std::make_unique<LocalResult>();
    r->columns = {Text("TABLE_CAT"), Text("TABLE_SCHEM"), Text("TABLE_NAME"), Text("TABLE_TYPE"), Text("REMARKS")};
    bool onlyCatalogs = catalog.present && catalog.text == "%" && schema.present && schema.text.empty() &&
                        table.present && table.text.empty();
    bool onlySchemas = schema.present && schema.text == "%" && catalog.present && catalog.text.empty() &&
                       table.present && table.text.empty();
    bool onlyTypes = type.present && type.text == "%" && catalog.present && catalog.text.empty() &&
                     schema.present && schema.text.empty() && table.present && table.text.empty();
    if (onlyTypes) {
        r->rows.push_back({Cell::Null(), Cell::Null(), Cell::Null(), Cell::Of("TABLE"), Cell::Null()});
    } else if (!onlyCatalogs && !onlySchemas) {
        bool noCatalog = !catalog.present || catalog.text.empty() || catalog.text == "%";
        bool noSchema = !schema.present || schema.text.empty() || schema.text == "%";
        if (noCatalog && noSchema && (!type.present || ListHasTable(type.text)))
            for (const std::string &name : TableNames(s->dbc, table))
                r->rows.push_back({Cell::Null(), Cell::Null(), Cell::Of(name, s->dbc->utf8Texts), Cell::Of("TABLE"), Cell::Null()});
    }
    return SetLocalResult(s, std::move(r));
}

SQLRETURN Columns(Stmt *s, const CatalogName &catalog, const CatalogName &schema, const CatalogName &table,
                  const CatalogName &column) {
    auto r = std::make_unique<LocalResult>();
    r->columns = {Text("TABLE_CAT"),      Text("TABLE_SCHEM"),     Text("TABLE_NAME"),        Text("COLUMN_NAME"),
                  Small("DATA_TYPE"),      Text("TYPE_NAME"),       Integer("COLUMN_SIZE"),    Integer("BUFFER_LENGTH"),
                  Small("DECIMAL_DIGITS"), Small("NUM_PREC_RADIX"), Small("NULLABLE"),         Text("REMARKS"),
                  Text("COLUMN_DEF"),      Small("SQL_DATA_TYPE"),  Small("SQL_DATETIME_SUB"), Integer("CHAR_OCTET_LENGTH"),
                  Integer("ORDINAL_POSITION"), Text("IS_NULLABLE")};
    bool noCatalog = !catalog.present || catalog.text.empty() || catalog.text == "%";
    bool noSchema = !schema.present || schema.text.empty() || schema.text == "%";
    SQLRETURN result = SQL_SUCCESS;
    if (noCatalog && noSchema) {
        const bool utf8 = s->dbc->utf8Texts;
        for (const std::string &name : TableNames(s->dbc, table)) {
            std::string ansi;
            // A long name is a host file name, written in back quotes.
            ToDriverText("SELECT * FROM " + (IsShortName(Upper(name)) ? name : "`" + name + "`"), &ansi,
                         utf8);
            Statement *st = nullptr;
            Handle scratch(Kind::Stmt);
            if (!SQL_SUCCEEDED(PrepareOnDriver(s->dbc, ansi, &st, &scratch))) {
                // A file the driver cannot read as a table is left out, with a word why.
                std::string why = scratch.diags.empty() ? std::string() : scratch.diags[0].message;
                s->Warn("01000", "Table " + name + " left out: " + why);
                result = SQL_SUCCESS_WITH_INFO;
                continue;
            }
            std::vector<ColumnInfo> cols;
            SQLRETURN rc = DescribeDriverStatement(s->dbc, st, &cols, &scratch);
            s->dbc->api().DBENDSTMT(st, 0);
            if (!SQL_SUCCEEDED(rc)) continue;
            for (size_t i = 0; i < cols.size(); ++i) {
                const ColumnInfo &c = cols[i];
                if (!NameMatches(column, c.name)) continue;
                SQLSMALLINT sqlDataType = c.sqlType == SQL_TYPE_DATE ? SQL_DATETIME : c.sqlType;
                const bool integer = c.sqlType == SQL_INTEGER || c.sqlType == SQL_BIGINT;
                Cell radix = c.sqlType == SQL_DECIMAL || integer ? Cell::Int(10)
                             : c.sqlType == SQL_DOUBLE           ? Cell::Int(2)
                                                                 : Cell::Null();
                Cell digits = c.sqlType == SQL_DECIMAL || c.sqlType == SQL_TYPE_DATE || integer ? Cell::Int(c.decimals)
                                                                                                : Cell::Null();
                SQLLEN bufferLength = c.sqlType == SQL_VARCHAR ? static_cast<SQLLEN>(c.columnSize)
                                      : c.sqlType == SQL_DECIMAL ? static_cast<SQLLEN>(c.columnSize) + 2
                                      : c.sqlType == SQL_INTEGER ? 4
                                      : c.sqlType == SQL_BIGINT ? 8
                                      : c.sqlType == SQL_DOUBLE ? 8
                                      : c.sqlType == SQL_TYPE_DATE ? 6 : 1;
                r->rows.push_back({Cell::Null(), Cell::Null(), Cell::Of(name, utf8), Cell::Of(c.name, utf8), Cell::Int(c.sqlType),
                                   Cell::Of(TypeNameOf(c.sqlType)), Cell::Int(static_cast<int64_t>(c.columnSize)),
                                   Cell::Int(bufferLength), digits, radix, Cell::Int(SQL_NULLABLE), Cell::Null(),
                                   Cell::Null(), Cell::Int(sqlDataType),
                                   c.sqlType == SQL_TYPE_DATE ? Cell::Int(SQL_CODE_DATE) : Cell::Null(),
                                   c.sqlType == SQL_VARCHAR ? Cell::Int(static_cast<int64_t>(c.columnSize)) : Cell::Null(),
                                   Cell::Int(static_cast<int64_t>(i + 1)), Cell::Of("YES")});
            }
        }
    }
    SQLRETURN rc = SetLocalResult(s, std::move(r));
    return rc == SQL_SUCCESS ? result : rc;
}

SQLRETURN GetTypeInfo(Stmt *s, SQLSMALLINT type) {
    if (type == SQL_DATE) type = SQL_TYPE_DATE;
    auto r = std::make_unique<LocalResult>();
    r->columns = {Text("TYPE_NAME"),         Small("DATA_TYPE"),         Integer("COLUMN_SIZE"),
                  Text("LITERAL_PREFIX"),    Text("LITERAL_SUFFIX"),     Text("CREATE_PARAMS"),
                  Small("NULLABLE"),         Small("CASE_SENSITIVE"),    Small("SEARCHABLE"),
                  Small("UNSIGNED_ATTRIBUTE"), Small("FIXED_PREC_SCALE"), Small("AUTO_UNIQUE_VALUE"),
                  Text("LOCAL_TYPE_NAME"),   Small("MINIMUM_SCALE"),     Small("MAXIMUM_SCALE"),
                  Small("SQL_DATA_TYPE"),    Small("SQL_DATETIME_SUB"),  Integer("NUM_PREC_RADIX"),
                  Small("INTERVAL_PRECISION")};

    // The character type as the driver describes it (DBGETTYPEINFO).
    Cell charName = Cell::Of("CHAR"), charSize = Cell::Int(65535), prefix = Cell::Of("'"), suffix = Cell::Of("'"),
         params = Cell::Of("max_length"), localName = Cell::Of("CHAR");
    int64_t charNullable = SQL_NULLABLE;
    const vxhost::DriverApi &api = s->dbc->api();
    // The driver answers DBGETTYPEINFO in the connection's texts.
    const bool utf8 = s->dbc->utf8Texts;
    Statement *info = nullptr;
    if (api.DBGETTYPEINFO(s->dbc->connection(), 0, &info) == 0 && info) {
        int32_t fetched = 0;
        if (api.DBFETCH(info, FETCH_NEXT, 0, 0, 0, &fetched) == RC_OK) {
            auto read = [&](uint16_t col, std::string *out) {
                char buffer[256];
                int32_t length = sizeof buffer;
                if (api.DBGETDATA(info, col, buffer, &length) != 0 || length < 0) return false;
                out->assign(buffer, static_cast<size_t>(length));
                return true;
            };
            std::string v;
            if (read(1, &v)) charName = Cell::Of(FromDriverText(v, utf8), utf8);
            if (read(3, &v) && v.size() == 4) {
                int32_t n;
                std::memcpy(&n, v.data(), 4);
                charSize = Cell::Int(n);
            }
            if (read(6, &v) && v.size() == 1) prefix = Cell::Of(FromDriverText(v, utf8), utf8);
            if (read(7, &v) && v.size() == 1) suffix = Cell::Of(FromDriverText(v, utf8), utf8);
            if (read(8, &v)) params = Cell::Of(FromDriverText(v, utf8), utf8);
            if (read(9, &v) && v.size() == 2) {
                int16_t n;
                std::memcpy(&n, v.data(), 2);
                charNullable = n ? SQL_NULLABLE : SQL_NO_NULLS;
            }
            if (read(11, &v)) localName = Cell::Of(FromDriverText(v, utf8), utf8);
        }
        api.DBENDSTMT(info, 0);
    }

    auto row = [&](Cell name, SQLSMALLINT t, Cell size, Cell pre, Cell suf, Cell create, int64_t nullable,
                   int64_t caseSensitive, int64_t searchable, Cell isUnsigned, Cell local, Cell minScale,
                   Cell maxScale, SQLSMALLINT sqlDataType, Cell sub, Cell radix) {
        if (type != SQL_ALL_TYPES && type != t) return;
        r->rows.push_back({name, Cell::Int(t), size, pre, suf, create, Cell::Int(nullable), Cell::Int(caseSensitive),
                           Cell::Int(searchable), isUnsigned, Cell::Int(SQL_FALSE), Cell::Null(), local, minScale,
                           maxScale, Cell::Int(sqlDataType), sub, radix, Cell::Null()});
    };
    // In order of DATA_TYPE.
    row(Cell::Of("BIT"), SQL_BIT, Cell::Int(1), Cell::Null(), Cell::Null(), Cell::Null(), SQL_NULLABLE, SQL_FALSE,
        SQL_PRED_BASIC, Cell::Null(), Cell::Of("BIT"), Cell::Null(), Cell::Null(), SQL_BIT, Cell::Null(), Cell::Null());
    row(Cell::Of("BIGINT"), SQL_BIGINT, Cell::Int(19), Cell::Null(), Cell::Null(), Cell::Null(), SQL_NULLABLE,
        SQL_FALSE, SQL_PRED_BASIC, Cell::Int(SQL_FALSE), Cell::Of("NUM"), Cell::Int(0), Cell::Int(0), SQL_BIGINT,
        Cell::Null(), Cell::Int(10));
    row(Cell::Of("DECIMAL"), SQL_DECIMAL, Cell::Int(254), Cell::Null(), Cell::Null(), Cell::Of("precision,scale"),
        SQL_NULLABLE, SQL_FALSE, SQL_PRED_BASIC, Cell::Int(SQL_FALSE), Cell::Of("NUM"), Cell::Int(0), Cell::Int(254),
        SQL_DECIMAL, Cell::Null(), Cell::Int(10));
    row(Cell::Of("INTEGER"), SQL_INTEGER, Cell::Int(10), Cell::Null(), Cell::Null(), Cell::Null(), SQL_NULLABLE,
        SQL_FALSE, SQL_PRED_BASIC, Cell::Int(SQL_FALSE), Cell::Of("NUM"), Cell::Int(0), Cell::Int(0), SQL_INTEGER,
        Cell::Null(), Cell::Int(10));
    row(Cell::Of("DOUBLE"), SQL_DOUBLE, Cell::Int(15), Cell::Null(), Cell::Null(), Cell::Null(), SQL_NULLABLE,
        SQL_FALSE, SQL_PRED_BASIC, Cell::Int(SQL_FALSE), Cell::Of("DOUBLE"), Cell::Null(), Cell::Null(), SQL_DOUBLE,
        Cell::Null(), Cell::Int(2));
    row(charName, SQL_VARCHAR, charSize, prefix, suffix, params, charNullable, SQL_TRUE, SQL_SEARCHABLE, Cell::Null(),
        localName, Cell::Null(), Cell::Null(), SQL_VARCHAR, Cell::Null(), Cell::Null());
    row(Cell::Of("DATE"), SQL_TYPE_DATE, Cell::Int(10), Cell::Of("{"), Cell::Of("}"), Cell::Null(), SQL_NULLABLE,
        SQL_FALSE, SQL_PRED_BASIC, Cell::Null(), Cell::Of("DATE"), Cell::Null(), Cell::Null(), SQL_DATETIME,
        Cell::Int(SQL_CODE_DATE), Cell::Null());
    return SetLocalResult(s, std::move(r));
}

// Answers catalog functions for which there is nothing to report: the application gets a proper
// result set with the expected columns and no rows, rather than an error. Column order matters,
// since applications commonly bind these results by number.
SQLRETURN EmptyCatalogResult(Stmt *s, EmptyCatalog which) {
    auto r = std::make_unique<LocalResult>();
    using C = std::vector<ColumnInfo>;
    switch (which) {
    case EmptyCatalog::Statistics:
        r->columns = C{Text("TABLE_CAT"), Text("TABLE_SCHEM"), Text("TABLE_NAME"), Small("NON_UNIQUE"),
                       Text("INDEX_QUALIFIER"), Text("INDEX_NAME"), Small("TYPE"), Small("ORDINAL_POSITION"),
                       Text("COLUMN_NAME"), Text("ASC_OR_DESC"), Integer("CARDINALITY"), Integer("PAGES"),
                       Text("FILTER_CONDITION")};
        break;
    case EmptyCatalog::PrimaryKeys:
        r->columns = C{Text("TABLE_CAT"), Text("TABLE_SCHEM"), Text("TABLE_NAME"), Text("COLUMN_NAME"),
                       Small("KEY_SEQ"), Text("PK_NAME")};
        break;
    case EmptyCatalog::ForeignKeys:
        r->columns = C{Text("PKTABLE_CAT"), Text("PKTABLE_SCHEM"), Text("PKTABLE_NAME"), Text("PKCOLUMN_NAME"),
                       Text("FKTABLE_CAT"), Text("FKTABLE_SCHEM"), Text("FKTABLE_NAME"), Text("FKCOLUMN_NAME"),
                       Small("KEY_SEQ"), Small("UPDATE_RULE"), Small("DELETE_RULE"), Text("FK_NAME"),
                       Text("PK_NAME"), Small("DEFERRABILITY")};
        break;
    case EmptyCatalog::SpecialColumns:
        r->columns = C{Small("SCOPE"), Text("COLUMN_NAME"), Small("DATA_TYPE"), Text("TYPE_NAME"),
                       Integer("COLUMN_SIZE"), Integer("BUFFER_LENGTH"), Small("DECIMAL_DIGITS"),
                       Small("PSEUDO_COLUMN")};
        break;
    case EmptyCatalog::Procedures:
        r->columns = C{Text("PROCEDURE_CAT"), Text("PROCEDURE_SCHEM"), Text("PROCEDURE_NAME"),
                       Integer("NUM_INPUT_PARAMS"), Integer("NUM_OUTPUT_PARAMS"), Integer("NUM_RESULT_SETS"),
                       Text("REMARKS"), Small("PROCEDURE_TYPE")};
        break;
    case EmptyCatalog::ProcedureColumns:
        r->columns = C{Text("PROCEDURE_CAT"), Text("PROCEDURE_SCHEM"), Text("PROCEDURE_NAME"), Text("COLUMN_NAME"),
                       Small("COLUMN_TYPE"), Small("DATA_TYPE"), Text("TYPE_NAME"), Integer("COLUMN_SIZE"),
                       Integer("BUFFER_LENGTH"), Small("DECIMAL_DIGITS"), Small("NUM_PREC_RADIX"),
                       Small("NULLABLE"), Text("REMARKS"), Text("COLUMN_DEF"), Small("SQL_DATA_TYPE"),
                       Small("SQL_DATETIME_SUB"), Integer("CHAR_OCTET_LENGTH"), Integer("ORDINAL_POSITION"),
                       Text("IS_NULLABLE")};
        break;
    case EmptyCatalog::TablePrivileges:
        r->columns = C{Text("TABLE_CAT"), Text("TABLE_SCHEM"), Text("TABLE_NAME"), Text("GRANTOR"), Text("GRANTEE"),
                       Text("PRIVILEGE"), Text("IS_GRANTABLE")};
        break;
    case EmptyCatalog::ColumnPrivileges:
        r->columns = C{Text("TABLE_CAT"), Text("TABLE_SCHEM"), Text("TABLE_NAME"), Text("COLUMN_NAME"),
                       Text("GRANTOR"), Text("GRANTEE"), Text("PRIVILEGE"), Text("IS_GRANTABLE")};
        break;
    }
    return SetLocalResult(s, std::move(r));
}

}  // namespace vxodbc
