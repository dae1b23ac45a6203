// Reading and writing a mid-size record (a store of 200 aliases, about 30 KB) and a generic value.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "json/json.hpp"

namespace {

struct BenchAlias {
  std::string alias;
  std::string url;
  std::optional<std::string> token_fingerprint;
  std::optional<std::string> label;
  std::uint64_t added_at = 0;
};
struct BenchStore {
  std::optional<std::string> active_alias;
  std::vector<BenchAlias> servers;
};

}  // namespace

// The specialization has to stand in a namespace that encloses zub::json, so the unnamed namespace
// is closed before it and reopened after. It must also come before the first read or write that
// would instantiate the template for this type.
template <>
struct zub::json::Record<BenchAlias> {
  static constexpr std::string_view name = "ServerAlias";
  static constexpr auto members = std::make_tuple(
      field("alias", &BenchAlias::alias), field("url", &BenchAlias::url),
      field("token_fingerprint", &BenchAlias::token_fingerprint),
      field("label", &BenchAlias::label), field("added_at", &BenchAlias::added_at));
};
template <>
struct zub::json::Record<BenchStore> {
  static constexpr std::string_view name = "ServerAliasStore";
  // Each field pairs a JSON key with a member pointer. The servers member holds BenchAlias
  // elements, whose own record is specialized above.
  static constexpr auto members = std::make_tuple(field("active_alias", &BenchStore::active_alias),
                                                  field("servers", &BenchStore::servers));
};

namespace {

BenchStore make_store() {
  BenchStore s;
  s.active_alias = "node-0";
  for (int i = 0; i < 200; ++i) {
    // Odd entries carry a fingerprint and even ones leave it empty, so both states of an optional
    // are exercised. The label contains quotes and a tab, which JSON must escape. Entry 3, for
    // example, is "node-3" with a fingerprint and added_at 1700000003.
    s.servers.push_back({"node-" + std::to_string(i), "https://node" + std::to_string(i) + ".example/api",
                         i % 2 ? std::optional<std::string>("9f86d081884c7d659a2feaa0c55ad015")
                               : std::nullopt,
                         "Node \"number\" " + std::to_string(i) + "\tnote", 1700000000u + i});
  }
  return s;
}

void BM_WriteCompact(benchmark::State& state) {
  const BenchStore s = make_store();
  for (auto _ : state) benchmark::DoNotOptimize(zub::json::write_compact(s));
  // The length comes from one more write after the timed loop has ended, so it does not add to the
  // measured time.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * zub::json::write_compact(s).size()));
}
BENCHMARK(BM_WriteCompact);

void BM_WritePretty(benchmark::State& state) {
  const BenchStore s = make_store();
  for (auto _ : state) benchmark::DoNotOptimize(zub::json::write_pretty(s));
  // Uses the pretty length, not the compact one, so this rate counts the indentation as output
  // too.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * zub::json::write_pretty(s).size()));
}
BENCHMARK(BM_WritePretty);

void BM_ReadRecord(benchmark::State& state) {
  // The text is written once before the loop, leaving only the parsing timed.
  const std::string text = zub::json::write_pretty(make_store());
  for (auto _ : state) benchmark::DoNotOptimize(zub::json::read<BenchStore>(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecord);

void BM_ReadGeneric(benchmark::State& state) {
  const std::string text = zub::json::write_pretty(make_store());
  // Parses the same text as BM_ReadRecord but without binding it to BenchStore, so the two rows
  // compare typed and generic reading.
  for (auto _ : state) benchmark::DoNotOptimize(zub::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadGeneric);

void BM_ReadGenericNlohmann(benchmark::State& state) {
  const std::string text = zub::json::write_pretty(make_store());
  // The same input through nlohmann's own parser, as a baseline for the row above.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadGenericNlohmann);

}  // namespace
