"""vxsql on pipes: scripts, flags, backslash commands, warnings and hints."""

import os
import re
import subprocess
import sys
import unittest

from vxsql_support import Scratch


class Scripts(Scratch):
    def test_statements_comments_and_an_unfinished_last_statement(self):
        self.write("DATA--1.TXT", "N\n7\n")
        script = ("SELECT NOMBRE FROM CLI.TXT WHERE ID = 1; -- a comment\n"
                  "/* a comment\n over lines; with a ';' */ SELECT ID --5 FROM CLI.TXT WHERE ID = 2;\n"
                  "SELECT N FROM DATA--1.TXT WHERE '--' = '--' AND '/*' = '/*';\n"
                  "SELECT CIUDAD FROM CLI.TXT WHERE ID = 1 --\n")
        rc, out, err = self.run_vxsql(stdin=script)
        self.assertEqual(rc, 0, err)
        self.assertEqual(out, "NOMBRE\n------\nAna\n(1 row)\n"
                              "EXPR1\n-----\n    7\n(1 row)\n"
                              "N\n-\n7\n(1 row)\n"
                              "CIUDAD\n------\nRoma\n(1 row)\n")

    def test_the_first_error_stops_the_script_naming_its_line(self):
        script = "SELECT ID FROM CLI.TXT WHERE ID = 1;\n\nSELECT\n  NOPE FROM CLI.TXT;\nSELECT 2 FROM CLI.TXT;\n"
        for args, name in (((), "standard input"), (("-f", "s.sql"), "s.sql")):
            self.write("s.sql", script)
            rc, out, err = self.run_vxsql(*args, stdin=script)
            self.assertEqual(rc, 1, args)
            self.assertIn("3903: ", err)
            self.assertIn("vxsql: %s, line 3: the statement failed; the script stops" % name, err)
            self.assertEqual(out.count("(1 row)"), 1, out)

    def test_a_comment_never_closed_is_the_driver_s_error(self):
        rc, out, err = self.run_vxsql(stdin="SELECT ID FROM CLI.TXT WHERE ID = 1;\n/* open\nSELECT 2 FROM CLI.TXT;\n")
        self.assertEqual(rc, 1)
        self.assertEqual(out.count("(1 row)"), 1)
        self.assertIn("3908: ", err)
        self.assertIn("line 2: the statement failed", err)

    def test_read_runs_a_file_and_stops_a_loop(self):
        self.write("one.sql", "SELECT NOMBRE FROM CLI.TXT WHERE ID = 2;\n")
        self.write("loop.sql", "\\read loop.sql\n")
        rc, out, err = self.run_vxsql(stdin="\\read one.sql\nSELECT 1 FROM CLI.TXT WHERE ID = 1;\n")
        self.assertEqual(rc, 0, err)
        self.assertIn("Luis", out)
        self.assertEqual(out.count("(1 row)"), 2)
        rc, out, err = self.run_vxsql(stdin="\\read loop.sql\n")
        self.assertEqual(rc, 1)
        self.assertIn("nested more than 16 deep", err)
        rc, out, err = self.run_vxsql("-f", "missing.sql")
        self.assertEqual(rc, 2)
        self.assertIn("cannot read missing.sql", err)
        rc, out, err = self.run_vxsql("-f", "prof")
        self.assertEqual(rc, 2)
        self.assertIn("cannot read prof: it is a folder", err)

    def test_a_line_beyond_a_mebibyte_stops_the_script(self):
        rc, out, err = self.run_vxsql(stdin="SELECT 1 FROM CLI.TXT WHERE ID = 1;\nSELECT '" + "x" * (1 << 20) + "'\n")
        self.assertEqual(rc, 1)
        self.assertEqual(out.count("(1 row)"), 1)
        self.assertIn("standard input, line 2: longer than 1048576 bytes; the script stops", err)


