#!/usr/bin/env bash
# A peer's reply read as a generic JSON value gives up its texts only as codec::PeerText
# (json::peer_member / json::peer_value), whose one way to the terminal is the peer rule. This
# check fails when code in src/ takes a plain std::string out of a nlohmann::json value anywhere
# but in the files listed in tests/peer_text_allow.txt, each with the number of such reads it
# holds and why they are not a peer's text to show (our own files read back, numbers and hex
# the code parses, documents we built ourselves). A file that reads more than its entry says
# fails; so does one that reads fewer, so the list only ever shrinks.
#
# The project is built with JSON_USE_IMPLICIT_CONVERSIONS=0, so `std::string s = value;` does not
# compile: a text leaves a JSON value only through a call that names its type, and these are the
# calls: get<std::string> and get<std::string_view>, get<…string_t>, get_ref and get_ptr of a
# string type in any spelling (`const std::string&`, `std::string const&`, `string_t`), get_to,
# value(KEY, default) with a text default whatever the key, and the explicit conversion
# static_cast<std::string>(value) that the build still lets through.
# tests/peer_text_check_test.sh plants each form and sees this check fail.
set -euo pipefail
root=${1:?usage: peer_text_check.sh PROJECT_DIR}
cd "$root"
pattern='get<(const )?std::string(_view)?>\(|get<[^>]*string_t>|get_ref<[^>]*(std::string|string_t)[^>]*>|get_ptr<[^>]*(std::string|string_t)[^>]*>|\.get_to\(|\.value\([^;]*, *(std::string|"[^"]*")|static_cast<(const )?std::string(_view)?[^>]*>\('
declare -A allowed
while read -r path count _; do
  [[ -z "$path" || "$path" == \#* ]] && continue
  allowed[$path]=$count
done < tests/peer_text_allow.txt
fail=0
declare -A seen
while read -r path; do
  count=$(grep -cE "$pattern" "$path")
  seen[$path]=1
  want=${allowed[$path]:-0}
  if (( count > want )); then
    echo "$path takes $count plain texts out of JSON values (allowed: $want):" >&2
    grep -nE "$pattern" "$path" | sed 's/^/  /' >&2
    echo "  a peer's text is codec::PeerText: use json::peer_member / json::peer_value" >&2
    fail=1
  elif (( count < want )); then
    echo "$path now takes $count plain texts out of JSON values: lower its entry in tests/peer_text_allow.txt to $count" >&2
    fail=1
  fi
done < <(grep -rlE --include='*.cpp' --include='*.hpp' "$pattern" src | sort)
for path in "${!allowed[@]}"; do
  if [[ -z "${seen[$path]:-}" ]]; then
    echo "$path no longer takes plain texts out of JSON values: remove it from tests/peer_text_allow.txt" >&2
    fail=1
  fi
done
exit "$fail"
