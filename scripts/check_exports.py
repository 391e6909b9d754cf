#!/usr/bin/env python3
"""Checks that libzorer01.so exports its C interface and nothing else.

Usage: check_exports.py LIBRARY HEADER

The defined dynamic symbols of LIBRARY (nm -D) must be exactly the names
below, and HEADER (include/zorer01.h) must declare exactly these names with
ZORER01_API: a new entry point is added to the header, to driver/zorer01.map
and here.
"""
import re
import subprocess
import sys

EXPORTED = sorted("""
    DBBINDCOL DBCLOSE DBCONNECT DBCOUNT DBDESCRIBECOL DBENDSTMT DBERROR DBEXECUTE
    DBFETCH DBGETCAPABILITY DBGETDATA DBGETINFO DBGETOPTION DBGETTYPEINFO
    DBNATIVESQL DBNUMCOLS DBPREPARE DBSETOPTION DBSETPARAM WEP ZORER01_ORDINAL
    BUTHOOK BTXDFDLG BTXOPDLG BTXPADLG BTXSADLG
    VxConfineConnection VxConventionsOf VxFreeText VxGetLosses VxGlobalAlloc VxGlobalFree VxGlobalLock
    VxGlobalUnlock VxSetAbortFlag VxSetAbortPoll VxSetConventions VxSetProfileDirectory VxSetProgress
""".split())

DECLARED = re.compile(r"^\s*ZORER01_API\s[^;(]*?\b(\w+)\s*\(", re.M)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    library, header = sys.argv[1:]
    out = subprocess.run(["nm", "-D", "--defined-only", "--format=posix", library],
                         check=True, capture_output=True, text=True).stdout
    # Version nodes of the library itself are not symbols of its interface.
    exported = sorted({line.split()[0].split("@")[0] for line in out.splitlines()
                       if line.strip() and line.split()[1] != "A"})
    with open(header, encoding="utf-8") as f:
        declared = sorted(set(DECLARED.findall(f.read())))
    faults = []
    for name in sorted(set(exported) - set(EXPORTED)):
        faults.append(f"{library} exports {name}, which is not part of the interface")
    for name in sorted(set(EXPORTED) - set(exported)):
        faults.append(f"{library} does not export {name}")
    if declared != EXPORTED:
        faults.append(f"{header} declares {' '.join(declared)}; the list holds {' '.join(EXPORTED)}")
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