class Flags(Scratch):
    def test_help_names_every_flag_and_command(self):
        rc, out, err = self.run_vxsql("--help")
        self.assertEqual(rc, 0)
        for word in ("-f, --file", "--csv", "--json", "--line", "--count", "--limit", "-H, --header",
                     "-g, --guess", "-q, --quiet", "--param", "--profile", "--driver", "--info", "--version",
                     "\\mode", "\\headers", "\\nullvalue", "\\output", "\\read", "\\timer", "\\limit", "\\ls",
                     "\\describe", "\\set", "\\options", "\\delete", "\\help", "Examples:"):
            self.assertIn(word, out)
        rc, out, _ = self.run_vxsql("--version")
        self.assertEqual((rc, out), (0, "vxsql 1.1\n"))

    def test_usage_errors_name_the_flag(self):
        for args, said in ((["--bogus"], "unknown option --bogus"), (["-x"], "unknown option -x"),
                           (["--limit"], "--limit takes a number"), (["--limit", "ten"], "--limit takes a number"),
                           (["-f"], "-f takes a file"), (["-f", "a.sql", "SELECT 1"], "exclude each other"),
                           (["--csv", "--line", "SELECT 1"], "exclude each other")):
            rc, _, err = self.run_vxsql(*args)
            self.assertEqual(rc, 2, args)
            self.assertIn(said, err, args)
            self.assertIn("usage", err, args)

    def test_header_and_guess_for_this_run_only(self):
        self.write_profile("[VXTXT]\nCharSet=ANSI\nHeaderLine=0\nDelimiter=,\n")
        before = self.read("prof/VXX.INI")
        rc, out, err = self.run_vxsql("SELECT NOMBRE FROM CLI.TXT WHERE ID > 1")
        self.assertEqual(rc, 1)  # no header line: no field NOMBRE
        rc, out, err = self.run_vxsql("-H", "SELECT NOMBRE FROM CLI.TXT WHERE ID = '2'")
        self.assertEqual(rc, 0, err)
        self.assertIn("Luis", out)
        rc, out, err = self.run_vxsql("-H", "-g", "SELECT NOMBRE FROM CLI.TXT WHERE ID > 1")
        self.assertEqual(rc, 0, err)
        self.assertIn("(2 rows)", out)
        self.assertEqual(self.read("prof/VXX.INI"), before)

    def test_a_driver_that_cannot_be_loaded(self):
        rc, out, err = self.run_vxsql("--driver", os.path.join(self.dir, "none.so"), "SELECT 1")
        self.assertEqual(rc, 1)
        self.assertIn("vxsql: ", err)
        self.assertIn("none.so", err)

    def test_limit_stops_after_n_rows(self):
        rc, out, _ = self.run_vxsql("--limit", "2", "SELECT ID FROM CLI.TXT")
        self.assertEqual(rc, 0)
        self.assertTrue(out.endswith("(2 rows, \\limit reached)\n"), out)
        rc, out, _ = self.run_vxsql("--limit", "5", "--csv", "SELECT ID FROM CLI.TXT")
        self.assertEqual(out, "ID\n1\n2\n12\n")
        rc, out, _ = self.run_vxsql("--limit", "1", "--line", "SELECT ID, NOMBRE FROM CLI.TXT")
        self.assertEqual(out, "    ID = 1\nNOMBRE = Ana\n\n(1 row, \\limit reached)\n")


