/*
 * Runs the words of the transfer command: a subcommand goes either to the bundle and offer
 * functions of secure_transfer or to the live sender and receiver here. The live pair meets
 * through a node: the sender creates a session and shows its token, the receiver joins with that
 * token, and both derive one session key from their ephemeral keys and the token. Over a WebSocket
 * the receiver speaks once, with its ready message, and then numbered frames flow the other way:
 * metadata, data, done. The sender's frame order and the receiver's checks depend on each other
 * and must change together.
 */
#include "p2p_transfer/transfer_command.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "core/utf8.hpp"
#include "crypto/blake3.hpp"
#include "json/writer.hpp"
#include "p2p_transfer/frames.hpp"
#include "p2p_transfer/session.hpp"
#include "p2p_transfer/websocket_client.hpp"
#include "platform/disk.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/random.hpp"
#include "secure_fs/arriving_file.hpp"
#include "secure_fs/new_folder.hpp"
#include "secure_fs/output_filename.hpp"
#include "secure_fs/shown_path.hpp"
#include "secure_fs/what_stands.hpp"
#include "secure_http/client.hpp"
#include "secure_transfer/bridge.hpp"
#include "secure_transfer/commands.hpp"

namespace zub::p2p {

namespace transfer_command_detail {

namespace fs = std::filesystem;

// The added newline keeps the rule of Print that lines end with "\n", so two documents printed in
// a row stay apart.
std::string document(const nlohmann::json& value) {
  return json::write_generic(value, json::Style::pretty, json::Escape::terminal) + "\n";
}

// An error is passed on unprinted, so a failed call leaves nothing on standard output and the
// caller decides how to report it.
Status print_result(Result<std::string> text, const Print& print) {
  if (!text) return std::unexpected(std::move(text).error());
  print(*text);
  return {};
}

// Hashes the file in pieces of kDataChunk bytes through one reused buffer, so memory use does not
// grow with the file.
Result<std::string> blake3_file_hex(const fs::path& path) {
  platform::File in = ZUB_TRY_CTX(platform::open_read_nofollow(path), "open {}", platform::path_text(path));
  crypto::Blake3 hasher = crypto::Blake3::hasher();
  Bytes buffer(kDataChunk);
  for (;;) {
    const std::size_t n = ZUB_TRY(in.read_some(buffer));
    if (n == 0) break;
    // Only the first n bytes are fresh: after a last read of 10 bytes, the rest of the buffer
    // still holds the piece before it.
    hasher.update(ByteView(buffer).first(n));
  }
  std::array<std::uint8_t, 32> digest{};
  hasher.finalize(digest);
  return codec::hex_encode(digest);
}

// The sender's side of the stream: numbered frames under the session key, each given the same
// idle limit as the receiver's wait for a frame, so a receiver that stops reading cannot hold the
// sender for ever.
class FrameSender {
 public:
  FrameSender(WebSocketClient& ws, ByteView key, std::chrono::milliseconds idle, std::uint64_t total)
      : ws_(ws), key_(key), idle_(idle), total_(total) {}

  // `data_bytes` of the file travel in this packet (0 for META and DONE).
  Status send(ByteView packet, std::uint64_t data_bytes = 0) {
    // The counter moves on with each sealed frame, so no number is used twice under this key:
    // metadata is frame 0, the first data frame is 1. The receiver counts along from 0.
    const Bytes frame = ZUB_TRY(p2p_seal_frame(key_, counter_++, packet));
    if (frame.size() > kMaxFrame) return fail("encrypted frame too large");
    switch (ZUB_TRY(ws_.send_binary(frame, idle_))) {
      case WsSent::sent:
        // Counts bytes of the file, not of the frame, and only after the write went through, so
        // the error texts below do not include the packet that failed.
        sent_ += data_bytes;
        return {};
      case WsSent::closed:
        return fail("the receiver closed the connection: {} of {} bytes sent", sent_, total_);
      case WsSent::timed_out:
        return fail("the receiver took no P2P frame for {} s: transfer abandoned after {} of {} bytes",
                    std::chrono::duration_cast<std::chrono::seconds>(idle_).count(), sent_, total_);
    }
    return {};
  }
  std::uint64_t sent() const { return sent_; }

