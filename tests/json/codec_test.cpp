// Members kept as custom texts, secret members, and records described in their own namespace.

#include <string>

#include <gtest/gtest.h>

#include "json/json.hpp"

namespace zub::keys_example {

// A record declared away from the json namespace, described next to itself.
struct KeyFile {
  std::string name;
  Bytes public_key;
  SecretBytes secret_key;
  std::optional<Bytes> nonce;
  std::vector<Bytes> extra;
  // Also a secret, but described without a codec, so it is written as plain JSON text and not as
  // hex.
  SecretBytes phrase;
};

// Found through the namespace of KeyFile, which Tag<KeyFile> brings into the lookup, so the json
// namespace needs no knowledge of this type. The order of the fields here is the order of the
// written members.
constexpr auto json_record(json::Tag<KeyFile>) {
  return json::describe("KeyFile", json::field("name", &KeyFile::name),
                        json::field<json::HexText>("public_key_hex", &KeyFile::public_key),
                        json::field<json::HexSecret>("secret_key_hex", &KeyFile::secret_key),
                        json::field<json::Base64UrlText>("nonce_b64", &KeyFile::nonce),
                        json::field<json::Base64Text>("extra", &KeyFile::extra),
                        json::field("phrase", &KeyFile::phrase));
}

// A text type of its own: "zub1" followed by lower-case hex.
struct Address {
  std::string hex;
};
struct AddressText : json::TextCodec<AddressText, Address> {
  static std::string to_text(const Address& a) { return "zub1" + a.hex; }
  static Result<Address> from_text(std::string_view t) {
    if (!t.starts_with("zub1")) return fail("address must start with zub1");
    // Drops the four prefix characters, so zub1ab gives ab; to_text puts them back.
    return Address{std::string(t.substr(4))};
  }
};
struct Payment {
  Address to;
  std::uint64_t amount = 0;
};
constexpr auto json_record(json::Tag<Payment>) {
  return json::describe("Payment", json::field<AddressText>("to", &Payment::to),
                        json::field("amount", &Payment::amount));
}

// Members left out by the writer: an empty text and an absent optional, also as first member.
struct Attestation {
  std::optional<std::string> note;
  std::string kind;
  std::string extra_signature;
  std::uint32_t version = 0;
};
// An absent note reads as no value because it is optional, while extra_signature is a plain string
// and needs or_default to read back what omit_if_empty left out.
constexpr auto json_record(json::Tag<Attestation>) {
  return json::describe("Attestation", json::field("note", &Attestation::note).omit_if_none(),
                        json::field("kind", &Attestation::kind),
                        json::field("extra_signature", &Attestation::extra_signature)
                            .or_default()
                            .omit_if_empty(),
                        json::field("version", &Attestation::version));
}

enum class Channel { Stable, Beta };
constexpr auto json_enum(json::Tag<Channel>) {
  return std::to_array<std::pair<Channel, std::string_view>>(
      {{Channel::Stable, "stable"}, {Channel::Beta, "beta"}});
}
// A record with no fields, for the edges of an empty object and an empty list.
struct Nothing {};
constexpr auto json_record(json::Tag<Nothing>) { return json::describe("Nothing"); }
struct Release {
  Channel channel = Channel::Stable;
};
constexpr auto json_record(json::Tag<Release>) {
  return json::describe("Release", json::field("channel", &Release::channel));
}

}  // namespace zub::keys_example