class Commands(Scratch):
    def session(self, script):
        rc, out, err = self.run_vxsql(stdin=script)
        return rc, out, err

    def test_display_commands(self):
        q = "SELECT ID, CIUDAD FROM CLI.TXT WHERE ID > 1;\n"
        cases = (
            ("\\mode csv\n", "ID,CIUDAD\n2,Oslo\n12,\n"),
            ("\\mode csv\n\\headers off\n", "2,Oslo\n12,\n"),
            ("\\mode json\n", '[\n {"ID": 2, "CIUDAD": "Oslo"},\n {"ID": 12, "CIUDAD": null}\n]\n'),
            ("\\mode line\n", "    ID = 2\nCIUDAD = Oslo\n\n    ID = 12\nCIUDAD = \n\n(2 rows)\n"),
            ("\\nullvalue (null)\n", "ID | CIUDAD\n---+-------\n 2 | Oslo\n12 | (null)\n(2 rows)\n"),
            ("\\headers off\n", " 2 | Oslo\n12 |\n(2 rows)\n"),
            ("\\limit 1\n", "ID | CIUDAD\n---+-------\n 2 | Oslo\n(1 row, \\limit reached)\n"),
            ("\\limit 1\n\\limit 0\n\\mode table\n", "ID | CIUDAD\n---+-------\n 2 | Oslo\n12 |\n(2 rows)\n"),
        )
        for commands, expected in cases:
            rc, out, err = self.session(commands + q)
            self.assertEqual((rc, out), (0, expected), commands + err)

    def test_refused_arguments_stop_a_script(self):
        for command in ("\\mode wide", "\\headers maybe", "\\timer 2", "\\limit -1", "\\read",
                        "\\describe", "\\set colour=red", "\\set scan=x", "\\nothing"):
            rc, out, err = self.session(command + "\nSELECT ID FROM CLI.TXT;\n")
            self.assertEqual(rc, 1, command)
            self.assertIn("line 1: the command failed", err, command)
            self.assertNotIn("rows", out, command)

    def test_parameters_truncation_and_quit(self):
        self.write("CUT.TXT", "A\nab\nabcdefghij\n")
        self.write_profile("[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldSizing=1\n")
        rc, out, err = self.session("\\param 1 ab\n\\param\nSELECT A FROM CUT.TXT WHERE A = ?;\n\\truncated\n"
                                    "\\noparams\n\\param\n\\q\nSELECT never FROM CUT.TXT;\n")
        self.assertEqual(rc, 0, err)
        self.assertIn("?1 = ab\n", out)
        # The second value did not fit the width sized from the first record:
        # every record is sized and the statement runs again.
        self.assertIn("ab\n(1 row)", out)
        self.assertIn("sizing every record and running the statement again", err)
        self.assertIn("(no parameters)\n", out)
        self.assertIn("1204: ", err)  # \truncated names the field
        self.assertNotIn("never", out + err)

    def test_help_and_its_other_names(self):
        for command in ("\\help", "\\h", "\\?", ".help", "help"):
            rc, out, _ = self.session(command + "\n")
            self.assertEqual(rc, 0)
            self.assertIn("\\describe FILE", out, command)

    def test_dot_commands_are_the_backslash_commands(self):
        self.write("one.sql", "SELECT NOMBRE FROM CLI.TXT WHERE ID = 2;\n")
        q = "SELECT ID, CIUDAD FROM CLI.TXT WHERE ID > 1;\n"
        cases = (
            (".tables\n", "\\ls\n"),
            (".tables prof\n", "\\ls prof\n"),
            (".schema CLI.TXT\n", "\\describe CLI.TXT\n"),
            (".mode csv\n" + q, "\\mode csv\n" + q),
            (".mode json\n.headers off\n" + q, "\\mode json\n\\headers off\n" + q),
            (".read one.sql\n", "\\read one.sql\n"),
            (".timer on\n" + q, "\\timer on\n" + q),
            (".help\n", "\\help\n"),
            (q + ".quit\nSELECT never FROM CLI.TXT;\n", q),
            (q + ".exit\nSELECT never FROM CLI.TXT;\n", q),
        )
        def outcome(script):
            rc, out, err = self.session(script)
            return rc, out, re.sub(r"time: [0-9.]+ s", "time: T s", err)
        for dots, backslashes in cases:
            self.assertEqual(outcome(dots), outcome(backslashes), dots)
            self.assertEqual(outcome(dots)[0], 0, dots)
        rc, out, err = self.session(".output rows.txt\n" + q + ".output\nSELECT 1 FROM CLI.TXT WHERE ID = 2;\n")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.read("rows.txt"), "ID | CIUDAD\n---+-------\n 2 | Oslo\n12 |\n(2 rows)\n")
        self.assertIn("EXPR1", out)
        rc, out, err = self.run_vxsql("--help")
        self.assertIn(".tables (\\ls)", out)
        self.assertIn(".schema (\\describe)", out)

    def test_an_unknown_dot_command_is_an_error_with_a_hint(self):
        for command in (".bogus", ".tables2", ".", ".schema_x CLI.TXT"):
            rc, out, err = self.session(command + "\nSELECT ID FROM CLI.TXT;\n")
            self.assertEqual(rc, 1, command)
            self.assertIn("vxsql: unknown command %s " % command.split()[0], err, command)
            self.assertIn("\\help lists the commands", err, command)
            self.assertIn("line 1: the command failed", err, command)
            self.assertNotIn("3900", err, command)  # never sent to the driver as a statement
            self.assertEqual(out, "", command)

    def test_q_leaves_in_the_middle_of_a_statement(self):
        # The unfinished statement is dropped: nothing runs, nothing is said.
        for pending in ("SELECT ID\nFROM CLI.TXT\n", "SELECT ID FROM CLI.TXT WHERE NOMBRE = 'An\n",
                        "SELECT ID /* a comment\n", "SELECT ID FROM CLI.TXT\n  WHERE ID = 1\n"):
            for quit in ("\\q", "\\quit", "  \\q  ", ".quit", ".exit"):
                rc, out, err = self.session(pending + quit + "\nSELECT never FROM CLI.TXT;\n")
                self.assertEqual((rc, out, err), (0, "", ""), pending + quit)

    def test_output_timer_and_options(self):
        rc, out, err = self.session("\\output rows.txt\n\\timer on\nSELECT NOMBRE FROM CLI.TXT WHERE ID = 1;\n"
                                    "\\options\n\\output\nSELECT 1 FROM CLI.TXT WHERE ID = 2;\n")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.read("rows.txt"), "NOMBRE\n------\nAna\n(1 row)\n")
        self.assertIn("charset=ansi header=on delimiter=, scan=25 guess=on\n", out)
        self.assertIn('mode=table headers=on nullvalue="" output=rows.txt timer=on limit=none', out)
        self.assertIn("EXPR1", out)
        self.assertEqual(err.count("time: "), 2, err)
        rc, out, err = self.session("\\output no/such/dir/x.txt\n")
        self.assertEqual(rc, 1)
        self.assertIn("cannot write no/such/dir/x.txt", err)

    def test_set_keeps_what_earlier_sets_chose(self):
        self.write("T.TXT", "A;B\n1;x\n")
        rc, out, err = self.session("\\set delimiter=;\n\\set guess=off\n\\set scan=3\n"
                                    "SELECT B FROM T.TXT;\n\\set delimiter=;;\n\\options\n\\reset\n")
        lines = out.splitlines()
        self.assertEqual(lines[0], "charset=ansi header=on delimiter=; scan=25 guess=on")
        self.assertEqual(lines[1], "charset=ansi header=on delimiter=; scan=25 guess=off")
        self.assertEqual(lines[2], "charset=ansi header=on delimiter=; scan=3 guess=off")
        self.assertIn("x", lines[5])
        self.assertIn("1207: ", err)
        self.assertEqual(rc, 1)  # the refused \set stops the script
        rc, out, err = self.session("\\set delimiter=; guess=off\n\\reset\n")
        self.assertEqual(out.splitlines()[-1], "charset=ansi header=on delimiter=, scan=25 guess=on")

    def test_today_prints_every_character(self):
        # Under Today a UTF-8 table keeps every character to the terminal,
        # and an ANSI table is printed as the same text; 東京 is not 大阪.
        text = "ID,NAME,CITY\n1,\u0141ukasz,\u0395\u03bb\u03bb\u03ac\u03b4\u03b1\n2,Ken,\u6771\u4eac\n3,Mei,\u5927\u962a\n4,\U0001F600,Z\u00fcrich\n"
        self.write("WORLD.TXT", text.encode("utf-8"), binary=True)
        self.write("LATIN.TXT", "ID,CITY\n1,Z\u00fcrich\n".encode("cp1252"), binary=True)
        self.write_profile("[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n")
        cases = (
            ("SELECT NAME, CITY FROM WORLD.TXT (CHARSET=UTF8) ORDER BY ID",
             ["\u0141ukasz,\u0395\u03bb\u03bb\u03ac\u03b4\u03b1", "Ken,\u6771\u4eac", "Mei,\u5927\u962a",
              "\U0001F600,Z\u00fcrich"]),
            ("SELECT NAME FROM WORLD.TXT (CHARSET=UTF8) WHERE CITY = '\u6771\u4eac'", ["Ken"]),
            ("SELECT LEN(CITY), UPPER(NAME) FROM WORLD.TXT (CHARSET=UTF8) WHERE ID = 1", ["6,\u0141UKASZ"]),
            ("SELECT W.NAME FROM WORLD.TXT (CHARSET=UTF8) W, LATIN.TXT L WHERE W.CITY = L.CITY", ["\U0001F600"]),
        )
        for query, rows in cases:
            with self.subTest(query=query):
                rc, out, err = self.run_vxsql("--csv", "-q", query)
                self.assertEqual((rc, out.splitlines()[1:]), (0, rows), err)
        # Code-point order (Windows-1252 would put its euro, 0x80, before
        # the letters), or the collation that sLanguage asks for.
        self.write("ORDER.TXT", "V\n\u00e9a\nez\neb\n\u20ac\nZ\n".encode("utf-8"), binary=True)
        query = "SELECT V FROM ORDER.TXT (CHARSET=UTF8) ORDER BY V"
        for language, rows in (("enu", ["Z", "eb", "ez", "\u00e9a", "\u20ac"]),
                               ("fra", ["\u20ac", "\u00e9a", "eb", "ez", "Z"])):
            with self.subTest(language=language):
                with open(os.path.join(self.profile, "WIN.INI"), "w") as f:
                    f.write("[Intl]\nsLanguage=%s\n" % language)
                rc, out, err = self.run_vxsql("--csv", "-q", query)
                self.assertEqual((rc, out.splitlines()[1:]), (0, rows), err)

    def test_set_keeps_a_utf8_profile(self):
        self.write("U8.TXT", "A\ncaf\xc3\xa9\n".encode("latin-1"), binary=True)
        self.write_profile("[VXTXT]\nCharSet=UTF8\nHeaderLine=1\nDelimiter=,\n")
        rc, out, err = self.session("\\options\n\\set guess=on\nSELECT A FROM U8.TXT;\n\\set charset=ansi\n\\set charset=utf8\n")
        self.assertEqual(rc, 0, err)
        lines = out.splitlines()
        self.assertTrue(lines[0].startswith("charset=utf8 header=on"), lines[0])
        self.assertTrue(lines[2].startswith("charset=utf8 "), lines[2])
        self.assertIn("caf\u00e9", out)
        self.assertTrue(lines[-2].startswith("charset=ansi "), lines[-2])
        self.assertTrue(lines[-1].startswith("charset=utf8 "), lines[-1])
        self.write_profile("[VXTXT]\nCharSet=ANSI\n")
        rc, out, err = self.session("\\set charset=utf8\n")
        self.assertEqual(rc, 1)
        self.assertIn("charset=utf8 needs CharSet=UTF8 in VXX.INI", err)
        # Classic reads CharSet=UTF8 as IBM PC text, so no setting helps there
        self.write_profile("[VXTXT]\nCharSet=UTF8\n")
        rc, out, err = self.run_vxsql("--classic", stdin="\\set charset=utf8\n")
        self.assertEqual(rc, 1)
        self.assertIn("charset=utf8 needs the Today conventions", err)
        self.assertNotIn("CHARSET=UTF8", err)

    def test_conventions_today_unless_classic_is_said(self):
        # Under Today "ID-- 1" is ID and a comment; under Classic ID - (-1).
        self.write("U8.TXT", "A\ncaf\xc3\xa9\n".encode("latin-1"), binary=True)
        query = "SELECT ID-- 1\nFROM CLI.TXT WHERE ID = 1"
        utf8 = "SELECT A FROM U8.TXT (CHARSET=UTF8)"
        cases = (
            ("", (), "1", "caf\u00e9"),
            ("", ("--classic",), "2", "caf+\u00ae"),
            ("Conventions=Classic\n", (), "2", "caf+\u00ae"),
            ("Conventions=Today\n", ("--classic",), "2", "caf+\u00ae"),
            ("Conventions=today\n", (), "1", "caf\u00e9"),
        )
        for profile, flags, value, text in cases:
            with self.subTest(profile=profile, flags=flags):
                self.write_profile("[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n" + profile)
                rc, out, err = self.run_vxsql("--csv", *flags, query)
                self.assertEqual((rc, out.splitlines()[1:]), (0, [value]), err)
                rc, out, err = self.run_vxsql("--csv", "-q", *flags, utf8)
                self.assertEqual((rc, out.splitlines()[1:]), (0, [text]), err)

    def test_odbc_date_escapes_under_today(self):
        self.write("DAYS.TXT", "ID,DAY\n1,2024-02-29\n2,1999-12-31\n")
        table = "DAYS.TXT (NUM(2), DATE(\"YYYY-MM-DD\"))"
        cases = (
            ("SELECT ID FROM " + table + " WHERE DAY = {d '2024-02-29'}", ["1"]),
            ("SELECT ID FROM " + table + " WHERE DAY < { D '2000-01-01' }", ["2"]),
            ("SELECT ID FROM " + table + " WHERE DAY = {ts '1999-12-31 10:20:30'}", ["2"]),
            # in quotes an escape is text; the driver's own literals stay as they are
            ("SELECT ID FROM " + table + " WHERE '{d ''2024-02-29''}' = '{d ' + \"'\" + '2024-02-29' + \"'\" + '}'",
             ["1", "2"]),
            ("SELECT ID FROM " + table + " WHERE DAY = {12/31/1999}", ["2"]),
        )
        for sql, rows in cases:
            with self.subTest(sql=sql):
                rc, out, err = self.run_vxsql("--csv", sql)
                self.assertEqual((rc, out.splitlines()[1:]), (0, rows), err)
                rc, out, err = self.run_vxsql("--csv", stdin=sql + ";\n")
                self.assertEqual((rc, out.splitlines()[1:]), (0, rows), err)
        # Classic gives the text to the driver as written
        rc, out, err = self.run_vxsql("--classic", "SELECT ID FROM " + table + " WHERE DAY = {d '2024-02-29'}")
        self.assertEqual(rc, 1)
        self.assertIn("3940: ", err)

    def test_refused_set_keeps_the_earlier_settings(self):
        rc, out, err = self.session("\\set delimiter=;\n\\set guess=off delimiter=;;\n")
        self.assertIn("1207: ", err)
        # what the refused \set showed is the settings kept
        self.assertEqual(out.splitlines()[-1], "charset=ansi header=on delimiter=; scan=25 guess=on")

    def test_ls_shows_dos_names_aliases_and_sizes(self):
        self.write("Long Name.csv", "N\n1\n")
        os.mkdir(os.path.join(self.dir, "sub"))
        self.write("sub/IN.TXT", "N\n")
        self.write("sales-2024.csv", "N\n2\n")
        script = "\\ls\n\\ls sub\n\\ls C:\\NO\\SUCH\n"
        # Classic: every file by its DOS name, the host name after an alias
        rc, out, err = self.run_vxsql("--classic", stdin=script)
        self.assertIn("CLI.TXT                47\n", out)
        self.assertIn("LONGNA~1.CSV            4  Long Name.csv\n", out)
        self.assertIn("SALES-~1.CSV            4  sales-2024.csv\n", out)
        self.assertIn("SUB                 <DIR>\n", out)
        self.assertIn("IN.TXT                  2\n", out)
        self.assertIn("no such folder", err)
        # Today: a long name as a query takes it, its DOS name after it
        rc, out, err = self.session(script)
        self.assertIn("CLI.TXT                47\n", out)
        self.assertIn("`Long Name.csv`            4  LONGNA~1.CSV\n", out)
        self.assertIn("sales-2024.csv            4  SALES-~1.CSV\n", out)
        self.assertIn("SUB                 <DIR>\n", out)
        for sql in ("SELECT N FROM LONGNA~1.CSV", "SELECT N FROM `Long Name.csv`", "SELECT N FROM sales-2024.csv"):
            rc, out, err = self.run_vxsql(sql)
            self.assertEqual(rc, 0, sql + err)
        rc, out, err = self.run_vxsql("--classic", "SELECT N FROM sales-2024.csv")
        self.assertEqual(rc, 1)
        self.assertIn("30040: ", err)

    def test_describe_shows_fields_types_widths_and_options(self):
        self.write("P.TXT", "ID,NAME,WHEN\n1,abc,01/02/2020\n22,de,03/04/2021\n")
        rc, out, err = self.session("\\describe P.TXT\n\\describe P.TXT (NUM(4), CHAR(9))\n")
        self.assertEqual(rc, 0, err)
        self.assertIn("ID                   NUM      5\n", out)
        self.assertIn("NAME                 CHAR     3\n", out)
        self.assertIn("WHEN                 DATE     \n", out)
        self.assertIn("NAME                 CHAR     9\n", out)
        self.assertIn("connection: charset=ansi header=on delimiter=, scan=25 guess=on", out)
        self.assertIn("read as: ", out)

    def test_delete_asks_first(self):
        self.write("GONE.TXT", "x\n")
        rc, out, err = self.session("\\delete GONE.TXT\n")
        self.assertEqual(rc, 1)
        self.assertIn("\\delete asks first", err)
        self.assertTrue(os.path.exists(os.path.join(self.dir, "GONE.TXT")))
        rc, out, err = self.session("\\delete --yes GONE.TXT\n")
        self.assertEqual(rc, 0, err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "GONE.TXT")))
        rc, out, err = self.session("\\delete --yes GONE.TXT\n")
        self.assertIn("1502: ", err)


