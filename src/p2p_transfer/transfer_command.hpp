#pragma once
// `transfer` (and its alias `chat`): the bundle and bridge subcommands, and the live peer-to-peer
// sender (`send --file`) and receiver (`receive --token`).

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zub::p2p {

// Writes one piece of standard output (lines end with "\n").
using Print = std::function<void(std::string_view)>;

// Makes sure what was printed got out (standard output flushed), or says why not.
using Flush = std::function<Status()>;

// `flush` is asked once an offer's key is printed: a key that did not get out takes its offer back.
Status transfer_command(const std::vector<std::string>& words, bool json, const Print& print,
                        const Flush& flush = {});

struct P2pSendOptions {
  std::string file;
  std::string node;
};
Result<P2pSendOptions> parse_p2p_send_options(const std::vector<std::string>& words);

struct P2pReceiveOptions {
  std::string token;
  std::string output = ".";
  std::string node;
  bool to_vault = false;
};
Result<P2pReceiveOptions> parse_p2p_receive_options(const std::vector<std::string>& words);
bool has_token_option(const std::vector<std::string>& words);

// How long the sender waits for the receiver, how long a relay connection may take to open, and
// how long the receiver waits for the sender's next frame before it gives the transfer up.
struct P2pLimits {
  std::chrono::milliseconds receiver_wait{600000};
  std::chrono::milliseconds connect{15000};
  std::chrono::milliseconds frame_idle{120000};
};
Status p2p_send(const std::vector<std::string>& words, bool json, const Print& print,
                const P2pLimits& limits = {});
Status p2p_receive(const std::vector<std::string>& words, bool json, const Print& print,
                   const P2pLimits& limits = {});

}  // namespace zub::p2p
