/*
 * Checks the JSON-RPC client from its settings to the wire: chain ids and endpoints from the
 * environment, request text, reply validation, hex numbers, redirects, size and nesting limits,
 * and proxies. The parsing helpers are tested alone with tables in which one column holds either
 * the value or the error text. The full call then runs against local servers that record what
 * arrived. Errors from a call start with the RPC method name, so the tests compare messages as
 * well as success.
 */
#include "evm_wallet/rpc.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/env.hpp"
#include "support/http_server.hpp"
#include "support/result.hpp"

namespace zub::evm_wallet {
namespace {

using zub::test::error_of;

using zub::test::ScopedEnv;
using zub::test::TestServer;

// Unset or blank text gives the chain's own default, 1 or 56. Names ignore case, accept "-" or
// "_", and are not tied to the chain asked about, so a BSC testnet name also works for Ethereum.
// The last case is 2^64, one more than the type can hold.
TEST(EvmSettings, ChainIds) {
  struct Case {
    std::optional<std::string> value;
    EvmChain chain;
    std::string_view want;  // the id, or the error
  };
  const Case cases[] = {
      {std::nullopt, EvmChain::ethereum, "1"},
      {"", EvmChain::ethereum, "1"},
      {"   ", EvmChain::bnb, "56"},
      {"  SEPOLIA ", EvmChain::ethereum, "11155111"},
      {"bsc_testnet", EvmChain::ethereum, "97"},
      {"Bsc-Testnet", EvmChain::bnb, "97"},
      {"+5", EvmChain::ethereum, "5"},
      {"31337", EvmChain::bnb, "31337"},
      {"-1", EvmChain::ethereum,
       "ZUB_ETH_CHAIN_ID must be an integer chain id: invalid digit found in string"},
      {"0x5", EvmChain::ethereum,
       "ZUB_ETH_CHAIN_ID must be an integer chain id: invalid digit found in string"},
      {"1.5", EvmChain::bnb,
       "ZUB_BSC_CHAIN_ID must be an integer chain id: invalid digit found in string"},
      {"18446744073709551616", EvmChain::ethereum,
       "ZUB_ETH_CHAIN_ID must be an integer chain id: number too large to fit in target type"},
  };
  for (const auto& c : cases) {
    // The variable name depends on the chain, so it is looked up for each case.
    ScopedEnv env(std::string(evm_chain_id_variable(c.chain)), c.value);
    auto id = evm_chain_id(c.chain);
    EXPECT_EQ(id ? std::to_string(*id) : id.error().render(), c.want)
        << c.value.value_or("<unset>");
  }
}

// An unset variable and a blank one give different errors. Outer spaces are trimmed, but the URL's
// own case is kept, since paths and keys may depend on it. Plain http to a remote host is
// accepted.
TEST(EvmSettings, Endpoints) {
  struct Case {
    std::optional<std::string> value;
    std::string_view want;  // the URL, or the error
  };
  const Case cases[] = {
      {std::nullopt, "ZUB_BSC_RPC_URL is required for BNB RPC"},
      {"   ", "ZUB_BSC_RPC_URL is empty"},
      {"ftp://node.example/", "ZUB_BSC_RPC_URL must use http or https"},
      {"not a url", "ZUB_BSC_RPC_URL is not a URL: relative URL without a base"},
      {" HTTPS://Node.Example:8545/v1/Key?X=Y ", "HTTPS://Node.Example:8545/v1/Key?X=Y"},
      {"http://remote.example:8545", "http://remote.example:8545"},
  };
  for (const auto& c : cases) {
    ScopedEnv env("ZUB_BSC_RPC_URL", c.value);
    auto url = evm_rpc_url(EvmChain::bnb);
    EXPECT_EQ(url ? *url : url.error().render(), c.want);
  }
}

TEST(EvmRpc, RequestBodyIsCompactWithSortedMembers) {
  EXPECT_EQ(evm_rpc_request_body("eth_chainId", nlohmann::json::array()),
            R"({"id":1,"jsonrpc":"2.0","method":"eth_chainId","params":[]})");
}

// The version must be the string "2.0", so the number 2.0 fails, as does an array around the
// reply. An error member wins even when it is null and a result stands beside it. A null result is
// valid, but an absent one is not. The id is not compared with the request's: 7 passes.
TEST(EvmRpc, ReplyChecks) {
  struct Case {
    std::string_view reply;
    std::string_view want;  // the result as JSON, or the error
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","id":7,"result":"0x1"})", R"("0x1")"},
      {R"({"jsonrpc":"2.0","result":null})", "null"},
      {R"({"jsonrpc":"2.0","error":null,"result":"0x1"})", "rpc error: null"},
      {R"({"jsonrpc":"2.0","error":{"message":"nonce too low","code":-32000}})",
       R"(rpc error: {"code":-32000,"message":"nonce too low"})"},
      {R"({"result":"0x1"})", "invalid jsonrpc version"},
      {R"({"jsonrpc":2.0,"result":"0x1"})", "invalid jsonrpc version"},
      {R"([{"jsonrpc":"2.0","result":"0x1"}])", "invalid jsonrpc version"},
      {R"({"jsonrpc":"2.0"})", "missing rpc result"},
  };
  for (const auto& c : cases) {
    auto r = evm_rpc_result(nlohmann::json::parse(c.reply));
    EXPECT_EQ(r ? r->dump() : r.error().render(), c.want) << c.reply;
  }
}

// Leading zeros are fine, but the prefix must be a lowercase "0x" at the very start, with at least
// one digit after it. 32 F digits give 2^128 - 1, the largest value; one more leading digit is
// refused instead of wrapping.
TEST(EvmRpc, HexQuantities) {
  struct Case {
    nlohmann::json value;
    std::string_view want;
  };
  const Case cases[] = {
      {"0x00ff", "255"},
      {"0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "340282366920938463463374607431768211455"},
      {"0x", "q has invalid hex quantity"},
      {"0X1", "q missing 0x"},
      {" 0x1", "q missing 0x"},
      {"0x1g", "q has invalid hex quantity"},
      {"0x1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "q has invalid hex quantity"},
      {5, "q is not a hex quantity"},
  };
  for (const auto& c : cases) {
    auto v = hex_quantity_u128(c.value, "q");
    EXPECT_EQ(v ? u128_decimal(*v) : v.error().render(), c.want) << c.value.dump();
  }
  EXPECT_EQ(*hex_quantity_u64("0xffffffffffffffff", "n"), UINT64_MAX);
  // 2^64 is one past the 64-bit limit, and the error says so. The 128-bit reader takes the same
  // text, as the next check shows.
  EXPECT_EQ(error_of(hex_quantity_u64("0x10000000000000000", "n")), "n does not fit u64");
  EXPECT_TRUE(hex_quantity_u128("0x10000000000000000", "n"));
}

TEST(EvmRpc, CallsAgainstALocalServer) {
  auto server = TestServer::http();
  server->reply("POST", "/ok", 200, R"({"jsonrpc":"2.0","id":1,"result":"0x7a69"})");
  server->reply("POST", "/bad", 502, "gateway down", "text/plain");
  server->reply("POST", "/text", 200, "<html>", "text/html");
  // One byte over the cap, the smallest reply that must be refused.
  server->chunked("POST", "/huge", kRpcReplyCap + 1);

  auto ok = evm_rpc_call(server->url("/ok"), "eth_chainId", nlohmann::json::array());
  ASSERT_TRUE(ok) << ok.error().render();
  EXPECT_EQ(*ok, "0x7a69");
  const auto sent = server->requests().at(0);
  EXPECT_EQ(sent.body, R"({"id":1,"jsonrpc":"2.0","method":"eth_chainId","params":[]})");
  EXPECT_EQ(sent.header("content-type"), "application/json");

  // The status decides before the body is parsed; otherwise the plain text would be reported as
  // invalid JSON.
  EXPECT_EQ(error_of(evm_rpc_call(server->url("/bad"), "eth_chainId", nlohmann::json::array())),
            "eth_chainId HTTP 502 Bad Gateway");
  EXPECT_TRUE(
      error_of(evm_rpc_call(server->url("/text"), "eth_getBalance", nlohmann::json::array()))
          .starts_with("eth_getBalance invalid json: "));
  EXPECT_EQ(error_of(evm_rpc_call(server->url("/huge"), "eth_call", nlohmann::json::array())),
            "eth_call invalid json: response body too large: 2097153 > 2097152");

  // The port is saved before the server is destroyed. With nothing listening there any more, the
  // call fails at the connection and not at the reply.
  const int port = server->port();
  server.reset();
  EXPECT_TRUE(error_of(evm_rpc_call("http://127.0.0.1:" + std::to_string(port) + "/", "eth_chainId",
                                    nlohmann::json::array()))
                  .starts_with("eth_chainId request failed: "));
}

// Endpoints move: up to 10 redirects are followed, each hop a new request; the eleventh is refused.
TEST(EvmRpc, RedirectsAreFollowedUpToTen) {
  auto server = TestServer::http();
  const std::string ok = R"({"jsonrpc":"2.0","id":1,"result":"0x1"})";
  server->reply("POST", "/ok", 200, ok);
  // GET answers 0x2 where POST answers 0x1, so the result alone tells which method reached the
  // final address.
  server->reply("GET", "/ok", 200, R"({"jsonrpc":"2.0","id":1,"result":"0x2"})");
  server->chunked("POST", "/huge", kRpcReplyCap + 1);
  // /hop/N redirects to /hop/N-1, and /hop/0 to /ok: N+1 redirects in all.
  server->on("POST", R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int n = std::stoi(req.matches[1]);
    res.status = 307;
    // The relative "../ok" resolves against /hop/0 to /ok, so the last hop also covers relative
    // locations.
    res.set_header("Location", n == 0 ? std::string("../ok") : "/hop/" + std::to_string(n - 1));
  });
  server->redirect("POST", "/see-other", 303, "/ok");
  server->redirect("POST", "/found", 302, server->url("/ok"));
  server->redirect("POST", "/permanent", 308, "/ok?x=1");
  server->redirect("POST", "/to-huge", 307, "/huge");
  server->redirect("POST", "/to-ftp", 307, "ftp://127.0.0.1/ok");
  const auto call = [&](std::string_view path) {
    return evm_rpc_call(server->url(path), "eth_chainId", nlohmann::json::array());
  };

  auto nine = call("/hop/9");  // ten redirects
  ASSERT_TRUE(nine) << nine.error().render();
  EXPECT_EQ(*nine, "0x1");
  const auto requests = server->requests();
  // /hop/9 down to /hop/0 is ten requests, and /ok is the eleventh.
  ASSERT_EQ(requests.size(), 11u);
  for (const auto& r : requests) {  // 307 keeps the method and the body
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, R"({"id":1,"jsonrpc":"2.0","method":"eth_chainId","params":[]})");
  }
  EXPECT_EQ(requests.back().path, "/ok");

  // Earlier requests are dropped so that the count below covers this call alone.
  server->clear_requests();
  // From /hop/10 the tenth redirect lands on /hop/0. Its own redirect would be the eleventh, so
  // the error names /hop/0 and /ok is never asked.
  EXPECT_EQ(error_of(call("/hop/10")), "eth_chainId request failed: error following redirect for url (" +
                                           server->url("/hop/0") + "): too many redirects");
  EXPECT_EQ(server->request_count(), 11u);  // the eleventh redirect is not followed

  // 303, and 302 after a POST, turn into a GET without a body; 308 keeps the POST.
  for (std::string_view path : {"/see-other", "/found"}) {
    server->clear_requests();
    EXPECT_EQ(*call(path), "0x2") << path;
    const auto sent = server->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, "GET");
    EXPECT_EQ(sent[1].body, "");
    // With the body gone, the header that described it must go too.
    EXPECT_FALSE(sent[1].header("content-type"));
  }
  EXPECT_EQ(*call("/permanent"), "0x1");
  // The query in the Location header must survive into the next request.
  EXPECT_EQ(server->requests().back().target, "/ok?x=1");

