// The cost of the progress hook on the million-row count query: the same
// filtered count with no hook set, and with a host hook that only counts
// its calls. Run both interleaved on a noisy machine:
//
//   bench_progress_hook --benchmark_repetitions=9 \
//       --benchmark_enable_random_interleaving=true
//
// Data: gen_data.py's files in $VXBENCH_DATA (default /tmp/vxbench).
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "zorer01.h"

namespace {

// Runs one filtered count query with or without a progress hook, so that the difference between
// the two timings is the cost of the hook. Both benchmarks call CountQuery, which sets the hook
// before the timed loop and clears it afterwards. The hook adds to a counter on CountQuery's
// stack, reached through the context pointer.
std::string DataDir() {
    const char *d = std::getenv("VXBENCH_DATA");
    return d && *d ? d : "/tmp/vxbench";
}

std::string Dos(const std::string &file) {
    std::string s = "C:" + DataDir() + "/" + file;
    for (char &c : s) c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

class Connected {
public:
    Connected() {
        handle_ = VxGlobalAlloc(18);
        if (DBCONNECT(handle_, 0, 0, 0, 0) != 0) return;
        auto *block = static_cast<unsigned char *>(VxGlobalLock(handle_));
        // The pointer is read from byte 10 of the block that DBCONNECT filled; memcpy copes with
        // the unaligned position.
        std::memcpy(&c_, block + 10, sizeof c_);
        VxGlobalUnlock(handle_);
    }
    ~Connected() {
        if (c_) DBCLOSE(c_);
        VxGlobalFree(handle_);
    }
    Connection *c() const { return c_; }

private:
    uint32_t handle_ = 0;
    Connection *c_ = nullptr;
};

// The progress record is ignored and nothing else is done, so the time measured is that of making
// the calls, not of the work a real host would do in them.
void CountCalls(const VxProgress *, void *context) { ++*static_cast<uint64_t *>(context); }

void CountQuery(benchmark::State &state, bool hook) {
    if (!std::filesystem::exists(DataDir() + "/big_1m.csv")) {
        state.SkipWithError("no data: run gen_data.py into $VXBENCH_DATA");
        return;
    }
    Connected conn;
    const std::string sql = "SELECT ID FROM " + Dos("big_1m.csv") +
                            " (HEADERLINE=1, DELIMITER=\",\", NUM(7), CHAR(12), CHAR(12), NUM(10,2),"
                            " DATE(\"MM/DD/YYYY\")) B WHERE AMOUNT > 5000";
    uint64_t calls = 0;
    VxSetProgress(hook ? CountCalls : nullptr, &calls);
    for (auto _ : state) {
        Statement *s = nullptr;
        if (DBPREPARE(conn.c(), sql.c_str(), 0, &s) != 0) {
            state.SkipWithError("prepare failed");
            break;
        }
        int32_t fetched = 0;
        DBFETCH(s, FETCH_LAST, 0, 0, 0, &fetched);
        benchmark::DoNotOptimize(DBCOUNT(s));
        DBENDSTMT(s, 0);
    }
    VxSetProgress(nullptr, nullptr);
    state.counters["hook calls"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
}

void BM_CountOfAMillionNoHook(benchmark::State &state) { CountQuery(state, false); }
void BM_CountOfAMillionWithHook(benchmark::State &state) { CountQuery(state, true); }
BENCHMARK(BM_CountOfAMillionNoHook)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountOfAMillionWithHook)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
