// The forms today's SQL writers bring, through the exported interface:
// comments, column aliases, LIMIT and OFFSET, JOIN ... ON. Each case gives
// the new form, its rows, and the older form that must give the same rows
// (or the error it is refused with); forms that were valid before and look
// alike keep their meaning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blackbox/group_query_util.h"

namespace {

using vxtest::Api;
using vxtest::Rows;

class SqlForms : public vxtest::QueryTest {
protected:
    SqlForms() {
        tables_.Write("CLI.TXT", "ID,NOMBRE,CIUDAD\n1,Ana,Sevilla\n2,Jose,Madrid\n3,Lucia,Bilbao\n4,Inigo,Madrid\n");
        tables_.Write("PED.TXT", "NUM,CLI,CANT\n101,1,250\n102,2,12\n103,1,40\n104,9,7\n");
        tables_.Write("DATA--1.TXT", "N\n5\n");
    }

    // A new form, its rows, and an older statement that gives the same rows
    // (empty when there is none to compare with).
    struct Same {
        const char *sql;
        Rows rows;
        const char *older;
    };
    void CheckSame(const std::vector<Same> &cases) {
        for (const Same &c : cases) {
            EXPECT_EQ(Query(c.sql), c.rows) << c.sql;
            if (*c.older) EXPECT_EQ(Query(c.older), c.rows) << c.older;
        }
    }
};

// ---- comments ----------------------------------------------------------------------

TEST_F(SqlForms, CommentsAreBlanks) {
    CheckSame({
        {"SELECT NOMBRE /* the name */ FROM {CLI} WHERE ID = 2", {"Jose"},
         "SELECT NOMBRE FROM {CLI} WHERE ID = 2"},
        {"/* lead */ SELECT NOMBRE FROM {CLI} -- trailing\nWHERE ID = 2 -- end", {"Jose"},
         "SELECT NOMBRE FROM {CLI} WHERE ID = 2"},
        {"SELECT NOMBRE FROM {CLI} WHERE ID = 2 --", {"Jose"}, ""},
        {"SELECT NOMBRE FROM {CLI} WHERE ID = 3 -- AND ID = 2", {"Lucia"}, ""},
        {"SELECT NOMBRE FROM {CLI}/* x */WHERE/**/ID/* y */=/* z */2", {"Jose"}, ""},
        {"SELECT NOMBRE FROM {CLI} WHERE NOMBRE = '/* no */' OR NOMBRE = '-- no'", {},
         ""},
        {"SELECT NOMBRE FROM {CLI} WHERE NOMBRE = 'Ana' /* ' */", {"Ana"}, ""},
        // option lists, subqueries and union members are read with comments too
        {"SELECT NOMBRE FROM {CLI} (HEADERLINE=1 -- names\n) WHERE ID IN (SELECT CLI FROM {PED} "
         "/* orders */ WHERE CANT > 100)",
         {"Ana"}, "SELECT NOMBRE FROM {CLI} WHERE ID = 1"},
        {"SELECT ID FROM {CLI} WHERE ID = 1 UNION -- both\n SELECT NUM FROM {PED} WHERE NUM = 101",
         {"1", "101"}, ""},
        // two minus signs without a blank after them keep their meaning
        {"SELECT NOMBRE FROM {CLI} WHERE ID = --2", {"Jose"}, ""},
        {"SELECT N FROM {DATA--1} -- the file name keeps its minus signs", {"5"}, ""},
        {"SELECT ID--1 FROM {CLI} WHERE ID = 1", {"2"}, ""},
    });
}

TEST_F(SqlForms, CommentErrors) {
    EXPECT_EQ(PrepareError("SELECT NOMBRE FROM {CLI} /* open"),
              "3908: Falta el cierre */ de un comentario");
    // `a-- b` is now `a` and a comment: the rest of the line is gone
    EXPECT_EQ(PrepareError("SELECT ID-- 1 FROM {CLI}"), "3900: Falta la cl\xe1usula SQL: FROM");
}

}  // namespace
