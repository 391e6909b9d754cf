// DOS names: making them absolute, cutting them, the drive map, the alias
// rule, the current directory and the name rules of FileOpen.
#include <gtest/gtest.h>

#include <cerrno>

#include "files/file_calls.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "files_fixture.h"
#include "resources/strings.h"

namespace vx::testing {
namespace {

// Host files and directories are made in a temporary tree that appears as drive D:, and DOS names
// are then sent through the naming, lookup and opening calls and compared with fixed answers.
// Lookups run both ways: a host entry gives a DOS name, and that name must lead back to the same
// entry. Results depend on the process's current directory and on the written drive map, so a test
// sets these before it asks. Some tests put replacements in place of the host's stat and opendir,
// and these report through variables at namespace level, which have to be set or reset before use.
class FileNames : public HostTree {};

// ---- FullPathName ----------------------------------------------------------

struct FullCase {
    const char *in;
    const char *out;
};

TEST_F(FileNames, FullPathNameWithCurrentDirectoryOnDriveD) {
    MakeDir("work");
    // Relative names and names with only a drive letter are completed from the process's real
    // working directory, so it has to be set before the table is run.
    fs::current_path(Host("work"));
    // A parent step removes the directory before it, and any "." in between goes too: C:\A\.\..\B
    // loses "A", "." and ".." and becomes C:\B. D:x.txt has no backslash after the colon, so it
    // counts from the current directory of D: and not from its root.
    const FullCase cases[] = {
        {"D:\\DATA\\..\\X.TXT", "D:\\X.TXT"},
        {"x.txt", "D:\\WORK\\X.TXT"},
        {"\\x.txt", "D:\\X.TXT"},
        {"D:x.txt", "D:\\WORK\\X.TXT"},
        {"d:sub\\x.txt", "D:\\WORK\\SUB\\X.TXT"},
        {"C:X.TXT", "C:\\X.TXT"},  // another drive's current directory is its root
        {"c:\\a\\b\\..\\c", "C:\\A\\C"},
        {"C:\\A\\B\\..\\..\\C", "C:\\C"},
        {"C:\\..\\X", "C:\\..\\X"},           // no parent left: kept
        {"C:\\A\\..", "C:\\A\\.."},           // a trailing \.. is kept
        {"C:\\A\\.\\B", "C:\\A\\.\\B"},       // "." is kept
        {"C:\\A\\.\\..\\B", "C:\\B"},         // a "." parent is not taken for a directory
        {"..\\x.txt", "D:\\X.TXT"},
        {"AB:CD", "AB:CD"},                   // first ':' not second: only upper-cased
        {"d:\\caf\xe9.txt", "D:\\CAF\xc9.TXT"},
    };
    for (const FullCase &c : cases) EXPECT_EQ(Full(c.in), c.out) << c.in;
}

TEST_F(FileNames, FullPathNameCutsRebuiltNamesTo78Characters) {
    MakeDir("work");
    fs::current_path(Host("work"));
    std::string relative(75, 'A');
    std::string full = Full(relative);
    EXPECT_EQ(full.size(), kMaxFullPathLength);
    EXPECT_EQ(full.substr(0, 8), "D:\\WORK\\");
    // An absolute name is not rebuilt and so not cut below 79 characters.
    std::string absolute = "C:\\" + std::string(76, 'B');
    // The name has 3 + 76 = 79 characters, one more than the limit for rebuilt names, so a cut
    // made here by mistake would show.
    EXPECT_EQ(Full(absolute), absolute);
}

// ---- current directory -----------------------------------------------------

TEST_F(FileNames, CurrentDirectoryIsSeenThroughTheLongestRoot) {
    // The blank is dropped when the alias is formed, which leaves the six letters SUBDIR in front
    // of ~1.
    MakeDir("work/Sub Dir");
    fs::current_path(Host("work/Sub Dir"));
    char buffer[kMaxPathName];
    CurrentDirectory(0, buffer);
    EXPECT_STREQ(buffer, "D:\\WORK\\SUBDIR~1");
    // Drives are numbered from 1 for A:, so 4 is D: and 3 is C:, while 0 means the current drive.
    CurrentDirectory(4, buffer);
    EXPECT_STREQ(buffer, "D:\\WORK\\SUBDIR~1");
    // By default C: is the host root and so also contains this directory. It still reports its own
    // root, because the current directory belongs to the drive with the longest matching root,
    // here D:.
    CurrentDirectory(3, buffer);
    EXPECT_STREQ(buffer, "C:\\");
    EXPECT_EQ(CurrentDrive(), 4);

    fs::current_path(root_);
    CurrentDirectory(0, buffer);
    EXPECT_STREQ(buffer, "D:\\");

    // Without the D: mapping the same directory is a path of C:.
    WriteDrives({});
    fs::current_path(Host("work"));
    std::string expected = DosPathOf(root_) + "\\WORK";
    EXPECT_EQ(CurrentDirectoryText(0), expected);
    // The expected text comes from DosPathOf, which is itself under test, so its start is also
    // checked against a literal. This holds only while the tree lies below the host's /tmp.
    EXPECT_EQ(expected.substr(0, 7), "C:\\TMP\\");
    EXPECT_EQ(CurrentDrive(), 3);
}

TEST_F(FileNames, CurrentDirectoryOutsideEveryDriveIsTheRootOfC) {
    MakeDir("c");
    MakeDir("elsewhere");
    // The written list replaces the whole map: D: is gone and C: no longer covers the host root,
    // so no drive contains the directory "elsewhere".
    WriteDrives({"C=" + Host("c")});
    fs::current_path(Host("elsewhere"));
    EXPECT_EQ(CurrentDirectoryText(0), "C:\\");
    EXPECT_EQ(Full("x.txt"), "C:\\X.TXT");
}

TEST_F(FileNames, CurrentDirectoryIsCutToTheCallersBuffer) {
    MakeDir("work");
    fs::current_path(Host("work"));
    char small[6];
    // The result counts the characters stored, without the terminator. D:\WORK needs 7 characters
    // and a terminator, but six bytes hold only D:\WO and the terminator.
    EXPECT_EQ(CurrentDirectory(0, small, sizeof small), 5u);
    EXPECT_STREQ(small, "D:\\WO");
}

// ---- SplitPath -------------------------------------------------------------

TEST(SplitPath, CutsDirectoryBaseAndExtension) {
    struct Case {
        const char *in, *dir, *base, *ext;
    };
    // Base and extension part at the first dot after the directory, and are then cut to 8 and 3
    // characters. A.B.C therefore gives the extension B.C, where a split at the last dot would
    // give C.
    const Case cases[] = {
        {"C:\\DIR\\REPORT.TXT", "C:\\DIR\\", "REPORT", "TXT"},
        {"VERYLONGNAME.TEXT", "", "VERYLONG", "TEX"},
        {"C:X.DAT", "C:", "X", "DAT"},
        {"C:\\NOEXT", "C:\\", "NOEXT", ""},
        {"A.B.C", "", "A", "B.C"},
        {"C:\\DIR\\", "C:\\DIR\\", "", ""},
        {"", "", "", ""},
    };
    for (const Case &c : cases) {
        // SplitPath shortens its first argument in place to the directory part, so each row needs
        // a writable copy.
        char path[kMaxPathName];
        char base[kBaseNameSize];
        char ext[kExtensionSize];
        std::snprintf(path, sizeof path, "%s", c.in);
        SplitPath(path, base, ext);
        EXPECT_STREQ(path, c.dir) << c.in;
        EXPECT_STREQ(base, c.base) << c.in;
        EXPECT_STREQ(ext, c.ext) << c.in;
    }
}

// ---- the alias rule ----------------------------------------------------------

TEST_F(FileNames, HostEntriesGetDosNamesByTheAliasRule) {
    struct Case {
        const char *host;
        const char *dos;
    };
    // Names that already fit keep their upper-case form, and the others are numbered in byte order
    // of the host names. "Long Name 2.csv" comes before "Long Name.csv" because a blank sorts
    // before a dot, so it gets ~1. Here the extension starts at the last dot, unlike in SplitPath.
    // A.TXT and a.txt must be two separate files, so the test needs a host file system that tells
    // case apart.
    const Case cases[] = {
        {"A.TXT", "A.TXT"},
        {"a.txt", "A~1.TXT"},              // same upper-case name as an earlier entry
        {"data.txt", "DATA.TXT"},
        {"Long Name.csv", "LONGNA~2.CSV"},
        {"Long Name 2.csv", "LONGNA~1.CSV"},  // sorts before "Long Name.csv"
        {"report.html", "REPORT~1.HTM"},
        {".hidden", "HIDDEN~1"},
        {"a+b.txt", "A_B~1.TXT"},
        {"two.dots.txt", "TWODOT~1.TXT"},
        {"caf\xc3\xa9.txt", "CAF\xc9.TXT"},        // UTF-8 é has a 1252 counterpart
        {"\xe6\x97\xa5\xe6\x9c\xac.txt", "__~1.TXT"},  // no 1252 counterpart
        {"bad\xff.txt", "BAD_~1.TXT"},             // not UTF-8
    };
    MakeDir("alias");
    // Every file is made before the first name is asked for, because the number in an alias
    // depends on the other entries of the directory.
    for (const Case &c : cases) MakeFile(std::string("alias/") + c.host);
    std::string dir = DosPathOf(Host("alias"));
    ASSERT_EQ(dir, "D:\\ALIAS");
    for (const Case &c : cases) {
        const std::string host = c.host, dos = c.dos;
        EXPECT_EQ(DosPathOf(Host("alias/" + host)), dir + "\\" + dos) << host;
        // And the DOS name leads back to the same host file.
        std::string back;
        EXPECT_EQ(HostPathOf((dir + "\\" + dos).c_str(), &back), 0) << dos;
        EXPECT_EQ(back, Host("alias/" + host)) << dos;
    }
    // One listing names every entry the same way.
    std::vector<DosEntryName> listed;
    ASSERT_EQ(DosNamesOf(Host("alias"), &listed), 0);
    // Equal counts show that no entry was dropped and that "." and ".." are not listed.
    ASSERT_EQ(listed.size(), std::size(cases));
    for (const DosEntryName &e : listed)
        EXPECT_EQ(DosPathOf(Host("alias/" + e.host)), dir + "\\" + e.dos) << e.host;
    EXPECT_NE(DosNamesOf(Host("no-such-folder"), &listed), 0);
}

// Names that fit are claimed before any alias is given out: longna~3.csv sorts after
// longnameC.csv, yet longnameC.csv passes over ~3 and takes ~4. Base and number together fill at
// most 8 characters, so ~10 shortens LONGNA to LONGN. Both groups then share the base LONGN and
// draw on the same numbers.
TEST_F(FileNames, AliasNumbersPassOverTakenNamesAndShortenTheBase) {
    const struct {
        const char *host;
        const char *dos;
    } cases[] = {
        {"longnameA.csv", "LONGNA~1.CSV"},
        {"longnameB.csv", "LONGNA~2.CSV"},
        {"longna~3.csv", "LONGNA~3.CSV"},  // a plain name that looks like an alias
        {"longnameC.csv", "LONGNA~4.CSV"},
        {"longnameD.csv", "LONGNA~5.CSV"},
        {"longnameE.csv", "LONGNA~6.CSV"},
        {"longnameF.csv", "LONGNA~7.CSV"},
        {"longnameG.csv", "LONGNA~8.CSV"},
        {"longnameH.csv", "LONGNA~9.CSV"},
        {"longnameI.csv", "LONGN~10.CSV"},
        {"longnameJ.csv", "LONGN~11.CSV"},
        {"longnameK.csv", "LONGN~12.CSV"},
        {"longnbxxA.csv", "LONGNB~1.CSV"},
        {"longnbxxB.csv", "LONGNB~2.CSV"},
        {"longnbxxC.csv", "LONGNB~3.CSV"},
        {"longnbxxD.csv", "LONGNB~4.CSV"},
        {"longnbxxE.csv", "LONGNB~5.CSV"},
        {"longnbxxF.csv", "LONGNB~6.CSV"},
        {"longnbxxG.csv", "LONGNB~7.CSV"},
        {"longnbxxH.csv", "LONGNB~8.CSV"},
        {"longnbxxI.csv", "LONGNB~9.CSV"},
        {"longnbxxJ.csv", "LONGN~13.CSV"},  // ~10 to ~12 of the shorter base are taken
    };
    MakeDir("many");
    for (const auto &c : cases) MakeFile(std::string("many/") + c.host);
    for (const auto &c : cases)
        EXPECT_EQ(DosPathOf(Host("many/") + c.host), std::string("D:\\MANY\\") + c.dos) << c.host;
}

TEST_F(FileNames, LowerCaseHostFileIsReachedByUpperCaseName) {
    MakeFile("data/cust.txt", "x");
    uint16_t h;
    ASSERT_EQ(Open("D:\\DATA\\CUST.TXT", 0, &h), 0);
    EXPECT_EQ(FileClose(h), 0);
    // This spelling matches neither the host name nor its upper-case form, so the comparison has
    // to ignore case in the directory as well as in the file name.
    ASSERT_EQ(Open("d:\\Data\\Cust.Txt", 0, &h), 0);
    EXPECT_EQ(FileClose(h), 0);
}

TEST_F(FileNames, LongHostNameIsReachedThroughItsAlias) {
    MakeFile("Quarterly Data/Customer List.csv", "id\n1\n");
    uint16_t h;
    // Aliases are resolved at each level of the path, for the directory as well as for the file.
    ASSERT_EQ(Open("D:\\QUARTE~1\\CUSTOM~1.CSV", 0, &h), 0);
    char buffer[16];
    uint16_t count;
    // Asking for 16 bytes of a 5-byte file is no error; the count tells how much arrived. The
    // buffer gets no terminator, so the count must also bound the string.
    EXPECT_EQ(FileReadAt(h, 0, buffer, sizeof buffer, &count), 0);
    EXPECT_EQ(std::string(buffer, count), "id\n1\n");
    EXPECT_EQ(FileClose(h), 0);
    // The long name itself is not a DOS name.
    EXPECT_EQ(Open("D:\\QUARTE~1\\CUSTOMERLIST.CSV", 0, &h), MSG_CANNOT_OPEN);
}

// The one path whose listing is refused. OpendirLocked compares it as text, so it must be spelled
// exactly as the lookup passes it, without a trailing slash.
std::string lockedDirectory;
// Fails as the host does for a directory without read permission and passes other paths on. Unlike
// mode bits, this also works when the tests run as root.
DIR *OpendirLocked(const char *path) {
    if (lockedDirectory == path) {
        errno = EACCES;
        return nullptr;
    }
    return ::opendir(path);
}

// On the host, a directory may allow passage to a known name while refusing to be listed. Plain
// names can then still be found by trying them directly, but an alias cannot, since its number
// comes only from a listing.
TEST_F(FileNames, ADirectoryThatCannotBeListedIsStillPassedThrough) {
    MakeFile("locked/data.txt", "d");
    MakeFile("locked/Long Name.txt");
    MakeDir("locked/sub");
    FileCallsOverride calls;
    calls->opendir = OpendirLocked;
    lockedDirectory = Host("locked");
    std::string host;
    EXPECT_EQ(HostPathOf("D:\\LOCKED\\DATA.TXT", &host), 0);
    EXPECT_EQ(host, Host("locked/data.txt"));
    EXPECT_EQ(HostPathOf("D:\\LOCKED\\SUB", &host), 0);
    EXPECT_EQ(HostPathOf("D:\\LOCKED\\LONGNA~1.TXT", &host), MSG_ACCESS_DENIED);
    // Without a listing nobody can tell that the file is absent, as it might exist under another
    // spelling, so the answer is access denied and not file not found.
    EXPECT_EQ(HostPathOf("D:\\LOCKED\\NONE.TXT", &host), MSG_ACCESS_DENIED);
    fs::current_path(Host("locked/sub"));
    EXPECT_EQ(CurrentDirectoryText(0), "D:\\LOCKED\\SUB");
    // The variable outlives the test, so the path is taken out again for those that follow.
    lockedDirectory.clear();
}

// ---- the drive map -------------------------------------------------------------

TEST_F(FileNames, DrivesSectionMapsLetters) {
    MakeFile("one/a.txt");
    MakeFile("two/b.txt");
    struct Case {
        std::vector<std::string> drives;
        const char *name;
        const char *host;  // below the tree; null: not found
    };
    // Once C: is given a directory, its default root no longer applies, so C:\TMP is not found. A
    // key of several letters is ignored and not shortened to its first letter.
    const Case cases[] = {
        {{"E=" + Host("one")}, "E:\\A.TXT", "one/a.txt"},
        {{"e=" + Host("one") + "/"}, "E:\\A.TXT", "one/a.txt"},   // lower-case key, trailing '/'
        {{"E:=" + Host("one")}, "E:\\A.TXT", "one/a.txt"},        // "E:" as the key
        {{"E=one"}, "E:\\A.TXT", nullptr},                        // relative value: ignored
        {{"C=" + Host("two")}, "C:\\B.TXT", "two/b.txt"},         // C: moved
        {{"C=" + Host("two")}, "C:\\TMP", nullptr},
        {{"E=" + Host("one"), "F=" + Host("two")}, "F:\\B.TXT", "two/b.txt"},
        {{}, "E:\\A.TXT", nullptr},                                // unmapped letter
        {{"LONG=" + Host("one")}, "L:\\A.TXT", nullptr},
    };
    for (const Case &c : cases) {
        // Each call replaces the previous map, so no row sees the drives of the row before it.
        WriteDrives(c.drives);
        std::string host;
        uint16_t rc = HostPathOf(c.name, &host);
        if (c.host) {
            EXPECT_EQ(rc, 0) << c.name;
            EXPECT_EQ(host, Host(c.host)) << c.name;
        } else {
            // Any failure code will do here; the exact codes are checked in
            // MissingFileAndMissingDirectoryAreTold.
            EXPECT_NE(rc, 0) << c.name;
        }
    }
}

TEST_F(FileNames, DefaultDriveCIsTheHostRoot) {
    WriteDrives({});
    std::string host;
    EXPECT_EQ(HostPathOf("C:\\TMP", &host), 0);
    // Joining the root "/" with a name must give one slash, not "//tmp".
    EXPECT_EQ(host, "/tmp");
    EXPECT_EQ(HostPathOf("C:\\", &host), 0);
    EXPECT_EQ(host, "/");
}

TEST_F(FileNames, DotDotNeverLeavesTheDriveRoot) {
    MakeFile("data/x.txt");
    MakeDir("deep/er");
    std::string host;
    // FullPathName leaves a parent step above the root in the name, so HostPathOf itself has to
    // refuse it. D:\DEEP\ER has two levels: two steps up reach the root and are allowed, a third
    // is not.
    const char *refused[] = {"D:\\..\\X.TXT", "D:\\DATA\\..\\..\\X.TXT", "D:\\..", "D:\\DEEP\\ER\\..\\..\\.."};
    for (const char *name : refused) EXPECT_NE(HostPathOf(name, &host), 0) << name;
    EXPECT_EQ(HostPathOf("D:\\DEEP\\ER\\..\\..\\DATA\\X.TXT", &host), 0);
    EXPECT_EQ(host, Host("data/x.txt"));
    EXPECT_EQ(HostPathOf("D:\\DATA\\.\\X.TXT", &host), 0);
    EXPECT_EQ(HostPathOf("D:\\DEEP\\ER\\..", &host), 0);  // trailing ".." kept by FullPathName
    EXPECT_EQ(host, Host("deep"));
}

TEST_F(FileNames, MissingFileAndMissingDirectoryAreTold) {
    MakeFile("data/x.txt");
    std::string host;
    // Only a missing last part counts as a missing file. If an earlier part is missing, empty or
    // not a directory, the path is at fault.
    EXPECT_EQ(HostPathOf("D:\\DATA\\Y.TXT", &host), MSG_FILE_NOT_FOUND);
    EXPECT_EQ(HostPathOf("D:\\NODIR\\Y.TXT", &host), MSG_PATH_NOT_FOUND);
    EXPECT_EQ(HostPathOf("D:\\DATA\\X.TXT\\Y.TXT", &host), MSG_PATH_NOT_FOUND);  // file as a directory
    EXPECT_EQ(HostPathOf("D:\\DATA\\\\X.TXT", &host), MSG_PATH_NOT_FOUND);
}

// ---- PathKind ------------------------------------------------------------------

TEST_F(FileNames, PathKindClassifiesNames) {
    MakeFile("data/file.txt");
    MakeFile("data/ro.txt");
    // This replaces the whole mode, so no write permission is left for anyone.
    fs::permissions(Host("data/ro.txt"), fs::perms::owner_read | fs::perms::group_read);
    MakeDir("data/sub");
    struct Case {
        const char *name;
        int kind;
    };
    const Case cases[] = {
        {"..", PATH_DIRECTORY},
        {"D:\\DATA\\FILE.TXT", PATH_FILE},
        {"d:\\data\\file.txt", PATH_FILE},
        {"D:\\DATA\\RO.TXT", PATH_READ_ONLY},
        {"D:\\DATA\\SUB", PATH_DIRECTORY},
        {"D:\\DATA", PATH_DIRECTORY},
        {"D:\\DATA\\NONE.TXT", PATH_NONE},
        {"Q:\\", PATH_DIRECTORY},  // a drive root is a directory without asking
        {"A:\\", PATH_NONE},       // ... except A: and B:, which are asked
        {"B:\\X", PATH_NONE},
    };
    for (const Case &c : cases) EXPECT_EQ(PathKind(c.name), c.kind) << c.name;
    // Read-only files count as existing files, but directories do not.
    EXPECT_EQ(FileExists("D:\\DATA\\FILE.TXT"), 1);
    EXPECT_EQ(FileExists("D:\\DATA\\RO.TXT"), 1);
    EXPECT_EQ(FileExists("D:\\DATA\\SUB"), 0);
    EXPECT_EQ(FileExists("D:\\DATA\\NONE.TXT"), 0);
    // With a directory behind it A: becomes a directory, while unmapped it was nothing; an
    // unmapped Q: was accepted above without that test.
    WriteDrives({"A=" + Host("data")});
    EXPECT_EQ(PathKind("A:\\"), PATH_DIRECTORY);
    EXPECT_EQ(PathKind("A:\\FILE.TXT"), PATH_FILE);
}

// Counts calls of both stat and opendir, in spite of its name. It is never reset by itself, so a
// test sets it to zero before the calls it measures.
int statCalls = 0;
// The real call still runs, so counting does not change what the code under test finds.
int CountingStat(const char *path, struct stat *st) {
    ++statCalls;
    return ::stat(path, st);
}
DIR *CountingOpendir(const char *path) {
    ++statCalls;
    return ::opendir(path);
}

TEST_F(FileNames, PathKindOfADriveRootAsksNothing) {
    FileCallsOverride calls;
    calls->stat = CountingStat;
    calls->opendir = CountingOpendir;
    statCalls = 0;
    EXPECT_EQ(PathKind("C:\\"), PATH_DIRECTORY);
    EXPECT_EQ(PathKind("z:\\"), PATH_DIRECTORY);
    EXPECT_EQ(statCalls, 0);
    // D: has a real directory behind it, unlike z:, and still no host call is made.
    EXPECT_EQ(PathKind("D:\\"), PATH_DIRECTORY);
    EXPECT_EQ(statCalls, 0);
}

// ---- name rules of FileOpen ------------------------------------------------------

TEST_F(FileNames, OpenRefusesReservedAndMalformedNames) {
    // These three resemble reserved names but are allowed, and they must exist because their rows
    // expect a plain open to succeed.
    MakeFile("prnx.txt");
    MakeFile("com5");
    MakeFile("con/a.txt");
    struct Case {
        const char *name;
        uint16_t open;    // flags 0
        uint16_t create;  // OF_CREATE
        bool byRules;     // refused by the name rules, without asking the host
    };
    // Device names are refused with any extension or none, and in either case. A+B.TXT passes the
    // syntax check, but by the alias rule the new file would be listed as A_B~1.TXT and the name
    // used to create it would not find it again.
    const Case cases[] = {
        {"D:\\PRN.DAT", MSG_RESERVED_NAME, MSG_RESERVED_NAME, true},
        {"D:\\lpt1", MSG_RESERVED_NAME, MSG_RESERVED_NAME, true},
        {"D:\\AUX", MSG_RESERVED_NAME, MSG_RESERVED_NAME, true},
        {"D:\\con.txt", MSG_RESERVED_NAME, MSG_RESERVED_NAME, true},
        {"D:\\COM4.X", MSG_RESERVED_NAME, MSG_RESERVED_NAME, true},
        {"D:\\PRNX.TXT", 0, 0, false},
        {"D:\\COM5", 0, 0, false},
        {"D:\\CON\\A.TXT", 0, 0, false},  // a directory named CON is not compared
        {"D:\\MY FILE.TXT", MSG_CANNOT_OPEN, MSG_CANNOT_CREATE, true},
        {"D:\\TAB\tX.TXT", MSG_CANNOT_OPEN, MSG_CANNOT_CREATE, true},
        {"D:\\LONGNAME1.TXT", MSG_CANNOT_OPEN, MSG_CANNOT_CREATE, true},
        {"D:\\A.TEXT", MSG_CANNOT_OPEN, MSG_CANNOT_CREATE, true},
        {"D:\\LONGDIRNAME\\A.TXT", MSG_CANNOT_OPEN, MSG_CANNOT_CREATE, true},
        {"D:\\EIGHTCHR.TXT", MSG_CANNOT_OPEN, 0, false},  // valid, but absent when only opened
        // Accepted by the name rules, but not names a new file could be
        // found by again.
        {"D:\\A+B.TXT", MSG_CANNOT_OPEN, MSG_CANNOT_CREATE, false},
        {"D:\\A.B.C", MSG_CANNOT_OPEN, MSG_CANNOT_CREATE, false},
    };
    FileCallsOverride calls;
    calls->stat = CountingStat;
    calls->opendir = CountingOpendir;
    for (const Case &c : cases) {
        // The plain open must come first: EIGHTCHR.TXT is absent at that point, and the create
        // that follows makes it.
        for (OpenFlags flags : {OpenFlags(), OpenFlags(OF_CREATE)}) {
            uint16_t h = 0;
            uint16_t want = flags ? c.create : c.open;
            statCalls = 0;
            EXPECT_EQ(Open(c.name, flags, &h), want) << c.name << " flags " << flags;
            // The comparison works both ways: names refused by the rules must cause no host call,
            // and the others must cause at least one.
            EXPECT_EQ(statCalls == 0, c.byRules) << c.name << " flags " << flags;
            if (want == 0) {
                EXPECT_NE(h, 0);
                EXPECT_EQ(FileClose(h), 0);
            } else {
                // A failed open leaves the handle at 0, which never stands for an open file.
                EXPECT_EQ(h, 0);
            }
        }
    }
    // Refused names never reached the host.
    EXPECT_FALSE(fs::exists(Host("PRN.DAT")));
    EXPECT_FALSE(fs::exists(Host("MY FILE.TXT")));
    EXPECT_TRUE(fs::exists(Host("EIGHTCHR.TXT")));
    // This name did reach the host lookup, yet the refused create left no file behind.
    EXPECT_FALSE(fs::exists(Host("A+B.TXT")));
}

TEST_F(FileNames, HostileNamesAreRefusedCleanly) {
    MakeDir("work");
    fs::current_path(Host("work"));
    const std::string names[] = {
        "",
        ":",
        "::::",
        "C:",
        std::string(79, '\\'),
        std::string(79, '.'),
        "C:\\" + std::string(76, '.'),
        "..\\..\\..\\..\\..",
        "C:\\..\\..\\ETC\\PASSWD",
        "\xff\xfe:\\\x81",
        "C:\\A/../../X",
        "D:\\\x01\x02.TXT",
        std::string(79, 'A'),
        "C:" + std::string(77, 'B'),
    };
    for (const std::string &name : names) {
        std::string full = Full(name);
        // The full name must leave room for a terminator in a buffer of kMaxPathName characters.
        EXPECT_LT(full.size(), kMaxPathName) << name;
        for (OpenFlags flags : {OpenFlags(), OpenFlags(OF_READWRITE), OpenFlags(OF_CREATE)}) {
            uint16_t h = 0;
            EXPECT_NE(Open(name, flags, &h), 0) << name;
            EXPECT_EQ(h, 0);
        }
        (void)PathKind(name.c_str());
        // Missing (0) or a directory (refused); never anything removed.
        uint16_t deleted = FileDelete(name.c_str());
        EXPECT_TRUE(deleted == 0 || deleted == MSG_CANNOT_DELETE) << name;
        char path[kMaxPathName] = {};
        // std::string::copy writes no terminator; the zeroed array and the limit of one less than
        // its size provide it.
        name.copy(path, kMaxPathName - 1);
        char base[kBaseNameSize], ext[kExtensionSize];
        // The parts are not compared; the call only has to cope with such input within the three
        // buffers.
        SplitPath(path, base, ext);
    }
    // Nothing was made or removed anywhere in the tree.
    EXPECT_TRUE(fs::is_directory(Host("work")));
    // Names without a drive or root would be created in the current directory, so it is the place
    // where a stray file would appear.
    EXPECT_TRUE(fs::is_empty(Host("work")));
}

TEST_F(FileNames, CreateTruncatesTheExistingHostFileOrMakesANewOne) {
    MakeFile("data/old.txt", "old contents");
    uint16_t h;
    ASSERT_EQ(Open("D:\\DATA\\OLD.TXT", OF_CREATE, &h), 0);
    // Three bytes over the old text would leave "new contents" if the create had not emptied the
    // file first.
    EXPECT_EQ(FileWriteAt(h, 0, "new", 3), 0);
    EXPECT_EQ(FileClose(h), 0);
    EXPECT_EQ(ReadHost("data/old.txt"), "new");
    // The existing file was reused under its own spelling; no second file with the upper-case name
    // appeared beside it.
    EXPECT_FALSE(fs::exists(Host("data/OLD.TXT")));

    ASSERT_EQ(Open("D:\\DATA\\NEW.TXT", OF_CREATE, &h), 0);
    EXPECT_EQ(FileClose(h), 0);
    // A new file takes the spelling of the DOS name.
    EXPECT_TRUE(fs::exists(Host("data/NEW.TXT")));
    // Creating in a directory that does not exist fails.
    EXPECT_EQ(Open("D:\\NODIR\\NEW.TXT", OF_CREATE, &h), MSG_CANNOT_CREATE);
    // Open returns one general code for a failed create, and LastSystemMessage holds the reason.
    EXPECT_EQ(LastSystemMessage(), MSG_PATH_NOT_FOUND);
}

TEST_F(FileNames, OpenTellsWhyItFailed) {
    MakeDir("data/sub");
    MakeFile("data/x.txt");
    // An ordinary open of a pipe for reading waits until a writer comes, so Open has to refuse it
    // without waiting.
    ASSERT_EQ(::mkfifo(Host("data/pipe").c_str(), 0600), 0);
    uint16_t h;
    struct Case {
        const char *name;
        OpenFlags flags;
        uint16_t rc;
        uint16_t reason;
    };
    const Case cases[] = {
        {"D:\\DATA\\NONE.TXT", 0, MSG_CANNOT_OPEN, MSG_FILE_NOT_FOUND},
        {"D:\\NODIR\\X.TXT", 0, MSG_CANNOT_OPEN, MSG_PATH_NOT_FOUND},
        {"D:\\DATA\\SUB", 0, MSG_CANNOT_OPEN, MSG_ACCESS_DENIED},  // a directory
        {"D:\\DATA\\SUB", OF_READWRITE, MSG_CANNOT_OPEN, MSG_ACCESS_DENIED},
        {"D:\\DATA\\SUB", OF_CREATE, MSG_CANNOT_CREATE, MSG_ACCESS_DENIED},
        {"D:\\DATA\\PIPE", 0, MSG_CANNOT_OPEN, MSG_ACCESS_DENIED},  // no hang on a pipe
        {"D:\\DATA", 0, MSG_CANNOT_OPEN, MSG_ACCESS_DENIED},
        {"D:\\", 0, MSG_CANNOT_OPEN, MSG_ACCESS_DENIED},
        {"Q:\\X.TXT", 0, MSG_CANNOT_OPEN, MSG_PATH_NOT_FOUND},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Open(c.name, c.flags, &h), c.rc) << c.name;
        // The reason belongs to the latest call, so it is read directly after Open.
        EXPECT_EQ(LastSystemMessage(), c.reason) << c.name;
    }
    ASSERT_EQ(Open("D:\\DATA\\X.TXT", 0, &h), 0);
    // The last row left a failure reason behind, and a successful open must clear it.
    EXPECT_EQ(LastSystemMessage(), 0);
    EXPECT_EQ(FileClose(h), 0);
}

TEST_F(FileNames, ReadOnlyOpenCannotWrite) {
    MakeFile("x.txt", "abc");
    uint16_t h;
    ASSERT_EQ(Open("D:\\X.TXT", 0, &h), 0);
    // The open itself succeeds; only the write is refused, and the file keeps its contents.
    EXPECT_EQ(FileWriteAt(h, 0, "z", 1), MSG_BAD_HANDLE);  // EBADF: not open for writing
    EXPECT_EQ(FileClose(h), 0);
    ASSERT_EQ(Open("D:\\X.TXT", OF_READWRITE, &h), 0);
    EXPECT_EQ(FileWriteAt(h, 0, "z", 1), 0);
    EXPECT_EQ(FileClose(h), 0);
    // OF_READWRITE does not empty the file: one byte at offset 0 turns "abc" into "zbc".
    EXPECT_EQ(ReadHost("x.txt"), "zbc");
}

}  // namespace
}  // namespace vx::testing
