// The alias rule: DOS names for the entries of a host directory. See
// files/alias.h and the rule in files/file_name.h.
#include "files/alias.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "platform/codepage.h"

namespace vx::files_internal {

namespace {

bool IsDosNameChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    if (c >= 0x80) return c != 0xA0 && OemToAnsiChar(AnsiToOemChar(c)) == c && AnsiUpperChar(c) == c;
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool IsValidUtf8(const std::string &s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra;
        if (c < 0x80) {
            extra = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        if (extra > n - i - 1) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string AliasPart(const std::string &part, bool dropDots) {
    std::string out;
    for (char c : part) {
        if (c == ' ' || (dropDots && c == '.')) continue;
        out += IsDosNameChar(static_cast<unsigned char>(c)) ? c : '_';
    }
    return out;
}


}  // namespace

// The host name in upper-case 1252; *lossless tells whether it converts
// back to the same host name.
std::string ConvertHostName(const std::string &host, bool *lossless) {
    bool ascii = std::all_of(host.begin(), host.end(),
                             [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string ansi;
    if (ascii) {
        ansi = host;
        *lossless = true;
    } else if (IsValidUtf8(host)) {
        ansi = Utf8ToAnsi(host);
        *lossless = AnsiToUtf8(ansi) == host;
    } else {
        ansi = host;
        for (char &c : ansi) {
            if (static_cast<unsigned char>(c) >= 0x80) c = '_';
        }
        *lossless = false;
    }
    for (char &c : ansi) c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
    return ansi;
}

bool IsShortName(const std::string &name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (base.empty() || base.size() > static_cast<size_t>(kBaseNameMax)) return false;
    if (dot != std::string::npos && (ext.empty() || ext.size() > static_cast<size_t>(kExtensionMax)))
        return false;
    auto valid = [](const std::string &s) {
        return std::all_of(s.begin(), s.end(),
                           [](char c) { return IsDosNameChar(static_cast<unsigned char>(c)); });
    };
    return valid(base) && valid(ext);
}

std::vector<DirEntryName> NameEntries(const std::vector<std::string> &names) {
    std::vector<DirEntryName> entries;
    std::unordered_set<std::string> taken;
    std::vector<std::string> converted(names.size());
    entries.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        bool lossless;
        converted[i] = ConvertHostName(names[i], &lossless);
        entries[i].host = names[i];
        if (lossless && IsShortName(converted[i]) && taken.insert(converted[i]).second)
            entries[i].dos = converted[i];
    }
    std::unordered_map<std::string, unsigned long> nextNumber;  // alias numbers by base and extension
    for (size_t i = 0; i < names.size(); ++i) {
        if (!entries[i].dos.empty()) continue;
        std::string name = converted[i];
        size_t first = name.find_first_not_of('.');
        name = first == std::string::npos ? std::string() : name.substr(first);
        size_t dot = name.rfind('.');
        std::string base = AliasPart(name.substr(0, dot), true);
        std::string ext = dot == std::string::npos ? std::string() : AliasPart(name.substr(dot + 1), false);
        if (ext.size() > static_cast<size_t>(kExtensionMax)) ext.resize(kExtensionMax);
        // The aliases tried for a name depend only on the first 6
        // characters of its base and on its extension. Every number below
        // the one such a name reached last time is taken already (names are
        // only ever added to `taken`), so the search goes on from there: the
        // same first free number as a search from 1, without going over the
        // taken ones again.
        std::string key = base.substr(0, kBaseNameMax - 2) + '.' + ext;
        unsigned long &n = nextNumber.try_emplace(key, 1).first->second;
        for (;; ++n) {
            std::string tail = "~" + std::to_string(n);
            std::string alias = base.substr(0, kBaseNameMax - std::min<size_t>(tail.size(), kBaseNameMax)) + tail;
            if (!ext.empty()) alias += "." + ext;
            if (taken.insert(alias).second) {
                entries[i].dos = alias;
                break;
            }
        }
    }
    return entries;
}

}  // namespace vx::files_internal
