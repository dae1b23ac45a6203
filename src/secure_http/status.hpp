#pragma once
// HTTP status codes as people read them: "404 Not Found", "599 <unknown status code>".

#include <optional>
#include <string>
#include <string_view>

namespace zub::secure_http {

// The standard reason phrase of a code, or none.
std::optional<std::string_view> reason_phrase(int code);
// The code, a blank and its reason phrase; "<unknown status code>" stands for a missing phrase.
std::string status_text(int code);
// The error text of a 4xx/5xx reply: "HTTP status client error (404 Not Found) for url (URL)"
// ("server error" for 5xx; the code alone inside the parentheses when it has no phrase). Empty for
// any other code.
std::string status_error_text(int code, std::string_view url);

}  // namespace zub::secure_http
