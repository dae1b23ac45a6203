#pragma once
// What travels on the relay WebSocket. The receiver sends one clear ready message with its
// ephemeral X25519 key; the sender then sends numbered frames, each a ChaCha20-Poly1305 box of one
// packet (META with the file's name, size and BLAKE3, DATA with file bytes, DONE with the digest)
// under a key both derive from X25519 and the session token. The keys are not authenticated: the
// node that relays the session could stand in the middle.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/bytes.hpp"
#include "core/error.hpp"
#include "json/record.hpp"
#include "secure_mem/locked_secret.hpp"

namespace zub::p2p {

inline constexpr std::string_view kReadyMagic = "ZUBP2P_READY1";
inline constexpr std::string_view kFrameMagic = "ZUBP2P_FRAME1";
inline constexpr std::size_t kReadySize = 45;
inline constexpr std::size_t kFrameHeader = 33;
inline constexpr std::size_t kMaxFrame = 131072;
inline constexpr std::size_t kDataChunk = 65536;

using PublicKey = std::array<std::uint8_t, 32>;

struct FileMeta {
  std::string file_name;
  std::uint64_t file_size = 0;
  std::string blake3;
  std::uint64_t chunk_size = 0;
};

struct EphemeralKey {
  SecretBytes secret;  // 32 bytes, wiped when released
  PublicKey public_key{};
};
Result<EphemeralKey> p2p_ephemeral_key();

// HKDF-SHA-256(salt "zub_p2p_transfer_v1", X25519(secret, peer), info = token), 32 bytes.
Result<secure_mem::LockedSecret32> p2p_session_key(ByteView own_secret, ByteView peer_public,
                                                   std::string_view token);
// Trimmed hex of exactly 32 bytes.
Result<PublicKey> parse_x25519_public_hex(std::string_view text);

Bytes p2p_ready_message(const PublicKey& own_public);
// The key of a ready message, or none for any other message.
std::optional<PublicKey> p2p_ready_key(ByteView message);

Bytes p2p_meta_packet(const FileMeta& meta);
Bytes p2p_data_packet(ByteView data);
Result<Bytes> p2p_done_packet(std::string_view digest_hex);

Result<Bytes> p2p_seal_frame(ByteView key, std::uint64_t counter, ByteView packet);
struct OpenedFrame {
  std::uint64_t counter = 0;
  SecretBytes packet;
};
// Magic and length, then authentication, and only then the counter against `expected`.
Result<OpenedFrame> p2p_open_frame(ByteView key, std::uint64_t expected, ByteView frame);

struct MetaPacket {
  FileMeta meta;
};
struct DataPacket {
  ByteView bytes;  // a view into the opened packet
};
struct DonePacket {
  std::string digest_hex;
};
using Packet = std::variant<MetaPacket, DataPacket, DonePacket>;
Result<Packet> p2p_parse_packet(ByteView packet);

}  // namespace zub::p2p

template <>
struct zub::json::Record<zub::p2p::FileMeta> {
  using R = zub::p2p::FileMeta;
  static constexpr std::string_view name = "FileMeta";
  static constexpr auto members =
      std::make_tuple(field("file_name", &R::file_name), field("file_size", &R::file_size),
                      field("blake3", &R::blake3), field("chunk_size", &R::chunk_size));
};