class Warnings(Scratch):
    def test_each_warning_once_per_file(self):
        self.write("CUT.TXT", "A\nab\nabcdefghij\n")           # sized on the first record only
        self.write("NOEOL.TXT", "A\n1\n2")
        self.write("U8.TXT", "A\ncaf\xc3\xa9\n".encode("latin-1"), binary=True)
        self.write_profile("[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldSizing=1\n")
        tables = ("CUT.TXT (CHAR(2))", "NOEOL.TXT", "U8.TXT")
        script = "".join("SELECT A FROM %s;\n" % t for t in tables * 2)
        # Classic does not read a last line without a line end
        rc, out, err = self.run_vxsql("--classic", stdin=script)
        self.assertEqual(rc, 3, err)  # the cut values are lost
        warnings = [l for l in err.splitlines() if l.startswith("warning: ")]
        self.assertEqual(len(warnings), 3, err)
        self.assertIn("1 value of field A of ", warnings[0])
        self.assertIn("CUT.TXT was cut to the field width of 2; declare it wider (CHAR(n))", warnings[0])
        self.assertIn("NOEOL.TXT has no line end", warnings[1])
        self.assertIn("U8.TXT looks like UTF-8 text", warnings[2])
        # Classic reads CHARSET=UTF8 as IBM PC text: the hint must not offer it
        self.assertNotIn("CHARSET=UTF8", warnings[2])
        self.assertIn("under the Classic conventions no table option reads UTF-8 text", warnings[2])
        rc, out, err = self.run_vxsql("--classic", "-q", stdin=script)
        self.assertEqual((rc, err), (3, ""))
        # Today reads it as a record (RFC 4180 text): nothing to warn of,
        # unless the table reference says RFC4180=0
        rc, out, err = self.run_vxsql(stdin=script)
        self.assertEqual(rc, 3, err)
        self.assertNotIn("no line end", err)
        self.assertEqual(len([l for l in err.splitlines() if l.startswith("warning: ")]), 2, err)
        rc, out, err = self.run_vxsql("--csv", "SELECT A FROM NOEOL.TXT")
        self.assertEqual(out, "A\n1\n2\n")
        rc, out, err = self.run_vxsql("SELECT A FROM NOEOL.TXT (RFC4180=0)")
        self.assertIn("NOEOL.TXT has no line end", err)
        rc, out, err = self.run_vxsql("SELECT A FROM U8.TXT")
        self.assertIn("U8.TXT looks like UTF-8 text", err)
        self.assertIn("write CHARSET=UTF8 in its table reference", err)

    def test_no_warning_for_clean_files(self):
        self.write("OK.TXT", "A\ncaf\xe9\n")  # Windows-1252
        self.write("U8.TXT", "A\ncaf\xc3\xa9\n".encode("latin-1"), binary=True)
        for sql in ("SELECT A FROM OK.TXT", "SELECT A FROM U8.TXT (CHARSET=UTF8)"):
            rc, out, err = self.run_vxsql(sql)
            self.assertEqual((rc, err), (0, ""), sql)
            self.assertIn("caf\u00e9", out, sql)


