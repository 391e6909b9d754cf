// Shared fixture of the ODBC driver's tests: the driver is called directly
// (no Driver Manager), over small tables in a private directory, with a
// private profile directory so that no user's VXX.INI takes part.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace odbctest {

// A new directory under the temporary directory whose name is a DOS 8.3
// name ("od" and six lower-case hex digits): the driver sees a longer name
// through an alias that shifts while other tests create and delete their
// directories beside it.
inline std::string MakeTempDir() {
    static std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "od%06x", static_cast<unsigned>(random() & 0xFFFFFF));
        std::string path = (std::filesystem::temp_directory_path() / name).string();
        if (::mkdir(path.c_str(), 0700) == 0) return path;
    }
    return std::string();
}

// A table of three rows: a number with decimals, texts with accents
// (Windows-1252 bytes), an empty text, dates in MM/DD/YYYY.
inline const char *kPeopleCsv =
    "ID,NAME,AMOUNT,DAY\n"
    "1,Ana,10.50,01/15/2024\n"
    "2,Jos\xE9 Mu\xF1oz,-3.25,02/29/2024\n"
    "3,,7,12/31/1999\n";

class OdbcTest : public ::testing::Test {
protected:
    // Options appended to the connection string of every test of a class.
    virtual std::string ExtraOptions() const { return ";HeaderLine=1;CharSet=ANSI;FieldGuessing=1"; }

    void SetUp() override {
        dir_ = MakeTempDir();
        ASSERT_FALSE(dir_.empty());
        std::filesystem::create_directory(dir_ + "/profile");
        ::setenv("XDG_CONFIG_HOME", (dir_ + "/profile").c_str(), 1);
        Write("PEOPLE.CSV", kPeopleCsv);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(Connect(dbc, ConnectionString()))) << Diag(SQL_HANDLE_DBC, dbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }

    void TearDown() override {
        if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (dbc) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string ConnectionString() const { return "Directory=" + dir_ + ExtraOptions(); }

    static SQLRETURN Connect(SQLHDBC d, const std::string &text) {
        return SQLDriverConnect(d, nullptr, reinterpret_cast<SQLCHAR *>(const_cast<char *>(text.c_str())), SQL_NTS,
                                nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    }

    void Write(const std::string &name, const std::string &content) const {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
    }

    // "STATE native message" of every record, one a line.
    static std::string Diag(SQLSMALLINT type, SQLHANDLE h) {
        std::string out;
        for (SQLSMALLINT i = 1;; ++i) {
            SQLCHAR state[6] = {}, message[512] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, state, &native, message, sizeof message, &length))) break;
            out += std::string(reinterpret_cast<char *>(state)) + " " + std::to_string(native) + " " +
                   reinterpret_cast<char *>(message) + "\n";
        }
        return out;
    }

    // The SQLSTATE of the first record, or "" when there is none.
    static std::string State(SQLSMALLINT type, SQLHANDLE h) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, nullptr, 0, &length))) return "";
        return reinterpret_cast<char *>(state);
    }
    std::string StmtState() const { return State(SQL_HANDLE_STMT, stmt); }

    SQLRETURN Exec(const std::string &sql) {
        return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
    }

    // The text of column `col` of the current row, "<null>" for NULL.
    std::string Text(SQLUSMALLINT col) {
        char buffer[1024];
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(stmt, col, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
        if (!SQL_SUCCEEDED(rc)) return "<error " + StmtState() + ">";
        if (indicator == SQL_NULL_DATA) return "<null>";
        return buffer;
    }

    // Every row of a query, columns joined by '|'.
    std::vector<std::string> Rows(const std::string &sql) {
        std::vector<std::string> rows;
        SQLFreeStmt(stmt, SQL_CLOSE);
        if (!SQL_SUCCEEDED(Exec(sql))) {
            rows.push_back("<error " + StmtState() + ">");
            return rows;
        }
        SQLSMALLINT columns = 0;
        SQLNumResultCols(stmt, &columns);
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            std::string row;
            for (SQLUSMALLINT c = 1; c <= columns; ++c) row += (c > 1 ? "|" : "") + Text(c);
            rows.push_back(row);
        }
        SQLFreeStmt(stmt, SQL_CLOSE);
        return rows;
    }

    std::string dir_;
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

}  // namespace odbctest
