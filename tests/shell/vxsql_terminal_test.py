"""vxsql on a pseudo-terminal: line editing, history across sessions,
completion, Ctrl-C at the prompt and during a query, progress, signals."""

import os
import signal
import time
import unittest

from vxsql_support import Scratch, Terminal, VirtualDisplay

LEFT = "\x1b[D"
UP = "\x1b[A"


class OnATerminal(Scratch):
    def setUp(self):
        super().setUp()
        rows = "N\n" + "".join("%d\n" % i for i in range(2000))
        self.write("MANY.TXT", rows)
        self.slow = "SELECT A.N FROM MANY.TXT A, MANY.TXT B, MANY.TXT C WHERE A.N + B.N + C.N < 0 ORDER BY 1;"

    def start(self, *args):
        t = Terminal(self, *args)
        self.addCleanup(t.close)
        banner = t.until("vxsql> ")
        return t, banner

    def test_start_up_line_and_editing_with_the_arrows(self):
        t, banner = self.start()
        self.assertIn("\\help for help", banner)
        out = t.line("SELECT NOMBRE FROM CLI.TX WHERE ID = 2;" + LEFT * 14 + "T")
        self.assertIn("Luis", out)
        self.assertIn("(1 row)", out)

    def test_history_is_recalled_in_a_new_session(self):
        t, _ = self.start()
        t.line("SELECT CIUDAD FROM CLI.TXT WHERE ID = 1;")
        t.line("\\q", wait_for="\n")
        self.assertEqual(t.wait(), 0)
        self.assertTrue(os.path.exists(os.path.join(self.state, "vxsql", "history")))
        t, _ = self.start()
        out = t.line(UP + UP)  # \q, then the query
        self.assertIn("Roma", out)
        t.line("SELECT NOMBRE FROM CLI.TXT WHERE ID = 2;")
        t.send("\x12CIUDAD")  # Ctrl-R finds the query again
        t.until("CIUDAD FROM", 30)
        self.assertIn("Roma", t.line(""))

    def test_completion_of_a_keyword_and_a_file_name(self):
        self.write("PEDIDOS.TXT", "N\n5\n")
        t, _ = self.start()
        t.line("SELECT * FROM CLI.TXT WHERE ID = 1;")  # the fields of its tables complete next
        for keys in ("SELECT NOMB\t FROM CLI.TXT WHERE CIU\t = 'Roma';", "SEL\t* FROM PED\t;",
                     "select n from ped\t;", "SELECT N FROM PEDIDOS.TXT WHERE N BETW\t4 AND 6;"):
            out = t.line(keys)
            self.assertIn("(1 row)", out, keys)

    def test_completion_of_field_names_that_need_back_quotes(self):
        self.write("MIX.TXT", "Id,Nombre Completo,CIUDAD\n1,Ana Sol,Roma\n")
        t, _ = self.start()
        t.line("SELECT * FROM MIX.TXT;")
        # Each line must complete to a statement that the driver reads.
        for keys, value in (("SELECT Nom\tFROM MIX.TXT;", "Ana Sol"), ("SELECT nombre\tFROM MIX.TXT;", "Ana Sol"),
                            ("SELECT `Nombre C\tFROM MIX.TXT;", "Ana Sol"), ("SELECT id\tFROM MIX.TXT;", "Id\r\n--\r\n 1\r\n"),
                            ("SELECT `Id`, CIU\tFROM MIX.TXT;", "Roma")):
            out = t.line(keys)
            self.assertIn("(1 row)", out, keys)
            self.assertIn(value, out, keys)
            self.assertNotIn("3903", out, keys)

    def test_q_leaves_in_the_middle_of_a_statement(self):
        t, _ = self.start()
        t.line("SELECT ID", wait_for="...> ")
        t.line("FROM CLI.TXT WHERE NOMBRE = 'An", wait_for="...> ")
        t.send("\\q\r")
        self.assertEqual(t.wait(), 0, t.out)
        self.assertNotIn("rror", t.out)

    def test_completion_of_long_file_names_under_today(self):
        self.write("customers.csv", "id,name\n1,Ann\n")
        self.write("My Data.csv", "N\n5\n")
        t, _ = self.start()
        for keys in ("SELECT name FROM custo\t WHERE id = 1;", "SELECT N FROM `My\t;"):
            out = t.line(keys)
            self.assertIn("(1 row)", out, keys)

    def test_ctrl_c_at_the_prompt_clears_the_line(self):
        t, _ = self.start()
        t.send("SELECT garbage")
        time.sleep(0.2)
        t.send("\x03")
        t.until("vxsql> ")
        out = t.line("SELECT 1 FROM CLI.TXT WHERE ID = 1;")
        self.assertIn("(1 row)", out)
        self.assertNotIn("garbage", out)

    def test_ctrl_c_stops_a_query_and_the_shell_stays(self):
        t, _ = self.start()
        t.line("SELECT 1 FROM CLI.TXT WHERE ID = 1;")
        connection_files = self.scratch_files()  # the connection's own, until it closes
        t.send(self.slow + "\r")
        out = t.until("reading: ", 30)
        self.assertIn("% of the table", out)  # the progress line
        time.sleep(0.3)
        t.send("\x03")
        out = t.until("vxsql> ", 30)
        self.assertIn("vxsql: query stopped by Ctrl-C", out)
        out = t.line("SELECT 1 FROM CLI.TXT WHERE ID = 1;")
        self.assertIn("(1 row)", out)
        self.assertEqual(self.scratch_files(), connection_files)
        # Two within a second leave.
        t.send(self.slow + "\r")
        t.until("reading: ", 30)
        t.send("\x03")
        time.sleep(0.1)
        t.send("\x03")
        self.assertEqual(t.wait(30), 130)
        self.assertEqual(self.scratch_files(), [])

    def test_wide_results_are_cut_to_the_terminal(self):
        self.write("WIDE.TXT", "ID,TEXT\n1,%s\n" % ("x" * 150))
        self.write_profile("[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldGuessing=1\n")
        t, _ = self.start()
        t.line("\\nullvalue NULL")
        out = t.line("SELECT ID, TEXT, CTOD(NULL) FROM WIDE.TXT;")
        rows = [l for l in out.split("\r\n") if l.startswith(" 1 |")]
        self.assertEqual(len(rows), 1, out)
        self.assertLessEqual(len(rows[0]), 100)
        self.assertIn("x\u2026 | NULL", rows[0])

    def test_delete_asks_for_confirmation(self):
        self.write("GONE.TXT", "x\n")
        t, _ = self.start()
        for answer, kept in (("n", True), ("", True), ("y", False)):
            self.assertIn("delete GONE.TXT? [y/N] ", t.line("\\delete GONE.TXT", wait_for="[y/N] "))
            t.line(answer)
            self.assertEqual(os.path.exists(os.path.join(self.dir, "GONE.TXT")), kept, answer)

    def test_set_keeps_earlier_options(self):
        t, _ = self.start()
        t.line("\\set delimiter=;")
        out = t.line("\\set guess=off")
        self.assertIn("delimiter=; scan=25 guess=off", out)

    def test_stop_signals_in_one_shot_mode(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            t = Terminal(self, self.slow)
            t.until("reading: ", 30)
            os.kill(t.pid, sig)
            status = t.wait(30)
            self.assertEqual(status, 128 + sig, t.out)
            self.assertEqual(self.scratch_files(), [], sig)

    def test_control_characters_of_the_data_are_shown_not_sent(self):
        # Only one record is sized, so the longer second value is cut. The
        # table is printed whole at the end, so it is run again with every
        # record sized; the other modes have printed the first row by then,
        # so they warn (exit status 3). Both words name the field, whose
        # name holds an escape too.
        self.write_profile("[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldSizing=1\n")
        self.write("ESC.TXT", 'ID,"N\x1b[1mX"\n1,"\x1b[31mred\x1b[0m\x07\ttab\x7f"\n2,"\x1b[31mlonger and longer red\x1b[0m"\n')
        value = "\\x1b[31mred\\x1b[0m\\x07\\x09tab\\x7f"
        warning = 'value of field "N\\x1b[1mX" of '
        cases = (
            ((), 0, ["\\x1b[1mX", value, "(\"N\\x1b[1mX\" of ", "running the statement again"]),
            (("--line",), 3, ["\\x1b[1mX\" = " + value, warning]),
            (("--csv",), 3, ["\\x1b[1mX", "1," + value, warning]),
            (("--json",), 3, ['\\u001b[1mX', "\\u001b[31mred\\u001b[0m\\u0007\\ttab\\u007f", warning]),
        )
        for args, status, shown in cases:
            t = Terminal(self, *args, "SELECT * FROM ESC.TXT")
            self.addCleanup(t.close)
            self.assertEqual(t.wait(), status, args)
            for text in shown:
                self.assertIn(text, t.out, args)
            for raw in ("\x1b[31m", "\x1b[1m", "\x07", "\x7f"):
                self.assertNotIn(raw, t.out, args)
        # The commands that print field names, and \\ls host file names.
        self.write("long name \x1b[1m.txt", "A\n")
        t, _ = self.start()
        out = t.line("\\describe ESC.TXT") + t.line("SELECT ID FROM ESC.TXT;") + t.line("\\fields")
        self.assertEqual(out.count('"N\\x1b[1mX"'), 2, out)
        out += t.line("\\ls")
        self.assertIn("long name \\x1b[1m.txt", out)
        self.assertNotIn("\x1b[1m", out)
        # A pipe gets the bytes as they are.
        rc, out, err = self.run_vxsql("--csv", "SELECT * FROM ESC.TXT")
        self.assertIn("1,\x1b[31mred\x1b[0m\x07\ttab\x7f\n", out)


class Dialogs(Scratch):
    """The setup dialogs of a session, in real windows on a display of the
    test's own; skipped where there is none."""

    def setUp(self):
        super().setUp()
        self.x = VirtualDisplay()
        self.addCleanup(self.x.close)
        if not self.x.display:
            self.skipTest("no Xvfb, xdotool or window backend")

    def env(self):
        return dict(super().env(), DISPLAY=self.x.display)

    def start(self):
        t = Terminal(self)
        self.addCleanup(t.close)
        t.until("vxsql> ")
        return t

    # Types `command`; once the dialog named `title` is up, `user` acts on it.
    def dialog(self, t, command, title, user):
        t.send(command + "\r")
        window = self.x.window(title)
        self.assertIsNotNone(window, t.out)
        user()
        return t.until("vxsql> ", 45)

    def test_define_field_names_its_columns_and_the_change_stays(self):
        t = self.start()
        t.line("SELECT ID, NOMBRE, CIUDAD FROM CLI.TXT;")
        out = self.dialog(t, "\\dialog field 1", "Definir campo", lambda: self.x.keys("alt+c", "Return"))
        self.assertIn("vxsql: the dialog defines the field of column 1 (ID)\r\n", out)
        self.assertIn("\r\n1  | Ana ", out)  # read as text now
        # The definition stays for the last query: its references, a new
        # condition and the next dialog see it.
        refs = t.line("\\refs")
        self.assertIn('Delimiter=",", CHAR(5), ', refs)
        self.assertNotIn("NUM(", refs)
        self.assertIn("(1 row)", t.line("\\where ID = '2'"))
        out = self.dialog(t, "\\dialog field 2 3", "Definir campo", lambda: self.x.keys("Escape"))
        self.assertIn("vxsql: the dialog defines the fields of columns 2 (NOMBRE) and 3 (CIUDAD); "
                      "it shows column 2's definition", out)
        self.assertIn('Delimiter=",", CHAR(5), ', t.line("\\refs"))
        # A new query starts from the file again.
        self.assertIn("NUM(5)", t.line("SELECT ID FROM CLI.TXT;") + t.line("\\refs"))

    def test_define_field_says_which_columns_keep_their_definition(self):
        t = self.start()
        t.line("SELECT ID, NOMBRE, UPPER(CIUDAD) FROM CLI.TXT WHERE NOMBRE > 'A';")
        cases = (
            ("1 2", "vxsql: the dialog defines the field of column 1 (ID); it shows column 1's definition\r\n"
                    "vxsql: column 2 (NOMBRE) keeps its definition: computed, or its field is used elsewhere"),
            ("2", "vxsql: column 2 (NOMBRE) keeps its definition: computed, or its field is used elsewhere in the "
                  "statement (the condition, the sort order, another column); the dialog changes nothing\r\n"),
            ("1 2 3", "vxsql: columns 2 (NOMBRE) and 3 keep their definitions: computed, or their fields are"),
        )
        for columns, said in cases:
            out = self.dialog(t, "\\dialog field " + columns, "Definir campo", lambda: self.x.keys("Escape"))
            self.assertIn(said, out, columns)

    def test_define_field_keeps_dates_and_numbers(self):
        # Read as text without guessing; each definition must hold for the
        # last query's next statements.
        self.write_profile("[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\n")
        self.write("DIAS.TXT", "N,DIA,PRECIO\n1,02/01/1992,12.5\n2,31/12/1991,3\n")
        x = self.x
        cases = (
            ("SELECT DIA FROM DIAS.TXT;", lambda: (x.keys("alt+f", "alt+p", "ctrl+a"), x.type("dd/mm/yyyy")),
             'DATE("dd/mm/yyyy"), CHAR(4))', "\\order DIA", "1991-12-31\r\n1992-01-02"),
            ("SELECT PRECIO FROM DIAS.TXT;", lambda: (x.keys("alt+n", "alt+a"), x.type("7"), x.keys("alt+d"), x.type("2")),
             "CHAR(10), NUM(7,2))", "\\where PRECIO > 5", "12.50\r\n(1 row)"),
        )
        for query, user, item, command, rows in cases:
            t = self.start()
            t.line(query)
            self.dialog(t, "\\dialog field 1", "Definir campo", lambda: (user(), x.keys("Return")))
            self.assertIn(item, t.line("\\refs"), query)
            self.assertIn(rows, t.line(command), query)

    def test_parse_line_on_a_delimited_table_says_why_it_is_empty(self):
        t = self.start()
        t.line("SELECT ID, NOMBRE FROM CLI.TXT;")

        def user():
            self.x.type("[AB][CDEFG]")
            self.x.keys("Return")
        out = self.dialog(t, "\\dialog parse", "lisis:$", user)
        self.assertIn("CLI.TXT is a delimited table; a parse line cuts fixed-width tables", out)
        self.assertIn("the table fixed-width", out)
        self.assertIn("| ,NOMB", out)  # cut at the new columns
        # The tables as cut are the last query now.
        self.assertIn('Parse="[AB][CDEFG]", CHAR(2), CHAR(5))', t.line("\\refs"))
        # A fixed-width table gets no such word.
        out = self.dialog(t, "\\dialog parse", "lisis:$", lambda: self.x.keys("Escape"))
        self.assertNotIn("delimited", out)


if __name__ == "__main__":
    unittest.main()