class LostValues(Scratch):
    """Values a field sized from the first records cannot hold: vxsql sizes
    every record and runs the statement again; a loss it cannot undo is a
    warning and exit status 3."""

    RERUN = "sizing every record and running the statement again"

    def setUp(self):
        super().setUp()
        # Ids 1 to 200,000: sized from the first 25 records the field is 5
        # wide, and 100000 to 200000 would read as 10000 to 20000.
        self.write("BIG.TXT", "ID,NAME\n" + "".join("%d,n%d\n" % (i, i % 7) for i in range(1, 200001)))

    def test_guessed_widths_are_sized_again(self):
        cases = (
            ((), "SELECT MAX(ID) FROM BIG.TXT", "200000\n(1 row)"),
            ((), "SELECT COUNT(*) FROM BIG.TXT WHERE ID > 199990", " 10\n(1 row)"),
            (("--csv",), "SELECT COUNT(*) FROM BIG.TXT WHERE ID > 199990", "EXPR1\n10\n"),
            (("--json",), "SELECT MAX(ID) FROM BIG.TXT", '[\n {"EXPR1": 200000}\n]\n'),
            (("--count",), "SELECT ID FROM BIG.TXT WHERE ID >= 100000", "100001\n"),
            (("--line",), "SELECT ID FROM BIG.TXT WHERE ID > 199999", "ID = 200000\n"),
            (("--csv",), "SELECT ID FROM BIG.TXT WHERE ID > 199998 ORDER BY ID", "ID\n199999\n200000\n"),
        )
        for flags, sql, answer in cases:
            rc, out, err = self.run_vxsql(*flags, sql)
            self.assertEqual(rc, 0, (sql, err))
            self.assertIn(answer, out, sql)
            self.assertEqual(out.splitlines().count(out.splitlines()[0]), 1, sql)  # printed once
            lines = err.splitlines()
            self.assertEqual(len(lines), 1, err)
            self.assertIn(self.RERUN, lines[0])
            self.assertIn("ID of ", lines[0])
        # A script goes on with the table options it had.
        rc, out, err = self.run_vxsql("--csv", stdin="SELECT MAX(ID) FROM BIG.TXT;\n\\options\n")
        self.assertEqual(rc, 0, err)
        self.assertIn("scan=25", out)

    def test_a_loss_that_cannot_be_undone_is_a_warning(self):
        cases = (
            # Declared too narrow: the number reads as NULL.
            ((), "SELECT MAX(ID) FROM BIG.TXT (NUM(5))", "100001 values of field ID of ",
             "were not read as NUM(5) and read as NULL; declare it with more digits"),
            # Rows were printed before the cut values came.
            (("--csv",), "SELECT ID FROM BIG.TXT", "100001 values of field ID of ",
             "were cut to the field width of 5; declare it wider (CHAR(n) or NUM(n)) in the table reference "
             "or size every record (\\set scan=0"),
        )
        for flags, sql, count, fix in cases:
            for script in (False, True):
                if script:
                    rc, out, err = self.run_vxsql(*flags, stdin=sql + ";\nSELECT 1 FROM CLI.TXT;\n")
                    self.assertIn("1\n", out[-20:], sql)  # the script went on
                else:
                    rc, out, err = self.run_vxsql(*flags, sql)
                self.assertEqual(rc, 3, (sql, err))
                self.assertNotIn(self.RERUN, err, sql)
                self.assertIn("warning: " + count, err, sql)
                self.assertIn("BIG.TXT " + fix, err, sql)
            rc, out, err = self.run_vxsql("-q", *flags, sql)
            self.assertEqual((rc, err), (3, ""), sql)

    def test_thousands_separators_out_of_groups(self):
        self.write("SUMS.TXT", "A;B\n1,50;x\n2,000;y\n")
        rc, out, err = self.run_vxsql('SELECT SUM(A) FROM SUMS.TXT (DELIMITER=";", NUM(8,2))')
        self.assertEqual(rc, 0, err)
        self.assertIn("2150", out)  # the Intl settings read 1,50 as 150
        self.assertIn("hint: 1 number of field A of ", err)
        self.assertIn("set sDecimal (and sThousand) in the [Intl] section of WIN.INI", err)


