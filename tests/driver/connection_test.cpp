// Connecting: the settings read from VXX.INI and WIN.INI, memory failures,
// closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver_test_util.h"
#include "platform/pool.h"
#include "platform/settings.h"

namespace {

using vx::CF_GUESS_TYPES;
using vx::CF_HEADER_LINE;
using vx::CF_OEM;
using vxtest::Connect;
using vxtest::ProfileDir;

struct ProfileCase {
    const char *ini;  // the [VXTXT] lines of VXX.INI, or null for no file
    vx::ConnectionFlags flags;
    uint8_t delimiter;
    uint32_t scanRecords;
};

class ProfileRules : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileRules, ConnectionCopiesTheDefaults) {
    ProfileDir dir;
    const ProfileCase &p = GetParam();
    if (p.ini) dir.Write("VXX.INI", std::string("[VXTXT]\r\n") + p.ini);
    vx::Connection *c = Connect();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->flags, p.flags);
    EXPECT_EQ(c->delimiter, p.delimiter);
    EXPECT_EQ(c->scanRecords, p.scanRecords);
    EXPECT_EQ(c->statementCount, 0);
    EXPECT_EQ(DBCLOSE(reinterpret_cast<Connection *>(c)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRules,
    ::testing::Values(
        // No file, an empty section, another section only: every default.
        ProfileCase{nullptr, CF_OEM, ',', 25}, ProfileCase{"", CF_OEM, ',', 25},
        ProfileCase{"[OTHER]\nCharSet=ANSI\nHeaderLine=1\n", CF_OEM, ',', 25},
        // CharSet: ANSI or WINDOWS in any case clears CF_OEM; anything else sets it.
        ProfileCase{"CharSet=windows\n", 0, ',', 25}, ProfileCase{"CharSet=Ansi\n", 0, ',', 25},
        ProfileCase{"CharSet=IBMPC\n", CF_OEM, ',', 25},
        ProfileCase{"CharSet=OEM\n", CF_OEM, ',', 25},
        ProfileCase{"CharSet=\n", CF_OEM, ',', 25},
        // A value cut to 9 characters: "WINDOWSXX" is not WINDOWS.
        ProfileCase{"CharSet=WINDOWSXXYY\n", CF_OEM, ',', 25},
        // HeaderLine: only "1".
        ProfileCase{"HeaderLine=1\n", CF_OEM | CF_HEADER_LINE, ',', 25},
        ProfileCase{"HeaderLine=yes\n", CF_OEM, ',', 25},
        ProfileCase{"HeaderLine=11\n", CF_OEM, ',', 25},
        // Delimiter: TAB in any case, a first character, empty = fixed width.
        ProfileCase{"Delimiter=tab\n", CF_OEM, '\t', 25},
        ProfileCase{"Delimiter=;\n", CF_OEM, ';', 25},
        ProfileCase{"Delimiter=|x\n", CF_OEM, '|', 25},
        ProfileCase{"Delimiter=\n", CF_OEM, 0, 25},
        // FieldSizing: an unsigned number below 2^32, else 25.
        ProfileCase{"FieldSizing=abc\n", CF_OEM, ',', 25},
        ProfileCase{"FieldSizing=99999999999\n", CF_OEM, ',', 25},
        ProfileCase{"FieldSizing= 40\n", CF_OEM, ',', 40},
        ProfileCase{"FieldSizing=\"  40\"\n", CF_OEM, ',', 40},
        ProfileCase{"FieldSizing=0\n", CF_OEM, ',', 0},
        ProfileCase{"FieldSizing=4294967295\n", CF_OEM, ',', 4294967295u},
        ProfileCase{"FieldSizing=-5\n", CF_OEM, ',', 25},
        ProfileCase{"FieldSizing=12.5\n", CF_OEM, ',', 25},
        // FieldGuessing: only "1".
        ProfileCase{"FieldGuessing=1\n", CF_OEM | CF_GUESS_TYPES, ',', 25},
        ProfileCase{"FieldGuessing=true\n", CF_OEM, ',', 25},
        // Keys compare without regard to case; all at once.
        ProfileCase{"charset=ANSI\nHEADERLINE=1\ndelimiter=TAB\nfieldsizing=7\nFIELDGUESSING=1\n",
                    CF_HEADER_LINE | CF_GUESS_TYPES, '\t', 7},
        // Garbage lines and binary bytes around the keys are ignored.
        ProfileCase{"\x01\x02garbage\xff\nHeaderLine=1\n=nokey\n[[[\n", CF_OEM | CF_HEADER_LINE,
                    ',', 25},
        // An over-long value is cut, not a crash.
        ProfileCase{"Delimiter=;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;\n"
                    "FieldSizing=0000000000000000000000000000000000000000000000000000000007\n",
                    CF_OEM, ';', 0}));

// The conventions of a connection: the host's choice over the profile, the
// Conventions key, the host's default, Classic; CharSet=UTF8 read by them.
struct ConventionsCase {
    const char *ini;
    const char *host;  // VxSetConventions' name, or null for no choice
    int16_t overProfile;
    vx::Conventions conventions;
    vx::ConnectionFlags flags;
};

class ConventionsRules : public ::testing::TestWithParam<ConventionsCase> {};

TEST_P(ConventionsRules, ConnectionTakesItsConventions) {
    ProfileDir dir;
    const ConventionsCase &p = GetParam();
    dir.Write("VXX.INI", std::string("[VXTXT]\n") + p.ini);
    ASSERT_EQ(VxSetConventions(p.host, p.overProfile), 0);
    vx::Connection *c = Connect();
    VxSetConventions(nullptr, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->conventions, p.conventions);
    EXPECT_EQ(c->flags, p.flags);
    DBCLOSE(reinterpret_cast<Connection *>(c));
}

using vx::CF_UTF8;
constexpr vx::Conventions kClassic = vx::Conventions::Classic;
constexpr vx::Conventions kToday = vx::Conventions::Today;
INSTANTIATE_TEST_SUITE_P(
    Cases, ConventionsRules,
    ::testing::Values(
        // The driver's own default is Classic, where UTF8 is IBM PC text.
        ConventionsCase{"", nullptr, 0, kClassic, CF_OEM},
        ConventionsCase{"CharSet=UTF8\n", nullptr, 0, kClassic, CF_OEM},
        ConventionsCase{"CharSet=UTF8\nConventions=today\n", nullptr, 0, kToday, CF_UTF8},
        ConventionsCase{"CharSet=ANSI\nConventions=TODAY\n", nullptr, 0, kToday, 0},
        ConventionsCase{"CharSet=UTF8\nConventions=Classic\n", nullptr, 0, kClassic, CF_OEM},
        // A value that names no convention counts as no key.
        ConventionsCase{"Conventions=Modern\n", nullptr, 0, kClassic, CF_OEM},
        ConventionsCase{"Conventions=Modern\n", "Today", 0, kToday, CF_OEM},
        // A host's default gives way to the key; its choice over the profile does not.
        ConventionsCase{"CharSet=UTF8\n", "Today", 0, kToday, CF_UTF8},
        ConventionsCase{"CharSet=UTF8\nConventions=Classic\n", "today", 0, kClassic, CF_OEM},
        ConventionsCase{"CharSet=UTF8\nConventions=Today\n", "CLASSIC", 1, kClassic, CF_OEM},
        ConventionsCase{"Conventions=Classic\n", "Today", 1, kToday, CF_OEM},
        // Adding 4 makes UTF-8 the tables' text on a Today connection only.
        ConventionsCase{"", "Today", 4, kToday, CF_UTF8},
        ConventionsCase{"CharSet=ANSI\n", "Today", 5, kToday, CF_UTF8},
        ConventionsCase{"Conventions=Classic\n", "Today", 4, kClassic, CF_OEM},
        ConventionsCase{"", "Classic", 5, kClassic, CF_OEM}));

TEST(Connect, HostConventionsNames) {
    EXPECT_EQ(VxSetConventions("Todays", 0), RC_BAD_NUMBER);
    EXPECT_EQ(VxSetConventions("", 1), RC_BAD_NUMBER);
    // A refused name changes nothing.
    ASSERT_EQ(VxSetConventions("Today", 1), 0);
    EXPECT_EQ(VxSetConventions("x", 0), RC_BAD_NUMBER);
    ProfileDir dir;
    vx::Connection *c = Connect();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->conventions, kToday);
    DBCLOSE(reinterpret_cast<Connection *>(c));
    VxSetConventions(nullptr, 0);
}

