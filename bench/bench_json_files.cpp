// The JSON files at two sizes each, to show the cost grows with the size and not faster: a
// keyed file like the 52-week ranges or the rank journeys (one object member per symbol) read
// and written, the 52-week merge at the end of an update job, the enrichment's lookups of every
// row's saved high, and an answer of nothing but opening brackets refused. The library's own
// ordered reader runs beside ours at smaller sizes for comparison: its key search makes it
// quadratic.

#include "core/json_file.h"
#include "storage/week52_cache.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <string>

namespace {

std::string symbol(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "S%05d", i);
    return text;
}

nlohmann::ordered_json keyed_file(int entries) {
    nlohmann::ordered_json file = nlohmann::ordered_json::object();
    for (int i = 0; i < entries; ++i) {
        append_new_member(file, symbol(i),
                          make_week52_record(symbol(i), 10.0 + i % 97, 20.0 + i % 89,
                                             "2026-03-02T10:00:00", "OK"));
    }
    return file;
}

void BM_read_keyed_file(benchmark::State& state) {
    const std::string text = keyed_file(static_cast<int>(state.range(0))).dump(4);
    for (auto _ : state) {
        auto parsed = parse_json_text(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_read_keyed_file)
    ->Arg(20000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_library_ordered_read(benchmark::State& state) {
    const std::string text = keyed_file(static_cast<int>(state.range(0))).dump(4);
    for (auto _ : state) {
        auto parsed = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_library_ordered_read)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNSquared);

void BM_write_keyed_file(benchmark::State& state) {
    QTemporaryDir dir;
    const std::filesystem::path file = QDir(dir.path()).filePath("ranges.json").toStdString();
    const nlohmann::ordered_json value = keyed_file(static_cast<int>(state.range(0)));
    for (auto _ : state)
        write_json_file(file, value, 4);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_write_keyed_file)
    ->Arg(20000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_merge_job_records(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const nlohmann::ordered_json on_disk = keyed_file(entries);
    nlohmann::ordered_json downloaded = nlohmann::ordered_json::object();
    for (int i = 0; i < entries; i += 2) {
        append_new_member(downloaded, symbol(i),
                          make_week52_record(symbol(i), 1, 2, "2026-03-03T10:00:00", "OK"));
    }
    for (auto _ : state) {
        auto merged = merge_job_records(on_disk, on_disk, downloaded);
        benchmark::DoNotOptimize(merged);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_merge_job_records)
    ->Arg(20000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// One refresh's lookups: 500 rows against a file of N ranges, half of them not there.
void BM_enrichment_lookups(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    const SavedRanges ranges(keyed_file(entries));
    for (auto _ : state) {
        double sum = 0;
        for (int row = 0; row < 500; ++row) {
            sum += ranges.week52_high(symbol(row % 2 == 0 ? row * (entries / 500) : entries + row));
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_enrichment_lookups)->Arg(20000)->Arg(80000)->Unit(benchmark::kMicrosecond);

void BM_refuse_open_brackets(benchmark::State& state) {
    const std::string text(static_cast<std::size_t>(state.range(0)), '[');
    for (auto _ : state) {
        auto parsed = parse_json_text(text);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_refuse_open_brackets)->Arg(1 << 20)->Arg(60 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
