#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test in two builds:
#   1. the normal build (g++, optimised, warnings as errors), the run-list check on its client, a
#      check that its files compile outside their unity batches too: all tests, then the
#      benchmarks briefly (their small inputs only);
#   2. one clang build with AddressSanitizer + UndefinedBehaviorSanitizer whose objects also carry
#      libFuzzer's instrumentation: all tests but the terminal ones (label tmux) again under the
#      sanitizers, then every fuzz target within one shared time budget (ZUB_FUZZ_SECONDS, 120 s
#      by default, split across targets).
# At the end it prints each stage's wall-clock and CPU time. ccache is used when present.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${ZUB_JOBS:-$(nproc)}
# Tests run at most four at a time: most of them wait on servers, terminals and child programs, so
# more at once hardly shortens the stage while the CPU time grows fast (the sanitizer's large
# address spaces make page-table work that competing processes slow down for each other). On
# 8 cores the sanitizer tests took 481 s of CPU time (154 s wall) four at a time against 895 s
# (139 s wall) eight at a time.
test_jobs=${ZUB_TEST_JOBS:-$((jobs < 4 ? jobs : 4))}
fuzz_budget=${ZUB_FUZZ_SECONDS:-120}
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

stage_report=()
# stage NAME COMMAND...: runs the command and records its wall and CPU time (user + system of the
# processes it started).
stage() {
  local name=$1
  shift
  echo "== $name"
  local t0 c0 c1
  t0=$(date +%s.%N)
  times > "$cpu_file"
  c0=$(child_cpu_now)
  "$@"
  times > "$cpu_file"
  c1=$(child_cpu_now)
  stage_report+=("$(awk -v n="$name" -v t0="$t0" -v t1="$(date +%s.%N)" -v c0="$c0" -v c1="$c1" \
    'BEGIN { printf "%-28s wall %7.1f s   cpu %8.1f s", n, t1 - t0, c1 - c0 }')")
}
# CPU seconds (user + system) used so far by the finished children of this shell. `times` must
# run in this shell itself, not in a command substitution's subshell, which has no children yet.
cpu_file=$(mktemp)
child_cpu_now() { awk 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.2f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$cpu_file"; }
print_report() {
  echo "== stage times"
  printf '%s\n' "${stage_report[@]}"
  rm -f "$cpu_file"
}
trap print_report EXIT

install_deps() {
  bash scripts/deps.sh test
  # The Ethereum dev node the Multi Wallet send tests talk to (npm registry; skipped without Node.js).
  bash tools/devnode/install.sh
}

build_normal() {
  cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUB_WERROR=ON -DZUB_TEST_SHARDS=ON "${launcher[@]}" >/dev/null
  cmake --build build/ci -j"$jobs"
}
# The build compiles each folder's files in unity batches, where a file may use a header that only
# an earlier file of its batch includes; the build with -DZUB_UNITY=OFF then fails. Every file that
# uses a name of a project header it does not reach by its own includes is compiled on its own
# (scripts/include_check.py): about a dozen files, under a minute on 2 cores, where compiling every
# file alone would cost as much as another build.
check_includes() {
  python3 scripts/include_check.py . build/ci "$jobs"
}
# The crawl's entries (label `crawl`) wait on the terminal nearly all the time, about a seventh of a
# core each: they all run at once, from their own folder (its own CTest logs), beside the other
# tests, which keep their test_jobs.
test_normal() {
  local crawl_dir=build/ci/tests/e2e/crawl crawl_log crawl_jobs status=0 pid
  crawl_log=$(mktemp)
  crawl_jobs=$(ctest --test-dir "$crawl_dir" -N -L crawl | grep -c 'Test *#' || true)
  ctest --test-dir "$crawl_dir" -L crawl -j"$((crawl_jobs > 0 ? crawl_jobs : 1))" --output-on-failure > "$crawl_log" 2>&1 &
  pid=$!
  ctest --test-dir build/ci -LE crawl -j"$test_jobs" --output-on-failure --timeout 900 || status=1
  wait "$pid" || status=1
  echo "== the crawl"
  cat "$crawl_log"
  rm -f "$crawl_log"
  return "$status"
}

build_sanitized() {
  CC=clang-19 CXX=clang++-19 cmake -S . -B build/san -G Ninja -DCMAKE_BUILD_TYPE=Sanitize \
    -DZUB_FUZZ=ON -DZUB_BENCH=OFF -DZUB_TEST_SHARDS=ON "${launcher[@]}" >/dev/null
  cmake --build build/san -j"$jobs"
}
# Every test but those labelled `tmux` (the terminal tests, the crawl among them): they see of the
# program only its screen, which the normal tests check the same, and they mostly wait on the
# terminal. The console's code still runs under the sanitizers in the tests of tests/app (its
# console, menus, prompts and layout on a terminal stand-in) and of the sections' screens.
test_sanitized() {
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/san -j"$test_jobs" -LE tmux --output-on-failure --timeout 1800
}

run_fuzzers() {
  local targets=() f
  for f in build/san/fuzz/fuzz_*; do [ -x "$f" ] && targets+=("$f"); done
  [ ${#targets[@]} -gt 0 ] || return 0
  local each=$((fuzz_budget / ${#targets[@]}))
  [ "$each" -ge 3 ] || each=3
  echo "${#targets[@]} targets, ${each}s each"
  for f in "${targets[@]}"; do
    local name corpus seeds
    name=$(basename "$f")
    corpus=$(mktemp -d)
    seeds=fuzz/corpus/$name
    [ -d "$seeds" ] || seeds=
    echo "-- $name"
    "$f" -max_total_time="$each" -print_final_stats=0 "$corpus" $seeds 2>&1 | tail -n 3
    rm -rf "$corpus"
  done
}

# The client as scripts/run.sh builds it for a new user, and proof that the run list of
# scripts/deps.sh covers every system header and library it needs (this machine has the test
# packages too, so a missing run package would otherwise go unnoticed). The check must also notice a
# package taken off the list, or it proves nothing.
# The build scripts/run.sh makes is configured, not built: the commands that would build its client
# (compiles, generated sources, link) must be those of the normal build's client but for -Werror,
# so the normal build's client, its objects and their dependency logs, is that client, and is
# checked in its place.
client_commands() {
  ninja -C "$1" -t commands src/main/zub_cli | sed "s|$(realpath "$1")|BUILD|g; s| -Werror||g" | sort
}
check_run_list() {
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUB_TESTS=OFF -DZUB_BENCH=OFF "${launcher[@]}" >/dev/null
  local differs
  differs=$(diff <(client_commands build/release) <(client_commands build/ci)) || {
    echo "scripts/run.sh would build its client otherwise than the normal build (< run.sh, > normal):" >&2
    echo "$differs" | head -n 20 >&2
    return 1
  }
  build/ci/src/main/zub_cli --version
  bash scripts/check_run_deps.sh build/ci
  local shorter err
  shorter=$(bash scripts/deps.sh list run | grep -vx libboost-dev | tr '\n' ' ')
  err=$(mktemp)
  if ZUB_RUN_PACKAGES="$shorter" bash scripts/check_run_deps.sh build/ci 2> "$err" >/dev/null ||
    ! grep -q libboost "$err"; then
    echo "check_run_deps.sh did not notice libboost-dev missing from the run list" >&2
    cat "$err" >&2
    rm -f "$err"
    return 1
  fi
  rm -f "$err"
  echo "check_run_deps.sh notices a run package taken off the list"
}

# Every benchmark runs once briefly, as a check that it still works. Cases on ten megabytes or
# more (a byte count of eight digits or more) are left to a run by hand, where their figures are
# read (tools/bench_secure_files.sh, or a benchmark binary without a filter).
run_benchmarks() {
  local b
  for b in build/ci/bench/bench_*; do
    [ -x "$b" ] || continue
    "$b" --benchmark_min_time=0.01 '--benchmark_filter=-[/:][0-9]{8,}(/|$)'
  done
  tools/bench_startup.sh build/ci/src/main/zub_cli
}

stage "install" install_deps
stage "normal build" build_normal
stage "client from the run list" check_run_list
stage "each file compiles alone" check_includes
stage "normal tests" test_normal
stage "sanitizer+fuzz build" build_sanitized
stage "sanitizer tests" test_sanitized
stage "fuzz (${fuzz_budget}s budget)" run_fuzzers
stage "benchmarks" run_benchmarks
