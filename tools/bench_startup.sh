#!/usr/bin/env bash
# Start-up time of zub_cli: wall time of whole runs, in a throw-away sandbox (HOME, XDG_DATA_HOME
# and ZUB_DATA_DIR in a temporary folder), with hyperfine when it is installed, else a loop timed
# with `date +%s%N` (minimum, median and mean over the runs).
#
#   tools/bench_startup.sh [path/to/zub_cli] [runs]
#
# Measured: `--version` (lock files, release self-check, version line), `--help` (parse only, no
# lock) and `--json wallet` (lock files and the area status, no self-check).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/release/src/main/zub_cli}
runs=${2:-50}
[ -x "$bin" ] || { echo "no zub_cli at $bin (build it first, or pass its path)" >&2; exit 1; }
bin=$(readlink -f "$bin")

sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/xdg"
export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/xdg" ZUB_DATA_DIR="$sandbox/data"
export ZUB_CLI_NO_ERROR_PAUSE=1

cases=("--version" "--help" "--json wallet")

if command -v hyperfine >/dev/null; then
  args=()
  for c in "${cases[@]}"; do args+=("$bin $c"); done
  exec hyperfine --warmup 3 --runs "$runs" --shell=none "${args[@]}"
fi

for c in "${cases[@]}"; do
  # shellcheck disable=SC2086
  "$bin" $c >/dev/null 2>&1 || true  # warm the page cache
  times=()
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    "$bin" $c >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  min=$(echo "$sorted" | head -n1)
  median=$(echo "$sorted" | sed -n "$(((runs + 1) / 2))p")
  mean=$(printf '%s\n' "${times[@]}" | awk '{s += $1} END {printf "%d", s / NR}')
  printf '%-16s runs %3d   min %7.2f ms   median %7.2f ms   mean %7.2f ms\n' "$c" "$runs" \
    "$(echo "$min / 1000" | bc -l)" "$(echo "$median / 1000" | bc -l)" "$(echo "$mean / 1000" | bc -l)"
done
