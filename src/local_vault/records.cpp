/*
 * Turns a self seal into the body of a receipt request.
 */
#include "local_vault/records.hpp"

namespace zub::local_vault {

VaultReceiptRequest receipt_request_from_seal(const VaultSelfSeal& seal) {
  // Filled by position, so the order must follow VaultReceiptRequest's members; eight are strings,
  // and two of them swapped would still compile.
  return VaultReceiptRequest{seal.vault_id,
                             seal.vault_pubkey,
                             seal.header_hash,
                             seal.created_at,
                             seal.signature_b58,
                             seal.self_dilithium_pubkey_hex,
                             seal.self_dilithium_signature_hex,
                             seal.sig_alg_id,
                             seal.sig_alg_version};
}

}  // namespace zub::local_vault
