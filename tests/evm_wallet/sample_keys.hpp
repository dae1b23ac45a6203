#pragma once
// The recovery phrase and addresses the wallet tests share.

#include <string_view>

namespace zub::evm_wallet::test {

// The BIP-39 test phrase of entropy 0x7f7f…7f; its first Ethereum account is kSampleSender.
inline constexpr std::string_view kSamplePhrase =
    "legal winner thank year wave sausage worth useful legal winner thank year wave sausage "
    "worth useful legal winner thank year wave sausage worth title";
inline constexpr std::string_view kSampleSender = "0x2f826cb22e80a2c40f149ecb92b2fa5ecbf67170";
inline constexpr std::string_view kSampleRecipient = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";

}  // namespace zub::evm_wallet::test
