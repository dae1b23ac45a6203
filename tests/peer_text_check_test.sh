#!/usr/bin/env bash
# Plants each way of taking a plain text out of a JSON value in a copy of the project's layout and
# runs peer_text_check.sh on it: the check must fail on every one, and pass on the same file
# without it. `std::string raw = *it;` is refused by the compiler (JSON_USE_IMPLICIT_CONVERSIONS=0;
# see the JsonImplicitConversion test); its explicit spelling is planted here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/planted" "$work/tests"
: > "$work/tests/peer_text_allow.txt"

plant() {
  printf '%s\n' '#include <nlohmann/json.hpp>' '#include <string>' \
    'std::string planted(const nlohmann::json& v, const std::string& name) {' \
    "  $1" '  return {};' '}' > "$work/src/planted/reply.cpp"
}

forms=(
  'std::string raw = static_cast<std::string>(*v.begin());'
  'std::string raw = v.value(name, std::string());'
  'std::string raw = v.value(name, "none");'
  'const std::string& raw = v.get_ref<std::string const&>();'
  'const std::string& raw = v.get_ref<const std::string &>();'
  'const auto* raw = v.get_ptr<const std::string*>();'
  'std::string raw = v.get<nlohmann::json::string_t>();'
  'std::string raw = v.get<std::string>();'
  'std::string raw; v.get_to(raw);'
)
failed=0
plant 'int n = v.get<int>(); (void)n; (void)name;'
if ! bash "$here/peer_text_check.sh" "$work" 2> "$work/err"; then
  echo "the check fails on a file that takes no text out: $(cat "$work/err")" >&2
  failed=1
fi
for form in "${forms[@]}"; do
  plant "$form"
  if bash "$here/peer_text_check.sh" "$work" 2> "$work/err"; then
    echo "not caught: $form" >&2
    failed=1
  fi
done
if (( failed == 0 )); then echo "${#forms[@]} planted forms caught"; fi
exit "$failed"