TEST(Connect, ProfileChangesAreSeenByTheNextConnect) {
    ProfileDir dir;
    dir.Write("VXX.INI", "[VXTXT]\nHeaderLine=1\n");
    vx::Connection *first = Connect();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->flags & CF_HEADER_LINE);
    dir.Write("VXX.INI", "[VXTXT]\nHeaderLine=0\n");
    vx::Connection *second = Connect();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->flags & CF_HEADER_LINE);
    // The first connection keeps what it copied.
    EXPECT_TRUE(first->flags & CF_HEADER_LINE);
    DBCLOSE(reinterpret_cast<Connection *>(first));
    DBCLOSE(reinterpret_cast<Connection *>(second));
}

TEST(Connect, ThreadsAreReadAndKeptPerConnection) {
    const uint16_t machine = vx::DefaultThreads();
    EXPECT_GE(machine, 1);
    EXPECT_LE(machine, 8);
    const struct {
        const char *ini;
        uint16_t threads;
    } cases[] = {
        {"", machine},
        {"Threads=1\n", 1},
        {"Threads=8\n", 8},
        {"Threads=3\n", 3},
        {"Threads=12\n", 12},
        {"Threads=100000\n", 64},
        {"Threads=0\n", machine},
        {"Threads=\n", machine},
        {"Threads=many\n", machine},
    };
    ProfileDir dir;
    std::vector<vx::Connection *> connections;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ini);
        dir.Write("VXX.INI", std::string("[VXTXT]\n") + c.ini);
        vx::Connection *connection = Connect();
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->threads, c.threads);
        connections.push_back(connection);
    }
    // Each connection keeps what it read.
    for (size_t k = 0; k < connections.size(); ++k) {
        EXPECT_EQ(connections[k]->threads, cases[k].threads) << k;
        DBCLOSE(reinterpret_cast<Connection *>(connections[k]));
    }
}

