// Evaluating a typical WHERE program over a million records: a comparison
// of a numeric field and a LIKE on a character field, the field buffers
// filled record by record as the record reader fills them.
//
// Rows come from big_1m.csv of the shared generator in $VXBENCH_DATA
// (default /tmp/vxbench); without it the same shape of rows is generated.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "expr/compiler.h"
#include "expr/evaluator.h"
#include "expr/handles.h"
#include "platform/pool.h"
#include "storage/statement.h"
#include "storage/table_def.h"

namespace {

// Times a compiled WHERE program apart from any file reading. The rows are held as text in two
// parallel vectors, where one index means the same row in both. A statement with a single
// two-field table is built by hand in a pool, and the condition is compiled against it once. The
// timed loop then copies each row into the two field buffers and evaluates the program, which sees
// the new values because the buffers stay in place.
struct Rows {
    std::vector<std::string> names;
    std::vector<std::string> amounts;
};

Rows LoadRows(size_t want) {
    Rows rows;
    const char *dir = std::getenv("VXBENCH_DATA");
    std::ifstream in(std::string(dir ? dir : "/tmp/vxbench") + "/big_1m.csv");
    std::string line;
    if (in && std::getline(in, line)) {  // header ID,NAME,CITY,AMOUNT,DAY
        while (rows.names.size() < want && std::getline(in, line)) {
            size_t a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1),
                   d = line.find(',', c + 1);
            if (d == std::string::npos) continue;
            rows.names.push_back(line.substr(a + 1, b - a - 1));
            rows.amounts.push_back(line.substr(c + 1, d - c - 1));
        }
    }
    // The fixed seed makes the generated rows the same on every run. They also top up a file that
    // has fewer than the wanted rows.
    uint32_t seed = 20240601;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    while (rows.names.size() < want) {
        // Lengths run from 5 to 12, so a generated name fits the 12-character field.
        std::string name(5 + next() % 8, 'a');
        // The low bits of this kind of generator repeat after short periods, so the letter is
        // taken from higher ones.
        for (char &ch : name) ch = static_cast<char>('a' + (next() >> 8) % 26);
        // The capital first letter lets some of the names match LIKE 'B%'.
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        // Amounts run from 0.00 to 10000.00, which puts the 5000 of the condition near the middle;
        // 123405 cents is written as 1234.05.
        const unsigned cents = (next() >> 4) % 1000001;
        char amount[24];
        std::snprintf(amount, sizeof amount, "%u.%02u", cents / 100, cents % 100);
        rows.names.push_back(name);
        rows.amounts.push_back(amount);
    }
    return rows;
}

void BM_WhereProgram(benchmark::State &state) {
    constexpr size_t kRows = 1000000;
    // The library may call this function several times while it settles the iteration count; the
    // static keeps the rows from being loaded again.
    static const Rows rows = LoadRows(kRows);

    vx::Pool *pool = vx::PoolCreate();
    auto *stmt = vx::PoolNew<Statement>(pool);
    stmt->pool = pool;
    auto *table = vx::PoolNew<vx::TableDef>(pool);
    table->path = vx::PoolCopyText(pool, "C:\\VXBENCH\\BIG_1M.CSV");
    table->fieldCount = 2;
    table->fields = vx::PoolNew<vx::FieldDef>(pool, 2);
    vx::FieldDef &name = table->fields[0];
    name.type = 'C';
    name.width = 12;
    std::strcpy(name.name, "NAME");
    // Twelve characters and the terminating NUL.
    name.bufferSize = 13;
    name.value = static_cast<char *>(vx::PoolAllocZero(pool, name.bufferSize));
    vx::FieldDef &amount = table->fields[1];
    amount.type = 'N';
    amount.width = 10;
    amount.decimals = 2;
    std::strcpy(amount.name, "AMOUNT");
    amount.bufferSize = vx::kTypedValueBufferSize;
    amount.value = static_cast<char *>(vx::PoolAllocZero(pool, amount.bufferSize));
    stmt->tables = table;
    stmt->tableCount = 1;

    char text[] = "AMOUNT > 5000 AND NAME LIKE 'B%'";
    char *cursor = text;
    uint8_t code[256];
    uint16_t width;
    char type;
    vx::CompileExpression(vx::EXPR_WHERE, vx::TheExprGrammar(), width, type, code, sizeof code, cursor, stmt);

    uint8_t out[vx::kResultBufferSize];
    size_t matched = 0;
    for (auto _ : state) {
        matched = 0;
        for (size_t i = 0; i < kRows; ++i) {
            const std::string &n = rows.names[i];
            const std::string &a = rows.amounts[i];
            std::memcpy(name.value, n.data(), n.size() < 12 ? n.size() : 12);
            // A longer name is cut at 12 characters. The NUL also hides what a longer name left
            // behind from the previous row.
            name.value[n.size() < 12 ? n.size() : 12] = '\0';
            std::memcpy(amount.value, a.c_str(), a.size() + 1);
            // A row counts only if the evaluation returns 1 and the first result byte is not zero.
            if (vx::EvaluateExpression(stmt, vx::AsProgram(code), out) == 1 && out[0]) ++matched;
        }
        benchmark::DoNotOptimize(matched);
    }
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(kRows) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["matched"] = static_cast<double>(matched);
    // The statement itself lives in the pool, so its handles must be released before the pool
    // goes.
    vx::ReleaseStatementHandles(stmt);
    vx::PoolDestroy(pool);
}
BENCHMARK(BM_WhereProgram)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
