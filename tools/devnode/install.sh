#!/usr/bin/env bash
# Installs the Ethereum development node the EVM wallet tests send against (anvil from the npm
# registry; its Linux binary arrives as a platform package of its own, so no install script has to
# run). Without Node.js and npm it says so and leaves the tests to skip.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "devnode: Node.js/npm not found; the dev-node send tests will be skipped"
  exit 0
fi
npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
