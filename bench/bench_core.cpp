/*
 * Times rendering an error with two added contexts, built once before the loop.
 */
#include <benchmark/benchmark.h>

#include "core/error.hpp"

static void BM_ErrorRender(benchmark::State& state) {
  zub::Error e = zub::Error("inner").context("middle").context("outer");
  for (auto _ : state) benchmark::DoNotOptimize(e.render());
}
BENCHMARK(BM_ErrorRender);
