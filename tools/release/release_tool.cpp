// zub_release_tool: the build's own release authority.
//
//   zub_release_tool keygen DIR
//       Makes sure DIR holds a local release authority of three signers: DIR/authority_secrets.json
//       (owner-only; seeds of each signer's Ed25519, ML-DSA-65 and SLH-DSA-SHA2-128s keys) and
//       DIR/keyset.json (the public key set in the pinned format). Existing secrets are kept, so
//       re-running only rewrites the public set from them.
//   zub_release_tool embed KEYSET AUTHORITY|- LOCAL OUT.cpp
//       Checks a key set file (at least three well-formed authorities) and an optional single
//       self-update authority file, and writes the C++ source that pins them into the program.
//   zub_release_tool sign DIR FILE OUT VERSION
//       Writes OUT, a release manifest of FILE signed by two of the three local signers, and checks
//       it against the public set before keeping it. OUT is readable by all (0644): it is public,
//       and everyone who runs FILE reads it.
//   zub_release_tool genesis-fixture DIR
//       Writes the test fixture of the genesis check into DIR: a sample genesis.json, its
//       signature bundle made by three genesis authorities derived from fixed, public seeds, and
//       anchor.json with their public keys and the genesis hash. Never for a real network: the seeds are in this file.
//
// Only build-time use: the secrets never leave the build folder.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "codec/hex.hpp"
#include "core/time_format.hpp"
#include "crypto/blake3.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/sha2.hpp"
#include "crypto/pq.hpp"
#include "crypto/slhdsa_sha2_128s.hpp"
#include "json/record.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/random.hpp"
#include "release/executable.hpp"
#include "release/genesis.hpp"
#include "release/manifest.hpp"
#include "release/verify.hpp"
#include "secure_fs/capped_read.hpp"
#include "secure_fs/owner_files.hpp"

namespace fs = std::filesystem;
using namespace zub;