 private:
  WebSocketClient& ws_;
  // A view, not a copy: the key and the WebSocket client must both outlive this object, which is
  // why p2p_send declares them first.
  ByteView key_;
  std::chrono::milliseconds idle_;
  std::uint64_t total_;
  std::uint64_t counter_ = 0;
  std::uint64_t sent_ = 0;
};

}  // namespace transfer_command_detail

// Tells a live receive from a bundle receive before any option is parsed, so it must accept the
// same two spellings of the token as parse_p2p_receive_options.
bool has_token_option(const std::vector<std::string>& words) {
  for (const std::string& word : words)
    if (word == "--token" || word.starts_with("--token=")) return true;
  return false;
}

Result<P2pSendOptions> parse_p2p_send_options(const std::vector<std::string>& words) {
  P2pSendOptions options{"", p2p_node_base_url()};
  // Follows options.node through the loop, so that the check at the end is given both the URL and
  // where it came from.
  std::string_view node_from = p2p_node_base_source();
  // Kept apart from the path itself: `--file=` counts as given here, and p2p_send refuses a path
  // that turns out empty.
  bool have_file = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--file") {
      if (i + 1 >= words.size()) return fail("--file requires a path");
      // The next word is taken as the value whatever it looks like: `--file --node` names a file
      // called "--node". If an option is repeated, the last one wins.
      options.file = platform::typed_path(words[++i]);
      have_file = true;
    } else if (word.starts_with("--file=")) {
      // "--file=" is 7 characters long, so `--file=a.bin` leaves "a.bin". The other substr counts
      // in these parsers are prefix lengths too and must change with their option names.
      options.file = platform::typed_path(word.substr(7));
      have_file = true;
    } else if (word == "--node") {
      if (i + 1 >= words.size()) return fail("--node requires URL");
      options.node = words[++i];
      node_from = "--node";
    } else if (word.starts_with("--node=")) {
      options.node = word.substr(7);
      node_from = "--node";
    } else {
      return fail("unknown transfer send option: {}", word);
    }
  }
  if (!have_file) return fail("usage: zub_cli transfer send --file <path>");
  // Checked after the loop, so the default node passes the same check as one typed by the user,
  // and only the last `--node` counts.
  options.node = ZUB_TRY(p2p_checked_node_url(options.node, node_from));
  return options;
}

Result<P2pReceiveOptions> parse_p2p_receive_options(const std::vector<std::string>& words) {
  P2pReceiveOptions options;
  options.node = p2p_node_base_url();
  std::string_view node_from = p2p_node_base_source();
  // Optional, so that a missing token gets the usage text while an empty one from `--token=` goes
  // on to the form check.
  std::optional<std::string> token;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--token") {
      if (i + 1 >= words.size()) return fail("--token requires value");
      token = words[++i];
    } else if (word.starts_with("--token=")) {
      token = word.substr(8);
    } else if (word == "--output" || word == "--out") {
      if (i + 1 >= words.size()) return fail("--output requires dir");
      options.output = platform::typed_path(words[++i]);
    } else if (word.starts_with("--output=")) {
      options.output = platform::typed_path(word.substr(9));
    } else if (word == "--node") {
      if (i + 1 >= words.size()) return fail("--node requires URL");
      options.node = words[++i];
      node_from = "--node";
    } else if (word.starts_with("--node=")) {
      options.node = word.substr(7);
      node_from = "--node";
    } else if (word == "--to-vault") {
      options.to_vault = true;
    } else {
      return fail("unknown transfer receive option: {}", word);
    }
  }
  if (!token) return fail("usage: zub_cli transfer receive --token <token>");
  // The form is checked here, before p2p_receive makes its first request to the node.
  if (!p2p_token_form(*token)) return fail("invalid ZUB P2P token");
  options.token = *token;
  options.node = ZUB_TRY(p2p_checked_node_url(options.node, node_from));
  return options;
}