  // The body limit holds for the reply at the end of the chain; only http and https are followed.
  EXPECT_EQ(error_of(call("/to-huge")),
            "eth_chainId invalid json: response body too large: 2097153 > 2097152");
  // The error names the address that sent the redirect, not the target that was refused.
  EXPECT_EQ(error_of(call("/to-ftp")), "eth_chainId request failed: error following redirect for url (" +
                                           server->url("/to-ftp") + "): unsupported URL scheme: ftp");
}

// However deep a reply nests, reading it stops at the record layer's limit.
TEST(EvmRpc, DeeplyNestedReplyStopsAtTheNestingLimit) {
  auto server = TestServer::http();
  // Opening and closing brackets come to 800000 bytes, well below the 2097152-byte cap, so the
  // nesting limit is what stops this reply.
  const std::size_t levels = 400000;
  server->reply("POST", "/rpc", 200,
                R"({"jsonrpc":"2.0","id":1,"result":)" + std::string(levels, '[') +
                    std::string(levels, ']') + "}");
  // The text before the first bracket takes 33 columns, so column 160 is the 127th bracket. With
  // the outer object that makes 128 levels.
  EXPECT_EQ(error_of(evm_rpc_call(server->url("/rpc"), "eth_getBalance", nlohmann::json::array())),
            "eth_getBalance invalid json: recursion limit exceeded at line 1 column 160");
}

