/*
 * Builds a multipart/form-data body in memory: field and file append finished parts to one buffer
 * in call order, and bytes copies that buffer and closes it with the final boundary. The form
 * itself stays unchanged, so parts can still be added afterwards.
 */
#include "secure_http/multipart.hpp"

#include <fmt/format.h>

namespace zub::secure_http {
namespace {
void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
}  // namespace

void MultipartForm::begin_part(std::string_view header_lines) {
  append(parts_, "--");
  append(parts_, boundary_);
  append(parts_, "\r\n");
  append(parts_, header_lines);
  // header_lines already ends in a line break, so this one makes the empty line before the
  // content.
  append(parts_, "\r\n");
}

MultipartForm& MultipartForm::field(std::string_view name, std::string_view value) {
  begin_part(fmt::format("Content-Disposition: form-data; name=\"{}\"\r\n", name));
  append(parts_, value);
  append(parts_, "\r\n");
  return *this;
}

MultipartForm& MultipartForm::file(std::string_view name, std::string_view file_name,
                                   std::string_view content_type, ByteView content) {
  begin_part(fmt::format(
      "Content-Disposition: form-data; name=\"{}\"; filename=\"{}\"\r\nContent-Type: {}\r\n", name,
      file_name, content_type));
  parts_.insert(parts_.end(), content.begin(), content.end());
  append(parts_, "\r\n");
  return *this;
}

Bytes MultipartForm::bytes() const {
  Bytes out;
  // The dashes and the line break need at most 6 bytes, within the 8.
  out.reserve(parts_.size() + boundary_.size() + 8);
  out = parts_;
  append(out, "--");
  append(out, boundary_);
  append(out, "--");
  if (final_line_break_) append(out, "\r\n");
  return out;
}

}  // namespace zub::secure_http
