// Helpers of the parameter and option tests: rows of the first columns as
// texts, and the errors a call left on a statement.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blackbox/prepare_util.h"

namespace vxtest {

using Rows = std::vector<std::string>;

class OptionTest : public StatementTest {
protected:
    OptionTest() : scratchBefore_(ScratchFileCount()) {}
    // Every scratch file the test made is gone once its statements and its
    // connection are.
    void TearDown() override {
        for (Statement *s : open_) Api().DBENDSTMT(s, 0);
        open_.clear();
        session_.reset();
        EXPECT_EQ(ScratchFileCount(), scratchBefore_);
    }

    // Column `col` of the current row as text (characters as they are,
    // numbers of fields as their digits, "NULL").
    std::string Cell(Statement *s, uint16_t col) {
        unsigned char buffer[600];
        int32_t length = sizeof buffer;
        const int16_t rc = Api().DBGETDATA(s, col, buffer, &length);
        if (rc != 0) return "getdata " + std::to_string(rc);
        if (length == -2) return "NULL";
        int16_t typeA = 0;
        int32_t sizeA = 0;
        Api().DBDESCRIBECOL(s, col, nullptr, nullptr, &typeA, &sizeA, nullptr, nullptr, nullptr);
        if (typeA == HOST_PACKED) return Packed(buffer, length, sizeA >> 16);
        if (typeA == HOST_DOUBLE) {
            double v;
            std::memcpy(&v, buffer, sizeof v);
            char text[40];
            std::snprintf(text, sizeof text, "%g", v);
            return text;
        }
        if (typeA == HOST_DATE_A) return std::string(reinterpret_cast<char *>(buffer), 10);
        return std::string(reinterpret_cast<char *>(buffer), static_cast<size_t>(length));
    }

    static std::string Packed(const unsigned char *b, int32_t length, int decimals) {
        std::string digits;
        for (int32_t i = 0; i < length; ++i) {
            digits += static_cast<char>('0' + (b[i] >> 4));
            if (i + 1 < length) digits += static_cast<char>('0' + (b[i] & 15));
        }
        std::string whole = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
        whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
        std::string text = whole;
        if (decimals) text += "." + digits.substr(digits.size() - static_cast<size_t>(decimals));
        return (b[length - 1] & 15) == 0xD ? "-" + text : text;
    }

    // The current row's first `columns` columns joined by '|'.
    std::string Row(Statement *s, uint16_t columns) {
        std::string row;
        for (uint16_t c = 1; c <= columns; ++c) row += (c > 1 ? "|" : "") + Cell(s, c);
        return row;
    }

    // Fetches from the first row to the end: the rows, then "fetch N" when
    // a fetch failed with N.
    Rows All(Statement *s, uint16_t columns = 1) {
        Rows rows;
        int32_t fetched = 0;
        int16_t rc = Api().DBFETCH(s, FETCH_FIRST, 0, 0, 0, &fetched);
        while (rc == 0) {
            rows.push_back(Row(s, columns));
            rc = Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched);
        }
        if (rc != RC_NO_ROW) rows.push_back("fetch " + std::to_string(rc));
        return rows;
    }

    // The next `n` rows from the current one.
    Rows Next(Statement *s, int n, uint16_t columns = 1) {
        Rows rows;
        int32_t fetched = 0;
        for (int i = 0; i < n; ++i) {
            const int16_t rc = Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched);
            if (rc != 0) {
                rows.push_back("fetch " + std::to_string(rc));
                break;
            }
            rows.push_back(Row(s, columns));
        }
        return rows;
    }

    Statement *Must(const std::string &sql) {
        Statement *s = nullptr;
        const int16_t rc = Prepare(sql, &s);
        EXPECT_EQ(rc, 0) << sql << " " << ErrorText(nullptr);
        return rc == 0 ? s : nullptr;
    }

    // The codes of the errors left on the statement (or the connection).
    std::vector<int32_t> Codes(Statement *s) {
        std::vector<int32_t> codes;
        for (const auto &e : session_->Errors(s)) codes.push_back(e.code);
        return codes;
    }
    std::string ErrorText(Statement *s) {
        std::string all;
        for (const auto &e : session_->Errors(s)) all += std::to_string(e.code) + ": " + e.text + "\n";
        return all;
    }
    // One error expected: its full text (message and argument).
    std::string OnlyError(Statement *s, int32_t code) {
        const auto errors = session_->Errors(s);
        EXPECT_EQ(errors.size(), 1u);
        if (errors.empty()) return "";
        EXPECT_EQ(errors[0].code, code) << errors[0].text;
        return errors[0].text;
    }

    int16_t Option(Statement *s, uint16_t code, uintptr_t value = 0) {
        return Api().DBSETOPTION(c(), s, code, value);
    }
    int16_t Option(Statement *s, uint16_t code, const char *text) {
        return Api().DBSETOPTION(c(), s, code, reinterpret_cast<uintptr_t>(text));
    }
    template <class T>
    int16_t Option(Statement *s, uint16_t code, T *block) {
        return Api().DBSETOPTION(c(), s, code, reinterpret_cast<uintptr_t>(block));
    }

    int scratchBefore_;
};

}  // namespace vxtest
