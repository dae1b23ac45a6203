# Writes the pinned genesis anchor read from INPUT (a JSON object with ed25519_pubkey_hex,
# mldsa65_pubkey_hex and slhdsa128s_pubkey_hex, lower-case hex of 32, 1952 and 32 bytes, and
# optionally genesis_hash_hex, the BLAKE3 of the network's genesis file) into OUTPUT. INPUT "-"
# pins nothing: every genesis verification then fails.
set(hash "")
set(ed "")
set(ml "")
set(slh "")
if(NOT INPUT STREQUAL "-")
  file(READ ${INPUT} text)
  string(JSON ed GET "${text}" ed25519_pubkey_hex)
  string(JSON ml GET "${text}" mldsa65_pubkey_hex)
  string(JSON slh GET "${text}" slhdsa128s_pubkey_hex)
  string(JSON hash ERROR_VARIABLE no_hash GET "${text}" genesis_hash_hex)
  if(no_hash)
    set(hash "")
  elseif(NOT hash MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "genesis anchor ${INPUT}: genesis_hash_hex is not lower-case hex")
  else()
    string(LENGTH "${hash}" hash_len)
    if(NOT hash_len EQUAL 64)
      message(FATAL_ERROR "genesis anchor ${INPUT}: genesis_hash_hex is not 64 hex digits")
    endif()
  endif()
  foreach(pair "ed;64" "ml;3904" "slh;64")
    list(GET pair 0 var)
    list(GET pair 1 want)
    string(LENGTH "${${var}}" len)
    if(NOT len EQUAL want OR NOT "${${var}}" MATCHES "^[0-9a-f]+$")
      message(FATAL_ERROR "genesis anchor ${INPUT}: a key is not ${want} lower-case hex digits")
    endif()
  endforeach()
endif()
file(WRITE ${OUTPUT} "// Generated at build time from ${INPUT}; do not edit.
#include \"release/genesis.hpp\"

namespace zub::release {
std::string_view genesis_anchor_ed25519_hex() { return \"${ed}\"; }
std::string_view genesis_anchor_mldsa65_hex() {
  return \"${ml}\";
}
std::string_view genesis_anchor_slhdsa128s_hex() { return \"${slh}\"; }
std::string_view pinned_genesis_hash_hex() { return \"${hash}\"; }
}  // namespace zub::release
")
