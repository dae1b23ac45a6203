#pragma once
// Errors are values: an Error has its own message and an optional cause, and the whole chain is
// rendered from the outermost context to the innermost cause, joined by ": ".
// Secrets never go into an error message.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace zub {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  Error(std::string message, Error cause)
      : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

  // This error's own text, without the texts of its causes.
  const std::string& message() const { return message_; }
  // The next inner error, or nullptr.
  const Error* cause() const { return cause_.get(); }
  // The innermost error of the chain (this one when there is no cause).
  const Error& root() const;
  // Every message of the chain, outermost first, joined by ": ".
  std::string render() const;
  // A new error whose own message is `outer` and whose cause is this error.
  Error context(std::string outer) const& { return Error(std::move(outer), *this); }
  Error context(std::string outer) && { return Error(std::move(outer), std::move(*this)); }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// return fail("bad thing {}", x);
template <class... Args>
std::unexpected<Error> fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(Error(fmt::format(format, std::forward<Args>(args)...)));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// return fail_with(cause, "open {}", path);  -- wraps `cause` in a context text.
template <class... Args>
std::unexpected<Error> fail_with(Error cause, fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected(Error(fmt::format(format, std::forward<Args>(args)...), std::move(cause)));
}

// Adds a context text to a failed result and passes a good one through:
//   return with_context(read(path), "read {}", path);
template <class T, class... Args>
Result<T> with_context(Result<T> result, fmt::format_string<Args...> format, Args&&... args) {
  if (result) return result;
  return std::unexpected(
      Error(fmt::format(format, std::forward<Args>(args)...), std::move(result).error()));
}

}  // namespace zub

// Propagation helpers (GNU statement expressions, supported by g++ and clang):
//   auto bytes = ZUB_TRY(read_file(path));
//   auto bytes = ZUB_TRY_CTX(read_file(path), "read {}", path);
// For Result<void> the expression has type void.
#define ZUB_TRY(expr)                                                      \
  ({                                                                       \
    auto zub_try_result_ = (expr);                                         \
    if (!zub_try_result_) return std::unexpected(std::move(zub_try_result_).error()); \
    std::move(zub_try_result_).value();                                    \
  })

#define ZUB_TRY_CTX(expr, ...)                                             \
  ({                                                                       \
    auto zub_try_result_ = (expr);                                         \
    if (!zub_try_result_)                                                  \
      return std::unexpected(                                              \
          ::zub::Error(fmt::format(__VA_ARGS__), std::move(zub_try_result_).error())); \
    std::move(zub_try_result_).value();                                    \
  })