TEST(EvmRpc, ProxyFromTheConventionalVariables) {
  // The other spellings are cleared below so that proxy settings on the machine running the test
  // can't change the outcome.
  ScopedEnv a("HTTPS_PROXY", "http://proxy.example:3128");
  ScopedEnv b("https_proxy", std::nullopt);
  ScopedEnv c("HTTP_PROXY", std::nullopt);
  ScopedEnv d("http_proxy", std::nullopt);
  ScopedEnv e("ALL_PROXY", "http://all.example:1080");
  ScopedEnv f("all_proxy", std::nullopt);
  ScopedEnv g("NO_PROXY", "internal.example, .corp.example");
  ScopedEnv h("no_proxy", std::nullopt);
  EXPECT_EQ(evm_proxy_for("https://rpc.example/"), "http://proxy.example:3128/");
  // HTTP_PROXY is unset, so an http address falls back to ALL_PROXY.
  EXPECT_EQ(evm_proxy_for("http://rpc.example/"), "http://all.example:1080/");
  EXPECT_EQ(evm_proxy_for("https://internal.example/"), std::nullopt);
  EXPECT_EQ(evm_proxy_for("https://a.corp.example/"), std::nullopt);
  // The name ends in "corp.example" but has no dot before it, so the ".corp.example" entry does
  // not exempt it and the proxy still applies.
  EXPECT_EQ(evm_proxy_for("https://notcorp.example/"), "http://proxy.example:3128/");
}

TEST(EvmRpc, ProxyNamedInTheEnvironmentCarriesTheCall) {
  // A proxy that answers every request itself stands in for the real route.
  zub::test::RawHttpServer proxy(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 40\r\n\r\n"
      R"({"jsonrpc":"2.0","id":1,"result":"0x38"})");
  ScopedEnv a("HTTP_PROXY", proxy.url());
  ScopedEnv b("http_proxy", std::nullopt);
  // A bypass list inherited from the environment could exempt the host and send the call around
  // the proxy.
  ScopedEnv c("NO_PROXY", std::nullopt);
  ScopedEnv d("no_proxy", std::nullopt);
  // Names under .invalid are reserved and never resolve, so an answer can only have come through
  // the proxy.
  auto r = evm_rpc_call("http://rpc.invalid:8545/", "eth_chainId", nlohmann::json::array());
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_EQ(*r, "0x38");
  ASSERT_EQ(proxy.hits(), 1u);
  // A proxy needs the full URL in the request line to know where to forward, unlike a direct
  // request, which carries only the path.
  EXPECT_TRUE(proxy.raw_requests().at(0).starts_with("POST http://rpc.invalid:8545/ HTTP/1.1"));
}

}  // namespace
}  // namespace zub::evm_wallet
