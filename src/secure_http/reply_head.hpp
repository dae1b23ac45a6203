#pragma once
// What a reply's head must hold before anything of its body is read, beyond what the HTTP
// library itself insists on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace zub::secure_http {

// The one way a reply's head tells where its body ends: a Content-Length is one plain decimal
// number, digits only, at most 19 of them, no larger than a signed 64-bit count. Anything else
// ("1,2", "0x7b", "+5", "1 2", a twentieth digit) is refused rather than read the way the library
// would read it (as 1, 0, 5, 1, or no length at all), since a length read wrongly ends the body
// in the wrong place. The refusal names the header and shows the value as the peer's text.
class ContentLengthCheck {
 public:
  // A new reply head begins (also after an interim 1xx reply).
  void restart() { seen_.reset(); }
  // One Content-Length header as received, blanks around it taken off. A second one may only
  // repeat the first.
  Status take(std::string_view value);

 private:
  std::optional<std::string> seen_;
};

}  // namespace zub::secure_http
