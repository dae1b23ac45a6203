/*
 * Follows an error's chain of causes, to reach its innermost link or to join the messages.
 */
#include "core/error.hpp"

namespace zub {

const Error& Error::root() const {
  const Error* e = this;
  while (e->cause_) e = e->cause_.get();
  return *e;
}

std::string Error::render() const {
  std::string out = message_;
  for (const Error* e = cause_.get(); e; e = e->cause_.get()) {
    out += ": ";
    out += e->message_;
  }
  return out;
}

}  // namespace zub
