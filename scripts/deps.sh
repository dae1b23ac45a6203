#!/usr/bin/env bash
# Installs the Debian packages that are missing, from one of two lists:
#   scripts/deps.sh run    what building zub_cli and running it needs (scripts/run.sh)
#   scripts/deps.sh test   that, and the test toolchain: clang for the fuzz targets, GoogleTest,
#                          Google Benchmark, the loopback peers and tools the tests drive
#                          (scripts/test.sh); also the default.
#   scripts/deps.sh list run|test   prints that list, one package a line, and installs nothing
set -euo pipefail
run_packages=(
  build-essential cmake ninja-build pkg-config
  libssl-dev libsodium-dev libargon2-dev libsecp256k1-dev libidn2-dev libfmt-dev
  nlohmann-json3-dev zlib1g-dev ca-certificates
  # Boost.Beast (the live transfer's WebSocket client) is header-only: its headers are enough.
  libboost-dev
  # libcurl's headers at build time; libcurl4 (libcurl.so.4) is opened at run time by the HTTP
  # client, not linked.
  libcurl4-openssl-dev libcurl4
)
test_packages=(
  clang-19 libclang-rt-19-dev lld libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  openssl b3sum tinyproxy socat tmux python3-mnemonic nodejs npm hyperfine time
  # age: the reference the secure file bundle benchmark compares against (tools/bench_secure_files.sh)
  age
)
list_only=0
if [ "${1:-}" = list ]; then list_only=1; shift; fi
case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/deps.sh [list] [run|test]" >&2; exit 2 ;;
esac
if [ "$list_only" = 1 ]; then printf '%s\n' "${packages[@]}"; exit 0; fi
missing=()
for p in "${packages[@]}"; do
  # The status is compared whole, not piped to a reader that may stop early (pipefail).
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    # nodejs may come from another source: accept a working node and npm
    if [ "$p" = nodejs ] && command -v node >/dev/null; then continue; fi
    if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
