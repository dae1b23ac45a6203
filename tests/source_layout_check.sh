#!/usr/bin/env bash
# Two rules of the source tree that the compiler cannot see:
# - src/README.md names every folder under src/ (as `folder/`), so the map stays whole;
# - no module outside src/main includes a header of src/main: the dispatcher sits on top.
set -euo pipefail
root=${1:?usage: source_layout_check.sh PROJECT_DIR}
cd "$root/src"
fail=0
while read -r dir; do
  if ! grep -qF "\`${dir#./}/\`" README.md; then
    echo "src/README.md does not name src/${dir#./}/" >&2
    fail=1
  fi
done < <(find . -mindepth 1 -type d | sort)
if grep -rn --include='*.cpp' --include='*.hpp' '#include "main/' . | grep -v '^\./main/'; then
  echo "the lines above include the dispatcher's headers from below it" >&2
  fail=1
fi
exit "$fail"