// Everything that can be wrong with the file is found, and its digest computed, before the node is
// contacted, so a bad path or size does not create a session. After that the order is fixed:
// session, token shown, WebSocket, receiver's key, then the frames.
Status p2p_send(const std::vector<std::string>& words, bool json, const Print& print, const P2pLimits& limits) {
  namespace d = transfer_command_detail;
  const P2pSendOptions options = ZUB_TRY(parse_p2p_send_options(words));
  if (options.file.empty()) return fail("--file: {}", secure_transfer::kEmptyPath.now());
  const d::fs::path path =
      ZUB_TRY_CTX(platform::canonical_path(options.file), "--file {}", codec::quoted(options.file));
  const auto followed = platform::stat_path(path);
  if (!followed || followed->type != platform::FileType::regular) return fail("payload must be a file");
  // This size serves as the limit check, the announced size and the total in progress texts. The
  // file is opened again for sending, so if it changes in between, the receiver's size or digest
  // check fails.
  const platform::FileInfo info =
      ZUB_TRY_CTX(platform::lstat_path(path), "metadata {}", platform::path_text(path));
  if (info.type != platform::FileType::regular) return fail("payload must be a regular file");
  if (info.size < secure_transfer::kPayloadMinBytes || info.size > secure_transfer::kPayloadMaxBytes)
    return fail("--file {} ({} bytes): payload size must be between 1 KB and 2 GB",
                codec::quoted(options.file), info.size);
  const std::string name = ZUB_TRY(secure_fs::check_sent_name(path.filename().string()));
  const std::string digest = ZUB_TRY(d::blake3_file_hex(path));

  const secure_http::Client client = ZUB_TRY(secure_http::policy_http_client());
  const WuzReceipt receipt = ZUB_TRY(wuz_guard_receipt_request(client, options.node));
  // Made anew for each transfer. The public half goes to the node in hex; the secret half is used
  // only to derive the session key below.
  const EphemeralKey own = ZUB_TRY(p2p_ephemeral_key());
  const CreateSessionResponse session =
      ZUB_TRY(p2p_session_create(client, options.node, receipt, codec::hex_encode(own.public_key)));
  // The token is shown for the receiver to type: only a token the receiver takes, whole.
  ZUB_TRY(p2p_check_session_token(session.session_token.received_bytes()));
  // Shown before the WebSocket is opened, because the receiver cannot join without the token. With
  // json set, a successful send prints two documents, this one and "zub_p2p_transfer_sent" at the
  // end, and the progress lines are left out so that the output stays JSON.
  if (json)
    print(d::document({{"blake3", digest},
                       {"file_size", info.size},
                       {"kind", "zub_p2p_transfer_session"},
                       {"ok", true},
                       {"schema", 1},
                       {"session_token", session.session_token.received_bytes()}}));
  else
    print(fmt::format("ZUB P2P transfer ready.\nToken: {}\nWaiting for receiver...\n",
                      session.session_token));

  const std::string ws_url = ZUB_TRY(p2p_websocket_url(options.node, session.ws_url.received_bytes()));
  WebSocketClient ws = ZUB_TRY_CTX(WebSocketClient::connect(ws_url, limits.connect), "connect P2P websocket");

  // The receiver's ready message, within the session's lifetime; anything else is skipped.
  const auto deadline = std::chrono::steady_clock::now() + limits.receiver_wait;
  std::optional<PublicKey> peer;
  while (!peer) {
    // The time left is worked out anew from one fixed deadline, so skipped messages do not prolong
    // the wait: with 600000 ms allowed and a stray message after 400000, the next read gets
    // 200000.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("receiver did not join before session TTL");
    const WsMessage message = ZUB_TRY(ws.read(left));
    if (message.kind == WsKind::timed_out) return fail("receiver did not join before session TTL");
    if (message.kind == WsKind::closed) return fail("websocket closed before receiver ready");
    // If the binary message yields no key, peer stays empty and the loop waits on.
    if (message.kind == WsKind::binary) peer = p2p_ready_key(message.data);
  }
  // p2p_receive makes the same call with its own secret and this side's public key. Both must pass
  // the same token, or the two keys differ and no frame can be opened.
  const secure_mem::LockedSecret32 key = ZUB_TRY(p2p_session_key(own.secret.view(), *peer, session.session_token.received_bytes()));

  d::FrameSender frames(ws, key.view(), limits.frame_idle, info.size);
  const FileMeta meta{name, info.size, digest, kDataChunk};
  // Metadata has to go first: the receiver refuses data or done frames that come before it.
  ZUB_TRY(frames.send(p2p_meta_packet(meta)));
  platform::File in = ZUB_TRY_CTX(platform::open_read_nofollow(path), "open {}", platform::path_text(path));
  Bytes buffer(kDataChunk);
  for (;;) {
    const std::size_t n = ZUB_TRY(in.read_some(buffer));
    if (n == 0) break;
    // The short last piece is cut to n bytes, and n is passed along so that sent() counts the
    // file's bytes.
    ZUB_TRY(frames.send(p2p_data_packet(ByteView(buffer).first(n)), n));
    if (!json) print(fmt::format("sent {}/{} bytes\n", frames.sent(), info.size));
  }
  // Carries the digest computed before the session began, not one of the bytes just read. The
  // receiver compares its own hash with this one and with the one in the metadata.
  ZUB_TRY(frames.send(ZUB_TRY(p2p_done_packet(digest))));
  const std::uint64_t sent = frames.sent();
  if (json)
    print(d::document({{"blake3", digest},
                       {"bytes", sent},
                       {"kind", "zub_p2p_transfer_sent"},
                       {"ok", true},
                       {"schema", 1},
                       {"session_token", session.session_token.received_bytes()}}));
  else
    // The protocol carries no receipt back: say what was done, not that the file arrived.
    print(
        fmt::format("Sent {} bytes and their BLAKE3 digest {}; the receiver checks the digest, "
                    "no delivery confirmation comes back.\n",
                    sent, digest));
  return {};
}

