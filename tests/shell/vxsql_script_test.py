"""vxsql on pipes: scripts, flags, backslash commands, warnings and hints."""

import os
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
        self.assertIn("ab\nab\n(2 rows)", out)  # the second value was cut to the width sized
        self.assertIn("(no parameters)\n", out)
        self.assertIn("1204: ", err)  # \truncated names the field
        self.assertNotIn("never", out + err)

    def test_help_and_its_other_names(self):
        for command in ("\\help", "\\h", "\\?", ".help", "help"):
            rc, out, _ = self.session(command + "\n")
            self.assertEqual(rc, 0)
            self.assertIn("\\describe FILE", out, command)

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

    def test_refused_set_keeps_the_earlier_settings(self):
        rc, out, err = self.session("\\set delimiter=;\n\\set guess=off delimiter=;;\n")
        self.assertIn("1207: ", err)
        # what the refused \set showed is the settings kept
        self.assertEqual(out.splitlines()[-1], "charset=ansi header=on delimiter=; scan=25 guess=on")

    def test_ls_shows_dos_names_aliases_and_sizes(self):
        self.write("Long Name.csv", "N\n1\n")
        os.mkdir(os.path.join(self.dir, "sub"))
        self.write("sub/IN.TXT", "N\n")
        rc, out, err = self.session("\\ls\n\\ls sub\n\\ls C:\\NO\\SUCH\n")
        self.assertIn("CLI.TXT                47\n", out)
        self.assertIn("LONGNA~1.CSV            4  Long Name.csv\n", out)
        self.assertIn("SUB                 <DIR>\n", out)
        self.assertIn("IN.TXT                  2\n", out)
        self.assertIn("no such folder", err)
        rc, out, err = self.run_vxsql("SELECT N FROM LONGNA~1.CSV")
        self.assertEqual(rc, 0, err)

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
        script = "".join("SELECT A FROM %s;\n" % t for t in ("CUT.TXT", "NOEOL.TXT", "U8.TXT") * 2)
        rc, out, err = self.run_vxsql(stdin=script)
        self.assertEqual(rc, 0, err)
        warnings = [l for l in err.splitlines() if l.startswith("warning: ")]
        self.assertEqual(len(warnings), 3, err)
        self.assertIn("values of A were cut to the field width; declare CHAR(n)", warnings[0])
        self.assertIn("FieldSizing", warnings[0])
        self.assertIn("NOEOL.TXT has no line end", warnings[1])
        self.assertIn("U8.TXT looks like UTF-8 text", warnings[2])
        self.assertIn("write CHARSET=UTF8 in its table reference", warnings[2])
        rc, out, err = self.run_vxsql("-q", stdin=script)
        self.assertEqual(err, "")

    def test_no_warning_for_clean_files(self):
        self.write("OK.TXT", "A\ncaf\xe9\n")  # Windows-1252
        self.write("U8.TXT", "A\ncaf\xc3\xa9\n".encode("latin-1"), binary=True)
        for sql in ("SELECT A FROM OK.TXT", "SELECT A FROM U8.TXT (CHARSET=UTF8)"):
            rc, out, err = self.run_vxsql(sql)
            self.assertEqual((rc, err), (0, ""), sql)
            self.assertIn("caf\u00e9", out, sql)


class Hints(Scratch):
    def test_hints_for_common_messages(self):
        self.write("MIX.TXT", "Id,Nombre Completo\n1,Ana\n")
        self.write("longfilename.csv", "N\n1\n")
        cases = (
            ("SELECT NOMBRE FROM CLI.TXT WHERE NOMBRE > 3", "3924: ", "declare its type"),
            ("SELECT Id FROM MIX.TXT", "3903: ", "the header line names it Id; write `Id` in back quotes"),
            ("SELECT * FROM ./CLI.TXT", "", "write the DOS form, e.g. C:\\TMP\\DATA.CSV"),
            ("SELECT * FROM LONGNAME1.CSV", "30040: ", "short alias, which \\ls shows"),
            ("SELECT * FROM LONGFILENAME.CSV", "30040: ", "write LONGFI~1.CSV for longfilename.csv (\\ls lists them)"),
            ("SELECT * FROM CLI.TXT C EXTRA", "3902: ", "not part of the driver's SQL dialect"),
        )
        self.write_profile("[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\n")
        for sql, message, hint in cases:
            rc, out, err = self.run_vxsql(sql)
            self.assertEqual(rc, 1, sql)
            self.assertIn(message, err, sql)
            self.assertIn("hint: ", err, sql)
            self.assertIn(hint, err, sql)

    def test_no_hint_where_there_is_nothing_to_add(self):
        rc, out, err = self.run_vxsql("SELECT NOPE FROM CLI.TXT")
        self.assertEqual(rc, 1)
        self.assertNotIn("hint: ", err)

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
