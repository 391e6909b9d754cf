// The external sort on its own: records in, records out, no statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/trap.h"
#include "files/file_calls.h"
#include "files/file_io.h"
#include "platform/collate.h"
#include "platform/host_hooks.h"
#include "platform/settings.h"
#include "resources/strings.h"
#include "storage/sort.h"
#include "storage/sort_scratch_dir.h"

namespace vx {
namespace {

// ---- record helpers --------------------------------------------------------------

void PutBig32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
uint32_t GetBig32(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A deterministic spread of key values (a multiplicative hash of i).
uint32_t KeyOf(uint32_t i) { return (i * 2654435761u) % 100003u; }

// Records: key bytes [0, keyLength), identity tail of 4 bytes at the end.
struct Layout {
    uint16_t length;
    uint16_t keyLength;
    bool descending = false;
    std::vector<KeyDescriptor> Descriptors() const {
        KeyDescriptor key{descending, 0, keyLength, KEY_BYTES};
        KeyDescriptor tail{descending, static_cast<uint16_t>(length - 4), 4, KEY_BYTES};
        return {key, tail};
    }
};

// Key: a 4-byte big-endian number in the first bytes, the rest filler.
void FillRecord(uint8_t *r, const Layout &layout, uint32_t key, uint32_t id) {
    std::memset(r, 'x', layout.length);
    PutBig32(r, key);
    PutBig32(r + layout.length - 4, id);
}

// Every test runs with its own temporary directory, so that scratch files
// left behind are seen, and checks that none is left and no handle open.
class SortTest : public ::testing::Test {
protected:
    // The runs and merges here are those of the original's 64,000-byte buffer.
    void SetUp() override {
        scratch_ = std::make_unique<vxtest::ScratchDirectory>("sorttest_");
        openBefore_ = OpenFileCount();
        Settings().sortMemory = kSegmentSortBuffer;
    }
    void TearDown() override {
        Settings().sortMemory = kDefaultSortMemory;
        SetSortMemoryLimit(0);
        SetAbortPoll(nullptr, nullptr);
        ResetFileCalls();
        EXPECT_TRUE(ScratchFiles().empty());
        EXPECT_EQ(OpenFileCount(), openBefore_);
        scratch_.reset();
        ClearPendingError();
    }

    std::vector<std::string> ScratchFiles() const { return scratch_->ScratchFiles(); }

    // Feeds `count` records with keys KeyOf(i) (or a constant) and ids i.
    static void Feed(ExternalSort &sort, const Layout &layout, uint32_t count, bool constantKey) {
        for (uint32_t i = 0; i < count; ++i) {
            FillRecord(sort.NextSlot(), layout, constantKey ? 7 : KeyOf(i), i);
            sort.Add();
        }
    }

    // Reads every record out and checks the order and that each id came
    // exactly once.
    static void ExpectSortedPermutation(ExternalSort &sort, const Layout &layout, uint32_t count) {
        std::vector<bool> seen(count, false);
        std::vector<uint8_t> prev;
        uint32_t n = 0;
        auto d = layout.Descriptors();
        while (const uint8_t *r = sort.Next()) {
            uint32_t id = GetBig32(r + layout.length - 4);
            ASSERT_LT(id, count);
            ASSERT_FALSE(seen[id]) << "record " << id << " twice";
            seen[id] = true;
            ASSERT_EQ(r[5], 'x');  // filler intact
            if (!prev.empty()) {
                ASSERT_LT(CompareRecords(prev.data(), r, d.data(), 0, d.size()), 0)
                    << "out of order at " << n;
            }
            prev.assign(r, r + layout.length);
            ++n;
        }
        EXPECT_EQ(n, count);
    }

    std::unique_ptr<vxtest::ScratchDirectory> scratch_;
    uint16_t openBefore_ = 0;
};

// ---- comparison ------------------------------------------------------------------

TEST_F(SortTest, CompareRecordsAppliesDescriptorsInOrder) {
    // Records of 4 bytes: two 2-byte keys.
    struct Case {
        const char *a;
        const char *b;
        bool firstDesc;
        bool secondDesc;
        size_t from, to;
        int sign;
    };
    const Case cases[] = {
        {"aaaa", "aaaa", false, false, 0, 2, 0},
        {"aaab", "aaac", false, false, 0, 2, -1},   // second key decides
        {"abaa", "aazz", false, false, 0, 2, 1},    // first key decides before the second
        {"abaa", "aazz", true, false, 0, 2, -1},    // descending first key
        {"aaab", "aaac", false, true, 0, 2, 1},     // descending second key
        {"abab", "aaac", false, false, 1, 2, -1},   // only descriptor 1
        {"abab", "aaac", false, false, 0, 0, 0},    // no descriptor: equal
        {"\x80" "aaa", "\x7f" "aaa", false, false, 0, 2, 1},  // unsigned bytes
    };
    for (const Case &c : cases) {
        KeyDescriptor d[2] = {{c.firstDesc, 0, 2, KEY_BYTES}, {c.secondDesc, 2, 2, KEY_BYTES}};
        int r = CompareRecords(reinterpret_cast<const uint8_t *>(c.a),
                               reinterpret_cast<const uint8_t *>(c.b), d, c.from, c.to);
        int sign = (r > 0) - (r < 0);
        EXPECT_EQ(sign, c.sign) << c.a << " vs " << c.b;
    }
}

TEST_F(SortTest, CollatedKeysFollowTheLocaleAndStayWithinTheKey) {
    SetCollationLanguage("esp");
    // 4-byte character keys with zero fill; the second record's key part
    // has no terminating zero inside the key, the byte after it must not
    // be read as part of the text.
    const uint8_t a[8] = {'a', 0, 0, 0, '!', '!', '!', '!'};
    const uint8_t b[8] = {'B', 0, 0, 0, '!', '!', '!', '!'};
    const uint8_t c[8] = {'a', 'b', 'c', 'd', 'z', 0, 0, 0};
    const uint8_t d[8] = {'a', 'b', 'c', 'd', 'a', 0, 0, 0};
    KeyDescriptor bytes{false, 0, 4, KEY_BYTES};
    KeyDescriptor collate{false, 0, 4, KEY_COLLATE};
    EXPECT_GT(CompareRecords(a, b, &bytes, 0, 1), 0);    // 'a' after 'B' in byte order
    EXPECT_LT(CompareRecords(a, b, &collate, 0, 1), 0);  // before it in Spanish
    EXPECT_EQ(CompareRecords(c, d, &collate, 0, 1), 0);  // bytes past the key ignored
    EXPECT_EQ(CompareRecords(a, a, &collate, 0, 1), 0);
    // Texts the locale calls equal but whose bytes differ still order by
    // their bytes, so that equal keys always lie next to each other.
    const uint8_t e[8] = {'a', 1, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(LocaleCompare("a\x01", "a"), 0);
    EXPECT_GT(CompareRecords(e, a, &collate, 0, 1), 0);
    EXPECT_LT(CompareRecords(a, e, &collate, 0, 1), 0);
    collate.descending = true;
    EXPECT_GT(CompareRecords(a, b, &collate, 0, 1), 0);
}

TEST_F(SortTest, SortRecordsWithinRunsOfEqualLeadingKeys) {
    // Records of 2 bytes: group letter, then value. f = 1 re-sorts values
    // inside each group of equal letters and never moves a record across.
    std::string data = "b3b1a9a2c5b2";
    KeyDescriptor d[2] = {{false, 0, 1, KEY_BYTES}, {false, 1, 1, KEY_BYTES}};
    SortRecords(reinterpret_cast<uint8_t *>(data.data()), 6, 2, d, 2, 1);
    EXPECT_EQ(data, "b1b3a2a9c5b2");
    SortRecords(reinterpret_cast<uint8_t *>(data.data()), 6, 2, d, 2, 0);
    EXPECT_EQ(data, "a2a9b1b2b3c5");
    d[0].descending = true;
    SortRecords(reinterpret_cast<uint8_t *>(data.data()), 6, 2, d, 2, 0);
    EXPECT_EQ(data, "c5b1b2b3a2a9");
}

// ---- in-memory sorts ---------------------------------------------------------------

TEST_F(SortTest, EqualKeysComeOutInIdentityOrder) {
    // All keys equal: ascending gives input (file) order, a descending first
    // key gives the reverse, through the identity descriptor's direction.
    for (bool descending : {false, true}) {
        Layout layout{16, 4, descending};
        auto d = layout.Descriptors();
        ExternalSort sort(layout.length, d.data(), d.size(), 100);
        Feed(sort, layout, 100, true);
        sort.Finish();
        EXPECT_TRUE(sort.inMemory());
        for (uint32_t i = 0; i < 100; ++i) {
            const uint8_t *r = sort.Next();
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(GetBig32(r + 12), descending ? 99 - i : i);
        }
        EXPECT_EQ(sort.Next(), nullptr);
    }
}

TEST_F(SortTest, SmallSortsStayInMemoryAndMakeNoFile) {
    struct Case {
        uint32_t expected;  // the caller's estimate
        uint32_t actual;
    };
    // Estimates too high, exact, too low (the buffer then spills), zero.
    const Case cases[] = {{1000, 10}, {37, 37}, {0, 1}, {1, 0}};
    for (const Case &c : cases) {
        Layout layout{20, 4};
        auto d = layout.Descriptors();
        ExternalSort sort(layout.length, d.data(), d.size(), c.expected);
        Feed(sort, layout, c.actual, false);
        sort.Finish();
        ExpectSortedPermutation(sort, layout, c.actual);
    }
}

TEST_F(SortTest, CapacityFollowsTheBufferLimit) {
    struct Case {
        uint16_t length;
        uint32_t expected;
        uint32_t capacity;
        uint32_t bytes;
    };
    const Case cases[] = {
        {100, 10000, 640, 64000},
        {100, 5, 5, 500},
        {100, 1, 1, 216},         // never below two merge slots
        {2004, 1000, 31, 62124},
        {4, 0xFFFFFFFFu, 16000, 64000},
    };
    for (const Case &c : cases) {
        KeyDescriptor d{false, 0, 4, KEY_BYTES};
        ExternalSort sort(c.length, &d, 1, c.expected);
        EXPECT_EQ(sort.capacity(), c.capacity) << c.length << "/" << c.expected;
        EXPECT_EQ(sort.bufferBytes(), c.bytes) << c.length << "/" << c.expected;
    }
}

// The buffer grows to the sort budget of the settings, and never below the
// room for kMinSortCapacity of the longest records.
TEST_F(SortTest, CapacityFollowsTheSortBudget) {
    struct Case {
        uint32_t budget;
        uint16_t length;
        uint32_t capacity;
    };
    const Case cases[] = {
        {kSegmentSortBuffer, 100, 640},
        {kDefaultSortMemory, 100, 41943},
        {kDefaultSortMemory, 2004, 2092},
        {1000, 100, 163},   // raised to kMinSortBufferLimit
        {0, kSortRecordMax, 8},
    };
    for (const Case &c : cases) {
        Settings().sortMemory = c.budget;
        KeyDescriptor d{false, 0, 4, KEY_BYTES};
        ExternalSort sort(c.length, &d, 1, 0xFFFFFFFFu);
        EXPECT_EQ(sort.capacity(), c.capacity) << c.budget << "/" << c.length;
        EXPECT_LE(sort.bufferBytes(), std::max(c.budget, kMinSortBufferLimit));
    }
}

TEST_F(SortTest, ShortMemoryHalvesTheBufferThenGivesUp) {
    KeyDescriptor d{false, 0, 4, KEY_BYTES};
    // 640 records do not fit in 16000 bytes: 321, then 161, then 81 (8100).
    SetSortMemoryLimit(16000);
    {
        ExternalSort sort(100, &d, 1, 10000);
        EXPECT_EQ(sort.capacity(), 81u);
    }
    // 8 records need 800 bytes: below that the sort cannot run.
    SetSortMemoryLimit(799);
    try {
        ExternalSort sort(100, &d, 1, 10000);
        FAIL() << "no error";
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_SORT_MEMORY);
    }
}

TEST_F(SortTest, RecordsAndDescriptorsBeyondTheLimitsAreRefused) {
    std::vector<KeyDescriptor> many(kMaxKeyDescriptors + 1, KeyDescriptor{false, 0, 1, KEY_BYTES});
    KeyDescriptor outside{false, 10, 4, KEY_BYTES};
    KeyDescriptor fine{false, 0, 4, KEY_BYTES};
    struct Case {
        uint16_t length;
        const KeyDescriptor *d;
        size_t n;
        uint16_t id;
    };
    const Case cases[] = {
        {kSortRecordMax + 1, &fine, 1, MSG_SORT_STACK_OVERFLOW},
        {0, &fine, 0, MSG_SORT_STACK_OVERFLOW},
        {20, many.data(), many.size(), MSG_SORT_STACK_OVERFLOW},
        {12, &outside, 1, MSG_SORT_STACK_OVERFLOW},
    };
    for (const Case &c : cases) {
        try {
            ExternalSort sort(c.length, c.d, c.n, 10);
            ADD_FAILURE() << "length " << c.length << ": no error";
        } catch (const DriverError &e) {
            EXPECT_EQ(e.id(), c.id);
        }
    }
    ExternalSort atLimit(kSortRecordMax, many.data(), kMaxKeyDescriptors, 10);
    EXPECT_EQ(atLimit.capacity(), 10u);
}

// ---- spilling -------------------------------------------------------------------------

TEST_F(SortTest, LargeSortSpillsRunsAndMergesThemBack) {
    // Records of 100 bytes: 640 per run; up to 592 runs (of 108-byte slots)
    // are merged at once, so neither needs a merge pass.
    struct Case {
        uint32_t records;
        uint32_t runs;
    };
    const Case cases[] = {{10000, 16}, {200000, 313}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.records);
        Layout layout{100, 4};
        auto d = layout.Descriptors();
        ExternalSort sort(layout.length, d.data(), d.size(), c.records);
        Feed(sort, layout, c.records, false);
        EXPECT_EQ(ScratchFiles().size(), 1u);  // the run file exists meanwhile
        sort.Finish();
        EXPECT_EQ(sort.runsWritten(), c.runs);
        EXPECT_EQ(sort.mergePasses(), 0u);
        ExpectSortedPermutation(sort, layout, c.records);
        // The run file went with the last record, before the sort object.
        EXPECT_TRUE(ScratchFiles().empty());
    }
}

TEST_F(SortTest, SmallBufferNeedsMergePasses) {
    // A buffer of 81 records (8100 bytes: 75 slots) over 200,000 records:
    // 2470 runs, one pass to 33 runs, then the final merge.
    Layout layout{100, 4, true};
    auto d = layout.Descriptors();
    SetSortMemoryLimit(16000);
    ExternalSort sort(layout.length, d.data(), d.size(), 200000);
    EXPECT_EQ(sort.capacity(), 81u);
    Feed(sort, layout, 200000, false);
    sort.Finish();
    EXPECT_EQ(sort.runsWritten(), 2470u);
    EXPECT_EQ(sort.mergePasses(), 1u);
    EXPECT_LE(ScratchFiles().size(), 1u);
    ExpectSortedPermutation(sort, layout, 200000);
}

TEST_F(SortTest, SeveralMergePassesKeepEqualKeysInIdentityOrder) {
    // 8 records per run (800 bytes, 7 slots): 100 runs need two passes
    // (to 15, then to 3 runs). Every key is equal, so the identity alone
    // orders the output.
    Layout layout{100, 4};
    auto d = layout.Descriptors();
    ExternalSort sort(layout.length, d.data(), d.size(), 8);
    EXPECT_EQ(sort.capacity(), 8u);
    Feed(sort, layout, 800, true);
    sort.Finish();
    EXPECT_EQ(sort.runsWritten(), 100u);
    EXPECT_EQ(sort.mergePasses(), 2u);
    for (uint32_t i = 0; i < 800; ++i) {
        const uint8_t *r = sort.Next();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(GetBig32(r + 96), i);
    }
    EXPECT_EQ(sort.Next(), nullptr);
}

TEST_F(SortTest, MixedDirectionsAndCollationSurviveRunsAndMerges) {
    // Key 1 (a letter, collated or not) descending, key 2 (a number)
    // ascending, then the identity: the merged output must equal one sort
    // of all records in memory.
    SetCollationLanguage("esp");
    for (uint8_t compare : {KEY_BYTES, KEY_COLLATE}) {
        SCOPED_TRACE(int(compare));
        std::vector<KeyDescriptor> d = {{true, 0, 2, compare}, {false, 2, 4, KEY_BYTES}, {true, 6, 4, KEY_BYTES}};
        const uint16_t length = 10;
        std::vector<uint8_t> all;
        ExternalSort sort(length, d.data(), d.size(), 8);  // 8 per run, 8 slots
        for (uint32_t i = 0; i < 3000; ++i) {
            uint8_t *r = sort.NextSlot();
            r[0] = "aBcD"[KeyOf(i) % 4];
            r[1] = 0;
            PutBig32(r + 2, KeyOf(i) % 7);
            PutBig32(r + 6, i);
            all.insert(all.end(), r, r + length);
            sort.Add();
        }
        sort.Finish();
        EXPECT_GT(sort.mergePasses(), 0u);
        SortRecords(all.data(), 3000, length, d.data(), d.size(), 0);
        for (uint32_t i = 0; i < 3000; ++i) {
            const uint8_t *r = sort.Next();
            ASSERT_NE(r, nullptr);
            ASSERT_EQ(std::memcmp(r, &all[i * length], length), 0) << "record " << i;
        }
        EXPECT_EQ(sort.Next(), nullptr);
    }
}

TEST_F(SortTest, MergeBreaksTiesBetweenRunsByRunOrder) {
    // Without an identity descriptor records can tie; the earlier run wins,
    // so equal keys keep their input order across runs.
    Layout layout{16, 4};
    KeyDescriptor key{false, 0, 4, KEY_BYTES};
    ExternalSort sort(layout.length, &key, 1, 8);
    ASSERT_EQ(sort.capacity(), 8u);
    for (uint32_t i = 0; i < 40; ++i) {
        FillRecord(sort.NextSlot(), layout, i % 2, i);
        sort.Add();
    }
    sort.Finish();
    std::vector<uint32_t> ids;
    while (const uint8_t *r = sort.Next()) ids.push_back(GetBig32(r + 12));
    std::vector<uint32_t> want;
    for (uint32_t i = 0; i < 40; i += 2) want.push_back(i);
    for (uint32_t i = 1; i < 40; i += 2) want.push_back(i);
    EXPECT_EQ(ids, want);
}

// ---- abort and failures ----------------------------------------------------------------

TEST_F(SortTest, SortRecordsGivesTheStableOrderOfTheComparisons) {
    // Long and short records (sorted through prefixed entries or the plain
    // index), a first key whose leading bytes often tie (and one longer
    // than the bytes compared ahead, differing only beyond them), both directions,
    // with and without an identity tail (then equal records keep their
    // input order), and sorting within runs of an equal leading key.
    struct Case {
        uint16_t length;
        uint16_t keyLength;
        bool descending;
        bool tail;
        size_t first;
    };
    const Case cases[] = {
        {40, 8, false, true, 0}, {40, 8, true, true, 0}, {40, 6, false, false, 0}, {40, 4, true, false, 0},
        {40, 8, true, false, 1}, {40, 12, true, true, 0}, {40, 12, false, false, 0},
        {12, 5, false, true, 0}, {12, 4, true, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + "/" + std::to_string(c.keyLength) + (c.descending ? " desc" : "") +
                     (c.tail ? " tail" : "") + " first " + std::to_string(c.first));
        std::vector<KeyDescriptor> d = {{c.descending, 0, c.keyLength, KEY_BYTES},
                                        {false, c.keyLength, 2, KEY_BYTES}};
        if (c.tail) d.push_back({c.descending, static_cast<uint16_t>(c.length - 4), 4, KEY_BYTES});
        // compared: [0, keyLength + 2) and the tail; byte length - 5 is not
        ASSERT_LE(c.keyLength + 2 + 1 + 4, c.length);
        const uint32_t n = 2000;
        std::vector<uint8_t> records(size_t{n} * c.length);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t *r = &records[size_t{i} * c.length];
            std::memset(r, 'x', c.length);
            // leading bytes from 3 values, the rest of the key from 5, then 4
            r[0] = static_cast<uint8_t>(KeyOf(i) % 3);
            for (uint16_t k = 1; k < c.keyLength; ++k) r[k] = static_cast<uint8_t>(k == c.keyLength - 1 ? KeyOf(i) % 5 : 7);
            r[c.keyLength] = static_cast<uint8_t>(KeyOf(i + 1) % 4);
            r[c.keyLength + 1] = 0;
            PutBig32(r + c.length - 4, c.tail ? i : 0);
        }
        std::vector<uint32_t> order(n);
        for (uint32_t i = 0; i < n; ++i) order[i] = i;
        auto at = [&](uint32_t i) { return &records[size_t{i} * c.length]; };
        std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
            return CompareRecords(at(x), at(y), d.data(), 0, d.size()) < 0;
        });
        if (c.first > 0) {
            // Group the input by its leading key first, as SortRecords expects.
            std::vector<uint8_t> grouped;
            std::vector<uint32_t> ids(n);
            for (uint32_t i = 0; i < n; ++i) ids[i] = i;
            std::stable_sort(ids.begin(), ids.end(), [&](uint32_t x, uint32_t y) {
                return CompareRecords(at(x), at(y), d.data(), 0, c.first) < 0;
            });
            for (uint32_t id : ids) grouped.insert(grouped.end(), at(id), at(id) + c.length);
            records = grouped;
            for (uint32_t i = 0; i < n; ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
                const int lead = CompareRecords(at(x), at(y), d.data(), 0, c.first);
                if (lead != 0) return lead < 0;
                return CompareRecords(at(x), at(y), d.data(), c.first, d.size()) < 0;
            });
        }
        std::vector<uint8_t> expected;
        for (uint32_t id : order) expected.insert(expected.end(), at(id), at(id) + c.length);
        // Equal records are told apart by where they came from.
        for (uint32_t i = 0; i < n; ++i) records[size_t{i} * c.length + c.length - 5] = static_cast<uint8_t>(i);
        for (uint32_t k = 0; k < n; ++k) expected[size_t{k} * c.length + c.length - 5] = static_cast<uint8_t>(order[k]);
        SortRecords(records.data(), n, c.length, d.data(), d.size(), c.first);
        for (uint32_t k = 0; k < n; ++k)
            ASSERT_EQ(std::memcmp(&records[size_t{k} * c.length], &expected[size_t{k} * c.length], c.length), 0)
                << "position " << k;
    }
}