Status p2p_receive(const std::vector<std::string>& words, bool json, const Print& print,
                   const P2pLimits& limits) {
  namespace d = transfer_command_detail;
  const P2pReceiveOptions options = ZUB_TRY(parse_p2p_receive_options(words));
  // Refused before any request, so the session is not joined and the token remains usable for a
  // receive to a folder.
  if (options.to_vault)
    return fail("--to-vault requires the interactive vault import API; receive to --output first");
  const d::fs::path out_dir(options.output);

  const secure_http::Client client = ZUB_TRY(secure_http::policy_http_client());
  const WuzReceipt receipt = ZUB_TRY(wuz_guard_receipt_request(client, options.node));
  const EphemeralKey own = ZUB_TRY(p2p_ephemeral_key());
  const JoinSessionResponse joined =
      ZUB_TRY(p2p_session_join(client, options.node, options.token, receipt, codec::hex_encode(own.public_key)));
  const PublicKey sender = ZUB_TRY(parse_x25519_public_hex(joined.peer_a.ephemeral_pubkey));
  const secure_mem::LockedSecret32 key = ZUB_TRY(p2p_session_key(own.secret.view(), sender, options.token));
  const std::string ws_url = ZUB_TRY(p2p_websocket_url(options.node, joined.ws_url.received_bytes()));
  WebSocketClient ws = ZUB_TRY_CTX(WebSocketClient::connect(ws_url, limits.connect), "connect P2P websocket");
  // Sent only once the key is derived and the socket is open, since the sender may start its
  // frames as soon as this message arrives. It carries the public key the sender needs for its
  // half of the key.
  ZUB_TRY_CTX(ws.send_binary(p2p_ready_message(own.public_key)), "send ready frame");

  // The output folder is made when the sender announces its file, and goes again unless the file
  // takes its name there.
  secure_fs::NewFolder made;
  // The file while it arrives: renamed to its name only once it checked out, removed otherwise.
  secure_fs::ArrivingFile file;
  // Empty until the output file has been started, so a set value also means that `file` can be
  // written to.
  std::optional<FileMeta> meta;
  crypto::Blake3 hasher = crypto::Blake3::hasher();
  std::uint64_t expected = 0;
  std::uint64_t written = 0;
  for (;;) {
    // A sender that goes quiet must not hold the receiver (and its partial file) forever.
    const WsMessage message = ZUB_TRY_CTX(ws.read(limits.frame_idle), "websocket read");
    if (message.kind == WsKind::timed_out)
      return fail("no P2P frame for {} s: transfer abandoned",
                  std::chrono::duration_cast<std::chrono::seconds>(limits.frame_idle).count());
    if (message.kind == WsKind::closed) return fail("P2P websocket closed before transfer completed");
    // Text messages are passed over without touching the frame counter.
    if (message.kind != WsKind::binary) continue;
    OpenedFrame frame = ZUB_TRY(p2p_open_frame(key.view(), expected, message.data));
    // The next frame is opened against the number after this one, in step with the counter in
    // FrameSender.
    expected = frame.counter + 1;
    const Packet packet = ZUB_TRY(p2p_parse_packet(frame.packet.view()));
    if (const auto* m = std::get_if<MetaPacket>(&packet)) {
      // One file per session: a second announcement could otherwise swap the name mid-stream.
      if (meta) return fail("metadata frame received twice");
      // The name comes from the other side, so it is checked before it is joined to the output
      // folder below.
      const std::string name = ZUB_TRY(secure_fs::check_arriving_name(m->meta.file_name));
      ZUB_TRY_CTX(made.make(out_dir), "create output dir {}", options.output);
      // Refused before a byte is written: the announcement alone could otherwise fill the disk.
      const std::uint64_t available = ZUB_TRY_CTX(platform::free_space(out_dir), "free space of {}",
                                                  platform::path_text(out_dir));
      // A file exactly as large as the free space is let through.
      if (m->meta.file_size > available)
        return fail("not enough free space in {}: the sender announced {} bytes, {} are free",
                    platform::path_text(out_dir), m->meta.file_size, available);
      const d::fs::path target = out_dir / name;
      // An existing entry of that name is refused at the start, before any data is taken, instead
      // of after the whole file has arrived.
      if (platform::lstat_path(target))
        return fail_with(Error("File exists"), "create {}", platform::path_text(target));
      file = ZUB_TRY_CTX(secure_fs::ArrivingFile::start(target), "create {}", platform::path_text(target));
      // Set last, after each step that can fail, so that data frames are accepted only with an
      // open file behind them.
      meta = m->meta;
    } else if (const auto* data = std::get_if<DataPacket>(&packet)) {
      if (!meta) return fail("data frame received before metadata");
      // Tested before writing, so the file never grows past the announced size: with 3000 bytes
      // announced and 2000 written, a packet of 1000 fits and one of 1500 is refused.
      if (written + data->bytes.size() > meta->file_size)
        return fail("P2P transfer size mismatch: expected {}, got {}", meta->file_size,
                    written + data->bytes.size());
      ZUB_TRY(file.write(data->bytes));
      hasher.update(data->bytes);
      written += data->bytes.size();
      if (!json) print(fmt::format("received {}/{} bytes\n", written, meta->file_size));
    } else {
      const auto& done = std::get<DonePacket>(packet);
      if (!meta) return fail("done frame received before metadata");
      std::array<std::uint8_t, 32> digest{};
      hasher.finalize(digest);
      const std::string computed = codec::hex_encode(digest);
      // The hash of the bytes received must equal both the digest announced at the start and the
      // one in the done frame.
      if (computed != meta->blake3 || computed != done.digest_hex) return fail("P2P transfer blake3 mismatch");
      // Surplus data was refused as it came in, so only a stream that stopped short can differ
      // here.
      if (written != meta->file_size)
        return fail("P2P transfer size mismatch: expected {}, got {}", meta->file_size, written);
      // The file takes its final name only after the digest and size checks, and the folder is
      // kept only after that. Moving either step up would leave unchecked data, or an empty
      // folder, behind a failure.
      ZUB_TRY_CTX(file.commit(), "create {}", platform::path_text(file.target()));
      made.keep();
      secure_fs::say_file_saved(secure_fs::quoted_path(file.target()), written);
      if (json)
        print(d::document({{"blake3", computed},
                           {"bytes", written},
                           {"kind", "zub_p2p_transfer_received"},
                           {"ok", true},
                           {"path", platform::path_text(file.target())},
                           {"schema", 1}}));
      else
        print(fmt::format("Transfer received: {}\n",
                          codec::filter_control_chars(platform::path_text(file.target()))));
      return {};
    }
  }
}

