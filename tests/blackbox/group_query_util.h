// Query fixture of the grouping, union and subquery tests: runs one SELECT
// through the exported interface and gives its rows as texts (columns joined
// by '|', trailing blanks cut, NULL for a null value) or its error as
// "id: text".
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "blackbox/prepare_util.h"

namespace vxtest {

using Rows = std::vector<std::string>;

class QueryTest : public StatementTest {
protected:
    // Rows of `sql`, or a one-element vector holding the error.
    Rows Query(const std::string &sql) {
        Statement *s = nullptr;
        if (Prepare(sql, &s) != 0) return {ErrorText(Errors())};
        Rows rows;
        const int16_t columns = Api().DBNUMCOLS(s);
        for (;;) {
            int32_t fetched = 0;
            const int16_t rc = Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched);
            if (rc == RC_NO_ROW) break;
            if (rc != 0) {
                rows.push_back(ErrorText(session_->Errors(s)));
                break;
            }
            std::string row;
            for (int16_t c = 1; c <= columns; ++c) row += (c > 1 ? "|" : "") + Value(s, c);
            rows.push_back(row);
        }
        End(s);
        return rows;
    }

    // The error a prepare of `sql` reports, or "" when it succeeds.
    std::string PrepareError(const std::string &sql) {
        Statement *s = nullptr;
        if (Prepare(sql, &s) == 0) {
            End(s);
            return "";
        }
        return ErrorText(Errors());
    }

    static std::string ErrorText(const std::vector<vxhost::DriverMessage> &errors) {
        // A failure without messages still gives a text, so PrepareError returns "" only on
        // success.
        if (errors.empty()) return "error";
        return std::to_string(errors.back().code) + ": " + errors.back().text;
    }

    static std::string Value(Statement *s, uint16_t col) {
        char buffer[600];
        int32_t length = sizeof buffer;
        if (Api().DBGETDATA(s, col, buffer, &length) != 0) return "getdata error";
        if (length == -2) return "NULL";
        std::string bytes(buffer, static_cast<size_t>(length));
        char name[40];
        int16_t nameLength = sizeof name, type = 0, typeB = 0, nullable = 0;
        int32_t size = 0, sizeB = 0;
        Api().DBDESCRIBECOL(s, col, name, &nameLength, &type, &size, &typeB, &sizeB, &nullable);
        if (type == HOST_PACKED) return Packed(bytes, size >> 16);
        if (type == HOST_DOUBLE && bytes.size() == sizeof(double)) {
            double d;
            std::memcpy(&d, bytes.data(), sizeof d);
            char text[40];
            std::snprintf(text, sizeof text, "%.10g", d);
            return text;
        }
        if (type == HOST_DATE_A) return bytes.substr(0, 10);
        while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
        return bytes;
    }

    // Each byte holds two digits, except that the last low half is the sign, with 0xD for minus.
    // Bytes 01 23 4D with 2 decimals give digits 01234, split into 012 and 34, hence "-12.34".
    static std::string Packed(const std::string &bytes, int decimals) {
        std::string digits;
        for (size_t i = 0; i < bytes.size(); ++i) {
            const unsigned char b = static_cast<unsigned char>(bytes[i]);
            digits += static_cast<char>('0' + (b >> 4));
            if (i + 1 < bytes.size()) digits += static_cast<char>('0' + (b & 15));
        }
        const bool negative = !bytes.empty() && (bytes.back() & 15) == 0xD;
        const size_t point = digits.size() - static_cast<size_t>(decimals);
        std::string whole = digits.substr(0, point);
        // Stops before the last digit, so 000 becomes "0" and not an empty text.
        whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
        const std::string text = whole + (decimals ? "." + digits.substr(point) : "");
        return negative ? "-" + text : text;
    }
};

}  // namespace vxtest
