#pragma once
// What an opening gave, as one comparable text: the plaintext, or "ERR " and the error.

#include <string>

#include "core/bytes.hpp"
#include "core/error.hpp"

namespace zub::secure_files::test {

inline std::string opened(const Result<SecretBytes>& r) {
  return r ? std::string(r->text()) : "ERR " + r.error().render();
}

}  // namespace zub::secure_files::test
