#!/usr/bin/env bash
# Secure file bundles beside age on the same files: wall time per MiB and peak resident memory of
# sealing and opening, at 1 MiB and at the largest file a bundle holds (48 MiB less 4 KiB).
#   tools/bench_secure_files.sh [build dir]   (default build/bench, configured with ZUB_BENCH=ON)
# The bundle figures come from bench/bench_secure_files; age (Debian package "age") is timed with
# an X25519 identity file and skipped when it is not installed.
set -euo pipefail
build=${1:-build/bench}
bench="$build/bench/bench_secure_files"
[ -x "$bench" ] || { echo "no $bench: cmake --build $build --target bench_secure_files" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== zub secure file bundles (ms per MiB, peak MiB, peak / file size, extra over idle / file size)"
"$bench" --benchmark_filter='bm_sf_' --benchmark_format=console 2>/dev/null |
  awk '/^bm_sf_/ {
    name=$1; ms=""; peak=""; px=""; ex="";
    for (i = 2; i <= NF; i++) {
      if ($i ~ /^ms_per_MiB=/) ms=substr($i, 12);
      if ($i ~ /^peak_MiB=/) peak=substr($i, 10);
      if ($i ~ /^peak_x_file=/) px=substr($i, 13);
      if ($i ~ /^extra_x_file=/) ex=substr($i, 14);
    }
    printf "%-44s %10s ms/MiB %10s MiB  peak %6s x  extra %6s x\n", name, ms, peak, px, ex }'

if ! command -v age >/dev/null || ! command -v age-keygen >/dev/null; then
  echo "== age: not installed, skipped"
  exit 0
fi
echo "== age $(age --version) with an X25519 identity file"
age-keygen -o "$work/id.txt" 2>/dev/null
recipient=$(age-keygen -y "$work/id.txt")
for bytes in 1048576 50327552; do
  head -c "$bytes" /dev/urandom > "$work/in.bin"
  mib=$(awk -v b="$bytes" 'BEGIN { printf "%.3f", b / 1048576 }')
  for step in encrypt decrypt; do
    best=""
    peak=""
    for run in 1 2 3; do
      rm -f "$work/out.bin"
      start=$(date +%s%N)
      if [ $step = encrypt ]; then
        rm -f "$work/in.age"
        /usr/bin/time -f "%M" -o "$work/t" age -e -r "$recipient" -o "$work/in.age" "$work/in.bin"
      else
        /usr/bin/time -f "%M" -o "$work/t" age -d -i "$work/id.txt" -o "$work/out.bin" "$work/in.age"
      fi
      secs=$(awk -v a="$start" -v b="$(date +%s%N)" 'BEGIN { print (b - a) / 1e9 }')
      read -r kib < "$work/t"
      best=$(awk -v a="${best:-1e9}" -v b="$secs" 'BEGIN { print (b < a ? b : a) }')
      peak=$kib
    done
    awk -v n="age $step/$bytes" -v s="$best" -v m="$mib" -v k="$peak" 'BEGIN {
      printf "%-44s %10.2f ms/MiB %10.1f MiB  peak %6.2f x\n", n, s * 1000 / m, k / 1024, k / 1024 / m }'
  done
done
