#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang-19 libclang-rt-19-dev
  libssl-dev libsodium-dev libargon2-dev libsecp256k1-dev libcurl4-openssl-dev
  libboost-dev nlohmann-json3-dev zlib1g-dev libidn2-dev libgtest-dev libgmock-dev
  libbenchmark-dev libcpp-httplib-dev libfmt-dev ca-certificates openssl
  b3sum tinyproxy socat tmux python3-mnemonic nodejs npm
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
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
