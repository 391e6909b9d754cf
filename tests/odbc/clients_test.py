#!/usr/bin/python3
"""Real ODBC clients over the driver: isql from unixODBC, and
Python's pyodbc, through the Driver Manager with a private registration
(ODBCSYSINI, ODBCINI and HOME in a temporary folder).

usage: clients_test.py LIBZORER01ODBC.SO EXAMPLES_DIR
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

DRIVER = EXAMPLES = None


def setUpModule():
    global HOME
    # A DOS 8.3 name: the driver would see a longer one through an alias that
    # shifts while other tests create directories beside it.
    while True:
        HOME = os.path.join(tempfile.gettempdir(), "oc%06x" % random.getrandbits(24))
        try:
            os.mkdir(HOME, 0o700)
            break
        except FileExistsError:
            pass
    with open(os.path.join(HOME, "odbcinst.ini"), "w") as f:
        f.write("[ZORER01]\nDescription=Text tables\nDriver=%s\n" % DRIVER)
    with open(os.path.join(HOME, "odbc.ini"), "w") as f:
        f.write("[examples]\nDriver=ZORER01\nDirectory=%s\nCharSet=ANSI\nHeaderLine=1\nFieldGuessing=1\n"
                % EXAMPLES)
    data = os.path.join(HOME, "data")
    os.mkdir(data)
    with open(os.path.join(data, "N300.TXT"), "w") as f:
        f.write("N\n" + "".join("%d\n" % i for i in range(300)))
    with open(os.path.join(data, "customers.csv"), "w") as f:
        f.write("id,name,city\n1,Ann,Rome\n2,Bob,Oslo\n")
    os.environ.update({"ODBCSYSINI": HOME, "ODBCINI": os.path.join(HOME, "odbc.ini"), "HOME": HOME,
                       "XDG_CONFIG_HOME": HOME})


def tearDownModule():
    shutil.rmtree(HOME, ignore_errors=True)


def run(args, text, env=None):
    p = subprocess.run(args, input=text.encode("utf-8"), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=120, env=env)
    return p.returncode, p.stdout.decode("utf-8", "replace")


CLIENTES = 'CLIENTES.TXT (CHARSET=IBMPC, DELIMITER=";")'


class Isql(unittest.TestCase):
    def test_query_of_the_examples(self):
        rc, out = run(["isql", "-v", "-3", "examples"], "SELECT NUMERO, PRODUCTO FROM PEDIDOS.TXT WHERE CANTIDAD > 100\n")
        self.assertIn("| 101", out)
        self.assertIn("| P001", out)
        self.assertIn("2 rows fetched", out)

    def test_help_lists_the_tables_and_their_columns(self):
        rc, out = run(["isql", "-v", "examples"], "help\nhelp PEDIDOS.TXT\n")
        for table in ("CLIENTES.TXT", "PEDIDOS.TXT", "PRODUCTO.TXT"):
            self.assertIn(table, out)
        for column in ("NUMERO", "CLIENTE", "CANTIDAD", "FECHA"):
            self.assertIn(column, out)
        self.assertIn("DATE", out)

    def test_error_with_its_sqlstate(self):
        rc, out = run(["isql", "-v", "-3", "examples"], "SELECT NOPE FROM PEDIDOS.TXT\nSELECT * FROM NADA.TXT\n")
        self.assertIn("[42S22]", out)
        self.assertIn("Campo no encontrado: NOPE", out)
        self.assertIn("[42S02]", out)

    def test_connection_string(self):
        text = "Driver=ZORER01;Directory=%s;CharSet=IBMPC;HeaderLine=1;Delimiter={;}" % EXAMPLES
        rc, out = run(["isql", "-v", "-k", text], "SELECT ID, CIUDAD FROM CLIENTES.TXT\n")
        self.assertIn("Sevilla", out)
        self.assertIn("5 rows fetched", out)

    def test_accents_in_utf8(self):
        rc, out = run(["isql", "-v", "examples"],
                      "SELECT ID FROM %s WHERE NOMBRE = 'José Muñoz'\nSELECT NOMBRE FROM %s WHERE ID = 4\n"
                      % (CLIENTES, CLIENTES))
        self.assertIn("| 2", out)
        self.assertIn("Íñigo Ibáñez", out)


class Pyodbc(unittest.TestCase):
    def setUp(self):
        import pyodbc
        self.pyodbc = pyodbc
        self.cnxn = pyodbc.connect("DSN=examples")
        self.cursor = self.cnxn.cursor()

    def tearDown(self):
        self.cnxn.close()

    def test_parameters(self):
        rows = self.cursor.execute("SELECT NUMERO FROM PEDIDOS.TXT WHERE CLIENTE = ? AND CANTIDAD > ?", 1, 100).fetchall()
        self.assertEqual([int(r[0]) for r in rows], [101])
        rows = self.cursor.execute("SELECT CLIENTE FROM PEDIDOS.TXT WHERE PRODUCTO = ?", "P003").fetchall()
        self.assertEqual([int(r[0]) for r in rows], [2])
        import datetime
        rows = self.cursor.execute("SELECT NUMERO FROM PEDIDOS.TXT WHERE FECHA > ?", datetime.date(1992, 6, 1)).fetchall()
        self.assertEqual([int(r[0]) for r in rows], [105, 106])

    def test_dates_numbers_and_texts(self):
        import datetime
        import decimal
        row = self.cursor.execute("SELECT NUMERO, PRODUCTO, FECHA, CANTIDAD * 2 FROM PEDIDOS.TXT").fetchone()
        self.assertEqual(row[0], decimal.Decimal(101))
        self.assertEqual(row[1], "P001")
        self.assertEqual(row[2], datetime.date(1992, 3, 15))
        self.assertEqual(row[3], 500.0)
        names = [d[0] for d in self.cursor.description]
        self.assertEqual(names, ["NUMERO", "PRODUCTO", "FECHA", "EXPR4"])
        self.assertIs(self.cursor.description[2][1], datetime.date)

    def test_whole_numbers_are_ints(self):
        # NUM(w) without decimals: int, not Decimal or float; with decimals: Decimal.
        import decimal
        row = self.cursor.execute("SELECT NUMERO, CANTIDAD FROM PEDIDOS.TXT").fetchone()
        self.assertEqual([type(v) for v in row], [int, int])
        row = self.cursor.execute("SELECT * FROM PEDIDOS.TXT (NUM(3), NUM(18), CHAR(4), NUM(5,1)) WHERE NUMERO = 105").fetchone()
        self.assertEqual(list(row[:4]), [105, 2, "P001", decimal.Decimal("1000.0")])
        self.assertEqual([type(v) for v in row[:4]], [int, int, str, decimal.Decimal])
        self.assertEqual([d[1] for d in self.cursor.description[:2]], [int, int])

    def test_scrolling(self):
        self.cursor.execute("SELECT NUMERO FROM PEDIDOS.TXT")
        self.cursor.skip(3)
        self.assertEqual(int(self.cursor.fetchone()[0]), 104)
        self.assertEqual([int(r[0]) for r in self.cursor.fetchmany(5)], [105, 106])
        self.assertIsNone(self.cursor.fetchone())

    def test_wide_query_with_accents(self):
        row = self.cursor.execute("SELECT ID, NOMBRE FROM %s WHERE NOMBRE = 'Íñigo Ibáñez'" % CLIENTES).fetchone()
        self.assertEqual(int(row[0]), 4)
        self.assertEqual(row[1], "Íñigo Ibáñez")
        # Today's texts are UTF-8: a character Windows-1252 lacks is a value
        # like any; Classic's are 1252, and it refuses the character.
        self.assertEqual(self.cursor.execute("SELECT ID FROM %s WHERE NOMBRE = '中文'" % CLIENTES).fetchall(), [])
        cnxn = self.pyodbc.connect("DSN=examples;Conventions=Classic")
        with self.assertRaises(self.pyodbc.Error) as e:
            cnxn.cursor().execute("SELECT ID FROM %s WHERE NOMBRE = '中文'" % CLIENTES)
        self.assertIn("22018", str(e.exception))
        cnxn.close()

    def test_error_of_a_bad_query(self):
        with self.assertRaises(self.pyodbc.Error) as e:
            self.cursor.execute("SELECT NOPE FROM PEDIDOS.TXT")
        self.assertEqual(e.exception.args[0], "42S22")
        self.assertIn("Campo no encontrado: NOPE", e.exception.args[1])
        self.assertIn("(3903)", e.exception.args[1])

    def test_cancel_from_another_thread(self):
        cnxn = self.pyodbc.connect("Driver=ZORER01;Directory=%s;HeaderLine=1;FieldGuessing=1"
                                   % os.path.join(HOME, "data"))
        cursor = cnxn.cursor()
        # 27 million combinations and no row: far longer than the cancel takes.
        cursor.execute("SELECT A.N FROM N300.TXT A, N300.TXT B, N300.TXT C WHERE A.N + B.N + C.N < 0")
        timer = threading.Timer(0.3, cursor.cancel)
        timer.start()
        with self.assertRaises(self.pyodbc.Error) as e:
            cursor.fetchall()
        timer.join()
        self.assertEqual(e.exception.args[0], "HY008")
        self.assertEqual(cursor.execute("SELECT COUNT(*) FROM N300.TXT").fetchone()[0], 300)
        cnxn.close()

    def test_directory_confines_what_sql_can_read(self):
        jail, secret = os.path.join(HOME, "jail"), os.path.join(HOME, "secret")
        os.makedirs(jail, exist_ok=True)
        os.makedirs(secret, exist_ok=True)
        with open(os.path.join(secret, "S.TXT"), "w") as f:
            f.write("N\nsecret\n")
        with open(os.path.join(jail, "T.TXT"), "w") as f:
            f.write("N\n1\n")
        link = os.path.join(jail, "S.TXT")
        if not os.path.islink(link):
            os.symlink(os.path.join(secret, "S.TXT"), link)
        # HOME lies in the temporary directory, which the scratch drive names.
        scratch = "Z:\\%s\\DATA\\N300.TXT" % os.path.basename(HOME).upper()
        reads = ["C:\\ETC\\PASSWD", "..\\..\\..\\ETC\\PASSWD", "S.TXT", scratch]
        text = "Driver=ZORER01;Directory=%s;HeaderLine=1" % jail
        cnxn = self.pyodbc.connect(text)
        cursor = cnxn.cursor()
        for table in reads:
            with self.assertRaises(self.pyodbc.Error) as e:
                cursor.execute("SELECT * FROM %s" % table)
            self.assertEqual(e.exception.args[0], "42S02", table)
            self.assertIn("No es posible de abrir el archivo: ", e.exception.args[1])
        self.assertEqual(cursor.execute("SELECT COUNT(*) FROM C:\\T.TXT").fetchone()[0], 1)
        cnxn.close()
        cnxn = self.pyodbc.connect(text + ";Confine=0")
        cursor = cnxn.cursor()
        self.assertEqual(cursor.execute("SELECT N FROM S.TXT").fetchone()[0], "secret")
        self.assertEqual(cursor.execute("SELECT COUNT(*) FROM %s" % scratch).fetchone()[0], 300)
        cnxn.close()

    def test_ids_beyond_the_first_records_are_read_whole(self):
        # Ids 1 to 200,000 with guessed types: every record is sized, so the
        # ids past 99999 are not cut to the width of the first ones.
        data = os.path.join(HOME, "data")
        with open(os.path.join(data, "IDS.TXT"), "w") as f:
            f.write("ID,NAME\n" + "".join("%d,n\n" % i for i in range(1, 200001)))
        cnxn = self.pyodbc.connect("Driver=ZORER01;Directory=%s;HeaderLine=1;FieldGuessing=1" % data)
        cursor = cnxn.cursor()
        self.assertEqual(cursor.execute("SELECT MAX(ID) FROM IDS.TXT").fetchone()[0], 200000)
        self.assertEqual(cursor.execute("SELECT COUNT(*) FROM IDS.TXT WHERE ID > 199990").fetchone()[0], 10)
        cnxn.close()
        # Sized from the first 25 records as asked, the cut values are read
        # as the driver reads them, with a warning on the statement.
        cnxn = self.pyodbc.connect("Driver=ZORER01;Directory=%s;HeaderLine=1;FieldGuessing=1;FieldSizing=25"
                                   % data)
        cursor = cnxn.cursor()
        self.assertEqual(cursor.execute("SELECT MAX(ID) FROM IDS.TXT").fetchone()[0], 99999)
        cnxn.close()

    def test_long_accented_text_read_as_narrow_characters(self):
        # pyodbc reads a long SQL_C_CHAR value in pieces and takes each
        # truncated piece as filling its buffer; run in a child so that a
        # piece cut short (which made it loop for ever) fails, not hangs.
        data = os.path.join(HOME, "data")
        value = "a" + "\u20ac\u00e9" * 2500  # a piece of 4095 bytes ends inside a character
        with open(os.path.join(data, "LONGACC.TXT"), "w", encoding="cp1252") as f:
            f.write("T\n" + value + "\n")
        child = (
            "import pyodbc, sys\n"
            "c = pyodbc.connect('Driver=ZORER01;Directory=%s;HeaderLine=1;CharSet=ANSI')\n"
            "c.setdecoding(pyodbc.SQL_CHAR, encoding='utf-8', ctype=pyodbc.SQL_CHAR)\n"
            "c.setdecoding(pyodbc.SQL_WCHAR, encoding='utf-8', ctype=pyodbc.SQL_CHAR)\n"
            "sys.stdout.write(c.execute('SELECT T FROM LONGACC.TXT').fetchone()[0])\n" % data)
        out = subprocess.run([sys.executable, "-c", child], capture_output=True, timeout=30)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout.decode("utf-8"), value)

    def test_every_character_under_today(self):
        # A UTF-8 table read through CharSet=UTF8: narrow texts are UTF-8,
        # wide ones UTF-16 with surrogate pairs; parameters arrive whole.
        data = os.path.join(HOME, "data")
        rows = [("1", "Łukasz", "東京"), ("2", "Ελλάδα", "大阪"), ("3", "emoji 😀", "東京")]
        with open(os.path.join(data, "città.csv"), "w", encoding="utf-8") as f:
            f.write("id,name,città\n" + "".join(",".join(r) + "\n" for r in rows))
        options = "Driver=ZORER01;Directory=%s;HeaderLine=1;CharSet=UTF8" % data
        cnxn = self.pyodbc.connect(options)
        cursor = cnxn.cursor()
        for wide in (False, True):
            if wide:
                cnxn.setdecoding(self.pyodbc.SQL_CHAR, encoding="utf-16le", ctype=self.pyodbc.SQL_WCHAR)
                cnxn.setencoding(encoding="utf-16le", ctype=self.pyodbc.SQL_WCHAR)
            else:
                cnxn.setdecoding(self.pyodbc.SQL_CHAR, encoding="utf-8", ctype=self.pyodbc.SQL_CHAR)
                cnxn.setencoding(encoding="utf-8", ctype=self.pyodbc.SQL_CHAR)
            got = [tuple(r) for r in cursor.execute("SELECT id, name, città FROM `città.csv`").fetchall()]
            self.assertEqual(got, rows, wide)
            self.assertEqual([d[0] for d in cursor.description], ["id", "name", "città"])
            names = lambda sql, *params: [r[0] for r in cursor.execute(sql, *params).fetchall()]
            self.assertEqual(names("SELECT name FROM `città.csv` WHERE città = '東京'"), ["Łukasz", "emoji 😀"])
            self.assertEqual(names("SELECT name FROM `città.csv` WHERE città = ?", "大阪"), ["Ελλάδα"])
            self.assertEqual(cursor.execute("SELECT name FROM `città.csv` WHERE name = ?", "emoji 😀").fetchone()[0],
                             "emoji 😀", wide)
            # The parameter arrives whole: it matches the value of the same characters only.
            for param, found in (("emoji 😀", ["3"]), ("emoji 😁", []), ("emoji ?", [])):
                self.assertEqual(names("SELECT id FROM `città.csv` WHERE name = ?", param), found, param)
        self.assertIn("città.csv", [t.table_name for t in cursor.tables()])
        self.assertEqual([c.column_name for c in cursor.columns(table="città.csv")], ["id", "name", "città"])
        cnxn.close()
        # Classic has no UTF-8 tables: the key is refused there.
        with self.assertRaises(self.pyodbc.Error) as e:
            self.pyodbc.connect(options + ";Conventions=Classic")
        self.assertIn("HY024", str(e.exception))

    def test_long_emoji_text_in_pieces(self):
        # A long value read in pieces, narrow and wide: the pieces fill the
        # buffer, so a UTF-8 sequence or a surrogate pair runs on into the
        # next piece and the value comes back whole (in a child: a loop
        # would hang the run).
        data = os.path.join(HOME, "data")
        value = "a" + "😀東" * 900
        with open(os.path.join(data, "LONGEMO.TXT"), "w", encoding="utf-8") as f:
            f.write("T\n" + value + "\n")
        for ctype in ("SQL_CHAR", "SQL_WCHAR"):
            encoding = "utf-8" if ctype == "SQL_CHAR" else "utf-16le"
            child = (
                "import pyodbc, sys\n"
                "c = pyodbc.connect('Driver=ZORER01;Directory=%s;HeaderLine=1;CharSet=UTF8')\n"
                "c.setdecoding(pyodbc.SQL_CHAR, encoding='%s', ctype=pyodbc.%s)\n"
                "sys.stdout.buffer.write(c.execute('SELECT T FROM LONGEMO.TXT').fetchone()[0].encode('utf-8'))\n"
                % (data, encoding, ctype))
            out = subprocess.run([sys.executable, "-c", child], capture_output=True, timeout=30)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertEqual(out.stdout.decode("utf-8"), value, ctype)

    def test_catalog(self):
        tables = [t.table_name for t in self.cursor.tables()]
        self.assertEqual(tables, ["CLIENTES.TXT", "PEDIDOS.TXT", "PRODUCTO.TXT"])
        columns = [(c.column_name, c.type_name) for c in self.cursor.columns(table="PEDIDOS.TXT")]
        self.assertEqual(columns[0], ("NUMERO", "INTEGER"))
        self.assertEqual(columns[4], ("FECHA", "DATE"))

    def test_long_names_under_today(self):
        # Today, the default, lists customers.csv and reads it by that name;
        # Classic lists the DOS names only.
        data = os.path.join(HOME, "data")
        options = "Driver=ZORER01;Directory=%s;CharSet=ANSI;HeaderLine=1;FieldGuessing=1" % data
        cnxn = self.pyodbc.connect(options)
        cursor = cnxn.cursor()
        # (other tests add their own files to the folder)
        names = [t.table_name for t in cursor.tables()]
        self.assertIn("customers.csv", names)
        self.assertIn("N300.TXT", names)
        self.assertEqual([n for n in names if "~" in n], [])
        self.assertEqual(cursor.execute("SELECT name FROM customers.csv WHERE id = 2").fetchone()[0], "Bob")
        self.assertEqual([c.column_name for c in cursor.columns(table="customers.csv")], ["id", "name", "city"])
        cnxn.close()
        cnxn = self.pyodbc.connect(options + ";Conventions=Classic")
        names = [t.table_name for t in cnxn.cursor().tables()]
        self.assertIn("N300.TXT", names)
        self.assertNotIn("customers.csv", names)
        cnxn.close()


if __name__ == "__main__":
    DRIVER, EXAMPLES = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
