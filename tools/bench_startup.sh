#!/usr/bin/env bash
# Start-up time of zub_cli beside /bin/true: wall time of whole runs, in a throw-away sandbox
# (HOME, XDG_DATA_HOME and ZUB_DATA_DIR in a temporary folder), with hyperfine when it is
# installed (Debian package hyperfine), else a loop timed with `date +%s%N`. One run prints every
# case with its median, mean and minimum wall time and the median as a multiple of /bin/true's;
# with hyperfine also the mean CPU time (user + system), steadier than wall time on a busy machine.
#
#   tools/bench_startup.sh [path/to/zub_cli] [runs]
#
# Cases:
#   /bin/true             the floor: starting any process at all
#   --help                parse only, no lock, no network
#   --json server list    lock files and the server list, no network
#   --version             lock files, the release self-check (hashes the executable once, on a
#                         second thread while it asks the release history, which cannot answer
#                         here: the built-in host's name is looked up and not found; then the
#                         signed manifest beside the executable)
#   --version, proxy      the same with the history request sent to a closed loopback port as
#                         its proxy (refused at once): the work of the check without the name
#                         lookup, whose time depends on the network this runs on
#   node status           the first HTTP request of a run (loads the HTTP stack), to a loopback
#                         server started here
#   floor: libraries     an empty program linked to the same shared libraries as zub_cli (built
#                         here when a C compiler is at hand): what the loader alone costs
#   floor: + HTTP         the same, then the HTTP library opened and initialised as the first
#                         request does it: the least any run that asks the network can cost
# Targets: --help and server list within 2.5x of /bin/true, --version within 6x.
# Wall times on a busy machine mislead: compare builds in the same minute, and prefer the CPU
# column (user + system) and instruction counts (valgrind --tool=callgrind).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/release/src/main/zub_cli}
runs=${2:-50}
[ -x "$bin" ] || { echo "no zub_cli at $bin (build it first, or pass its path)" >&2; exit 1; }
bin=$(readlink -f "$bin")

sandbox=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$sandbox"
}
trap cleanup EXIT
mkdir -p "$sandbox/home" "$sandbox/xdg" "$sandbox/www/node"
# Nothing of the caller's shell steers the client: its own variables and the proxies go.
for var in $(compgen -e | grep -E '^(ZUB_.*|STORAGE_URL|STORAGE_API_KEY|(HTTPS?|ALL|NO)_PROXY|(https?|all|no)_proxy)$'); do
  unset "$var"
done
export HOME="$sandbox/home" XDG_DATA_HOME="$sandbox/xdg" ZUB_DATA_DIR="$sandbox/data"
export ZUB_CLI_NO_ERROR_PAUSE=1

names=("/bin/true" "--help" "--json server list" "--version")
commands=("/bin/true" "$bin --help" "$bin --json server list" "$bin --version")
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
if command -v python3 >/dev/null; then
  names+=("--version, proxy")
  commands+=("$bin --proxy http://127.0.0.1:$(free_port) --version")
fi

# The floors: an empty program with zub_cli's own list of shared libraries.
if command -v cc >/dev/null && command -v readelf >/dev/null; then
  libs=()
  while read -r soname; do
    case "$soname" in libc.so.* | ld-linux*) ;; *) libs+=("-l:$soname") ;; esac
  done < <(readelf -d "$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  cat >"$sandbox/floor.c" <<'EOF_C'
#include <dlfcn.h>
int main(int argc, char** argv) {
  if (argc < 2) return 0;
  void* library = dlopen(argv[1], RTLD_LAZY | RTLD_LOCAL);
  if (!library) return 1;
  int (*global_init)(long) = (int (*)(long))dlsym(library, "curl_global_init");
  return global_init && global_init(3) == 0 ? 0 : 1;
}
EOF_C
  if cc -O2 "$sandbox/floor.c" -o "$sandbox/floor" -Wl,--no-as-needed "${libs[@]}" -ldl 2>/dev/null; then
    names+=("floor: libraries" "floor: + HTTP")
    commands+=("$sandbox/floor" "$sandbox/floor libcurl.so.4")
  fi
fi

# A loopback node for the first-request case (python3's file server: /node/status is a file).
if command -v python3 >/dev/null; then
  echo '{"height":7,"synced":true}' >"$sandbox/www/node/status"
  port=$(free_port)
  python3 -m http.server --bind 127.0.0.1 --directory "$sandbox/www" "$port" >/dev/null 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do
    if "$bin" server add bench "http://127.0.0.1:$port" >/dev/null 2>&1 &&
      "$bin" node status >/dev/null 2>&1; then
      names+=("node status")
      commands+=("$bin node status")
      break
    fi
    sleep 0.1
  done
fi

summary() {  # name median_ms mean_ms min_ms cpu_ms (-1: not measured), one case a line, on stdin
  awk '
    NR == 1 { base = $(NF - 3); cpu_base = $NF }
    {
      median = $(NF - 3); mean = $(NF - 2); min = $(NF - 1); cpu = $NF
      name = $1; for (i = 2; i <= NF - 4; i++) name = name " " $i
      printf "%-20s median %7.2f ms   mean %7.2f ms   min %7.2f ms   %5.1fx /bin/true",
             name, median, mean, min, median / base
      if (cpu >= 0) printf "   cpu %6.2f ms %5.1fx", cpu, cpu / cpu_base
      printf "\n"
    }'
}

if command -v hyperfine >/dev/null && command -v python3 >/dev/null; then
  hyperfine --warmup 5 --runs "$runs" -N --ignore-failure --style none \
    --export-json "$sandbox/result.json" "${commands[@]}" >/dev/null
  python3 - "$sandbox/result.json" "${names[@]}" <<'EOF' | summary
import json, sys
results = json.load(open(sys.argv[1]))["results"]
for name, r in zip(sys.argv[2:], results):
    print(name, r["median"] * 1000, r["mean"] * 1000, r["min"] * 1000,
          (r["user"] + r["system"]) * 1000)
EOF
  exit 0
fi

for i in "${!commands[@]}"; do
  c=${commands[$i]}
  # shellcheck disable=SC2086
  $c >/dev/null 2>&1 || true  # warm the page cache
  times=()
  for ((r = 0; r < runs; r++)); do
    start=$(date +%s%N)
    # shellcheck disable=SC2086
    $c >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n)
  min=${sorted%%$'\n'*}
  median=$(echo "$sorted" | sed -n "$(((runs + 1) / 2))p")
  mean=$(printf '%s\n' "${times[@]}" | awk '{s += $1} END {printf "%d", s / NR}')
  echo "${names[$i]} $(echo "$median / 1000" | bc -l) $(echo "$mean / 1000" | bc -l) $(echo "$min / 1000" | bc -l) -1"
done | summary
