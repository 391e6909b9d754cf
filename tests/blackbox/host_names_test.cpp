// Table names written as host file names through the exported interface:
// under the Today conventions a name that is no DOS name names a host file
// relative to the current directory, bare or quoted, and its base name
// qualifies its fields; DOS names keep their meaning; Classic refuses the
// host names as before. Full names and table references are DOS names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "blackbox/params_util.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

class HostNames : public vxtest::OptionTest {
protected:
    HostNames() : saved_(std::filesystem::current_path()) {
        tables_.Write("customers.csv", "id,name,city\n1,Ann,Rome\n2,Bob,Oslo\n");
        tables_.Write("sales-2024.csv", "A\n1\n");
        tables_.Write("My Data.csv", "X\n7\n");
        std::filesystem::create_directories(tables_.path() + "/data/2024");
        tables_.Write("data/2024/sales.csv", "S\n9\n");
        tables_.Write("CLI.TXT", "ID\n5\n");
        tables_.Write("caf\xC3\xA9-cr\xC3\xA8me.csv", "C\n3\n");  // a UTF-8 host name
        std::filesystem::current_path(tables_.path());
    }
    ~HostNames() override { std::filesystem::current_path(saved_); }

    // Every row of `sql`, or the error.
    Rows Query(const std::string &sql) {
        Statement *s = nullptr;
        if (Prepare(sql, &s) != 0) return {ErrorText(nullptr)};
        Rows rows = All(s, static_cast<uint16_t>(Api().DBNUMCOLS(s)));
        End(s);
        return rows;
    }

    std::string References(const std::string &sql) {
        Statement *s = Must(sql);
        if (!s) return "";
        DBTEXTRESULT block{0, nullptr};
        EXPECT_EQ(Option(s, OPT_TABLE_REFERENCES, &block), 0) << ErrorText(s);
        std::string refs = block.result ? block.result : "";
        if (block.result) Api().VxFreeText(block.result);
        End(s);
        return refs;
    }

    std::filesystem::path saved_;
};

TEST_F(HostNames, TodayOpensHostFilesByTheirNames) {
    struct Case {
        const char *sql;
        Rows rows;
    };
    const Case cases[] = {
        {"SELECT id, name FROM customers.csv WHERE city = 'Oslo'", {"2|Bob"}},
        {"SELECT customers.name FROM customers.csv WHERE customers.id = 1", {"Ann"}},
        {"SELECT c.name FROM customers.csv c WHERE c.id = 2", {"Bob"}},
        {"SELECT * FROM sales-2024.csv", {"1"}},
        {"SELECT * FROM \"My Data.csv\"", {"7"}},
        {"SELECT * FROM `My Data.csv` M WHERE M.X = 7", {"7"}},
        {"SELECT * FROM `data/2024/sales.csv`", {"9"}},
        {"SELECT * FROM `./data/../customers.csv` WHERE id = 1", {"1|Ann|Rome"}},
        // the statement's Windows-1252 text names the host's UTF-8 name
        {"SELECT * FROM caf\xE9-cr\xE8me.csv", {"3"}},
        {"SELECT customers.name, A FROM customers.csv, sales-2024.csv WHERE customers.id = A", {"Ann|1"}},
        // DOS names keep their meaning
        {"SELECT name FROM CUSTOM~1.CSV WHERE id = 1", {"Ann"}},
        {"SELECT * FROM cli.txt", {"5"}},
        {"SELECT * FROM {CLI}", {"5"}},
    };
    Reconnect("Conventions=Today\n");
    for (const Case &c : cases) EXPECT_EQ(Query(c.sql), c.rows) << c.sql;
}

TEST_F(HostNames, RefusedNames) {
    struct Case {
        const char *sql;
        const char *error;
    };
    const Case cases[] = {
        {"SELECT * FROM missing-file.csv", "30040: No es posible de abrir el archivo: missing-file.csv\n"},
        {"SELECT * FROM `/etc/passwd`", "30040: No es posible de abrir el archivo: /etc/passwd\n"},
        {"SELECT * FROM `data/2024`", "30040: No es posible de abrir el archivo: data/2024\n"},
        {"SELECT * FROM `data/2024/`", "30040: No es posible de abrir el archivo: data/2024/\n"},
        {"SELECT * FROM ``", "30040: No es posible de abrir el archivo: \n"},
        {"SELECT * FROM \"My Data.csv", "2703: Sobra o falta una comilla: \"My Data.csv\n"},
    };
    Reconnect("Conventions=Today\n");
    for (const Case &c : cases) EXPECT_EQ(Query(c.sql), Rows{c.error}) << c.sql;
    // Classic reads them as DOS names, as it always did
    Reconnect("");
    EXPECT_EQ(Query("SELECT * FROM customers.csv").front().substr(0, 6), "30040:");
    EXPECT_NE(Query("SELECT * FROM \"My Data.csv\"").front().substr(0, 1), "7");
    EXPECT_EQ(Query("SELECT * FROM CUSTOM~1.CSV WHERE `id` = 1"), Rows{"1|Ann|Rome"});
}

// The table references name such a table by its DOS name, qualified by its
// base name, so that both conventions prepare them again.
TEST_F(HostNames, ReferencesAreDosNames) {
    Reconnect("Conventions=Today\n");
    const std::string refs = References("SELECT * FROM customers.csv WHERE customers.id > 0");
    EXPECT_NE(refs.find("CUSTOM~1.CSV (HeaderLine=1"), std::string::npos) << refs;
    EXPECT_EQ(refs.substr(refs.size() - 11), ") CUSTOMERS") << refs;
    EXPECT_EQ(Query("SELECT * FROM " + refs + " WHERE customers.id = 2"), Rows{"2|Bob|Oslo"});
    Reconnect("");
    EXPECT_EQ(Query("SELECT * FROM " + refs + " WHERE CUSTOMERS.`id` = 2"), Rows{"2|Bob|Oslo"});
}

}  // namespace