TEST_F(SortTest, PayloadTravelsWithItsRecordAndIsNeverCompared) {
    // Payload bytes that would order the records otherwise; through runs
    // and a merge the records come out as without a payload, each with its
    // own payload after it.
    Layout layout{12, 4};
    std::vector<KeyDescriptor> d = layout.Descriptors();
    const uint16_t payload = 30;
    ExternalSort plain(layout.length, d.data(), d.size(), 100000);
    ExternalSort carrying(layout.length, d.data(), d.size(), 100000, payload);
    EXPECT_EQ(carrying.length(), layout.length + payload);
    for (uint32_t i = 0; i < 20000; ++i) {
        FillRecord(plain.NextSlot(), layout, KeyOf(i) % 97, i);
        plain.Add();
        uint8_t *r = carrying.NextSlot();
        FillRecord(r, layout, KeyOf(i) % 97, i);
        std::memset(r + layout.length, static_cast<uint8_t>(255 - i % 256), payload);
        PutBig32(r + layout.length, i);
        carrying.Add();
    }
    plain.Finish();
    carrying.Finish();
    EXPECT_GT(carrying.runsWritten(), 0u);
    for (uint32_t k = 0; k < 20000; ++k) {
        const uint8_t *a = plain.Next();
        const uint8_t *b = carrying.Next();
        ASSERT_TRUE(a && b);
        ASSERT_EQ(std::memcmp(a, b, layout.length), 0) << "position " << k;
        const uint32_t id = GetBig32(b + layout.length - 4);
        ASSERT_EQ(GetBig32(b + layout.length), id);
        ASSERT_EQ(b[layout.length + payload - 1], static_cast<uint8_t>(255 - id % 256));
    }
    EXPECT_EQ(carrying.Next(), nullptr);
    // The payload is not part of the record's length limit; it has one of its own.
    KeyDescriptor key{false, 0, 4, KEY_BYTES};
    EXPECT_NO_THROW(ExternalSort(kSortRecordMax, &key, 1, 10, kSortPayloadMax));
    try {
        ExternalSort tooMuch(8, &key, 1, 10, kSortPayloadMax + 1);
        ADD_FAILURE() << "a payload beyond the limit was taken";
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_SORT_STACK_OVERFLOW);
    }
}

