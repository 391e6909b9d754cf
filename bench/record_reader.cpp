// The record reader over a 100 MB comma-separated file: big_1m.csv repeated
// and cut at the first line end after 100,000,000 bytes (made as
// big100m.csv beside it for the run, and removed afterwards unless it was
// there already). Every iteration reads every record with NextRecord into
// five fields of 41 bytes. Reports bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "files/file_io.h"
#include "files/file_name.h"
#include "platform/pool.h"
#include "storage/record_reader.h"
#include "storage/table_open.h"

namespace {

using namespace vx;

constexpr uint64_t kTargetBytes = 100000000;
constexpr uint16_t kFields = 5;
constexpr uint16_t kValueSize = 41;

std::string DataDir() {
    const char *d = std::getenv("VXBENCH_DATA");
    return d && *d ? d : "/tmp/vxbench";
}

// Makes big100m.csv from big_1m.csv when it is missing (setting *made);
// returns its host path, or "" without data.
std::string BigFile(bool *made) {
    std::string path = DataDir() + "/big100m.csv";
    *made = false;
    if (std::ifstream(path).good()) return path;
    *made = true;
    std::ifstream in(DataDir() + "/big_1m.csv", std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (source.empty()) return "";
    std::ofstream out(path, std::ios::binary);
    uint64_t written = 0;
    while (written < kTargetBytes) {
        size_t take = source.size();
        if (written + take > kTargetBytes) {
            size_t end = source.find('\n', static_cast<size_t>(kTargetBytes - written));
            take = end == std::string::npos ? source.size() : end + 1;
        }
        out.write(source.data(), static_cast<std::streamsize>(take));
        written += take;
    }
    return path;
}

// Argument: the fields the scan reads, as a bit per field (all of them:
// every field converted, as a read that knows no statement does).
void BM_NextRecord(benchmark::State &state) {
    const unsigned readBits = static_cast<unsigned>(state.range(0));
    bool made = false;
    std::string host = BigFile(&made);
    std::string dos = host.empty() ? "" : DosPathOf(host);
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
        table.fields[k].read = (readBits >> k) & 1;
    }
    const bool all = readBits == (1u << kFields) - 1;
    table.readMarked = !all;
    const FieldsRead which = all ? FieldsRead::All : FieldsRead::Marked;
    uint64_t size = 0;
    FileSize(file.handle(), &size);
    uint64_t records = 0;
    for (auto _ : state) {
        table.nextPos = 0;
        records = 0;
        while (!NextRecord(table, which)) ++records;
        benchmark::DoNotOptimize(table.fields[3].value[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["records"] = static_cast<double>(records);
    PoolDestroy(pool);
    if (made) std::remove(host.c_str());
}
// Every field; AMOUNT alone (a filtered count); CITY and AMOUNT (a grouping).
BENCHMARK(BM_NextRecord)->Arg(31)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
