#!/usr/bin/env bash
# scripts/check_run_deps.sh looks up the libraries the client opens later in ldconfig's cache. The
# cache is long (50 KB on a small machine, far more on a desktop) and a name sought may come early
# in it: the lookup must give every name's file however much ldconfig still writes after it, every
# time, and a check that cannot finish must say why rather than stop without a word.
#
#   tests/check_run_deps_test.sh SOURCE_DIR
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/failing"

# ldconfig -p of a machine with a long cache: one sought name first, then about 3 MB, then another.
cat > "$work/bin/ldconfig" <<'FAKE'
#!/usr/bin/env bash
echo "40002 libs found in cache \`/etc/ld.so.cache'"
printf '\tlibzubfirst.so.3 (libc6,x86-64) => /opt/zub-test/lib/libzubfirst.so.3\n'
for ((i = 0; i < 40000; i++)); do
  printf '\tlibfiller%d.so.1 (libc6,x86-64) => /opt/zub-test/lib/libfiller%d.so.1\n' "$i" "$i"
done
printf '\tlibzublast.so.1 (libc6,x86-64) => /opt/zub-test/lib/libzublast.so.1\n'
FAKE
# An ldconfig that cannot read its cache.
printf '#!/bin/sh\necho "ldconfig: cannot read cache" >&2\nexit 3\n' > "$work/failing/ldconfig"
chmod +x "$work/bin/ldconfig" "$work/failing/ldconfig"

failures=0
expected=$'/opt/zub-test/lib/libzubfirst.so.3\nMISSING-SONAME libzubnone.so.9\n/opt/zub-test/lib/libzublast.so.1'
for run in 1 2 3 4 5; do
  status=0
  got=$(PATH="$work/bin:$PATH" bash "$root/scripts/check_run_deps.sh" --soname-paths \
    libzubfirst.so.3 libzubnone.so.9 libzublast.so.1 2> "$work/err") || status=$?
  if [ "$status" != 0 ] || [ "$got" != "$expected" ]; then
    echo "run $run: exit $status, printed:" >&2
    printf '%s\n' "$got" "-- stderr:" "$(cat "$work/err")" >&2
    failures=$((failures + 1))
  fi
done

status=0
PATH="$work/failing:$PATH" bash "$root/scripts/check_run_deps.sh" --soname-paths libzubfirst.so.3 \
  > /dev/null 2> "$work/err" || status=$?
if [ "$status" = 0 ] || ! grep -q 'check_run_deps: stopped at line [0-9]*: ldconfig -p' "$work/err"; then
  echo "a failing ldconfig: exit $status, and stderr does not name it:" >&2
  cat "$work/err" >&2
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "the ldconfig lookup held in 5 runs over a 3 MB cache, and a failing ldconfig is named"
exit $((failures > 0))