TEST(Connect, IntlCharactersFromTheWindowsProfile) {
    ProfileDir dir;
    vx::Connection *c = Connect();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(vx::Settings().decimalChar, '.');
    EXPECT_EQ(vx::Settings().thousandsChar, ',');
    EXPECT_EQ(vx::Settings().dateChar, ',');
    DBCLOSE(reinterpret_cast<Connection *>(c));

    dir.Write("WIN.INI", "[intl]\r\nsDecimal=,\r\nsThousand=.XYZ\r\nsDate=\r\n");
    c = Connect();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(vx::Settings().decimalChar, ',');
    EXPECT_EQ(vx::Settings().thousandsChar, '.');
    EXPECT_EQ(vx::Settings().dateChar, 0);
    DBCLOSE(reinterpret_cast<Connection *>(c));
}

TEST(Connect, HostBlockErrors) {
    ProfileDir dir;
    EXPECT_EQ(DBCONNECT(0, 0, 0, 0, 0), RC_BAD_POINTER);
    // A handle that names no block, and a block too small for the pointer.
    EXPECT_EQ(DBCONNECT(0xFFF0, 0, 0, 0, 0), RC_BAD_POINTER);
    uint32_t small = vx::GlobalAlloc(12);
    EXPECT_EQ(DBCONNECT(small, 0, 0, 0, 0), RC_BAD_POINTER);
    vx::GlobalFree(small);
    EXPECT_EQ(DBCLOSE(nullptr), RC_BAD_POINTER);
}

TEST(Connect, MemoryFailuresGiveMinusThreeAndLeakNothing) {
    ProfileDir dir;
    uint32_t block = vx::GlobalAlloc(18);
    size_t pools = vx::PoolLiveCount(), blocks = vx::PoolLiveBlocks();
    // Fail the pool, the Connection, then the statements block.
    for (long n = 0; n < 3; ++n) {
        vx::PoolFailAfter(n);
        EXPECT_EQ(DBCONNECT(block, 0, 0, 0, 0), RC_NO_MEMORY) << n;
        vx::PoolFailAfter(-1);
        EXPECT_EQ(vx::PoolLiveCount(), pools) << n;
        EXPECT_EQ(vx::PoolLiveBlocks(), blocks) << n;
    }
    EXPECT_EQ(DBCONNECT(block, 0, 0, 0, 0), 0);
    vx::Connection *c;
    std::memcpy(&c, static_cast<char *>(vx::GlobalLock(block)) + 10, sizeof c);
    vx::GlobalUnlock(block);
    EXPECT_EQ(DBCLOSE(reinterpret_cast<Connection *>(c)), 0);
    EXPECT_EQ(vx::PoolLiveCount(), pools);
    // A closed connection is no longer accepted.
    EXPECT_EQ(DBCLOSE(reinterpret_cast<Connection *>(c)), RC_BAD_POINTER);
    vx::GlobalFree(block);
}

}  // namespace