namespace zub::json::test {
namespace {

using keys_example::KeyFile;
using keys_example::Payment;

KeyFile sample_key_file() {
  KeyFile k;
  k.name = "main";
  k.public_key = {0xde, 0xad, 0xbe, 0xef};
  const std::uint8_t secret[] = {0x01, 0x02, 0xff};
  k.secret_key = SecretBytes(ByteView(secret));
  // The six-bit groups of 0xfb 0xff are 62, 63 and 60, written as -_8. The first two are where the
  // Base64 alphabets differ, and the missing = shows that this form is unpadded.
  k.nonce = Bytes{0xfb, 0xff};
  // A single zero byte gives AA== with padding, and the empty element must stay in the list as an
  // empty text.
  k.extra = {{0x00}, {}};
  k.phrase = SecretBytes(as_bytes("abandon ability"));
  return k;
}

TEST(JsonCodec, ByteTextsAndSecretsRoundTrip) {
  const KeyFile k = sample_key_file();
  const std::string want =
      R"({"name":"main","public_key_hex":"deadbeef","secret_key_hex":"0102ff","nonce_b64":"-_8","extra":["AA==",""],"phrase":"abandon ability"})";
  EXPECT_EQ(write_compact(k), want);
  // The secret writer must give the same bytes as write_compact; what differs is the type that
  // holds them.
  SecretBytes secret_text = write_secret(k, Style::compact);
  EXPECT_EQ(secret_text.text(), want);

  auto back = read<KeyFile>(secret_text.view());
  ASSERT_TRUE(back) << back.error().render();
  EXPECT_EQ(back->public_key, k.public_key);
  EXPECT_TRUE(equal_constant_time(back->secret_key, k.secret_key));
  EXPECT_EQ(back->nonce, k.nonce);
  EXPECT_EQ(back->extra, k.extra);
  EXPECT_EQ(back->phrase.text(), "abandon ability");

  auto escaped = read<KeyFile>(
      R"({"name":"n","public_key_hex":"","secret_key_hex":"","nonce_b64":null,"extra":[],"phrase":"a\u0062\"c"})");
  ASSERT_TRUE(escaped) << escaped.error().render();
  EXPECT_EQ(escaped->phrase.text(), "ab\"c");
  EXPECT_FALSE(escaped->nonce);
}

TEST(JsonCodec, TextDecodeFailuresCarryPositions) {
  // A failed conversion is placed at the closing quote, since the text is decoded once it has been
  // read whole: "abc" fills columns 30 to 34. A wrong kind such as [ is reported before the
  // bracket is taken, so column 61 is the colon in front of it. Members are read in text order, so
  // a document can end at the member under test without the required ones that would follow.
  const struct {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {R"({"name":"n","public_key_hex":"abc"})", "Odd number of digits at line 1 column 34"},
      {R"({"name":"n","public_key_hex":"zz"})", "Invalid character 'z' at position 0 at line 1 column 33"},
      {R"({"name":"n","public_key_hex":"","secret_key_hex":5})",
       "invalid type: integer `5`, expected a string at line 1 column 50"},
      {R"({"name":"n","public_key_hex":"","secret_key_hex":"","phrase":[]})",
       "invalid type: sequence, expected a string at line 1 column 61"},
      {R"({"name":"n","public_key_hex":"","secret_key_hex":"","phrase":"","extra":["A"]})",
       "Invalid input length: 1 at line 1 column 76"},
  };
  for (const auto& c : cases) {
    auto r = read<KeyFile>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().render(), c.error) << c.text;
  }

  auto pay = read<Payment>(R"({"to":"zub1ab","amount":3})");
  ASSERT_TRUE(pay) << pay.error().render();
  EXPECT_EQ(pay->to.hex, "ab");
  EXPECT_EQ(write_compact(*pay), R"({"to":"zub1ab","amount":3})");
  // from_text knows no position; the reader adds column 23, the closing quote of btc1.
  auto bad = read<Payment>(R"({"amount":3,"to":"btc1"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().render(), "address must start with zub1 at line 1 column 23");
}

TEST(JsonCodec, ArrayFormUsesDeclarationOrder) {
  auto r = read<Payment>(R"(["zub1ff", 9])");
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_EQ(r->amount, 9u);
  // The = 0 in the struct is no default for the reader. Without or_default on the field the short
  // list fails at its closing bracket, column 10.
  auto short_form = read<Payment>(R"(["zub1ff"])");
  ASSERT_FALSE(short_form);
  EXPECT_EQ(short_form.error().render(),
            "invalid length 1, expected struct Payment with 2 elements at line 1 column 10");
}

TEST(JsonCodec, OmittedMembersKeepSeparatorsRight) {
  using keys_example::Attestation;
  // The empty values leave out the first and the third member, so a comma has to depend on whether
  // a member was already written and not on the index of the field.
  Attestation a{std::nullopt, "qip", "", 1};
  EXPECT_EQ(write_compact(a), R"({"kind":"qip","version":1})");
  EXPECT_EQ(write_pretty(a), "{\n  \"kind\": \"qip\",\n  \"version\": 1\n}");
  a.note = "n";
  a.extra_signature = "sig";
  EXPECT_EQ(write_compact(a), R"({"note":"n","kind":"qip","extra_signature":"sig","version":1})");
  auto back = read<Attestation>(R"({"kind":"qip","version":1})");
  ASSERT_TRUE(back) << back.error().render();
  EXPECT_EQ(back->extra_signature, "");
  EXPECT_FALSE(back->note);

  EXPECT_EQ(write_compact(keys_example::Nothing{}), "{}");
  EXPECT_EQ(write_pretty(keys_example::Nothing{}), "{}");
  EXPECT_TRUE(read<keys_example::Nothing>(R"({"a":1})"));
  EXPECT_TRUE(read<keys_example::Nothing>("[]"));
  // With no fields to fill, the first element is already one too many, so the error points at
  // column 2.
  EXPECT_EQ(read<keys_example::Nothing>("[1]").error().render(), "trailing characters at line 1 column 2");

  auto beta = read<keys_example::Release>(R"({"channel":"beta"})");
  ASSERT_TRUE(beta) << beta.error().render();
  EXPECT_EQ(beta->channel, keys_example::Channel::Beta);
  EXPECT_EQ(write_compact(*beta), R"({"channel":"beta"})");
  // Variant names are matched with their case: beta is read, Beta is refused.
  EXPECT_EQ(read<keys_example::Release>(R"({"channel":"Beta"})").error().render(),
            "unknown variant `Beta`, expected `stable` or `beta` at line 1 column 17");
}

}  // namespace
}  // namespace zub::json::test

