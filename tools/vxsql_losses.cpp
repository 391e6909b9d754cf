// What vxsql says about values the fields of a query could not hold.
#include "tools/vxsql_losses.h"

#include <algorithm>

#include "host/text.h"

namespace vxsql {
namespace {

std::string Plural(uint32_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string FieldOf(const VxFieldLoss &l) {
    return vxhost::AnsiToUtf8(l.fieldName) + " of " + vxhost::AnsiToUtf8(l.tableName);
}

// The type as a table reference declares it.
std::string Declared(const VxFieldLoss &l) {
    switch (l.type) {
    case 'N':
        return "NUM(" + std::to_string(l.width) + (l.decimals ? "," + std::to_string(l.decimals) : "") + ")";
    case 'D': return "DATE";
    default: return "CHAR(" + std::to_string(l.width) + ")";
    }
}

const char *kSizeEvery = "size every record (\\set scan=0, or FieldSizing=0 in VXX.INI)";

}  // namespace

std::vector<VxFieldLoss> ReadLosses(const vxhost::DriverApi &api, Statement *s) {
    std::vector<VxFieldLoss> losses;
    if (!s || !api.VxGetLosses) return losses;
    int32_t n = api.VxGetLosses(s, nullptr, 0);
    if (n <= 0) return losses;
    losses.resize(static_cast<size_t>(n));
    n = api.VxGetLosses(s, losses.data(), n);
    losses.resize(std::min(losses.size(), static_cast<size_t>(n < 0 ? 0 : n)));
    return losses;
}

bool SizingMayHelp(const std::vector<VxFieldLoss> &losses) {
    for (const VxFieldLoss &l : losses)
        if ((l.flags & VX_LOSS_GUESSED) && (l.cut || l.unread)) return true;
    return false;
}

bool LostValues(const std::vector<VxFieldLoss> &losses) {
    for (const VxFieldLoss &l : losses)
        if (l.cut || l.unread) return true;
    return false;
}

std::string RerunNote(const std::vector<VxFieldLoss> &losses) {
    std::string fields;
    for (const VxFieldLoss &l : losses) {
        if (!(l.flags & VX_LOSS_GUESSED) || !(l.cut || l.unread)) continue;
        fields += (fields.empty() ? "" : ", ") + FieldOf(l);
    }
    return "vxsql: values did not fit the fields sized from the first records (" + fields +
           "); sizing every record and running the statement again";
}

std::vector<std::string> LossWarnings(const std::vector<VxFieldLoss> &losses) {
    std::vector<std::string> lines;
    for (const VxFieldLoss &l : losses) {
        const bool guessed = (l.flags & VX_LOSS_GUESSED) != 0;
        if (l.cut) {
            std::string fix = "declare it wider (CHAR(n)";
            fix += l.type == 'N' ? " or NUM(n)" : "";
            fix += ") in the table reference";
            if (guessed) fix += " or " + std::string(kSizeEvery);
            lines.push_back("warning: " + Plural(l.cut, "value", "values") + " of field " + FieldOf(l) +
                            (l.cut == 1 ? " was" : " were") + " cut to the field width of " +
                            std::to_string(l.width) + "; " + fix);
        }
        if (l.unread) {
            std::string fix = l.type == 'N' ? "declare it with more digits (NUM(n,d)) or as CHAR(n)"
                                            : "declare it with the template its dates are written in, or as CHAR(n)";
            if (guessed) fix += ", or " + std::string(kSizeEvery);
            lines.push_back("warning: " + Plural(l.unread, "value", "values") + " of field " + FieldOf(l) +
                            (l.unread == 1 ? " was" : " were") + " not read as " + Declared(l) +
                            " and read as NULL; " + fix);
        }
        if (l.oddGroups) {
            lines.push_back("hint: " + Plural(l.oddGroups, "number", "numbers") + " of field " + FieldOf(l) +
                            (l.oddGroups == 1 ? " has" : " have") + " a thousands separator without three digits after it (1,50 reads as 150); "
                            "if it is the decimal separator, set sDecimal (and sThousand) in the [Intl] "
                            "section of WIN.INI");
        }
    }
    return lines;
}

}  // namespace vxsql
