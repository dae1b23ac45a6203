#pragma once
// Binding the ZUB Wallet to this device: an enabled binding holds a hash of this installation's
// description keyed by the wallet entropy, and the wallet then refuses to open, to show its
// recovery key or to sign anywhere else.

#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "wallet/texts.hpp"
#include "wallet/zub_wallet_file.hpp"

namespace zub::wallet {

inline constexpr std::string_view kZubBindingDomain = "zub-wallet-device-binding-v1";
inline constexpr Text kBoundElsewhere{"✗ ZUB Wallet is bound to another device",
                                      "✗ ZUB Wallet привязан к другому устройству"};
inline constexpr Text kUnbindElsewhere{"✗ it can be unbound only on the bound device",
                                       "✗ отвязать можно только на привязанном устройстве"};

// BLAKE3 over the domain, K = derive_key(domain, secret) and the fingerprint, as 64 hex digits.
std::string device_binding_hash(std::string_view domain, ByteView secret,
                                std::string_view fingerprint);
// The ZUB Wallet's hash for this device.
std::string zub_wallet_device_binding(ByteView entropy);

// Nothing when the record has no enabled binding or is bound to this device.
Status zub_wallet_binding_check(const ZubPqWalletFile& record);

struct ZubWalletBindingStatus {
  std::string device_hash;
  std::string label;
  std::string created_at;
  bool enabled = false;
  bool this_device = false;  // enabled and made on this device
};

Status zub_wallet_bind(ByteView password);
Status zub_wallet_unbind(ByteView password);
Result<std::optional<ZubWalletBindingStatus>> zub_wallet_binding_status(ByteView password);

}  // namespace zub::wallet
