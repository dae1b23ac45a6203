#pragma once
// What a caller says about a field of a known size, for the `*_decode_exact` decoders of hex,
// base64 and base58: the text of a wrong length, and the context put before a decoder's error.

#include <cstddef>
#include <string_view>
#include <utility>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::codec {

struct ExactField {
  // The whole error when the text cannot be the field's size (too long to be judged any further,
  // or decoding to another size).
  std::string_view wrong_length;
  // Put before the decoder's own error when the text is not in the encoding; none when empty.
  std::string_view bad_text = {};
};

namespace exact_detail {

// The three steps every codec's exact decoder takes; `decode` runs only when the text `fits`.
template <class Decode>
Result<Bytes> decode_exact(bool fits, Decode&& decode, std::size_t n, ExactField field) {
  if (!fits) return fail("{}", field.wrong_length);
  Result<Bytes> bytes = std::forward<Decode>(decode)();
  if (!bytes && field.bad_text.empty()) return bytes;
  if (!bytes) return fail_with(std::move(bytes).error(), "{}", field.bad_text);
  if (bytes->size() != n) return fail("{}", field.wrong_length);
  return bytes;
}

}  // namespace exact_detail

}  // namespace zub::codec
