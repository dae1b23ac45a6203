#!/usr/bin/env bash
# The project is built with JSON_USE_IMPLICIT_CONVERSIONS=0: building the planted file that takes
# a JSON value's text by `std::string raw = *it;` must fail, and fail at that conversion.
set -uo pipefail
build=${1:?usage: json_implicit_check.sh BUILD_DIR}
out=$(cmake --build "$build" --target zub_planted_json_implicit_text 2>&1)
status=$?
if (( status == 0 )); then
  echo "a JSON value converts to std::string implicitly: build with JSON_USE_IMPLICIT_CONVERSIONS=0" >&2
  exit 1
fi
if ! grep -qE 'conversion from .*basic_json' <<< "$out"; then
  echo "the planted file failed for another reason:" >&2
  echo "$out" >&2
  exit 1
fi
echo "the implicit conversion is refused"