namespace zub::peer_example {

// A peer's reply: its texts are the peer's, its numbers are numbers.
struct Upload {
  codec::PeerText upload_id;
  std::optional<codec::PeerText> owner;
  std::vector<codec::PeerText> tags;
  std::uint64_t size = 0;
};
constexpr auto json_record(json::Tag<Upload>) {
  return json::describe("Upload", json::field("upload_id", &Upload::upload_id),
                        json::field("owner", &Upload::owner), json::field("tags", &Upload::tags),
                        json::field("size", &Upload::size));
}

}  // namespace zub::peer_example

namespace zub::json {
namespace {

TEST(JsonCodec, PeerTextKeepsTheBytesAndPrintsByTheRule) {
  const std::string text = R"({"upload_id":"ok\nFORGED \u001b[2J","owner":"\u202eq","tags":["a\r"],"size":3})";
  auto r = read<peer_example::Upload>(text);
  ASSERT_TRUE(r) << r.error().render();
  // Reading changes nothing: the line break and the escape byte are still in the text. They go
  // only when it is formatted.
  EXPECT_EQ(r->upload_id.received_bytes(), "ok\nFORGED \x1b[2J");
  // The line break becomes a space, the escape byte and U+202E vanish, and the carriage return at
  // the end leaves nothing behind.
  EXPECT_EQ(fmt::format("{}|{}|{}", r->upload_id, *r->owner, r->tags.at(0)), "ok FORGED [2J|q|a");
  // Written back, the bytes are the ones received.
  auto back = read<peer_example::Upload>(write_compact(*r));
  ASSERT_TRUE(back) << back.error().render();
  EXPECT_EQ(back->upload_id, r->upload_id);
  // U+202E is e2 80 ae in UTF-8; dropped in print, it survives being written and read again.
  EXPECT_EQ(back->owner->received_bytes(), "\xe2\x80\xaeq");
  EXPECT_EQ(read<peer_example::Upload>(R"({"upload_id":5,"tags":[],"size":1})").error().render(),
            "invalid type: integer `5`, expected a string at line 1 column 14");
}

TEST(JsonPeer, MembersOfAGenericReply) {
  const nlohmann::json reply = {{"id", "x\x1b]2;PWN\x07"}, {"n", 7}, {"none", nullptr}, {"list", {1, "a"}}};
  struct Case {
    std::string_view key;
    std::string_view bytes;
  };
  // A value that is no string comes back as its JSON text, such as 7 or [1,"a"]. A null counts
  // like an absent member, so both give the fallback.
  const Case cases[] = {{"id", "x\x1b]2;PWN\x07"}, {"n", "7"}, {"none", "-"}, {"absent", "-"}, {"list", R"([1,"a"])"}};
  for (const Case& c : cases) EXPECT_EQ(peer_member(reply, c.key, "-").received_bytes(), c.bytes) << c.key;
  EXPECT_EQ(fmt::format("{}", peer_member(reply, "id")), "x]2;PWN");
  // A list has no members to look up, so the fallback is returned here as well.
  EXPECT_EQ(peer_member(nlohmann::json::array(), "id", "?").received_bytes(), "?");
  EXPECT_EQ(peer_value(reply.at("list").at(1)).received_bytes(), "a");
}

}  // namespace
}  // namespace zub::json