class Hints(Scratch):
    def test_hints_for_common_messages(self):
        self.write("MIX.TXT", "Id,Nombre Completo\n1,Ana\n")
        self.write("longfilename.csv", "N\n1\n")
        cases = (
            ("SELECT NOMBRE FROM CLI.TXT WHERE NOMBRE > 3", "3924: ", "declare its type"),
            ("SELECT Id FROM MIX.TXT", "3903: ", "the header line names it Id; write `Id` in back quotes"),
            ("SELECT * FROM ./CLI.TXT", "", "write the DOS form, e.g. C:\\TMP\\DATA.CSV"),
            ("SELECT * FROM LONGNAME1.CSV", "30040: ", "has no file whose name or DOS name is LONGNAME1.CSV"),
            ("SELECT * FROM LONGFILENAME.CSV", "30040: ", "write LONGFI~1.CSV for longfilename.csv (\\ls lists them)"),
            ("SELECT * FROM CLI.TXT C EXTRA", "3902: ", "not part of the driver's SQL dialect"),
        )
        self.write_profile("[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\n")
        # the names these refuse are the Classic conventions' (Today reads
        # Id as the field Id)
        for sql, message, hint in cases:
            rc, out, err = self.run_vxsql("--classic", sql)
            self.assertEqual(rc, 1, sql)
            self.assertIn(message, err, sql)
            self.assertIn("hint: ", err, sql)
            self.assertIn(hint, err, sql)
        rc, out, err = self.run_vxsql("--csv", "SELECT Id FROM MIX.TXT")
        self.assertEqual((rc, out, err), (0, "Id\n1\n", ""))
        rc, out, err = self.run_vxsql("SELECT * FROM ./CLI.TXT")
        self.assertEqual(rc, 1)
        self.assertIn("hint: a host file name with a '/' is written in back quotes", err)

    def test_no_hint_where_there_is_nothing_to_add(self):
        rc, out, err = self.run_vxsql("SELECT NOPE FROM CLI.TXT")
        self.assertEqual(rc, 1)
        self.assertNotIn("hint: ", err)

    def test_a_failed_open_names_the_cause_the_host_shows(self):
        os.mkdir(os.path.join(self.dir, "folder.txt"))
        os.mkdir(os.path.join(self.dir, "SUB"))
        os.mkfifo(os.path.join(self.dir, "pipe.txt"))  # no alias: only the case differs
        os.symlink("/dev/null", os.path.join(self.dir, "DEV.TXT"))
        with open(os.path.join(self.dir, "HUGE.TXT"), "wb") as f:
            f.truncate(2 ** 42)  # sparse: one byte past the largest table file
        deep = "\\".join(["SUB"] * 16) + "\\CLI.TXT"
        cases = (
            ("MISSING.TXT", "there is no file MISSING.TXT in "),
            ("SUB\\MISSING.TXT", "there is no file MISSING.TXT in "),
            ("NODIR\\X.TXT", "there is no folder NODIR in "),
            ("CLI.TXT\\X.TXT", "CLI.TXT) is a file, not a folder"),
            ("Q:\\X.TXT", "drive Q: is not mapped to a host folder"),
            ("FOLDER.TXT", "folder.txt) is a folder, not a file"),
            ("PIPE.TXT", "pipe.txt) is a named pipe; tables are read from regular files only"),
            ("DEV.TXT", "DEV.TXT) is a device"),
            ("HUGE.TXT", "HUGE.TXT) has 4398046511104 bytes; the driver reads table files of up to 4398046511103"),
            (("--classic", "LONGNAME1.CSV"), "has no file whose name or DOS name is LONGNAME1.CSV"),
            ("LONGNAME1.CSV", "there is no file LONGNAME1.CSV in "),  # a host name under Today
            ("A" * 76, "a table name may have at most 75 characters before its first '.'"),
            (deep, "is longer than 78 characters and is cut to "),
        )
        for name, hint in cases:
            flags, name = (name[:-1], name[-1]) if isinstance(name, tuple) else ((), name)
            rc, out, err = self.run_vxsql(*flags, "SELECT * FROM " + name)
            self.assertEqual(rc, 1, name)
            self.assertIn("30040: ", err, name)
            hints = [line for line in err.splitlines() if line.startswith("hint: ")]
            self.assertEqual(len(hints), 1, err)
            self.assertIn(hint, hints[0], name)
            self.assertNotIn("short alias", err, name)
        rc, out, err = self.run_vxsql("SELECT * FROM MISSING.TXT")
        self.assertIn("(%s); \\ls " % self.dir, err)

    @unittest.skipIf(os.geteuid() != 0, "needs root to run vxsql as another user")
    def test_a_failed_open_for_want_of_permission(self):
        # vxsql runs as nobody, who may read neither the file nor the folder.
        self.write("SECRET.TXT", "A\n1\n")
        os.mkdir(os.path.join(self.dir, "LOCKED"))
        self.write("LOCKED/IN.TXT", "A\n1\n")
        for d in (self.dir, self.profile, self.state, self.tmp):
            os.chmod(d, 0o777)
        os.chmod(os.path.join(self.dir, "SECRET.TXT"), 0o600)
        os.chmod(os.path.join(self.dir, "LOCKED"), 0o700)
        for name, hint in (("SECRET.TXT", "you have no permission to read %s/SECRET.TXT" % self.dir),
                           ("LOCKED\\IN.TXT", "you have no permission to look into %s/LOCKED" % self.dir)):
            p = subprocess.run([os.environ["VXSQL"], "--profile", self.profile, "SELECT * FROM " + name],
                               cwd=self.dir, env=self.env(), capture_output=True, timeout=60, user=65534)
            err = p.stderr.decode()
            self.assertEqual(p.returncode, 1, err)
            self.assertIn("30040: ", err, name)
            self.assertIn("hint: " + hint, err, name)
        # No scratch file can be made in a folder nobody may not write in.
        env = self.env()
        os.chmod(self.tmp, 0o755)
        p = subprocess.run([os.environ["VXSQL"], "--profile", self.profile, "SELECT * FROM CLI.TXT ORDER BY 1"],
                           cwd=self.dir, env=env, capture_output=True, timeout=60, user=65534)
        err = p.stderr.decode()
        self.assertEqual(p.returncode, 1, err)
        self.assertIn("hint: you have no permission to make files in %s, the folder for scratch files" % self.tmp,
                      err)

    def test_a_line_over_the_limit_is_named_with_its_file_and_line(self):
        long = "B" * 70000
        self.write("FIRST.TXT", "A" * 61440 + "\n1\n")
        self.write("CREND.TXT", "A" * 61439 + "\r\n1\r\n")
        self.write("SIZED.TXT", "A\n1\n" + long + "\n")
        self.write("LATE.TXT", "A\n" + "1\n" * 30 + long + "\n")
        self.write("QUOTE.TXT", "A\n\"open\n" + "x\n" * 40000)
        self.write("NOHEAD.TXT", "1\n" + long + "\n")
        first = "the 61439 characters the first line of a table may have"
        sized = "the 61439 characters a line may have while the driver sizes the fields"
        cases = (
            ("SELECT * FROM FIRST.TXT", "", "line 1 of FIRST.TXT is longer than " + first),
            ("SELECT * FROM CREND.TXT", "", "line 1 of CREND.TXT is longer than " + first),
            ("SELECT * FROM CLI.TXT, SIZED.TXT", "", "line 3 of SIZED.TXT is longer than " + sized),
            ("SELECT * FROM LATE.TXT", "\\set scan=0\n", "line 32 of LATE.TXT is longer than " + sized),
            ("SELECT * FROM QUOTE.TXT", "",
             "the record that starts at line 2 of QUOTE.TXT runs on over line ends inside a double-quoted value"),
            ("SELECT * FROM NOHEAD.TXT (HEADERLINE=0)", "", "line 2 of NOHEAD.TXT is longer than " + sized),
        )
        for sql, setup, hint in cases:
            rc, out, err = self.run_vxsql(stdin=setup + sql + ";\n")
            self.assertEqual(rc, 1, sql)
            self.assertIn("1209: Ha sido sobrepasado el tama\u00f1o m\u00e1ximo de l\u00ednea\n", err, sql)
            self.assertIn("hint: " + hint, err, sql)

    # The sanitizers check the type of a thrown error through a pipe of
    # their own, which the limit refuses: they take every error for a fault.
    @unittest.skipIf(os.environ.get("VXSQL_SANITIZED") == "1", "not under the sanitizers")
    def test_running_out_of_open_files(self):
        script = ("import resource, subprocess, sys\n"
                  "resource.setrlimit(resource.RLIMIT_NOFILE, (12, 12))\n"
                  "sys.exit(subprocess.call(sys.argv[1:]))\n")
        tables = ", ".join("CLI.TXT T%d" % i for i in range(12))
        p = subprocess.run([sys.executable, "-c", script, os.environ["VXSQL"], "--profile", self.profile,
                            "SELECT T0.ID FROM " + tables], cwd=self.dir, env=self.env(),
                           capture_output=True, timeout=60)
        err = p.stderr.decode()
        self.assertEqual(p.returncode, 1, err)
        self.assertIn("run out of open files", err)


if __name__ == "__main__":
    unittest.main()
