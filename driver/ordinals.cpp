// The fixed ordinals of the driver's exports, kept as data for hosts that
// bind by number.
#include "zorer01.h"

namespace {

// Pairs an export's number with its address. The address has lost its signature, so whoever calls
// it must cast it back to the right function type.
struct OrdinalEntry {
    uint16_t ordinal;
    void *entry;
};

// Numbers are written out, not taken from the position, because 21 to 23 have no entry. Hosts bind
// by these numbers, so an existing one must keep its function; the order of the rows does not
// matter.
const OrdinalEntry kOrdinals[] = {
    {1, reinterpret_cast<void *>(&DBCONNECT)},
    {2, reinterpret_cast<void *>(&DBPREPARE)},
    {3, reinterpret_cast<void *>(&DBDESCRIBECOL)},
    {4, reinterpret_cast<void *>(&DBFETCH)},
    {5, reinterpret_cast<void *>(&DBCLOSE)},
    {6, reinterpret_cast<void *>(&DBNUMCOLS)},
    {7, reinterpret_cast<void *>(&DBBINDCOL)},
    {8, reinterpret_cast<void *>(&DBGETDATA)},
    {9, reinterpret_cast<void *>(&DBGETTYPEINFO)},
    {10, reinterpret_cast<void *>(&DBEXECUTE)},
    {11, reinterpret_cast<void *>(&DBCOUNT)},
    {12, reinterpret_cast<void *>(&DBSETOPTION)},
    {13, reinterpret_cast<void *>(&DBGETOPTION)},
    {14, reinterpret_cast<void *>(&DBENDSTMT)},
    {15, reinterpret_cast<void *>(&DBGETCAPABILITY)},
    {16, reinterpret_cast<void *>(&DBERROR)},
    {17, reinterpret_cast<void *>(&DBGETINFO)},
    {18, reinterpret_cast<void *>(&DBNATIVESQL)},
    {19, reinterpret_cast<void *>(&DBSETPARAM)},
    {20, reinterpret_cast<void *>(&BUTHOOK)},
    {24, reinterpret_cast<void *>(&BTXOPDLG)},
    {25, reinterpret_cast<void *>(&BTXSADLG)},
    {26, reinterpret_cast<void *>(&BTXDFDLG)},
    {27, reinterpret_cast<void *>(&BTXPADLG)},
    {28, reinterpret_cast<void *>(&WEP)},
};

}  // namespace

// Ordinal 24 gives BTXOPDLG, while 0 or 21 matches no row and gives null, which the caller must
// test before calling.
extern "C" void *ZORER01_ORDINAL(uint16_t ordinal) {
    for (const OrdinalEntry &e : kOrdinals)
        if (e.ordinal == ordinal) return e.entry;
    return nullptr;
}
