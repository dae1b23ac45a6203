#pragma once
// JSON-RPC 2.0 over HTTP POST to the user's Ethereum and BNB Smart Chain endpoints, the
// per-chain settings from the environment, and the hex quantities the endpoints return.
//
// These endpoints are whatever the user configures (any host, plain http allowed), so the calls
// stand outside the network policy's URL rules: each call builds its own client with a 10-second
// limit, honours the conventional proxy variables, verifies certificates, follows up to 10
// redirects, and caps the body of the final reply at 2 MiB.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "evm_wallet/u128.hpp"

namespace zub::evm_wallet {

enum class EvmChain { ethereum, bnb };

std::string_view evm_chain_label(EvmChain chain);        // "ETH" / "BNB"
std::string_view evm_rpc_url_variable(EvmChain chain);   // ZUB_ETH_RPC_URL / ZUB_BSC_RPC_URL
std::string_view evm_chain_id_variable(EvmChain chain);  // ZUB_ETH_CHAIN_ID / ZUB_BSC_CHAIN_ID

inline constexpr std::uint64_t kRpcReplyCap = 2 * 1024 * 1024;

// The trimmed endpoint text. Errors: "{var} is required for {label} RPC", "{var} is empty",
// "{var} is not a URL: ...", "{var} must use http or https".
Result<std::string> evm_rpc_url(EvmChain chain);
// The configured chain id (1 / 56 when unset or blank; "sepolia" 11155111, "bsc-testnet" and
// "bsc_testnet" 97). Error: "{var} must be an integer chain id: ...".
Result<std::uint64_t> evm_chain_id(EvmChain chain);

// One call; returns the reply's `result` (JSON null included). Errors: "{method} request
// failed: ...", "{method} HTTP {status}", "{method} invalid json: ...", and those of
// evm_rpc_result.
Result<nlohmann::json> evm_rpc_call(std::string_view url, std::string_view method,
                                    const nlohmann::json& params);
// The compact request body: {"id":1,"jsonrpc":"2.0","method":...,"params":...}.
std::string evm_rpc_request_body(std::string_view method, const nlohmann::json& params);
// "invalid jsonrpc version", "rpc error: {compact error}", "missing rpc result".
Result<nlohmann::json> evm_rpc_result(const nlohmann::json& reply);

// "0x" and 1 to 32 hex digits. Errors: "{name} missing 0x", "{name} has invalid hex quantity".
Result<U128> parse_hex_quantity(std::string_view text, std::string_view name);
// The same for a JSON value: "{name} is not a hex quantity" when it is no text;
// the 64-bit reader adds "{name} does not fit u64".
Result<U128> hex_quantity_u128(const nlohmann::json& value, std::string_view name);
Result<std::uint64_t> hex_quantity_u64(const nlohmann::json& value, std::string_view name);

// The proxy the conventional variables name for `url` (HTTPS_PROXY / HTTP_PROXY by scheme, then
// ALL_PROXY, either case; none when NO_PROXY covers the host), normalised for the HTTP client.
std::optional<std::string> evm_proxy_for(std::string_view url);

}  // namespace zub::evm_wallet