struct PollCounter {
    int calls = 0;
    int escapeAt = 0;  // the call that reports Escape (0: never)
};
int CountingPoll(void *context) {
    auto *p = static_cast<PollCounter *>(context);
    ++p->calls;
    return p->escapeAt != 0 && p->calls >= p->escapeAt;
}

TEST_F(SortTest, EscapeIsPolledEverySixteenthRecordOfTheBuffer) {
    // Capacity 40: polls at 16 and 32 of each buffer, none when it is full.
    PollCounter poll;
    SetAbortPoll(CountingPoll, &poll);
    Layout layout{1600, 4};
    auto d = layout.Descriptors();
    ExternalSort sort(layout.length, d.data(), d.size(), 1000);
    ASSERT_EQ(sort.capacity(), 40u);
    Feed(sort, layout, 15, false);
    EXPECT_EQ(poll.calls, 0);
    Feed(sort, layout, 1, false);
    EXPECT_EQ(poll.calls, 1);
    Feed(sort, layout, 24, false);  // 40: the buffer is full and spills
    EXPECT_EQ(poll.calls, 2);
    Feed(sort, layout, 16, false);  // 16 in the new buffer
    EXPECT_EQ(poll.calls, 3);
}

TEST_F(SortTest, EscapeAbortsAndLeavesNoScratchFile) {
    PollCounter poll;
    poll.escapeAt = 200;  // well after the first runs were written
    SetAbortPoll(CountingPoll, &poll);
    Layout layout{100, 4};
    auto d = layout.Descriptors();
    try {
        ExternalSort sort(layout.length, d.data(), d.size(), 200000);
        Feed(sort, layout, 200000, false);
        FAIL() << "not aborted";
    } catch (const DriverError &e) {
        EXPECT_EQ(e.id(), MSG_ABORTED);
    }
    EXPECT_EQ(poll.calls, 200);
}

