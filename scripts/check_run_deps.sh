#!/usr/bin/env bash
# Checks that the run list of scripts/deps.sh is enough to build and run zub_cli on a fresh Debian
# machine. From a build of the client (the one scripts/run.sh makes, build/release by default, or
# one with the tests whose client is built by the same commands) it takes every system header the
# client's objects included (ninja's dependency log), every system library the
# client links, the shared libraries the executable loads and the ones the client opens itself
# later (dlopen sonames named in src/), maps each file to its Debian package, and fails, naming the
# package and one file of it, unless that package is in the run list or pulled in by one through
# Depends or Pre-Depends (Recommends are never installed by scripts/deps.sh).
#
#   scripts/check_run_deps.sh [BUILD_DIR]
#   ZUB_RUN_PACKAGES="pkg ..." replaces the run list (to see the check fail on a shorter list).
#   scripts/check_run_deps.sh --soname-paths SONAME...   prints the file ldconfig's cache gives
#     for each soname ("MISSING-SONAME <name>" when none), the lookup the check makes for the
#     libraries the client opens later; its own test drives it with a fake ldconfig.
set -Eeuo pipefail
# set -e ends the run at the first failing command; say which, so that the check never stops
# without a word (a caller would take a silent stop for a wrong verdict).
trap 'status=$?; echo "check_run_deps: stopped at line $LINENO: $BASH_COMMAND (exit $status)" >&2' ERR
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The cache is written to a file whole before it is searched: a reader on a pipe that stops at the
# first match closes it while ldconfig still writes the rest (50 KB here), and under pipefail
# ldconfig's SIGPIPE would end the script.
soname_paths() {
  local soname path
  ldconfig -p > "$work/ldconfig"
  for soname in "$@"; do
    path=$(awk -v s="$soname" '$1 == s && $NF ~ /^\// { print $NF; exit }' "$work/ldconfig")
    if [ -z "$path" ]; then echo "MISSING-SONAME $soname"; else echo "$path"; fi
  done
}
if [ "${1:-}" = --soname-paths ]; then
  shift
  soname_paths "$@"
  exit 0
fi

build=${1:-build/release}
client=$build/src/main/zub_cli
[ -x "$client" ] || { echo "check_run_deps: no client at $client (run scripts/run.sh --version first)" >&2; exit 2; }

if [ -n "${ZUB_RUN_PACKAGES:-}" ]; then
  read -r -a run_list <<< "$ZUB_RUN_PACKAGES"
else
  mapfile -t run_list < <(bash scripts/deps.sh list run)
fi

# Everything the run list brings, as apt would install it without recommends. Alternatives and
# virtual packages appear as "<name>" lines or indented names: every name counts.
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances "${run_list[@]}" 2>/dev/null |
  sed -E 's/^ *(\|?(Pre)?Depends: )?//; s/[<>]//g; s/:[a-z0-9]+$//' | grep -v '^ *$' |
  sort -u > "$work/closure"
printf '%s\n' "${run_list[@]}" >> "$work/closure"
sort -u -o "$work/closure" "$work/closure"

# System files the client's build and run touch: the headers its objects included (the objects the
# client is built from only, so that a build with the tests, whose objects include test packages'
# headers, serves too), the libraries it links and loads.
ninja -C "$build" -t commands src/main/zub_cli > "$work/commands"
objects=$(grep -oE ' -o [^ ]+\.o ' "$work/commands" | awk '{ print $2 }')
[ -n "$objects" ] || { echo "check_run_deps: no objects of the client in $build" >&2; exit 2; }
# shellcheck disable=SC2086  # object paths have no blanks
ninja -C "$build" -t deps $objects | awk '/^    \// { print $1 }' | grep -v "^$PWD/" | grep -v "^$(realpath "$build")/" > "$work/files.raw" || true
link_command=$(tail -n 1 "$work/commands")
for word in $link_command; do
  case $word in
    /usr/*.a | /usr/*.so | /lib/*.a | /lib/*.so) echo "$word" >> "$work/files.raw" ;;
    -l*)
      found=$(g++ -print-file-name="lib${word#-l}.so")
      [ "$found" = "lib${word#-l}.so" ] && found=$(g++ -print-file-name="lib${word#-l}.a")
      [ "$found" != "lib${word#-l}.a" ] && echo "$found" >> "$work/files.raw"
      ;;
  esac
done
ldd "$client" | awk '$3 ~ /^\// { print $3 } $1 ~ /^\// { print $1 }' >> "$work/files.raw"
# Libraries the client opens on first use rather than at start.
mapfile -t sonames < <(grep -rhoE '"lib[A-Za-z0-9_+-]+\.so\.[0-9]+"' src --include='*.hpp' --include='*.cpp' | tr -d '"' | sort -u)
soname_paths "${sonames[@]}" >> "$work/files.raw"

# dpkg knows files by the path its package installed; on merged-/usr systems that can be either the
# /usr or the / form, and a path may reach it through ".." or a symlink. The file lists of all
# installed packages are read once, which is much faster than asking dpkg -S per file.
fail=0
sort -u "$work/files.raw" | grep -v '^MISSING-SONAME' > "$work/files" || true
if grep -q '^MISSING-SONAME' "$work/files.raw"; then
  grep '^MISSING-SONAME' "$work/files.raw" | sort -u | while read -r _ soname; do
    echo "check_run_deps: the client opens $soname but no installed package provides it" >&2
  done
  fail=1
fi
xargs -d '\n' realpath -m -s < "$work/files" > "$work/plain"
xargs -d '\n' realpath -m < "$work/files" > "$work/resolved"
paste "$work/files" "$work/plain" "$work/resolved" > "$work/forms"
awk -F'\t' '
  FNR == 1 && FILENAME != forms { pkg = FILENAME; sub(/.*\//, "", pkg); sub(/\.list$/, "", pkg); sub(/:.*/, "", pkg) }
  FILENAME != forms { if (!($0 in owner)) owner[$0] = pkg; next }
  {
    found = ""
    for (i = 2; i <= 3 && found == ""; i++) {
      p = $i; alt1 = p; sub(/^\/usr/, "", alt1); alt2 = "/usr" p
      if (p in owner) found = owner[p]; else if (alt1 in owner) found = owner[alt1]; else if (alt2 in owner) found = owner[alt2]
    }
    if (found == "") print "UNOWNED\t" $1; else print found "\t" $1
  }' forms="$work/forms" /var/lib/dpkg/info/*.list "$work/forms" > "$work/owned"
if grep -q '^UNOWNED' "$work/owned"; then
  grep '^UNOWNED' "$work/owned" | cut -f2 | sed 's/^/check_run_deps: no Debian package owns /' >&2
  fail=1
fi
grep -v '^UNOWNED' "$work/owned" | tr '\t' ' ' > "$work/owners" || true

missing=$(sort -u -k1,1 "$work/owners" | while read -r pkg file; do
  grep -qx "$pkg" "$work/closure" || echo "$pkg (for example $file)"
done)
if [ -n "$missing" ]; then
  echo "check_run_deps: packages the client needs that scripts/deps.sh run does not install:" >&2
  echo "$missing" | sed 's/^/  /' >&2
  fail=1
fi
packages=$(cut -d' ' -f1 "$work/owners" | sort -u | wc -l)
files=$(wc -l < "$work/files")
if [ "$fail" = 0 ]; then
  echo "check_run_deps: $files system files from $packages packages, all in the run list or pulled in by it"
fi
exit "$fail"
