// Throughput of the tokenizer and of the date and number conversions.
//
// The field texts are the AMOUNT and DAY columns of big_100k.csv from the
// shared generator (in $VXBENCH_DATA, default /tmp/vxbench); the tokenizer
// reads a long generated SELECT statement and the file's lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "expr/convert.h"
#include "expr/lexer.h"

namespace {

// Measures the tokenizer and the conversions one at a time, each on texts already in memory. Data
// reads the file once, on its first call, and the benchmarks that need it go through NeedData
// first, so the read falls outside their timed loops. The statement, date formatting and key
// benchmarks make their own input and run without the file. Each loop feeds a sum or count to
// DoNotOptimize, or calls the tokenizer for its effect on a buffer and cursor.
struct Columns {
    std::vector<std::string> lines, amounts, days;
    bool loaded = false;
};

const Columns &Data() {
    // The lambda runs once, and later calls return the same object. The inner c is a separate
    // local that becomes the static one.
    static Columns c = [] {
        Columns c;
        const char *dir = std::getenv("VXBENCH_DATA");
        std::ifstream in(std::string(dir ? dir : "/tmp/vxbench") + "/big_100k.csv");
        std::string line;
        if (!std::getline(in, line)) return c;  // no file, or no header
        while (std::getline(in, line)) {
            // ID,NAME,CITY,AMOUNT,DAY
            size_t a = line.find(',');
            a = line.find(',', a + 1);
            a = line.find(',', a + 1);
            // By now a is at the third comma and b at the fourth, so AMOUNT lies between them and
            // DAY is the rest of the line.
            size_t b = line.find(',', a + 1);
            if (b == std::string::npos) continue;
            c.amounts.push_back(line.substr(a + 1, b - a - 1));
            c.days.push_back(line.substr(b + 1));
            // The three vectors grow together, so an index means the same record in each.
            c.lines.push_back(line);
        }
        // A file with a header but no usable record counts as not loaded, so NeedData skips the
        // benchmark instead of timing empty loops.
        c.loaded = !c.lines.empty();
        return c;
    }();
    return c;
}

bool NeedData(benchmark::State &state) {
    if (Data().loaded) return true;
    state.SkipWithError("big_100k.csv not found: run gen_data.py first");
    return false;
}

std::string LongStatement() {
    std::string s = "SELECT ";
    for (int i = 0; i < 2000; ++i) {
        if (i) s += ", ";
        // The first item is t.Field_0 * 1.25 + 'it''s' || `Col 0`, which mixes a qualified name, a
        // number, a string with a doubled quote, operators and a back-quoted name containing a
        // space.
        s += "t.Field_" + std::to_string(i) + " * 1.25 + 'it''s' || `Col " + std::to_string(i) + "`";
    }
    // The tail adds kinds of text that the items lack: a path with backslashes, a two-character
    // operator, a named parameter and a braced date.
    s += " FROM c:\\data\\big.txt t WHERE t.a <> ?p AND t.d >= {d '1993-12-25'} ORDER BY 1";
    return s;
}

void BM_ReadTokenStatement(benchmark::State &state) {
    const std::string text = LongStatement();
    char token[vx::kTokenBufferSize];
    for (auto _ : state) {
        // ReadToken moves the cursor forward, so each iteration needs a fresh one at the start of
        // the text.
        const char *cursor = text.c_str();
        size_t tokens = 0;
        do {
            vx::ReadToken(token, cursor, vx::TOKEN_STATEMENT | vx::TOKEN_TRUNCATE);
            // The empty token that ends the loop is counted too.
            ++tokens;
        } while (token[0]);
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadTokenStatement);

void BM_ReadTokenDataLines(benchmark::State &state) {
    if (!NeedData(state)) return;
    char token[vx::kTokenBufferSize];
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const std::string &line : Data().lines) {
            const char *cursor = line.c_str();
            do vx::ReadToken(token, cursor, vx::TOKEN_OPERAND);
            while (token[0]);
            // Whole line lengths are added, commas included, but not the line ends that getline
            // removed.
            bytes += static_cast<int64_t>(line.size());
        }
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadTokenDataLines);

void BM_NumericFieldToDouble(benchmark::State &state) {
    if (!NeedData(state)) return;
    uint8_t packed[vx::PackedSize(12)];
    for (auto _ : state) {
        double sum = 0;
        // An amount that FieldTextToPacked refuses with a non-zero result is left out of the sum,
        // yet it still counts as an item below.
        for (const std::string &a : Data().amounts)
            if (vx::FieldTextToPacked(a.c_str(), 12, 2, packed) == 0) sum += vx::PackedToNumber(packed, 12, 2);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Data().amounts.size()));
}
BENCHMARK(BM_NumericFieldToDouble);

void BM_TextToNumber(benchmark::State &state) {
    if (!NeedData(state)) return;
    for (auto _ : state) {
        double sum = 0;
        // This goes straight from text to double, so comparing it with the benchmark above shows
        // the cost of the packed step.
        for (const std::string &a : Data().amounts) sum += vx::TextToNumber(a.c_str());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Data().amounts.size()));
}
BENCHMARK(BM_TextToNumber);

void BM_ParseDateText(benchmark::State &state) {
    if (!NeedData(state)) return;
    for (auto _ : state) {
        double sum = 0;
        for (const std::string &d : Data().days) sum += vx::ParseDateText(d.c_str(), 0, '/');
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * Data().days.size()));
}
BENCHMARK(BM_ParseDateText);

void BM_FormatDate(benchmark::State &state) {
    const double first = vx::DateToDayNumber(2000, 1, 1);
    char out[vx::kDateTextSize];
    for (auto _ : state) {
        size_t total = 0;
        // Adding i gives 10,000 successive day numbers, so the call does not format one fixed date
        // over and over.
        for (int i = 0; i < 10000; ++i) total += vx::FormatDate(first + i, 12, '/', out);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_FormatDate);

void BM_NumberKeyRoundTrip(benchmark::State &state) {
    std::vector<double> values(10000);
    // The values run from -6850 to 6848.63 and include zero at index 5000, so both signs pass
    // through the key form.
    for (size_t i = 0; i < values.size(); ++i) values[i] = (static_cast<double>(i) - 5000) * 1.37;
    for (auto _ : state) {
        uint8_t key[vx::kNumberKeySize];
        double sum = 0;
        for (double v : values) {
            // Both conversions work in place on the same bytes, so the double is copied in before
            // them and out after them.
            std::memcpy(key, &v, sizeof v);
            vx::NumberToKey(key);
            vx::KeyToNumber(key);
            double back;
            std::memcpy(&back, key, sizeof back);
            sum += back;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_NumberKeyRoundTrip);

}  // namespace

BENCHMARK_MAIN();
