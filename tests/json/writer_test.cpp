// Writing: escaping, the two styles byte for byte, optional members, generic values, floats.

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/json.hpp"
#include "records.hpp"

namespace zub::json::test {
namespace {

// Initialized by position, in the member order of ServerAlias. The two empty optionals are
// token_fingerprint and label, so both are null in the expected texts.
const ServerAlias kAlias{"main", "https://node.example/api", std::nullopt, std::nullopt, 1700000000};

TEST(JsonWrite, StringEscaping) {
  // Both columns are views of literals, so the row with a NUL byte needs its explicit length of 2:
  // built from a plain literal, the view would end at the NUL and be empty. The break in "a\xFF"
  // "b" ends the hex escape, which would otherwise take the b as one more digit.
  const struct {
    std::string_view in;
    std::string_view out;
  } cases[] = {
      {"\t\"\\\x01\xC3\xA9", R"("\t\"\\\u0001é")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {std::string_view("\0\x1f", 2), R"("\u0000\u001f")"},
      {"/\x7F~", "\"/\x7F~\""},
      {"\xF0\x9F\x98\x80 \xE2\x82\xAC", "\"\xF0\x9F\x98\x80 \xE2\x82\xAC\""},
      // Bytes that are not UTF-8 cannot appear in JSON text; they are replaced, never passed on.
      {"a\xFF" "b\xC3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_compact(std::string(c.in)), c.out);
    // Whatever was written reads back (valid strings unchanged).
    EXPECT_TRUE(read<std::string>(write_compact(std::string(c.in))));
  }
  // Compares the text itself, which the loop cannot do for each row: its row of invalid UTF-8
  // reads back as replacement characters, not as the bytes that went in.
  EXPECT_EQ(*read<std::string>(write_compact(std::string("\t\"\\\x01\xC3\xA9"))), "\t\"\\\x01\xC3\xA9");
}

// Output meant for a terminal carries no raw control character, yet reads back to the same text;
// records keep their byte-stable escaping.
TEST(JsonWrite, TerminalEscapingKeepsTheDataButNoRawControls) {
  const struct {
    std::string_view in;
    std::string_view terminal;
  } cases[] = {
      {"a\xC2\x9B" "31mb", R"("a\u009b31mb")"},                  // the one-byte CSI
      {"\xC2\x80\xC2\x85\xC2\x9F\xC2\xA0", "\"\\u0080\\u0085\\u009f\xC2\xA0\""},  // NBSP stays
      {"del\x7F", R"("del\u007f")"},
      {"\xE2\x80\xAE" "evil\xE2\x81\xA6\xE2\x81\xA9", R"("\u202eevil\u2066\u2069")"},
      // Line and paragraph separators and the direction marks.
      {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", R"("\u2028\u2029\u200e\u200f\u061c")"},
      {"\xE2\x80\xAF\xE2\x81\xB0\xE2\x80\xA7\xD8\x9B", "\"\xE2\x80\xAF\xE2\x81\xB0\xE2\x80\xA7\xD8\x9B\""},  // neighbours stay
      // What draws nothing: the zero-width characters, the soft hyphen, the invisible operators,
      // the deprecated format controls, the selectors and the tags (a surrogate pair above
      // U+FFFF).
      {"\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D\xE2\x81\xA0\xEF\xBB\xBF", R"("\u200b\u200c\u200d\u2060\ufeff")"},
      {"\xC2\xAD\xCD\x8F\xE1\xA0\x8B\xE1\xA0\x8E\xE2\x81\xA1\xE2\x81\xAA\xEF\xB8\x8F\xEF\xBF\xB9",
       R"("\u00ad\u034f\u180b\u180e\u2061\u206a\ufe0f\ufff9")"},
      {"a\xF3\xA0\x80\x81\xF3\xA0\x84\x80\xF0\x9D\x85\xB3z", R"("a\udb40\udc01\udb40\udd00\ud834\udd73z")"},
      {"\x1B[2J\xC3\xA9", R"("\u001b[2Jé")"},
  };
  for (const auto& c : cases) {
    const nlohmann::json value = std::string(c.in);
    const std::string terminal = write_generic(value, Style::compact, Escape::terminal);
    EXPECT_EQ(terminal, c.terminal);
    EXPECT_EQ(*parse(terminal), value);
    // Without the terminal option a generic string and a record string must come out as the same
    // bytes, so the two write paths cannot drift apart.
    EXPECT_EQ(write_generic(value, Style::compact), write_compact(std::string(c.in)));
  }
  // Keys are strings too.
  nlohmann::json object = {{"k\xC2\x9B", "v"}};
  EXPECT_EQ(write_generic(object, Style::pretty, Escape::terminal), "{\n  \"k\\u009b\": \"v\"\n}");
}

TEST(JsonWrite, CompactRecordWritesEveryMemberInOrder) {
  EXPECT_EQ(write_compact(kAlias),
            R"({"alias":"main","url":"https://node.example/api","token_fingerprint":null,"label":null,"added_at":1700000000})");
  EXPECT_EQ(write_compact(ServerAliasStore{}), R"({"active_alias":null,"servers":[]})");
  // Same record, same bytes.
  EXPECT_EQ(write_compact(kAlias), write_compact(kAlias));
}

// Pins the layout: two spaces per level, one entry per line, a space after the colon, no newline
// at the end, and empty containers kept closed up as {} or [] at whatever depth they stand.
TEST(JsonWrite, PrettyLayout) {
  EXPECT_EQ(write_pretty(ServerAliasStore{}),
            "{\n"
            "  \"active_alias\": null,\n"
            "  \"servers\": []\n"
            "}");
  ServerAliasStore one{"main", {kAlias}};
  one.servers[0].label = "Home";
  EXPECT_EQ(write_pretty(one),
            "{\n"
            "  \"active_alias\": \"main\",\n"
            "  \"servers\": [\n"
            "    {\n"
            "      \"alias\": \"main\",\n"
            "      \"url\": \"https://node.example/api\",\n"
            "      \"token_fingerprint\": null,\n"
            "      \"label\": \"Home\",\n"
            "      \"added_at\": 1700000000\n"
            "    }\n"
            "  ]\n"
            "}");
  auto back = read<ServerAliasStore>(write_pretty(one));
  ASSERT_TRUE(back) << back.error().render();
  EXPECT_EQ(*back, one);

  Mixed m;
  // The input has z before a, but the output lists a first: a generic object sorts its keys, while
  // the keys of the record around it keep the order of its members tuple.
  m.extra = nlohmann::json::parse(R"({"z":{},"a":[[],[1,{"k":"v"}]]})");
  m.grid = {{}, {"x"}};
  EXPECT_EQ(write_pretty(m),
            "{\n"
            "  \"mode\": \"Local\",\n"
            "  \"tier\": null,\n"
            "  \"extra\": {\n"
            "    \"a\": [\n"
            "      [],\n"
            "      [\n"
            "        1,\n"
            "        {\n"
            "          \"k\": \"v\"\n"
            "        }\n"
            "      ]\n"
            "    ],\n"
            "    \"z\": {}\n"
            "  },\n"
            "  \"counts\": {},\n"
            "  \"grid\": [\n"
            "    [],\n"
            "    [\n"
            "      \"x\"\n"
            "    ]\n"
            "  ],\n"
            "  \"retries\": 0,\n"
            "  \"region\": \"\"\n"
            "}");
}

TEST(JsonWrite, GenericValuesSortKeysAndSettersReplace) {
  // Starts as null and becomes an object through the setters. The keys go in unsorted and come out
  // by byte value: B is 0x42, a is 0x61, ab follows its own prefix a, then b, and last the key
  // that starts with 0xC3.
  nlohmann::json v;
  json_value_field_str(v, "b", "1");
  json_value_field_u64(v, "a", 2);
  json_value_field_bool(v, "ab", true);
  json_value_field_u32(v, "\xC3\xA9", 4);  // non-ASCII sorts after ASCII by byte value
  json_value_field_u32(v, "B", 5);
  EXPECT_EQ(write_generic(v, Style::compact), "{\"B\":5,\"a\":2,\"ab\":true,\"b\":\"1\",\"\xC3\xA9\":4}");
  json_value_field_str(v, "a", "replaced");
  EXPECT_EQ(v["a"], "replaced");
  // Still five keys: setting a again replaced the number with a string and added no second entry.
  EXPECT_EQ(v.size(), 5u);
  EXPECT_EQ(write_generic(nlohmann::json::object(), Style::pretty), "{}");
  EXPECT_EQ(write_generic(nlohmann::json::array(), Style::pretty), "[]");
  // JSON has no spelling for NaN, so null is written to keep the text valid.
  EXPECT_EQ(write_generic(nlohmann::json(std::numeric_limits<double>::quiet_NaN()), Style::compact),
            "null");
}

TEST(JsonWrite, HandWrittenFieldWriters) {
  for (Style style : {Style::compact, Style::pretty}) {
    Writer w(style);
    w.begin_object();
    json_entry_str(w, "s", "x");
    json_entry_opt_str(w, "o", std::nullopt);
    // The largest 64-bit value, 2^64 - 1. Passing it through a double would round it up to
    // 18446744073709551616, so the exact digits show that it stays an integer all the way.
    json_entry_u64(w, "n", 18446744073709551615ull);
    json_entry_opt_u64(w, "on", 7);
    json_entry_u32(w, "u32", 4294967295u);
    json_entry_u8(w, "u8", 255);
    json_entry_bool(w, "b", false);
    json_entry_str_list(w, "l", {"a", "b"});
    w.end_object();
    const std::string text = w.take();
    if (style == Style::compact) {
      EXPECT_EQ(text,
                R"({"s":"x","o":null,"n":18446744073709551615,"on":7,"u32":4294967295,"u8":255,"b":false,"l":["a","b"]})");
    } else {
      EXPECT_EQ(text,
                "{\n  \"s\": \"x\",\n  \"o\": null,\n  \"n\": 18446744073709551615,\n  \"on\": 7,\n"
                "  \"u32\": 4294967295,\n  \"u8\": 255,\n  \"b\": false,\n  \"l\": [\n    \"a\",\n"
                "    \"b\"\n  ]\n}");
    }
  }
}

// Whole numbers written without an exponent keep a ".0", so they still look like floats. The
// notation changes with size: 0.00001 and 1e15 are written out in full, while 1e-6 and 1e16 take
// an exponent.
TEST(JsonWrite, FloatText) {
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {1.0, "1.0"},       {1.5, "1.5"},
      {0.1, "0.1"},       {-2.5e-3, "-0.0025"},
      {0.00001, "0.00001"}, {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"}, {1e15, "1000000000000000.0"},
      {1e16, "1e16"},     {123456789012345680.0, "1.2345678901234568e17"},
      {1e300, "1e300"},   {-0.0, "-0.0"},
      {0.0, "0.0"},       {5e-324, "5e-324"},
      {123.456, "123.456"}, {1.8446744073709552e19, "1.8446744073709552e19"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_double(c.value), c.text);
    auto back = read<double>(format_double(c.value));
    ASSERT_TRUE(back) << c.text;
    // -0.0 equals 0.0 here, so a lost minus sign would pass this check; the text comparison above
    // is what catches it.
    EXPECT_EQ(*back, c.value) << c.text;
  }
}

// A long string written by reference comes out byte for byte as string() writes it, in both
// escaping modes; a text that needs escaping is escaped, and plain text is handed on uncopied.
TEST(JsonWrite, LongStringsWrittenByReference) {
  std::string plain_long;
  // None of these twelve characters needs escaping, so the long text can be passed on by
  // reference. Several cases below add a special byte at its very start or end, which a scan that
  // skips either end would miss.
  for (int i = 0; i < 100003; ++i) plain_long.push_back("ABCxyz019+/="[i % 12]);
  const std::string cases[] = {
      "", "plain text ~ !", plain_long, plain_long + "\"", "\\" + plain_long, plain_long + "\x1f",
      plain_long + "\x7f", "\xC3\xA9" + plain_long, "a\xFF" "b", "\xC2\x9B", std::string("x\0y", 3),
  };
  for (Escape escape : {Escape::records, Escape::terminal}) {
    for (const std::string& text : cases) {
      // The same calls with string() give the text that long_string() has to match. The false
      // means that the writer is not a secret one.
      Writer expected(Style::pretty, false, escape);
      expected.begin_object();
      expected.key("a");
      expected.string(text);
      expected.key("b");
      expected.unsigned_int(7);
      expected.end_object();
      const std::string want = expected.take();

      Writer w(Style::pretty, false, escape);
      w.begin_object();
      w.key("a");
      w.long_string(text);
      // A second member after the long string shows that later output lands behind the referenced
      // text and not in front of it.
      w.key("b");
      w.unsigned_int(7);
      w.end_object();
      // The size must already count the referenced bytes, before emit or take has put the text
      // together.
      EXPECT_EQ(w.size(), want.size()) << text.size();
      std::string pieces;
      bool referenced = false;
      // The pieces arrive in output order, so joining them gives the full text. A piece that
      // starts at text.data() is the caller's own memory, which is why the string must stay alive
      // and unchanged until the writer's output has been collected.
      w.emit([&](std::string_view piece) {
        pieces.append(piece);
        referenced = referenced || (!text.empty() && piece.data() == text.data());
      });
      EXPECT_EQ(pieces, want) << text.size();
      // Only text that stands in JSON unescaped is referenced.
      const bool escapable = text.find_first_of(std::string("\"\\\x1f\x7f\xC3\xFF\xC2\0", 8)) != std::string::npos;
      EXPECT_EQ(referenced, !text.empty() && !escapable) << text.size();
      // Taking the text after emit still gives all of it, so emit must not use up the writer's
      // content.
      EXPECT_EQ(w.take(), want) << text.size();
    }
  }
  // A secret writer never keeps references: its output is wiped with it.
  Writer secret(Style::compact, true);
  secret.long_string(plain_long);
  bool referenced = false;
  secret.emit([&](std::string_view piece) { referenced = referenced || piece.data() == plain_long.data(); });
  EXPECT_FALSE(referenced);
  EXPECT_EQ(secret.take_secret().text(), "\"" + plain_long + "\"");
}

}  // namespace
}  // namespace zub::json::test