namespace {

constexpr std::size_t kSigners = 3;
constexpr std::uint64_t kThreshold = 2;
constexpr std::uint64_t kFileCap = 1024 * 1024;

struct AuthoritySecret {
  std::string key_id;
  SecretBytes ed25519_seed_hex;
  SecretBytes mldsa_seed_hex;
  SecretBytes slhdsa_seed_hex;
};
struct AuthoritySecrets {
  std::string schema;
  std::vector<AuthoritySecret> signers;
};
constexpr auto json_record(json::Tag<AuthoritySecret>) {
  using R = AuthoritySecret;
  return json::describe("AuthoritySecret", json::field("key_id", &R::key_id),
                        json::field("ed25519_seed_hex", &R::ed25519_seed_hex),
                        json::field("mldsa_seed_hex", &R::mldsa_seed_hex),
                        json::field("slhdsa_seed_hex", &R::slhdsa_seed_hex));
}
constexpr auto json_record(json::Tag<AuthoritySecrets>) {
  return json::describe("AuthoritySecrets", json::field("schema", &AuthoritySecrets::schema),
                        json::field("signers", &AuthoritySecrets::signers));
}
constexpr std::string_view kSecretsSchema = "zub.local_release_authority.v1";

struct PublicKey {
  std::string key_id;
  std::string ed25519_pubkey_hex;
  std::string dilithium_pubkey_hex;
  std::string slhdsa_pubkey_hex;
};
struct PublicKeySet {
  std::vector<PublicKey> keys;
};
constexpr auto json_record(json::Tag<PublicKey>) {
  using R = PublicKey;
  return json::describe("PublicKey", json::field("key_id", &R::key_id),
                        json::field("ed25519_pubkey_hex", &R::ed25519_pubkey_hex),
                        json::field("dilithium_pubkey_hex", &R::dilithium_pubkey_hex),
                        json::field("slhdsa_pubkey_hex", &R::slhdsa_pubkey_hex));
}
constexpr auto json_record(json::Tag<PublicKeySet>) {
  return json::describe("PublicKeySet", json::field("keys", &PublicKeySet::keys));
}

struct SingleAuthority {
  std::string ed25519_pubkey_hex;
  std::string dilithium_pubkey_hex;
};
constexpr auto json_record(json::Tag<SingleAuthority>) {
  return json::describe(
      "SingleAuthority", json::field("ed25519_pubkey_hex", &SingleAuthority::ed25519_pubkey_hex),
      json::field("dilithium_pubkey_hex", &SingleAuthority::dilithium_pubkey_hex));
}

// One signer's keys, derived from its seeds.
struct Signer {
  std::string key_id;
  crypto::Ed25519KeyPair ed;
  crypto::MldsaKeyPair ml;
  Bytes slh_public;
};

Result<Signer> derive(const AuthoritySecret& secret) {
  Signer s;
  s.key_id = secret.key_id;
  const SecretBytes ed_seed = ZUB_TRY(codec::hex_decode_secret(secret.ed25519_seed_hex.text()));
  s.ed = ZUB_TRY(crypto::ed25519_keypair_from_seed(ed_seed));
  const SecretBytes ml_seed = ZUB_TRY(codec::hex_decode_secret(secret.mldsa_seed_hex.text()));
  s.ml = ZUB_TRY(crypto::mldsa_keypair_from_seed(ml_seed));
  const SecretBytes slh = ZUB_TRY(codec::hex_decode_secret(secret.slhdsa_seed_hex.text()));
  constexpr std::size_t n = crypto::slhdsa_sha2_128s::kSeedSize;
  if (slh.size() != 3 * n) return fail("slhdsa_seed_hex must hold {} bytes", 3 * n);
  const ByteView v = slh.view();
  s.slh_public =
      crypto::slhdsa_sha2_128s::keygen(v.subspan(0, n), v.subspan(n, n), v.subspan(2 * n, n))
          .public_key;
  return s;
}

std::string hex(ByteView b) { return codec::hex_encode(b); }

Result<SecretBytes> random_hex(std::size_t bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  SecretBytes raw(bytes);
  ZUB_TRY(platform::random_fill(raw.span()));
  SecretBytes out(2 * bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(digits[raw[i] >> 4]);
    out[2 * i + 1] = static_cast<std::uint8_t>(digits[raw[i] & 0xF]);
  }
  return out;
}

Result<std::vector<Signer>> load_signers(const fs::path& dir) {
  const SecretBytes text{ZUB_TRY(secure_fs::read_file_capped(dir / "authority_secrets.json", kFileCap))};
  AuthoritySecrets secrets = ZUB_TRY(json::read<AuthoritySecrets>(text.text()));
  if (secrets.schema != kSecretsSchema) return fail("unknown authority schema: {}", secrets.schema);
  if (secrets.signers.size() != kSigners) return fail("expected {} signers", kSigners);
  std::vector<Signer> out;
  for (const AuthoritySecret& s : secrets.signers) out.push_back(ZUB_TRY(derive(s)));
  return out;
}

Status keygen(const fs::path& dir) {
  const fs::path secrets_path = dir / "authority_secrets.json";
  if (!platform::lstat_path(secrets_path)) {
    AuthoritySecrets secrets{std::string(kSecretsSchema), {}};
    for (std::size_t i = 0; i < kSigners; ++i) {
      AuthoritySecret s;
      s.ed25519_seed_hex = ZUB_TRY(random_hex(crypto::kEd25519SeedSize));
      s.mldsa_seed_hex = ZUB_TRY(random_hex(crypto::kMldsaSeedSize));
      s.slhdsa_seed_hex = ZUB_TRY(random_hex(3 * crypto::slhdsa_sha2_128s::kSeedSize));
      const Signer derived = ZUB_TRY(derive(s));
      // An opaque name: the digest of the two public keys it stands for.
      s.key_id = release::sha256_hex(as_bytes(
          "zub-local-release-authority\n" + hex(derived.ed.public_key) + "\n" + hex(derived.ml.public_key)));
      secrets.signers.push_back(std::move(s));
    }
    const SecretBytes text = json::write_secret(secrets, json::Style::pretty);
    ZUB_TRY_CTX(secure_fs::write_new_owner_only(secrets_path, text.view()), "write {}",
                secrets_path.string());
  }
  const std::vector<Signer> signers = ZUB_TRY(load_signers(dir));
  PublicKeySet set;
  for (const Signer& s : signers)
    set.keys.push_back({s.key_id, hex(s.ed.public_key), hex(s.ml.public_key), hex(s.slh_public)});
  const std::string text = json::write_pretty(set) + "\n";
  return secure_fs::write_atomic_owner_only(dir / "keyset.json", as_bytes(text));
}

Status embed(const fs::path& keyset_path, std::string_view authority_arg, bool local,
             const fs::path& out) {
  const Bytes keyset_bytes = ZUB_TRY_CTX(secure_fs::read_file_capped(keyset_path, kFileCap),
                                         "read key set {}", keyset_path.string());
  const std::string keyset(as_text(keyset_bytes));
  const release::CliIntegrityPinnedReleaseKeySet set = ZUB_TRY_CTX(
      json::read<release::CliIntegrityPinnedReleaseKeySet>(keyset), "parse key set {}",
      keyset_path.string());
  if (set.keys.size() < 3) return fail("the pinned key set must list at least 3 authorities");
  for (const auto& k : set.keys) {
    if (k.key_id.size() != 64 || !codec::is_hex(k.key_id) || k.key_id != codec::hex_encode(ZUB_TRY(codec::hex_decode(k.key_id))))
      return fail("key_id must be 64 lower-case hex digits: {}", k.key_id);
    ZUB_TRY(release::release_key_hex_decode(k.ed25519_pubkey_hex, release::kEd25519KeyBytes,
                                            "ed25519_pubkey_hex of " + k.key_id));
    ZUB_TRY(release::release_key_hex_decode(k.dilithium_pubkey_hex, release::kMldsaKeyBytes,
                                            "dilithium_pubkey_hex of " + k.key_id));
  }
  SingleAuthority authority;
  if (authority_arg != "-" && !authority_arg.empty()) {
    const Bytes bytes = ZUB_TRY_CTX(secure_fs::read_file_capped(fs::path(authority_arg), kFileCap),
                                    "read release authority {}", authority_arg);
    authority = ZUB_TRY_CTX(json::read<SingleAuthority>(as_text(bytes)),
                            "parse release authority {}", authority_arg);
    ZUB_TRY(release::release_key_hex_decode(authority.ed25519_pubkey_hex,
                                            release::kEd25519KeyBytes, "ed25519_pubkey_hex"));
    ZUB_TRY(release::release_key_hex_decode(authority.dilithium_pubkey_hex,
                                            release::kMldsaKeyBytes, "dilithium_pubkey_hex"));
  }
  constexpr std::string_view delimiter = ")zubkeys\"";
  if (keyset.find(delimiter) != std::string::npos) return fail("key set text holds {}", delimiter);
  std::string source = fmt::format(
      "// Generated by zub_release_tool from {}. Do not edit.\n"
      "#include \"release/keys.hpp\"\n\n"
      "namespace zub::release {{\n\n"
      "std::string_view pinned_cli_release_keyset_text() {{\n  return R\"zubkeys({})zubkeys\";\n}}\n\n"
      "bool pinned_keyset_is_local_authority() {{ return {}; }}\n\n"
      "std::string_view release_ed25519_pubkey_hex() {{ return \"{}\"; }}\n\n"
      "std::string_view release_mldsa_pubkey_hex() {{\n  return \"{}\";\n}}\n\n"
      "}}  // namespace zub::release\n",
      keyset_path.filename().string(), keyset, local ? "true" : "false",
      authority.ed25519_pubkey_hex, authority.dilithium_pubkey_hex);
  return secure_fs::write_atomic_owner_only(out, as_bytes(source));
}

constexpr std::uint32_t kPublicFileMode = 0644;

Status sign(const fs::path& dir, const fs::path& file, const fs::path& out, std::string_view version) {
  const std::vector<Signer> signers = ZUB_TRY(load_signers(dir));
  const release::ExeDigest digest = ZUB_TRY(release::file_sha256(file));
  const std::int64_t now = static_cast<std::int64_t>(platform::unix_now_secs());

  release::ReleaseManifestV1 m;
  m.schema = std::string(release::kManifestSchema);
  m.release_id = "local-" + digest.sha256.substr(0, 16);
  m.chain_id = "zub-local-build";
  m.version = std::string(version);
  m.created_at_utc = rfc3339_utc_seconds(now);
  m.artifact_group = "zub_cli";
  m.threshold = {kThreshold, kSigners, "2-of-3 local build authority"};
  m.artifacts.push_back({"cli_executable", file.filename().string(), digest.sha256, digest.size,
                         true, true});
  const std::string payload = release::release_manifest_unsigned_payload(m);
  const std::string payload_digest = release::sha256_hex(as_bytes(payload));
  for (std::size_t i = 0; i < kThreshold; ++i) {
    const Signer& s = signers[i];
    const crypto::Ed25519Signature ed_sig = ZUB_TRY(crypto::ed25519_sign(s.ed.secret_key, as_bytes(payload)));
    const Bytes ml_sig = ZUB_TRY(crypto::mldsa_sign_checked(as_bytes(payload), s.ml.secret_key, s.ml.public_key));
    m.signatures.push_back({fmt::format("local-authority-{}", i + 1), "release", hex(s.ed.public_key),
                            hex(ed_sig), hex(s.ml.public_key), hex(ml_sig), payload_digest,
                            rfc3339_utc_seconds(now)});
  }
  // The manifest must pass exactly the check the program will run on it.
  std::vector<release::PinnedReleaseKey> pinned;
  for (const Signer& s : signers)
    pinned.push_back({s.key_id, hex(s.ed.public_key), hex(s.ml.public_key)});
  ZUB_TRY_CTX(release::release_manifest_verify_pinned_threshold(m, true, pinned, kThreshold),
              "self-check of the signed manifest");
  const std::string text = json::write_pretty(m) + "\n";
  ZUB_TRY(secure_fs::write_atomic_owner_only(out, as_bytes(text)));
  // Public and signed, and read by every user who runs the program: readable by all, as the
  // program itself is (an owner-only manifest refuses everyone else every command).
  platform::File written =
      ZUB_TRY_CTX(platform::open_read_write_nofollow(out), "open {}", out.string());
  return with_context(written.set_mode(kPublicFileMode), "chmod {}", out.string());
}

// Fixed, public seeds: the fixture is reproducible and worthless as a trust root.
Bytes fixture_seed(std::string_view label, std::size_t size) {
  const auto d = crypto::sha256(as_bytes("zub genesis fixture " + std::string(label)));
  return Bytes(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(size));
}

Status genesis_fixture(const fs::path& dir) {
  namespace slh = crypto::slhdsa_sha2_128s;
  const std::string genesis =
      "{\n  \"chain_id\": \"zub-fixture\",\n  \"genesis_time\": \"2026-01-01T00:00:00Z\",\n"
      "  \"initial_validators\": [\"validator-1\", \"validator-2\"],\n  \"total_supply\": 21000000\n}\n";
  const std::string hash = codec::hex_encode(crypto::blake3_hash(as_bytes(genesis)));
  const std::string message = release::genesis_signed_message(hash);

  const crypto::Ed25519KeyPair ed = ZUB_TRY(crypto::ed25519_keypair_from_seed(fixture_seed("ed25519", 32)));
  const crypto::MldsaKeyPair ml = ZUB_TRY(crypto::mldsa_keypair_from_seed(fixture_seed("mldsa65", 32)));
  const slh::KeyPair sk = slh::keygen(fixture_seed("slh sk", 16), fixture_seed("slh prf", 16),
                                      fixture_seed("slh pk", 16));
  const auto ed_sig = ZUB_TRY(crypto::ed25519_sign(ed.secret_key, as_bytes(message)));
  const Bytes ml_sig = ZUB_TRY(crypto::mldsa_sign_checked(as_bytes(message), ml.secret_key, ml.public_key));
  const Bytes slh_sig = ZUB_TRY(slh::sign(sk.secret_key.view(), as_bytes(message),
                                          as_bytes(release::kGenesisSlhdsaContext), {}));

  release::GenesisSignaturesBundle b;
  b.schema = std::string(release::kGenesisSchema);
  b.domain = std::string(release::kGenesisDomain);
  b.hash_alg = std::string(release::kGenesisHashAlg);
  b.genesis_hash_hex = hash;
  b.message_format = std::string(release::kGenesisMessageFormat);
  b.signatures.ed25519 = {"ed25519", 1, hex(ed.public_key), hex(ed_sig)};
  b.signatures.mldsa65 = {"mldsa65", 1, hex(ml.public_key), hex(ml_sig)};
  b.signatures.slhdsa128s = {"slhdsa-sha2-128s", 1, hex(sk.public_key), hex(slh_sig)};
  const release::GenesisAnchor anchor{hex(ed.public_key), hex(ml.public_key), hex(sk.public_key)};
  ZUB_TRY_CTX(release::genesis_signatures_verify_bytes(as_bytes(genesis), json::write_pretty(b), anchor),
              "self-check of the genesis fixture");

  nlohmann::json anchor_doc = {{"ed25519_pubkey_hex", anchor.ed25519_hex},
                               {"mldsa65_pubkey_hex", anchor.mldsa65_hex},
                               {"slhdsa128s_pubkey_hex", anchor.slhdsa128s_hex},
                               {"genesis_hash_hex", hash}};
  ZUB_TRY(platform::create_dirs_owner_only(dir));
  ZUB_TRY(secure_fs::write_atomic_owner_only(dir / "genesis.json", as_bytes(genesis)));
  ZUB_TRY(secure_fs::write_atomic_owner_only(dir / "genesis_signatures.json",
                                             as_bytes(json::write_pretty(b) + "\n")));
  return secure_fs::write_atomic_owner_only(dir / "anchor.json", as_bytes(anchor_doc.dump(2) + "\n"));
}

int usage() {
  std::fputs("usage: zub_release_tool keygen DIR | embed KEYSET AUTHORITY|- LOCAL OUT.cpp | "
             "sign DIR FILE OUT VERSION | genesis-fixture DIR\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  Status done;
  if (args[0] == "keygen" && args.size() == 2) {
    done = keygen(args[1]);
  } else if (args[0] == "embed" && args.size() == 5) {
    done = embed(args[1], args[2], args[3] == "1", args[4]);
  } else if (args[0] == "genesis-fixture" && args.size() == 2) {
    done = genesis_fixture(args[1]);
  } else if (args[0] == "sign" && args.size() == 5) {
    done = sign(args[1], args[2], args[3], args[4]);
  } else {
    return usage();
  }
  if (!done) {
    std::fprintf(stderr, "zub_release_tool %s: %s\n", args[0].c_str(), done.error().render().c_str());
    return 1;
  }
  return 0;
}
