#pragma once
// multipart/form-data bodies built byte for byte, so that a fixed boundary gives a fixed body.
//
// Each part is "--{boundary}\r\n", its header lines each ending in "\r\n", "\r\n", its content and
// "\r\n"; the body ends with "--{boundary}--", followed by "\r\n" unless the caller's peer wants
// nothing after it.

#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.hpp"

namespace zub::secure_http {

class MultipartForm {
 public:
  explicit MultipartForm(std::string boundary) : boundary_(std::move(boundary)) {}

  // A text field: Content-Disposition: form-data; name="{name}".
  MultipartForm& field(std::string_view name, std::string_view value);
  // A file: Content-Disposition: form-data; name="{name}"; filename="{file_name}", then
  // "Content-Type: {content_type}".
  MultipartForm& file(std::string_view name, std::string_view file_name,
                      std::string_view content_type, ByteView content);
  // Whether "\r\n" follows the closing boundary (default: yes).
  MultipartForm& final_line_break(bool on) {
    final_line_break_ = on;
    return *this;
  }

  const std::string& boundary() const { return boundary_; }
  std::string content_type() const { return "multipart/form-data; boundary=" + boundary_; }
  // The whole body.
  Bytes bytes() const;

 private:
  void begin_part(std::string_view header_lines);

  std::string boundary_;
  Bytes parts_;
  bool final_line_break_ = true;
};

}  // namespace zub::secure_http
