#!/usr/bin/env python3
"""libzorer01odbc.so exports SQL* functions only (no C++ symbol of its own or
of the libraries in it leaks out), and among them every function a client
of the driver needs, in its narrow and wide form where it has both.

usage: exports_test.py LIBZORER01ODBC.SO
"""
import subprocess
import sys

NEEDED = """
    SQLAllocHandle SQLFreeHandle SQLFreeStmt SQLSetEnvAttr SQLGetEnvAttr SQLDisconnect SQLGetFunctions
    SQLExecute SQLNumResultCols SQLBindCol SQLFetch SQLFetchScroll SQLGetData SQLBindParameter
    SQLNumParams SQLRowCount SQLMoreResults SQLCloseCursor SQLCancel SQLEndTran SQLGetTypeInfo
""".split()
NEEDED_WIDE = """
    SQLConnect SQLDriverConnect SQLGetInfo SQLSetConnectAttr SQLGetConnectAttr SQLPrepare SQLExecDirect
    SQLDescribeCol SQLColAttribute SQLNativeSql SQLSetStmtAttr SQLGetStmtAttr SQLTables SQLColumns
    SQLGetDiagRec SQLGetDiagField SQLError
""".split()


def main():
    out = subprocess.run(["nm", "-D", "--defined-only", "--format=posix", sys.argv[1]],
                         check=True, capture_output=True, text=True).stdout
    names = {line.split()[0] for line in out.splitlines() if line.strip()}
    faults = sorted(n for n in names if not n.startswith("SQL"))
    missing = sorted(n for n in NEEDED + NEEDED_WIDE + [w + "W" for w in NEEDED_WIDE] if n not in names)
    for n in faults:
        print("exported but not an ODBC function:", n)
    for n in missing:
        print("missing:", n)
    sys.exit(1 if faults or missing else 0)


if __name__ == "__main__":
    main()
