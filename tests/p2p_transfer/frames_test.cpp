// Key agreement and the frames: both ends agree only with the same token; every damaged or
// misplaced frame is caught by its own check, in the order authentication, then counter.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "codec/hex.hpp"
#include "p2p_transfer/frames.hpp"
#include "support/result.hpp"

namespace zub::p2p {
namespace {

using test::error_of;

// Both ends mix this text into the key; the test below changes only its last character, F to G, to
// get a key that does not match.
constexpr std::string_view kToken = "ZUB-P2P-0123456789ABCDEF";

// Fresh keys for both ends on each use, so no expected value below may depend on particular key
// bytes.
struct Pair {
  EphemeralKey sender = *p2p_ephemeral_key();
  EphemeralKey receiver = *p2p_ephemeral_key();
};

TEST(P2pKeys, BothEndsAgreeOnlyUnderTheSameToken) {
  Pair p;
  auto a = p2p_session_key(p.sender.secret.view(), p.receiver.public_key, kToken);
  auto b = p2p_session_key(p.receiver.secret.view(), p.sender.public_key, kToken);
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::ranges::equal(a->view(), b->view()));

  // Sealed under one end's key as frame 0 and opened under the other's, so the equal keys are also
  // shown to work in use.
  const Bytes frame = *p2p_seal_frame(a->view(), 0, p2p_data_packet(as_bytes("hello")));
  auto opened = p2p_open_frame(b->view(), 0, frame);
  ASSERT_TRUE(opened) << error_of(opened);
  // Opening gives back the whole packet with its four-letter kind still in front; splitting that
  // off is left to p2p_parse_packet.
  EXPECT_EQ(as_text(opened->packet.view()), "DATAhello");

