/*
 * Builds and reads the byte layouts of a relayed transfer: the clear ready message, the plaintext
 * packets and the sealed frames around them. Each side makes an ephemeral key and derives the
 * shared session key; the sender then passes each packet to p2p_seal_frame, and the receiver
 * passes what p2p_open_frame returns to p2p_parse_packet. No state is held here, so the callers
 * keep the frame counters and must advance them in step.
 */
#include "p2p_transfer/frames.hpp"

#include <cstring>

#include "codec/hex.hpp"
#include "codec/text.hpp"
#include "core/utf8.hpp"
#include "crypto/aead.hpp"
#include "crypto/hkdf.hpp"
#include "crypto/x25519.hpp"
#include "json/peer.hpp"
#include "platform/random.hpp"
#include "secure_fs/shown_path.hpp"

namespace zub::p2p {

namespace frames_detail {

// Part of the key derivation: both ends need the same bytes, or they derive different keys and no
// frame opens.
constexpr std::string_view kSalt = "zub_p2p_transfer_v1";

// Adds neither a length nor a terminating zero; the readers find fields by fixed offsets.
void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void append(Bytes& out, ByteView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace frames_detail

Result<EphemeralKey> p2p_ephemeral_key() {
  crypto::X25519KeyPair pair = ZUB_TRY(crypto::x25519_generate());
  return EphemeralKey{std::move(pair.secret_key), pair.public_key};
}

// The token enters as HKDF info, so the same key pairs with another token give another key.
Result<secure_mem::LockedSecret32> p2p_session_key(ByteView own_secret, ByteView peer_public,
                                                   std::string_view token) {
  const SecretBytes shared = ZUB_TRY(crypto::x25519(own_secret, peer_public));
  secure_mem::LockedSecret32 key = secure_mem::locked_secret32_zeroed();
  if (!crypto::hkdf_sha256_into(shared.view(), as_bytes(frames_detail::kSalt), as_bytes(token), key.bytes()))
    return fail("P2P HKDF failed");
  return key;
}

Result<PublicKey> parse_x25519_public_hex(std::string_view text) {
  auto bytes = codec::hex_decode_exact(codec::trim(text), 32,
                                      {"X25519 pubkey must be 32 bytes", "invalid X25519 pubkey hex"});
  if (!bytes) return std::unexpected(std::move(bytes).error());
  PublicKey key{};
  // hex_decode_exact has already insisted on 32 bytes, which this copy relies on.
  std::memcpy(key.data(), bytes->data(), 32);
  return key;
}

// 13 bytes of magic and 32 of key make the 45 of kReadySize.
Bytes p2p_ready_message(const PublicKey& own_public) {
  Bytes out;
  frames_detail::append(out, kReadyMagic);
  frames_detail::append(out, own_public);
  return out;
}

std::optional<PublicKey> p2p_ready_key(ByteView message) {
  // The exact size is tested first, which keeps the fixed offsets in range and refuses trailing
  // bytes.
  if (message.size() != kReadySize || as_text(message.first(13)) != kReadyMagic) return std::nullopt;
  PublicKey key{};
  std::memcpy(key.data(), message.data() + 13, 32);
  return key;
}

Bytes p2p_meta_packet(const FileMeta& meta) {
  Bytes out;
  frames_detail::append(out, "META");
  frames_detail::append(out, json::write_compact(meta));
  return out;
}

// A full chunk of 65536 bytes becomes a 65540-byte packet; with the 16-byte tag and the 33-byte
// header its frame is 65589 bytes, within kMaxFrame.
Bytes p2p_data_packet(ByteView data) {
  Bytes out;
  out.reserve(4 + data.size());
  frames_detail::append(out, "DATA");
  frames_detail::append(out, data);
  return out;
}

// The digest travels as 32 raw bytes, not hex, giving the 36-byte packet that p2p_parse_packet
// demands.
Result<Bytes> p2p_done_packet(std::string_view digest_hex) {
  auto digest = codec::hex_decode_exact(digest_hex, 32, {"invalid blake3 digest length"});
  if (!digest) return fail("invalid blake3 digest length");
  Bytes out;
  frames_detail::append(out, "DONE");
  frames_detail::append(out, *digest);
  return out;
}

// Lays out 13 bytes of magic, the 8-byte counter, the 12-byte nonce and then the sealed packet;
// the first three make up kFrameHeader, 33.
Result<Bytes> p2p_seal_frame(ByteView key, std::uint64_t counter, ByteView packet) {
  std::array<std::uint8_t, 12> nonce{};
  // ChaCha20-Poly1305 must not repeat a nonce under one key, so each frame draws a new one, and a
  // failed draw stops the sealing.
  ZUB_TRY(platform::random_fill(nonce));
  auto sealed = crypto::chacha20poly1305_seal(key, nonce, {}, packet);
  if (!sealed) return fail("P2P encrypt failed");
  Bytes frame;
  frame.reserve(kFrameHeader + sealed->size());
  frames_detail::append(frame, kFrameMagic);
  // Lowest byte first: 258 is written as 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i) frame.push_back(static_cast<std::uint8_t>(counter >> (8 * i)));
  frames_detail::append(frame, nonce);
  frames_detail::append(frame, *sealed);
  return frame;
}

Result<OpenedFrame> p2p_open_frame(ByteView key, std::uint64_t expected, ByteView frame) {
  // The length test comes first, as the offsets below assume a full header.
  if (frame.size() < kFrameHeader || as_text(frame.first(13)) != kFrameMagic)
    return fail("invalid P2P encrypted frame");
  std::uint64_t counter = 0;
  // Goes from the highest byte down, undoing the order in p2p_seal_frame: 2, 1 and six zeros give
  // 258 again.
  for (std::size_t i = 8; i-- > 0;) counter = (counter << 8) | frame[13 + i];
  auto packet = crypto::chacha20poly1305_open(key, frame.subspan(21, 12), {}, frame.subspan(kFrameHeader));
  if (!packet) return fail("P2P decrypt failed");
  if (counter != expected) return fail("P2P frame sequence mismatch: expected {}, got {}", expected, counter);
  return OpenedFrame{counter, std::move(*packet)};
}

namespace {

// The sender's file announcement. Its text must be UTF-8: one that is not says where the fault
// lies, the file's name (shown with its bad bytes replaced) or the rest of the announcement.
Result<FileMeta> read_meta(std::string_view body) {
  const auto fault = utf8_fault(body);
  if (!fault) return json::read<FileMeta>(body);
  // The repaired copy serves only to word the error; this path never returns a FileMeta.
  if (auto lossy = json::parse(codec::utf8_lossy(body)); lossy && lossy->is_object()) {
    const auto name = lossy->find("file_name");
    if (name != lossy->end() && name->is_string()) {
      const codec::PeerText sent = json::peer_value(*name);
      // These bytes are U+FFFD, which utf8_lossy puts in place of bad bytes, so finding them in
      // the name points to the name as the faulty part.
      if (sent.received_bytes().find("\xEF\xBF\xBD") != std::string::npos)
        return fail("the sender's file name is not UTF-8 text: {}", secure_fs::shown_name(sent.received_bytes()));
    }
  }
  return fail("the sender's file announcement is not UTF-8 text: {}", describe_utf8_fault(*fault));
}

}  // namespace

Result<Packet> p2p_parse_packet(ByteView packet) {
  if (packet.size() < 4) return fail("unknown P2P plaintext packet");
  const std::string_view kind = as_text(packet.first(4));
  const ByteView body = packet.subspan(4);
  if (kind == "META") return Packet{MetaPacket{ZUB_TRY(read_meta(as_text(body)))}};
  // Not copied: the view is valid only while the opened packet lives. An empty body is accepted.
  if (kind == "DATA") return Packet{DataPacket{body}};
  if (kind == "DONE") {
    // Four bytes of tag and 32 of digest.
    if (packet.size() != 36) return fail("invalid done digest length");
    return Packet{DonePacket{codec::hex_encode(body)}};
  }
  return fail("unknown P2P plaintext packet");
}

}  // namespace zub::p2p
