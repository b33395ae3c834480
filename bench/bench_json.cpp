// Decoding cost of a typical command argument object.
#include <benchmark/benchmark.h>

#include "support/json.hpp"

static void BM_parse_strict(benchmark::State& state) {
    const std::string text =
        R"({"sourceId":12,"folderPath":"/Users/me/Documents","sortBy":"name","sortDir":"asc","showHidden":false})";
    for (auto _ : state) benchmark::DoNotOptimize(quillmoor::support::json::parse_strict(text));
}
BENCHMARK(BM_parse_strict);