  // A wrong token is no error when the key is derived. It shows only when a frame is opened, as a
  // failed decryption.
  auto other = p2p_session_key(p.receiver.secret.view(), p.sender.public_key, "ZUB-P2P-0123456789ABCDEG");
  EXPECT_EQ(error_of(p2p_open_frame(other->view(), 0, frame)), "P2P decrypt failed");
}

TEST(P2pKeys, PublicKeyHex) {
  const std::string hex(64, 'a');
  EXPECT_TRUE(parse_x25519_public_hex("  " + hex + "\n"));
  EXPECT_TRUE(parse_x25519_public_hex(std::string(64, 'A')));
  EXPECT_EQ(error_of(parse_x25519_public_hex(std::string(62, 'a'))), "X25519 pubkey must be 32 bytes");
  // A long text is judged by its length before a digit is decoded.
  EXPECT_EQ(error_of(parse_x25519_public_hex(std::string(100000, 'a') + "z")), "X25519 pubkey must be 32 bytes");
  // Two bad digits plus 62 good ones make the full 64, so the length check passes and the decoder
  // gets to name the first bad digit.
  EXPECT_EQ(error_of(parse_x25519_public_hex("zz" + std::string(62, 'a'))),
            "invalid X25519 pubkey hex: Invalid character 'z' at position 0");
}

TEST(P2pFrames, OpeningTable) {
  Pair p;
  const auto key = *p2p_session_key(p.sender.secret.view(), p.receiver.public_key, kToken);
  // Sealed as frame 4, so the table can expect 3 and 5 and miss by one on either side.
  const Bytes good = *p2p_seal_frame(key.view(), 4, as_bytes("DATAxyz"));
  // Flips the lowest bit of one byte in a copy. At byte 13, the low byte of the counter, that
  // turns 4 into 5.
  const auto changed = [&](std::size_t at) {
    Bytes b = good;
    b[at] ^= 1;
    return b;
  };
  const auto text = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  const struct {
    std::string name;
    // The header takes 33 bytes, with the counter from byte 13 and the nonce across byte 25;
    // ciphertext and tag follow. A cut to 32 bytes is refused for its shape, while cuts to 33 and
    // 48 leave 0 and 15 bytes, less than the 16-byte tag, and fail in decryption. The 45-byte
    // ready message is long enough, so its different opening bytes are what get it refused.
    Bytes frame;
    std::uint64_t expected;
    std::string error;
  } cases[] = {
      {"good", good, 4, ""},
      {"32 bytes", Bytes(good.begin(), good.begin() + 32), 4, "invalid P2P encrypted frame"},
      {"magic", changed(0), 4, "invalid P2P encrypted frame"},
      {"header and short tag", Bytes(good.begin(), good.begin() + 48), 4, "P2P decrypt failed"},
      {"header only", Bytes(good.begin(), good.begin() + 33), 4, "P2P decrypt failed"},
      {"nonce", changed(25), 4, "P2P decrypt failed"},
      {"ciphertext", changed(34), 4, "P2P decrypt failed"},
      {"tag", changed(good.size() - 1), 4, "P2P decrypt failed"},
      {"a later frame", good, 3, "P2P frame sequence mismatch: expected 3, got 4"},
      {"an earlier frame", good, 5, "P2P frame sequence mismatch: expected 5, got 4"},
      // The counter is outside the tag: a changed counter still opens, and is caught by order.
      {"counter changed", changed(13), 4, "P2P frame sequence mismatch: expected 4, got 5"},
      {"ready message", p2p_ready_message(p.receiver.public_key), 0, "invalid P2P encrypted frame"},
      {"text", text("ZUBP2P_FRAME1"), 0, "invalid P2P encrypted frame"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(p2p_open_frame(key.view(), c.expected, c.frame)), c.error);
  }
}

TEST(P2pFrames, PacketTable) {
  // Four bytes of kind and 32 of digest; the failing cases try 35 and 37 bytes.
  Bytes done(36, 0xab);
  std::memcpy(done.data(), "DONE", 4);
  const auto packet = [](std::string_view s) { return Bytes(s.begin(), s.end()); };
  const struct {
    Bytes packet;
    // In the missing-field case the column counts from the brace after META: the closing brace is
    // character 50.
    std::string error;
  } failing[] = {
      {packet("DAT"), "unknown P2P plaintext packet"},
      {packet("data1234"), "unknown P2P plaintext packet"},
      {Bytes(done.begin(), done.end() - 1), "invalid done digest length"},
      {[&] { Bytes b = done; b.push_back(0); return b; }(), "invalid done digest length"},
      {packet(R"(META{"file_name":"a","file_size":1,"chunk_size":65536})"),
       "missing field `blake3` at line 1 column 50"},
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(std::string(as_text(c.packet)));
    EXPECT_EQ(error_of(p2p_parse_packet(c.packet)), c.error);
  }
  std::string ab;
  for (int i = 0; i < 32; ++i) ab += "ab";
  EXPECT_EQ(std::get<DonePacket>(*p2p_parse_packet(done)).digest_hex, ab);
  EXPECT_TRUE(std::get<DataPacket>(*p2p_parse_packet(packet("DATA"))).bytes.empty());
  // The announcement may also be an array, its values taken by position. The two-digit digest
  // passes here, since parsing does not check its length.
  const auto meta = p2p_parse_packet(packet(R"(META["a.bin",5,"00",65536])"));
  ASSERT_TRUE(meta) << error_of(meta);
  EXPECT_EQ(std::get<MetaPacket>(*meta).meta.file_size, 5u);
  const FileMeta written{"r.pdf", 2048, std::string(64, '0'), 65536};
  EXPECT_EQ(as_text(p2p_meta_packet(written)),
            R"(META{"file_name":"r.pdf","file_size":2048,"blake3":")" + std::string(64, '0') + R"(","chunk_size":65536})");
  // 62 hex digits are 31 bytes, so a short digest is already refused when the packet is built.
  EXPECT_EQ(error_of(p2p_done_packet(std::string(62, '0'))), "invalid blake3 digest length");
}

TEST(P2pFrames, ReadyMessage) {
  Pair p;
  const Bytes ready = p2p_ready_message(p.receiver.public_key);
  // 13 marker bytes, then the 32-byte key.
  ASSERT_EQ(ready.size(), 45u);
  EXPECT_EQ(p2p_ready_key(ready), p.receiver.public_key);
  Bytes longer = ready;
  longer.push_back(0);
  Bytes bent = ready;
  // Byte 3 lies in the marker; a flipped bit in the key part would simply read as another key.
  bent[3] ^= 1;
  EXPECT_FALSE(p2p_ready_key(longer));
  EXPECT_FALSE(p2p_ready_key(bent));
}

}  // namespace
}  // namespace zub::p2p
