# Writes INPUT (a PEM bundle) as the byte array behind root_certificates() into OUTPUT.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
if(size EQUAL 0)
  message(FATAL_ERROR "root certificate bundle ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated at build time from ${INPUT}; do not edit.
#include <cstddef>
#include <string_view>

namespace zub::secure_http::detail {
namespace {
const unsigned char kBundle[${size}] = {
${bytes}};
}  // namespace
std::string_view root_certificates_pem() {
  return {reinterpret_cast<const char*>(kBundle), sizeof kBundle};
}
}  // namespace zub::secure_http::detail
")
