#pragma once
// What the receiver checks of a grant (a KeyPackage) before a file of the share is written: both
// signatures over the grant payload, the signer's address against the one the share names, the
// expiry, the decrypt capability, and that it is made out to this receiver and its one-time key.
// The signer's address is handed back so that the receiver can see who granted the share.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "commands/share/key_wrap.hpp"

namespace zub::share {

struct GrantExpectation {
  std::string_view share_id;             // of the share's manifest
  std::string_view receiver_zub_address;  // of the receiver's request state
  std::string_view receiver_pubkey_b58;   // the receiver's one-time X25519 key
  std::string_view share_address;         // the address the manifest names as its owner ("" none)
  std::uint64_t now = 0;                  // Unix seconds
};

// The granting address ("zubi1" + 40 hex digits) of a grant that passes every check, in this
// order; else the failed check: "key package share_id mismatch", "grant signer key is not an
// Ed25519 public key", "grant Ed25519 signature does not verify", "grant ML-DSA public key is
// not valid", "grant ML-DSA signature does not verify", "grant signer is not the share's owner:
// the signing keys give {}", "grant expired at {} (now {})", "grant does not include the decrypt
// capability", "grant names another receiver", "key package receiver key mismatch".
Result<std::string> share_verify_grant(const KeyPackage& grant, const GrantExpectation& expect);

}  // namespace zub::share
