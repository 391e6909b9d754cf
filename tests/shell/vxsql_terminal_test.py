"""vxsql on a pseudo-terminal: line editing, history across sessions,
completion, Ctrl-C at the prompt and during a query, progress, signals."""

import os
import signal
import time
import unittest

from vxsql_support import Scratch, Terminal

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
        t.until("CIUDAD FROM", 5)
        self.assertIn("Roma", t.line(""))

    def test_completion_of_a_keyword_and_a_file_name(self):
        self.write("PEDIDOS.TXT", "N\n5\n")
        t, _ = self.start()
        t.line("SELECT * FROM CLI.TXT WHERE ID = 1;")  # the fields of its tables complete next
        for keys in ("SELECT NOMB\t FROM CLI.TXT WHERE CIU\t = 'Roma';", "SEL\t* FROM PED\t;",
                     "select n from ped\t;", "SELECT N FROM PEDIDOS.TXT WHERE N BETW\t4 AND 6;"):
            out = t.line(keys)
            self.assertIn("(1 row)", out, keys)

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
        out = t.until("reading: ", 10)
        self.assertIn("% of the table", out)  # the progress line
        time.sleep(0.3)
        t.send("\x03")
        out = t.until("vxsql> ", 15)
        self.assertIn("vxsql: query stopped by Ctrl-C", out)
        out = t.line("SELECT 1 FROM CLI.TXT WHERE ID = 1;")
        self.assertIn("(1 row)", out)
        self.assertEqual(self.scratch_files(), connection_files)
        # Two within a second leave.
        t.send(self.slow + "\r")
        t.until("reading: ", 10)
        t.send("\x03")
        time.sleep(0.1)
        t.send("\x03")
        self.assertEqual(t.wait(15), 130)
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
            t.until("reading: ", 10)
            os.kill(t.pid, sig)
            status = t.wait(15)
            t.close()
            self.assertEqual(status, 128 + sig, t.out)
            self.assertEqual(self.scratch_files(), [], sig)


if __name__ == "__main__":
    unittest.main()
