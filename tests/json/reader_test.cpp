// Reading: record forms, member rules, value kinds, syntax errors and their positions.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "json/json.hpp"
#include "records.hpp"

namespace zub::json::test {
namespace {

// Turns the outcome of a read into one text to compare. An input that is wrongly accepted gives
// <accepted>, which matches no expected error, so the case fails without asking a good result for
// its error.
template <class T>
std::string error_of(std::string_view text) {
  Result<T> r = read<T>(text);
  if (r) return "<accepted>";
  return r.error().render();
}

struct ErrorCase {
  std::string_view text;
  std::string_view error;
};

// A record can be read from an object or from a list in declaration order, and the two forms may
// be mixed at different levels.
TEST(JsonReadRecord, ServerAliasStoreForms) {
  // active_alias is absent here and null in the list form below; both read as no value.
  auto empty = read<ServerAliasStore>(R"({"servers":[]})");
  ASSERT_TRUE(empty) << empty.error().render();
  EXPECT_EQ(*empty, ServerAliasStore{});

  auto array_form = read<ServerAliasStore>("[null, []]");
  ASSERT_TRUE(array_form) << array_form.error().render();
  EXPECT_EQ(*array_form, ServerAliasStore{});

  // The outer record is an object and the inner one a list, filled in the order alias, url,
  // token_fingerprint, label, added_at. The null stands for the missing fingerprint.
  auto alias_array = read<ServerAliasStore>(
      R"({"active_alias":"a","servers":[["a","https://a.example",null,"Home",7]]})");
  ASSERT_TRUE(alias_array) << alias_array.error().render();
  ASSERT_EQ(alias_array->servers.size(), 1u);
  EXPECT_EQ(alias_array->servers[0],
            (ServerAlias{"a", "https://a.example", std::nullopt, "Home", 7}));
}

TEST(JsonReadRecord, MemberOrderUnknownAndOptionalMembers) {
  const ServerAlias want{"main", "https://node", "fp", std::nullopt, 42};
  const char* forward =
      R"({"alias":"main","url":"https://node","token_fingerprint":"fp","label":null,"added_at":42})";
  const char* reversed =
      R"({"added_at":42,"label":null,"token_fingerprint":"fp","url":"https://node","alias":"main"})";
  // The optional label is left out and an unknown member with nested values comes first, yet the
  // record must equal the one from the full text.
  const char* sparse =
      R"({"comment":{"x":[1,2,{"y":null}]},"url":"https://node","alias":"main","added_at":42,"token_fingerprint":"fp"})";
  for (const char* text : {forward, reversed, sparse}) {
    auto r = read<ServerAlias>(text);
    ASSERT_TRUE(r) << text << ": " << r.error().render();
    EXPECT_EQ(*r, want) << text;
  }
  // The unknown member is gone when the record is written again.
  EXPECT_EQ(write_compact(*read<ServerAlias>(sparse)), forward);
}

TEST(JsonReadRecord, RecordErrors) {
  // The positions show how far the reader had got. A missing field is noticed at the closing
  // brace, a duplicate at the closing quote of its second key, before the value, and a scalar of
  // the wrong kind at its last byte. A list or map of the wrong kind is reported before its
  // opening bracket is taken: in {"servers":{}} column 11 is the colon. A line end moves on to
  // column 0 of the next line, as in the last case.
  const ErrorCase cases[] = {
      {R"({})", "missing field `servers` at line 1 column 2"},
      {R"({"active_alias":null})", "missing field `servers` at line 1 column 21"},
      {"[null]", "invalid length 1, expected struct ServerAliasStore with 2 elements at line 1 column 6"},
      {"[]", "invalid length 0, expected struct ServerAliasStore with 2 elements at line 1 column 2"},
      {"[null,[],1]", "trailing characters at line 1 column 10"},
      {"[null,[],]", "trailing comma at line 1 column 10"},
      {R"({"servers":[{"alias":"a","added_at":1}]})", "missing field `url` at line 1 column 38"},
      {R"({"servers":[{"alias":"a","alias":"b"}]})", "duplicate field `alias` at line 1 column 32"},
      {R"({"servers":[],"servers":[]})", "duplicate field `servers` at line 1 column 23"},
      {R"({"active_alias":null,"active_alias":"x","servers":[]})",
       "duplicate field `active_alias` at line 1 column 35"},
      {R"({"servers":[]} x)", "trailing characters at line 1 column 16"},
      {R"({"servers":[]}{})", "trailing characters at line 1 column 15"},
      {R"("x")", "invalid type: string \"x\", expected struct ServerAliasStore at line 1 column 3"},
      {"null", "invalid type: null, expected struct ServerAliasStore at line 1 column 4"},
      {"12", "invalid type: integer `12`, expected struct ServerAliasStore at line 1 column 2"},
      {R"({"servers":["x"]})", "invalid type: string \"x\", expected struct ServerAlias at line 1 column 15"},
      {R"({"servers":5})", "invalid type: integer `5`, expected a sequence at line 1 column 12"},
      {R"({"servers":{}})", "invalid type: map, expected a sequence at line 1 column 11"},
      {R"({"servers":[],"active_alias":5})", "invalid type: integer `5`, expected a string at line 1 column 30"},
      {R"({"servers":[],"active_alias":[]})", "invalid type: sequence, expected a string at line 1 column 29"},
      {R"({"servers":[],"active_alias":true})", "invalid type: boolean `true`, expected a string at line 1 column 33"},
      {R"({"servers":[{"alias":null}]})", "invalid type: null, expected a string at line 1 column 25"},
      {"{\n  \"servers\": 5\n}", "invalid type: integer `5`, expected a sequence at line 2 column 14"},
      {"{\n  \"servers\": [\n  ]\n", "EOF while parsing an object at line 4 column 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<ServerAliasStore>(c.text), c.error) << c.text;
}

TEST(JsonReadRecord, SyntaxErrors) {
  // Input that ends too early is placed at its last byte, and column 0 means that nothing on that
  // line was read. A literal fails at the first wrong byte, so tru] points at the bracket in
  // column 16. The cases with an x member go through skipping, which still checks the syntax but
  // words one error differently: [1,] gives "expected value" there, while the trailing comma of
  // the record itself is named as such.
  const ErrorCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"servers":[])", "EOF while parsing an object at line 1 column 13"},
      {R"({"servers":[)", "EOF while parsing a list at line 1 column 12"},
      {R"({"servers")", "EOF while parsing an object at line 1 column 10"},
      {R"({"servers)", "EOF while parsing a string at line 1 column 9"},
      {R"({"servers":)", "EOF while parsing a value at line 1 column 11"},
      {R"({"servers" [])", "expected `:` at line 1 column 12"},
      {R"({"servers":[] "x":1})", "expected `,` or `}` at line 1 column 15"},
      {R"({"servers":[["a","u",null,null,1] 1]})", "expected `,` or `]` at line 1 column 35"},
      {R"({servers:[]})", "key must be a string at line 1 column 2"},
      {R"({"servers":[],})", "trailing comma at line 1 column 15"},
      {R"({"servers":[tru]})", "expected ident at line 1 column 16"},
      {R"({"servers":[],"active_alias":nul})", "expected ident at line 1 column 33"},
      {R"({"servers":[],"x":nul})", "expected ident at line 1 column 22"},
      {R"({"servers":[],"x":[1,]})", "expected value at line 1 column 22"},
      {R"({"servers":[],"x":[1 2]})", "expected `,` or `]` at line 1 column 22"},
      {R"({"servers":[],"x":{"a" 1}})", "expected `:` at line 1 column 24"},
      {R"({"servers":[],"x":{1:1}})", "key must be a string at line 1 column 20"},
      {R"({"servers":[],"x":01})", "invalid number at line 1 column 20"},
      {R"({"servers":[],"x":"\q"})", "invalid escape at line 1 column 21"},
      {R"({"servers":[],"x":[)", "EOF while parsing a list at line 1 column 19"},
      {R"({"servers":[],"x":{)", "EOF while parsing an object at line 1 column 19"},
      {R"({"servers":[],"x":@})", "expected value at line 1 column 19"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<ServerAliasStore>(c.text), c.error) << c.text;
}

TEST(JsonReadRecord, StringsAndEscapes) {
  const struct {
    std::string_view text;
    std::string_view value;
  } good[] = {
      {R"("plain")", "plain"},
      {R"("tab\tquote\"back\\slash\/")", "tab\tquote\"back\\slash/"},
      {R"("\b\f\n\r")", "\b\f\n\r"},
      {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"\"\xC3\xA9 raw\"", "\xC3\xA9 raw"},
      {R"("\u0000")", std::string_view("\0", 1)},
  };
  for (const auto& g : good) {
    auto r = read<std::string>(g.text);
    ASSERT_TRUE(r) << g.text << ": " << r.error().render();
    EXPECT_EQ(*r, g.value) << g.text;
  }
  const ErrorCase bad[] = {
      {R"("\ud83d")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud83dx")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud83d\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\ud83d\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12g4")", "invalid escape at line 1 column 7"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"abc\\", "EOF while parsing a string at line 1 column 5"},
      {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
  };
  for (const auto& c : bad) EXPECT_EQ(error_of<std::string>(c.text), c.error) << c.text;
}

// A found string is shown whole in the error, characters of two, three and four bytes alike; only
// controls are escaped (C1 controls are two-byte characters, not bytes of longer ones).
TEST(JsonReadRecord, FoundStringsKeepTheirCharacters) {
  const struct {
    std::string_view text;
    std::string_view shown;
  } cases[] = {
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "string \"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\""},  // é中😀
      {"\xF0\x9F\x98\x80", "string \"\xF0\x9F\x98\x80\""},  // its last three bytes are 0x9F 0x98 0x80
      {"\xE2\x82\xAC\xE0\xA4\x85", "string \"\xE2\x82\xAC\xE0\xA4\x85\""},  // €अ
      {"\xF4\x8F\xBF\xBF", "string \"\xF4\x8F\xBF\xBF\""},  // U+10FFFF
      {"a\tb\r\n\"\\", "string \"a\\tb\\r\\n\\\"\\\\\""},
      {std::string_view("\0\x1B\x7F\xC2\x85\xC2\x9F", 7), "string \"\\0\\u{1b}\\u{7f}\\u{85}\\u{9f}\""},
      {"\xFF", "string \"\xEF\xBF\xBD\""},  // not UTF-8: shown replaced, never as a stray byte
  };
  // PrintToString escapes the input for the failure message, since some cases hold control
  // characters or broken UTF-8.
  for (const auto& c : cases) EXPECT_EQ(describe_string(c.text), c.shown) << testing::PrintToString(c.text);
  // And so in the error a reader gives.
  EXPECT_EQ(error_of<Widths>("{\"u8\":\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\"}"),
            "invalid type: string \"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\", expected u8 at line 1 column 17");
}

TEST(JsonReadRecord, IntegerWidthsAndRanges) {
  // The upper limits of the unsigned types and the lower limits of the signed ones must be
  // accepted exactly; several cases below go one step past a limit.
  auto ok = read<Widths>(
      R"({"u8":255,"u16":65535,"u32":4294967295,"u64":18446744073709551615,)"
      R"("i8":-128,"i32":-2147483648,"i64":-9223372036854775808,"f64":-2.5e-3})");
  ASSERT_TRUE(ok) << ok.error().render();
  EXPECT_EQ(ok->u8, 255);
  EXPECT_EQ(ok->u64, 18446744073709551615ull);
  EXPECT_EQ(ok->i64, INT64_MIN);
  // Exact comparison needs the reader to round the text to the same double as the compiler does
  // for the literal.
  EXPECT_EQ(ok->f64, -2.5e-3);

  // Each case replaces one member of a valid document and expects the error at that member's
  // value, which is put last so its last byte stands right before the closing brace.
  const std::string_view names[] = {"u8", "u16", "u32", "u64", "i8", "i32", "i64", "f64"};
  // The wording depends on how the number was held before the target type was tried. An integer
  // that fits 64 bits but not the target is an invalid value, so 9223372036854775808 is one for
  // i64, as it still fits u64. A fraction, an exponent, -0 or an integer beyond 64 bits is held as
  // floating point and is an invalid type: 18446744073709551616 is 2^64, one more than u64 can
  // hold. 1e400 fits no double and fails even for f64.
  const struct {
    std::string_view member;
    std::string_view value;
    std::string_view error;
  } cases[] = {
      {"u8", "256", "invalid value: integer `256`, expected u8"},
      {"u8", "-1", "invalid value: integer `-1`, expected u8"},
      {"u16", "65536", "invalid value: integer `65536`, expected u16"},
      {"u32", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"u64", "-1", "invalid value: integer `-1`, expected u64"},
      {"u64", "1.5", "invalid type: floating point `1.5`, expected u64"},
      {"u64", "1.0", "invalid type: floating point `1.0`, expected u64"},
      {"u64", "1e2", "invalid type: floating point `100.0`, expected u64"},
      {"u64", "-0", "invalid type: floating point `-0.0`, expected u64"},
      {"u64", "18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {"u64", R"("5")", "invalid type: string \"5\", expected u64"},
      {"u64", "null", "invalid type: null, expected u64"},
      {"i8", "128", "invalid value: integer `128`, expected i8"},
      {"i8", "-129", "invalid value: integer `-129`, expected i8"},
      {"i32", "2147483648", "invalid value: integer `2147483648`, expected i32"},
      {"i64", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
      {"i64", "-9223372036854775809",
       "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {"f64", R"("x")", "invalid type: string \"x\", expected f64"},
      {"f64", "1e400", "number out of range"},
  };
  for (const auto& c : cases) {
    // The other members get the value 1, which f64 takes as well, and come first, so the member
    // under test is the only one that can fail. Putting it last also settles the commas.
    std::string text = "{";
    for (std::string_view n : names)
      if (n != c.member) text += fmt::format("\"{}\":1,", n);
    text += fmt::format("\"{}\":{}}}", c.member, c.value);
    // The closing brace is the last byte, so the value ends one column before it. For u8 with 256
    // the text is 65 bytes long and the error is at column 64.
    const std::string where = fmt::format(" at line 1 column {}", text.size() - 1);
    EXPECT_EQ(error_of<Widths>(text), std::string(c.error) + where) << text;
  }
}

TEST(JsonReadRecord, EnumerationsDefaultsMapsAndGenericMembers) {
  auto r = read<Mixed>(
      R"({"mode":"Server","tier":"Gold","extra":{"b":[1,-2,3.5,"s",null,true]},)"
      R"("counts":{"x":1,"y":2},"grid":[["a"],[]]})");
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_EQ(r->mode, Mode::Server);
  EXPECT_EQ(r->tier, Tier::Gold);
  // extra is held as generic JSON, so values of different kinds and the sign of -2 must come
  // through unchanged.
  EXPECT_EQ(r->extra.dump(), R"({"b":[1,-2,3.5,"s",null,true]})");
  EXPECT_EQ(r->counts.at("y"), 2u);
  EXPECT_EQ(r->grid.size(), 2u);
  // retries and region are not in the text; their values come from the defaults of the record.
  EXPECT_EQ(r->retries, 3u);
  EXPECT_EQ(r->region, "");

  // Array form: members with a default may be left off the end; the others may not.
  auto short_array = read<Mixed>(R"(["Local",null,null,{},[]])");
  ASSERT_TRUE(short_array) << short_array.error().render();
  EXPECT_EQ(short_array->retries, 3u);
  // Three elements end before counts and grid, which have no default. The message names the full 7
  // elements, including those that may be left off.
  EXPECT_EQ(error_of<Mixed>(R"(["Local",null,null])"),
            "invalid length 3, expected struct Mixed with 7 elements at line 1 column 19");

  // A variant may also be written as an object with its name as the key and null as the value.
  // extra takes a bare number, since a generic member can hold any JSON value.
  auto map_variant = read<Mixed>(R"({"mode":{"Local":null},"extra":1,"counts":{},"grid":[]})");
  ASSERT_TRUE(map_variant) << map_variant.error().render();

  // A mode that is a number or null fails with the plain syntax message at its first byte, where a
  // map or list member names the type found. Two variants are joined with "or", three are listed
  // after "one of".
  const ErrorCase cases[] = {
      {R"({"mode":"Remote"})", "unknown variant `Remote`, expected `Local` or `Server` at line 1 column 16"},
      {R"({"mode":"Local","tier":"Tin"})",
       "unknown variant `Tin`, expected one of `Bronze`, `Silver`, `Gold` at line 1 column 28"},
      {R"({"mode":5})", "expected value at line 1 column 9"},
      {R"({"mode":null})", "expected value at line 1 column 9"},
      {R"({"mode":"Local"})", "missing field `extra` at line 1 column 16"},
      {R"({"mode":"Local","extra":null,"counts":{"a":-1}})",
       "invalid value: integer `-1`, expected u32 at line 1 column 45"},
      {R"({"mode":"Local","extra":null,"counts":[]})",
       "invalid type: sequence, expected a map at line 1 column 38"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Mixed>(c.text), c.error) << c.text;

  // A generic member may be null; absent it is missing like any required member.
  auto null_extra = read<Mixed>(R"({"mode":"Local","extra":null,"counts":{},"grid":[]})");
  ASSERT_TRUE(null_extra);
  EXPECT_TRUE(null_extra->extra.is_null());
}

TEST(JsonReadGeneric, ValuesNumbersAndDuplicates) {
  // Generic objects accept a key twice, which records refuse. Whole numbers keep their sign class:
  // -5 is a signed integer and 2 an unsigned one.
  auto v = parse(R"( {"b":1, "a":[true,false,null], "b":2, "n":-5, "f":0.5, "big":1e-400} )");
  ASSERT_TRUE(v) << v.error().render();
  EXPECT_EQ((*v)["b"], 2);  // the last of duplicate keys stays
  EXPECT_TRUE((*v)["n"].is_number_integer());
  EXPECT_TRUE((*v)["b"].is_number_unsigned());
  // 1e-400 is smaller than any positive double and becomes zero, whereas 1e400 below is an error.
  EXPECT_EQ((*v)["big"].get<double>(), 0.0);
  // The keys come out sorted because nlohmann::json keeps its objects in a sorted map. Zero is
  // written as 0.0, so it stays a floating point number when read again.
  EXPECT_EQ(write_generic(*v, Style::compact),
            R"({"a":[true,false,null],"b":2,"big":0.0,"f":0.5,"n":-5})");

  // A number cut off by the end of the input is an EOF error, while a wrong byte after the same
  // start is an invalid number: compare "1e" with "1e+x". The long exponent is given up at column
  // 12, its tenth digit, where 9999999999 no longer fits 32 bits.
  const ErrorCase cases[] = {
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {R"({"a":1}})", "trailing characters at line 1 column 8"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1]\n\nx", "trailing characters at line 3 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<nlohmann::json>(c.text), c.error) << c.text;

  // A huge exponent is no error when the result is zero: a zero stays zero at any power, and a
  // large negative power underflows.
  for (const char* zero : {"0e99999999999", "1e-99999999999"}) {
    auto z = parse(zero);
    ASSERT_TRUE(z) << zero;
    EXPECT_EQ(z->get<double>(), 0.0);
  }
}

TEST(JsonReadGeneric, NestingLimit) {
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  EXPECT_TRUE(parse(nested(127)));
  // The 128th opening bracket is the one refused, so the column equals the depth.
  EXPECT_EQ(error_of<nlohmann::json>(nested(128)), "recursion limit exceeded at line 1 column 128");
  // The brackets are never closed, yet the error is the limit and not an early end: reading stops
  // at the 128th bracket without looking at the rest.
  EXPECT_EQ(error_of<nlohmann::json>(std::string(100000, '[')),
            "recursion limit exceeded at line 1 column 128");

  // The record's own object counts as the first level.
  const auto with_extra = [&](int depth) {
    return R"({"mode":"Local","counts":{},"grid":[],"extra":)" + nested(depth) + "}";
  };
  // One level for the record and 126 lists make 127, the deepest that is allowed; one more list
  // passes the limit.
  EXPECT_TRUE(read<Mixed>(with_extra(126)));
  // Only the first 24 characters, the message itself, are compared, which leaves the position
  // after the longer prefix out of the test.
  EXPECT_EQ(error_of<Mixed>(with_extra(127)).substr(0, 24), "recursion limit exceeded");

  // An unrecognised member is skipped at any depth, within and beyond the limit.
  const std::string deep_unknown = R"({"servers":[],"note":)" + nested(500) + "}";
  EXPECT_TRUE(read<ServerAliasStore>(deep_unknown));
  // An object inside 300 lists makes skipping keep track of both kinds of bracket beyond the
  // limit.
  const std::string deep_objects = R"({"servers":[],"note":)" + std::string(300, '[') + R"({"k":{}})" +
                                   std::string(300, ']') + "}";
  EXPECT_TRUE(read<ServerAliasStore>(deep_objects));
  // Skipping still matches the brackets: three lists are opened and two closed, so the brace in
  // column 27 meets an open list.
  EXPECT_EQ(error_of<ServerAliasStore>(R"({"servers":[],"note":[[[]]})"),
            "expected `,` or `]` at line 1 column 27");
  // The same text without the brace: the list is still open when the input ends after column 26.
  EXPECT_EQ(error_of<ServerAliasStore>(R"({"servers":[],"note":[[[]])"),
            "EOF while parsing a list at line 1 column 26");
}

// The order-keeping reader (for files written back) has the same rules and the same limit.
TEST(JsonReadGeneric, OrderKeepingForm) {
  auto v = parse_ordered(R"( {"z":1, "a":{"y":[true], "b":null}, "z":2} )");
  ASSERT_TRUE(v);
  // The repeated z keeps its first place but takes the last value, 2, and a stays behind it
  // although it sorts first.
  EXPECT_EQ(v->dump(), R"({"z":2,"a":{"y":[true],"b":null}})");
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(parse_ordered(nested(127)));
  // The depth must not matter once the limit is passed: 400000 levels are refused at the same
  // bracket as 128 would be.
  auto deep = parse_ordered(nested(400000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().render(), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(parse_ordered("{} x").error().render(), "trailing characters at line 1 column 4");
}

TEST(JsonReadValue, FromGenericValueHasNoPosition) {
  nlohmann::json v = {{"servers", nlohmann::json::array()}, {"active_alias", "x"}};
  // Reads from a value already parsed, so there is no text to point into and the error below ends
  // after its message.
  auto r = read_value<ServerAliasStore>(v);
  ASSERT_TRUE(r) << r.error().render();
  EXPECT_EQ(r->active_alias, "x");
  auto missing = read_value<ServerAliasStore>(nlohmann::json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().render(), "missing field `servers`");
  // The members are in alphabetical order and not in declaration order, because the generic object
  // sorts its keys. The absent fingerprint is written as null, not left out.
  EXPECT_EQ(to_value(ServerAlias{"a", "u", std::nullopt, "l", 1}).dump(),
            R"({"added_at":1,"alias":"a","label":"l","token_fingerprint":null,"url":"u"})");
}

TEST(JsonObjectKeys, ListsKeysWithoutReadingValues) {
  auto keys = object_keys(R"({"zub_address":"x","kyber_secret_hex":null,"nested":{"a":[1]}})");
  ASSERT_TRUE(keys) << keys.error().render();
  // Keys are listed in the order of the text, and those inside nested are not included.
  EXPECT_EQ(*keys, (std::vector<std::string>{"zub_address", "kyber_secret_hex", "nested"}));
  // A list is refused, and so is an object with more text behind it, so success means that the
  // whole input was one object.
  EXPECT_FALSE(object_keys("[1]"));
  EXPECT_FALSE(object_keys(R"({"a":1} x)"));
  // The value is not returned but must be there: after the colon in column 5 the input may not
  // end.
  EXPECT_EQ(object_keys(R"({"a":)").error().render(), "EOF while parsing a value at line 1 column 5");
}

}  // namespace
}  // namespace zub::json::test
