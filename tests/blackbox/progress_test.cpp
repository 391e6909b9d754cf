// The progress hook (VxSetProgress): how far a scan, a sort and the sizing
// of a table have come, reported at most once per 256 polls, and nothing
// once the hook is cleared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blackbox/prepare_util.h"

namespace {

using vxtest::Api;

struct Heard {
    std::vector<VxProgress> reports;
};

// `context` is the address given to VxSetProgress with the hook. The report is copied, so it can
// be checked after the call returns.
void Listen(const VxProgress *info, void *context) { static_cast<Heard *>(context)->reports.push_back(*info); }

class Progress : public vxtest::StatementTest {
protected:
    // A table of `rows` numbered records; returns its size in bytes.
    size_t WriteNumbers(const std::string &name, int rows) {
        // The header counts too: 5000 rows give 2 + 20 + 270 + 3600 + 20000 = 23892 bytes, written
        // in binary mode so the file has exactly that size.
        std::string text = "N\n";
        for (int i = 0; i < rows; ++i) text += std::to_string(i) + "\n";
        tables_.Write(name + ".TXT", text);
        return text.size();
    }
    // Runs before the base destructor ends the open statements, so nothing can report into a
    // test's `Heard`, which is already gone by then.
    ~Progress() override { Api().VxSetProgress(nullptr, nullptr); }

    int32_t FetchLast(Statement *s) {
        int32_t fetched = 0;
        EXPECT_EQ(Api().DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched), 0);
        return Api().DBCOUNT(s);
    }
};

TEST_F(Progress, AScanReportsTheShareReadAndTheRowsFound) {
    const size_t size = WriteNumbers("NUM", 5000);
    Heard heard;
    Api().VxSetProgress(Listen, &heard);
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT N FROM {NUM} (NUM(5)) WHERE N < 2500", &s), 0);
    EXPECT_EQ(FetchLast(s), 2500);
    // 5,000 records polled: 19 reports, each of the scan, moving forward.
    ASSERT_EQ(heard.reports.size(), 5001u / 256);
    // Starting at 0 also demands that the first report shows some bytes read.
    uint64_t lastDone = 0;
    for (const VxProgress &r : heard.reports) {
        EXPECT_EQ(r.phase, VX_PROGRESS_SCAN);
        EXPECT_EQ(r.total, size);
        EXPECT_GT(r.done, lastDone);
        EXPECT_LE(r.done, size);
        EXPECT_LE(r.rows, 2500u);
        lastDone = r.done;
    }
    EXPECT_EQ(heard.reports.front().rows, 255u);  // the first 255 records all passed
    // The 19th report falls at poll 4864, well past the last matching record.
    EXPECT_EQ(heard.reports.back().rows, 2500u);
}

TEST_F(Progress, ASortReportsTheRowsGathered) {
    WriteNumbers("NUM", 20000);
    Heard heard;
    Api().VxSetProgress(Listen, &heard);
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT N FROM {NUM} (NUM(5)) ORDER BY N DESC", &s), 0);
    int32_t fetched = 0;
    ASSERT_EQ(Api().DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched), 0);
    bool sorted = false;
    for (const VxProgress &r : heard.reports)
        if (r.phase == VX_PROGRESS_SORT) {
            sorted = true;
            EXPECT_EQ(r.done, r.rows);
            EXPECT_EQ(r.total, 0u);
        }
    EXPECT_TRUE(sorted);
}

TEST_F(Progress, SizingEveryRecordReportsAtPrepare) {
    profile_.Write("VXX.INI", "[VXTXT]\nCharSet=ANSI\nHeaderLine=1\nDelimiter=,\nFieldSizing=0\n");
    // Opened after the profile is rewritten; the fixture's own session was made under the earlier
    // one.
    vxhost::Session session(vxtest::Driver());
    const size_t size = WriteNumbers("NUM", 100000);
    Heard heard;
    Api().VxSetProgress(Listen, &heard);
    Statement *s = nullptr;
    ASSERT_EQ(Api().DBPREPARE(session.connection(), tables_.Sql("SELECT N FROM {NUM}").c_str(), 0, &s), 0);
    // Prepared without the fixture's Prepare, so the fixture would not end it.
    Api().DBENDSTMT(s, 0);
    ASSERT_FALSE(heard.reports.empty());
    EXPECT_EQ(heard.reports.front().phase, VX_PROGRESS_SIZING);
    EXPECT_EQ(heard.reports.front().total, size);
}

TEST_F(Progress, NoReportOnceTheHookIsCleared) {
    WriteNumbers("NUM", 5000);
    Heard heard;
    Api().VxSetProgress(Listen, &heard);
    // The context stays set on purpose: a null function alone must silence the hook.
    Api().VxSetProgress(nullptr, &heard);
    Statement *s = nullptr;
    ASSERT_EQ(Prepare("SELECT N FROM {NUM} (NUM(5))", &s), 0);
    // As many records as gave 19 reports in the scan test, so silence is not due to a short table.
    EXPECT_EQ(FetchLast(s), 5000);
    EXPECT_TRUE(heard.reports.empty());
}

}  // namespace