Status transfer_command(const std::vector<std::string>& words, bool json, const Print& print,
                        const Flush& flush) {
  namespace d = transfer_command_detail;
  namespace st = secure_transfer;
  // Passed to the bundle senders, which thereby learn whether the text got out. Without a flush
  // function, printing alone counts as success.
  const auto hand_out = [&](std::string_view text) -> Status {
    print(text);
    return flush ? flush() : Status{};
  };
  // No words at all means the same as `status`, and it also guards the access to words[0] below.
  if (words.empty() || words[0] == "status") return d::print_result(st::secure_transfer_status(json), print);
  const std::string& sub = words[0];
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (sub == "list") return d::print_result(st::transfer_offer_list(json), print);
  if (sub == "cancel") {
    if (rest.empty()) return fail("usage: zub_cli transfer cancel <temp_key>");
    return d::print_result(st::transfer_offer_cancel(rest[0], json), print);
  }
  if (sub == "send") {
    // One `--file` anywhere selects the live sender, which then parses all the words: `send a.bin
    // --file b.bin` fails there on "a.bin" as an unknown option. Without it, the first word is the
    // file for a bundle.
    for (const std::string& word : rest)
      if (word == "--file" || word.starts_with("--file=")) return p2p_send(rest, json, print);
    if (rest.empty()) return fail("usage: zub_cli transfer send <file>");
    return st::transfer_send_bundle(rest[0], st::TransferPayloadKind::file, json, hand_out);
  }
  if (sub == "send-container") {
    if (rest.empty()) return fail("usage: zub_cli transfer send-container <container>");
    return st::transfer_send_bundle(rest[0], st::TransferPayloadKind::encrypted_container, json, hand_out);
  }
  if (sub == "receive") {
    if (has_token_option(rest)) return p2p_receive(rest, json, print);
    if (rest.empty()) return fail("usage: zub_cli transfer receive <temp_key> [--out <dir>]");
    // The first word is the key and the rest are options: `receive K --out D` parses only `--out
    // D`.
    const std::vector<std::string> option_words(rest.begin() + 1, rest.end());
    const st::ReceiveOptions options = ZUB_TRY(st::parse_receive_options(option_words));
    // With a bundle given, the file is received from it now; otherwise only a request is queued.
    if (options.bundle)
      return d::print_result(
          st::transfer_receive_bundle(rest[0], options.bundle->string(), options.out_dir, json), print);
    return d::print_result(st::transfer_queue_receive_request(rest[0], options.out_dir, json), print);
  }
  return fail("unknown transfer command: {}", sub);
}

}  // namespace zub::p2p