// Replacement system calls that fail on demand.
int gFailAfter = 0;  // calls that still succeed
int gFailErrno = 0;
ssize_t FailingPwrite(int fd, const void *buffer, size_t count, off_t offset) {
    if (gFailAfter-- <= 0) {
        errno = gFailErrno;
        return -1;
    }
    return ::pwrite(fd, buffer, count, offset);
}
ssize_t FailingPread(int fd, void *buffer, size_t count, off_t offset) {
    if (gFailAfter-- <= 0) {
        errno = gFailErrno;
        return -1;
    }
    return ::pread(fd, buffer, count, offset);
}
int FailingOpen(const char *, int, mode_t) {
    errno = gFailErrno;
    return -1;
}

TEST_F(SortTest, FileFailuresRaiseTheirMessageAndLeaveNoScratchFile) {
    struct Case {
        const char *what;
        void (*install)(FileCalls &);
        int failAfter;
        int error;
        uint32_t bufferLimit;  // 0: the full buffer
        uint16_t id;
        bool nameAsText;
    };
    const Case cases[] = {
        {"disk full at the first run", [](FileCalls &c) { c.pwrite = FailingPwrite; }, 0, ENOSPC, 0,
         MSG_DISK_FULL, false},
        {"write error at a later run", [](FileCalls &c) { c.pwrite = FailingPwrite; }, 5, EIO, 0,
         MSG_IO_ERROR, false},
        {"write error in a merge pass", [](FileCalls &c) { c.pwrite = FailingPwrite; }, 2480, EIO,
         16000, MSG_IO_ERROR, false},
        {"read error in the merge", [](FileCalls &c) { c.pread = FailingPread; }, 10, EIO, 0,
         MSG_IO_ERROR, false},
        {"scratch file cannot be made", [](FileCalls &c) { c.open = FailingOpen; }, 0, EMFILE, 0,
         MSG_CANNOT_OPEN, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClearPendingError();
        SetSortMemoryLimit(c.bufferLimit);
        gFailAfter = c.failAfter;
        gFailErrno = c.error;
        c.install(TheFileCalls());
        Layout layout{100, 4};
        auto d = layout.Descriptors();
        try {
            ExternalSort sort(layout.length, d.data(), d.size(), 200000);
            Feed(sort, layout, 200000, false);
            sort.Finish();
            while (sort.Next()) {
            }
            ADD_FAILURE() << "no error";
        } catch (const DriverError &e) {
            EXPECT_EQ(e.id(), c.id);
            if (c.nameAsText) {
                EXPECT_NE(TheErrorTrap().pendingText, nullptr);
            } else {
                EXPECT_EQ(TheErrorTrap().pendingText, nullptr);
            }
        }
        ResetFileCalls();
        EXPECT_TRUE(ScratchFiles().empty());
    }
}

}  // namespace
}  // namespace vx
