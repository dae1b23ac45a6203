#!/usr/bin/env bash
# The console's window is written only through platform::console(), whose terminal fits every row
# to the window's width (core/row_fit.hpp): a text written to standard output behind its back
# could wrap, and would put the fitter's idea of the cursor's column out of step. This check fails
# when code in src/ writes to standard output in any other way, outside the command-line output
# of the dispatcher (src/main/, which writes a command's result to standard output, a pipe as
# often as not) and the console's own terminal (src/platform/).
set -euo pipefail
root=${1:?usage: console_write_check.sh PROJECT_DIR}
cd "$root"
pattern='std::cout|\bstdout\b|STDOUT_FILENO|(^|[^a-z_:])printf\(|std::printf\(|(^|[^a-z_f])puts\(|fmt::print\("'
# Files outside src/main/ and src/platform/ that may touch standard output, each with why.
allowed=(
  # Flush standard output before a message to standard error, in command-line runs.
  src/release/notices.cpp
  # Flushes standard output before the process ends on a fatal memory-locking failure.
  src/secure_mem/locked_secret.cpp
)
fail=0
while read -r path; do
  case "$path" in
    src/main/*|src/platform/*) continue ;;
  esac
  ok=0
  for allow in "${allowed[@]}"; do [[ "$path" == "$allow" ]] && ok=1; done
  (( ok )) && continue
  echo "$path writes to standard output behind the console's terminal:" >&2
  grep -nE "$pattern" "$path" | sed 's/^/  /' >&2
  echo "  write through app::out (or platform::console()), which keeps every row inside the window" >&2
  fail=1
done < <(grep -rlE --include='*.cpp' --include='*.hpp' "$pattern" src | sort)
exit "$fail"
