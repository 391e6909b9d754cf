// The external sort over 1,000,000 records whose keys come from big_1m.csv:
// records are built once, then every iteration takes them all in, sorts
// (runs and the merge through scratch files) and reads them all out.
// Reports records per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "expr/convert.h"
#include "storage/sort.h"

namespace {

using namespace vx;

// Times the external sort on two key layouts built from the same rows. Rows parses the file once,
// ByName and ByCityThenAmountDesc turn the rows into fixed-length records with matching
// descriptors, and RunSort feeds those records through a new ExternalSort in each iteration.
// Loading and key building happen before the timed loop. Without the data file the rows are empty,
// and RunSort reports that as an error.
std::string DataDir() {
    const char *d = std::getenv("VXBENCH_DATA");
    return d && *d ? d : "/tmp/vxbench";
}

// The columns of big_1m.csv: ID,NAME,CITY,AMOUNT,DAY.
struct Row {
    std::string name, city;
    double amount;
};

const std::vector<Row> &Rows() {
    static std::vector<Row> rows = [] {
        std::vector<Row> out;
        std::ifstream in(DataDir() + "/big_1m.csv");
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            size_t a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1),
                   d = line.find(',', c + 1);
            if (d == std::string::npos) continue;
            out.push_back(Row{line.substr(a + 1, b - a - 1), line.substr(b + 1, c - b - 1),
                              std::strtod(line.substr(c + 1, d - c - 1).c_str(), nullptr)});
        }
        return out;
    }();
    return rows;
}

// Records as the key program would write them: character keys with NUL and
// zero fill, numbers in key form, then the 4-byte identity.
struct Workload {
    uint16_t length;
    std::vector<KeyDescriptor> descriptors;
    std::vector<uint8_t> records;
};

Workload ByName() {
    Workload w{13 + 4, {{false, 0, 13, KEY_BYTES}, {false, 13, 4, KEY_BYTES}}, {}};
    // Bytes 0 to 12 hold the name and 13 to 16 the row number, 17 in all. The descriptors must
    // agree with the offsets written below.
    w.records.assign(Rows().size() * w.length, 0);
    for (size_t i = 0; i < Rows().size(); ++i) {
        uint8_t *r = &w.records[i * w.length];
        // At most 12 characters are copied, so byte 12 stays zero as the terminator. Shorter names
        // keep their zero fill, which makes equal names equal in all 13 bytes.
        std::memcpy(r, Rows()[i].name.data(), std::min<size_t>(Rows()[i].name.size(), 12));
        // Big-endian bytes compare in numeric order, so rows with the same name come out in file
        // order.
        PutBig32(r + 13, static_cast<uint32_t>(i));
    }
    return w;
}

Workload ByCityThenAmountDesc() {
    // City takes bytes 0 to 10, the amount 11 to 18 and the row number 19 to 22. Only the amount
    // has the descending flag; its bytes are written in the ordinary key form.
    Workload w{11 + 8 + 4, {{false, 0, 11, KEY_BYTES}, {true, 11, 8, KEY_BYTES}, {false, 19, 4, KEY_BYTES}}, {}};
    w.records.assign(Rows().size() * w.length, 0);
    for (size_t i = 0; i < Rows().size(); ++i) {
        uint8_t *r = &w.records[i * w.length];
        std::memcpy(r, Rows()[i].city.data(), std::min<size_t>(Rows()[i].city.size(), 10));
        std::memcpy(r + 11, &Rows()[i].amount, 8);
        // The raw double is turned into its key form in place, because the bytes of a double do
        // not compare in numeric order.
        NumberToKey(r + 11);
        PutBig32(r + 19, static_cast<uint32_t>(i));
    }
    return w;
}

void RunSort(benchmark::State &state, const Workload &w) {
    size_t n = w.records.size() / w.length;
    if (n == 0) {
        state.SkipWithError("no data: run gen_data.py into $VXBENCH_DATA");
        return;
    }
    uint64_t check = 0;
    for (auto _ : state) {
        // Each iteration needs its own sorter, since one object goes through a single cycle of
        // adding, finishing and reading.
        ExternalSort sort(w.length, w.descriptors.data(), w.descriptors.size(),
                          static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; ++i) {
            // The record is written straight into the sorter's slot, and Add then takes it in, so
            // the copy must come first.
            std::memcpy(sort.NextSlot(), &w.records[i * w.length], w.length);
            sort.Add();
        }
        sort.Finish();
        while (const uint8_t *r = sort.Next()) check += r[0];
        // These are overwritten each time, so the report shows the last iteration, not a total.
        state.counters["runs"] = sort.runsWritten();
        state.counters["passes"] = sort.mergePasses();
    }
    benchmark::DoNotOptimize(check);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_SortByName(benchmark::State &state) {
    // Built on the first call only; repeated calls by the library reuse the records.
    static const Workload w = ByName();
    RunSort(state, w);
}
void BM_SortByCityThenAmountDesc(benchmark::State &state) {
    static const Workload w = ByCityThenAmountDesc();
    RunSort(state, w);
}

BENCHMARK(BM_SortByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByCityThenAmountDesc)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
