// Reading a table in record ranges on worker threads, checked by one
// consumer, against one sequential read: big_1m.csv (1,000,000 records,
// 42 MB) read whole, each record's five fields converted. Argument: the
// threads (1: the plain sequential read, with NextRecord). Each worker
// reads its range with a RangeReader and hands on the records' offsets; the
// consumer takes the ranges in file order through a RecordChain. Reports
// bytes per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/worker_pool.h"
#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/pool.h"
#include "storage/record_ranges.h"
#include "storage/record_reader.h"
#include "storage/table_io.h"
#include "storage/table_open.h"

namespace {

using namespace vx;

constexpr uint16_t kFields = 5;
constexpr uint16_t kValueSize = 41;

std::string DataDir() {
    const char *d = std::getenv("VXBENCH_DATA");
    return d && *d ? d : "/tmp/vxbench";
}

struct RangeRecords {
    std::vector<std::pair<uint64_t, uint64_t>> records;  // start, next
    RangeStop stop;
    double ms = 0;
};

void BM_ReadInRanges(benchmark::State &state) {
    const unsigned threads = static_cast<unsigned>(state.range(0));
    const std::string dos = DosPathOf(DataDir() + "/big_1m.csv");
    if (dos.empty()) {
        state.SkipWithError("no data: run gen_data.py into $VXBENCH_DATA");
        return;
    }
    Pool *pool = PoolCreate();
    char path[kPathBufferSize];
    TableFile file;
    OpenTableFile(dos.c_str(), path, file);
    TableDef &table = *NewTableDef(pool, kFields);
    table.delimiter = ',';
    table.handle = file.handle();
    table.blockBuffer = static_cast<char *>(PoolAllocZero(pool, kBlockSize + 1));
    for (uint16_t k = 0; k < kFields; ++k) {
        table.fields[k].type = 'C';
        table.fields[k].bufferSize = kValueSize;
        table.fields[k].value = static_cast<char *>(PoolAllocZero(pool, kValueSize));
    }
    if (BeginTableRead(table) != 0) {
        state.SkipWithError("cannot read the data");
        PoolDestroy(pool);
        return;
    }
    const uint64_t size = table.readEnd;
    uint64_t records = 0;
    unsigned started = 0;
    uint64_t ownReads = 0;
    double slowest = 0;
    for (auto _ : state) {
        ownReads = 0;
        slowest = 0;
        records = 0;
        if (threads <= 1) {
            table.nextPos = 0;
            while (!NextRecord(table)) ++records;
            continue;
        }
        const std::vector<RecordRange> ranges = CutRangesEvenly(table, 0, size, threads);
        std::vector<std::unique_ptr<RangeReader>> readers;
        for (size_t k = 0; k < ranges.size(); ++k) readers.push_back(std::make_unique<RangeReader>(table));
        OrderedTasks<RangeRecords> tasks(threads);
        for (size_t k = 0; k < ranges.size(); ++k) {
            tasks.Submit([&, k](const std::atomic<bool> &stop) {
                const auto t0 = std::chrono::steady_clock::now();
                RangeRecords out;
                out.stop = readers[k]->Read(ranges[k], FieldsRead::All, [&](uint64_t start, uint64_t next) {
                    out.records.emplace_back(start, next);
                }, &stop);
                out.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                return out;
            });
        }
        RecordChain chain(0);
        auto own = [&] {
            const uint64_t next = ReadRecord(table, chain.Expected());
            records += next != 0;
            ++ownReads;
            chain.Own(next);
        };
        auto offer = [&](uint64_t start, uint64_t next) { records += chain.Offer(start, next, own) && next != 0; };
        while (tasks.Pending() > 0) {
            const RangeRecords out = tasks.Take();
            slowest = std::max(slowest, out.ms);
            for (const auto &[start, next] : out.records) offer(start, next);
            if (out.stop.kind == RangeStopKind::End) offer(out.stop.at, 0);
        }
        while (!chain.Ended()) own();
        started = tasks.Started();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["records"] = static_cast<double>(records);
    state.counters["workers"] = started;
    state.counters["own reads"] = static_cast<double>(ownReads);
    state.counters["slowest range ms"] = slowest;
    PoolDestroy(pool);
}
BENCHMARK(BM_ReadInRanges)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
