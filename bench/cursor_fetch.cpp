// Fetching through the entry points over the shared benchmark data:
// the first row of a million-row file, every row of 100,000 with each
// column read, a filtered count over a million rows, and the nested-loop
// join of 100,000 rows against the 1,000 cities.
//
// Data: gen_data.py's files in $VXBENCH_DATA (default /tmp/vxbench).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "zorer01.h"

namespace {

// Each benchmark builds its SQL text and opens one Connected before the timed loop; every
// iteration then prepares a statement, fetches from it and ends it, so the cost of preparing is
// part of the result. A null statement from Prepare ends the benchmark early. The connection is
// closed when the function returns, after the last DBENDSTMT. Rates are worked out after the loop
// from row totals or from the known size of the input.
std::string DataDir() {
    const char *d = std::getenv("VXBENCH_DATA");
    return d && *d ? d : "/tmp/vxbench";
}

// The DOS name of a host file: C: is the host root.
std::string Dos(const std::string &file) {
    std::string s = "C:" + DataDir() + "/" + file;
    // With the default directory, big_1m.csv becomes C:\TMP\VXBENCH\BIG_1M.CSV. The cast to
    // unsigned char is needed because toupper is undefined for negative char values.
    for (char &c : s) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The five types follow the file's column order. They carry no names, so ID, CITY and AMOUNT in
// the queries come from the header line, and the closing B is the alias that the join uses.
std::string BigTable(const char *file) {
    return Dos(file) +
           " (HEADERLINE=1, DELIMITER=\",\", NUM(7), CHAR(12), CHAR(12), NUM(10,2), DATE(\"MM/DD/YYYY\")) B";
}

std::string Cities() { return Dos("cities.txt") + " (HEADERLINE=1, DELIMITER=\",\", CHAR(12), CHAR(10)) C"; }

class Connected {
public:
    Connected() {
        handle_ = VxGlobalAlloc(18);
        if (DBCONNECT(handle_, 0, 0, 0, 0) != 0) return;
        auto *block = static_cast<unsigned char *>(VxGlobalLock(handle_));
        // DBCONNECT leaves the connection pointer at byte 10 of the 18-byte block, which an 8-byte
        // pointer fills exactly. That offset is not aligned for a pointer, hence memcpy instead of
        // a cast.
        std::memcpy(&c_, block + 10, sizeof c_);
        VxGlobalUnlock(handle_);
    }
    ~Connected() {
        // After a failed DBCONNECT c_ is still null, so there is nothing to close, but the block
        // is freed either way.
        if (c_) DBCLOSE(c_);
        VxGlobalFree(handle_);
    }
    Connection *c() const { return c_; }

private:
    uint32_t handle_ = 0;
    Connection *c_ = nullptr;
};

bool HaveData(benchmark::State &state) {
    // The presence of this one file is taken as the sign that the whole data set was generated.
    if (std::filesystem::exists(DataDir() + "/big_1m.csv")) return true;
    state.SkipWithError("no data: run gen_data.py into $VXBENCH_DATA");
    return false;
}

Statement *Prepare(benchmark::State &state, Connection *c, const std::string &sql) {
    Statement *s = nullptr;
    if (DBPREPARE(c, sql.c_str(), 0, &s) != 0) state.SkipWithError("prepare failed");
    return s;
}

void BM_FirstRowOfAMillion(benchmark::State &state) {
    if (!HaveData(state)) return;
    Connected conn;
    const std::string sql = "SELECT * FROM " + BigTable("big_1m.csv");
    for (auto _ : state) {
        Statement *s = Prepare(state, conn.c(), sql);
        if (!s) return;
        int32_t fetched = 0;
        benchmark::DoNotOptimize(DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched));
        DBENDSTMT(s, 0);
    }
}
BENCHMARK(BM_FirstRowOfAMillion)->Unit(benchmark::kMillisecond);

void BM_EveryRowAndColumn100k(benchmark::State &state) {
    if (!HaveData(state)) return;
    Connected conn;
    const std::string sql = "SELECT * FROM " + BigTable("big_100k.csv");
    int64_t rows = 0;
    for (auto _ : state) {
        Statement *s = Prepare(state, conn.c(), sql);
        if (!s) return;
        int32_t fetched = 0;
        int16_t columns = DBNUMCOLS(s);
        while (DBFETCH(s, FETCH_NEXT, 0, 0, 0, &fetched) == 0) {
            for (uint16_t col = 1; col <= columns; ++col) {
                char buffer[64];
                int32_t length = sizeof buffer;
                DBGETDATA(s, col, buffer, &length);
                benchmark::DoNotOptimize(length);
            }
            ++rows;
        }
        DBENDSTMT(s, 0);
    }
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EveryRowAndColumn100k)->Unit(benchmark::kMillisecond);

void BM_FilteredCountOfAMillion(benchmark::State &state) {
    if (!HaveData(state)) return;
    Connected conn;
    const std::string sql = "SELECT ID FROM " + BigTable("big_1m.csv") + " WHERE AMOUNT > 5000";
    for (auto _ : state) {
        Statement *s = Prepare(state, conn.c(), sql);
        if (!s) return;
        int32_t fetched = 0;
        DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched);
        benchmark::DoNotOptimize(DBCOUNT(s));
        DBENDSTMT(s, 0);
    }
    state.counters["rows/s"] = benchmark::Counter(1e6 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilteredCountOfAMillion)->Unit(benchmark::kMillisecond);

void BM_JoinCities100k(benchmark::State &state) {
    if (!HaveData(state)) return;
    Connected conn;
    const std::string sql = "SELECT B.ID, C.REGION FROM " + BigTable("big_100k.csv") + ", " + Cities() +
                            " WHERE B.CITY = C.CITY";
    for (auto _ : state) {
        Statement *s = Prepare(state, conn.c(), sql);
        if (!s) return;
        int32_t fetched = 0;
        DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched);
        benchmark::DoNotOptimize(DBCOUNT(s));
        DBENDSTMT(s, 0);
    }
    state.counters["combinations/s"] = benchmark::Counter(
        1e8 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JoinCities100k)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
