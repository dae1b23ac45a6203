/*
 * Checks URL parsing, reference resolution and IPv6 writing against tables of inputs with their
 * expected text. A row goes through parse_url and comes back through href(), so reading and
 * writing are tested as a pair; a further test looks at the single fields, which show what href()
 * cannot, such as a default port that was dropped. References are joined to a base that was itself
 * parsed first. The big table only asks whether a bad input is refused, and the wording of the
 * errors has its own test. The tests share no state and can run in any order.
 */
#include "secure_http/url.hpp"

#include <gtest/gtest.h>

namespace zub::secure_http {
namespace {

// Plain pointers rather than std::string, so that nullptr can stand for a refusal while "" stays
// usable as an input.
struct HrefCase {
  const char* input;
  const char* href;  // nullptr: the parser must refuse the input
};

// Absolute URLs: what the parser accepts and how it writes them back. The list holds the
// addresses the client meets (node, admin, guard, relay and chat links, proxies) and the
// corner cases of the URL Standard that change what host a request reaches.
TEST(Url, ParsesAndSerialisesAbsoluteUrls) {
  // In the IPv4 rows the last part fills all the bytes left over: 127.1 is 127 * 2^24 + 1 =
  // 2130706433, the same address as 0x7F000001. An earlier part above 255 is refused, and so is
  // 4294967296, one past 32 bits. A leading 0 means octal, which makes 08 a bad number. A last
  // label that looks like a number makes the whole host an IPv4 address, so foo.09 is refused,
  // while 1.2.3.x stays a domain name.
  const HrefCase cases[] = {
      // Local services and their defaults.
      {"http://127.0.0.1:9091", "http://127.0.0.1:9091/"},
      {"http://127.0.0.1:9092", "http://127.0.0.1:9092/"},
      {"http://127.0.0.1:9093", "http://127.0.0.1:9093/"},
      {"http://127.0.0.1:9091/node/status", "http://127.0.0.1:9091/node/status"},
      {"http://127.0.0.1:9091/health", "http://127.0.0.1:9091/health"},
      {"http://localhost:9093/", "http://localhost:9093/"},
      {"http://localhost:9093/guard/info", "http://localhost:9093/guard/info"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"http://127.0.0.1:9999", "http://127.0.0.1:9999/"},
      {"http://127.0.0.1:1", "http://127.0.0.1:1/"},
      // Chat and relay links.
      {"https://192.0.2.7///", "https://192.0.2.7///"},
      {"https://192.0.2.7/chat/?node=node1", "https://192.0.2.7/chat/?node=node1"},
      {"https://192.0.2.7/a/chat/b/chat", "https://192.0.2.7/a/chat/b/chat"},
      {"https://192.0.2.7//", "https://192.0.2.7//"},
      {"https://192.0.2.7/relay/node/node1", "https://192.0.2.7/relay/node/node1"},
      {"http://127.0.0.1:8080/chat/?node=abc", "http://127.0.0.1:8080/chat/?node=abc"},
      {"http://[::1]:9091/chat/?node=abc", "http://[::1]:9091/chat/?node=abc"},
      {"https://192.0.2.7:443/chat/?node=abc", "https://192.0.2.7/chat/?node=abc"},
      {"https://192.0.2.7/chat/?node=a#node=b", "https://192.0.2.7/chat/?node=a#node=b"},
      {"https://192.0.2.7/chat/?node=a#node=", "https://192.0.2.7/chat/?node=a#node="},
      {"https://192.0.2.7/x/node/n-7/y", "https://192.0.2.7/x/node/n-7/y"},
      {"https://192.0.2.7/x/node", "https://192.0.2.7/x/node"},
      {"http://192.0.2.7/chat/?node=n", "http://192.0.2.7/chat/?node=n"},
      {"zub://agent/abc", "zub://agent/abc"},
      // Case, default ports, empty query and fragment.
      {"HTTPS://Example.COM:443/A?B#C", "https://example.com/A?B#C"},
      {"http://example.com:80", "http://example.com/"},
      {"http://example.com:0080/", "http://example.com/"},
      {"https://example.com:8443", "https://example.com:8443/"},
      {"https://example.com:", "https://example.com/"},
      {"https://h/?", "https://h/?"},
      {"https://h/#", "https://h/#"},
      {"https://h/?#", "https://h/?#"},
      {"  \t https://h/a\tb\n \x01", "https://h/ab"},
      // IPv4 number forms.
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://127.0.1/", "http://127.0.0.1/"},
      {"http://2130706433/", "http://127.0.0.1/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://0x7F000001/", "http://127.0.0.1/"},
      {"http://127.0.0.1./", "http://127.0.0.1/"},
      {"http://0/", "http://0.0.0.0/"},
      {"http://256.0.0.1/", nullptr},
      {"http://1.2.3.4.5/", nullptr},
      {"http://1.2.3.08/", nullptr},
      {"http://4294967296/", nullptr},
      {"http://1..2/", nullptr},
      {"http://foo.09/", nullptr},
      {"http://example.0x/", nullptr},
      {"http://1.2.3.x/", "http://1.2.3.x/"},
      // IPv6.
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
      {"http://[::]/", "http://[::]/"},
      {"http://[1:2:3:4:5:6:7:8]:81/", "http://[1:2:3:4:5:6:7:8]:81/"},
      {"http://[::1/", nullptr},
      {"http://[1::2::3]/", nullptr},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
      {"http://[::1.2.3]/", nullptr},
      {"http://[::01.2.3.4]/", nullptr},
      {"http://[g::1]/", nullptr},
      // User info.
      {"http://user@127.0.0.1:8080", "http://user@127.0.0.1:8080/"},
      {"http://:pw@127.0.0.1:8080", "http://:pw@127.0.0.1:8080/"},
      {"http://a:b@c:d@h/", "http://a:b%40c%3Ad@h/"},
      {"http://@h/", "http://h/"},
      {"http://user@/", nullptr},
      // Paths: dot segments, backslashes, encoding.
      {"https://h/a/./b/../c", "https://h/a/c"},
      {"https://h/a/%2e%2E/b", "https://h/b"},
      {"https://h/../../x", "https://h/x"},
      {"https://h/a/..", "https://h/"},
      {"https://h\\a\\b", "https://h/a/b"},
      {"https://h/a b<>\"`{}", "https://h/a%20b%3C%3E%22%60%7B%7D"},
      {"https://h/?a b'#c d", "https://h/?a%20b%27#c%20d"},
      {"https://h/\xc3\xa9", "https://h/%C3%A9"},
      // Hosts.
      {"https:///x", "https://x/"},
      {"http://", nullptr},
      {"http://exa mple.com/", nullptr},
      {"http://exa%20mple.com/", nullptr},
      {"http://ex%41mple.com/", "http://example.com/"},
      {"http://a<b/", nullptr},
      {"https://\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd1\x80.\xd1\x80\xd1\x84/",
       "https://xn--e1afmkfd.xn--p1ai/"},
      {"https://B\xc3\xbc\x63her.de/", "https://xn--bcher-kva.de/"},
      {"https://xn--bcher-kva.de/", "https://xn--bcher-kva.de/"},
      {"https://xn--a.de/", nullptr},
      // Ports.
      {"http://h:65535/", "http://h:65535/"},
      {"http://h:65536/", nullptr},
      {"http://h:99999999999999999999/", nullptr},
      {"http://h:8a/", nullptr},
      // Other schemes.
      {"ftp://127.0.0.1/", "ftp://127.0.0.1/"},
      {"ftp://127.0.0.1:21/", "ftp://127.0.0.1/"},
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"file://localhost/etc", "file:///etc"},
      {"file://host/share", "file://host/share"},
      {"file:///C|/x", "file:///C:/x"},
      {"socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080"},
      {"mailto:a@b", "mailto:a@b"},
      {"data:text/plain,hi", "data:text/plain,hi"},
      {"x://[::1]/p", "x://[::1]/p"},
      {"x:/a/../b", "x:/b"},
      {"x://h/a b", "x://h/a%20b"},
      {"x:////p", "x:////p"},
      // Not absolute.
      {"", nullptr},
      {"--json", nullptr},
      {"127.0.0.1:9091", nullptr},  // "127.0.0.1" is not a scheme
      {"/node/status", nullptr},
      {"not a url", nullptr},
      {"\xff", nullptr},
  };
  // One loop serves accepted and refused inputs; the null check on href picks which of the two is
  // expected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto url = parse_url(c.input);
    if (c.href == nullptr) {
      // The streamed text is evaluated only when the expectation fails, which is just when url
      // holds a value, so the dereference is valid there.
      EXPECT_FALSE(url.has_value()) << url->href();
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences url. It leaves the whole
      // test, so the rows after a wrongly refused one are not tried.
      ASSERT_TRUE(url.has_value()) << url.error().render();
      EXPECT_EQ(url->href(), c.href);
    }
  }
}

TEST(Url, ExposesTheParts) {
  // Every part is present here. The user name and password keep their case, unlike a host name,
  // which is lowered.
  auto url = parse_url("https://User:Pw@[::1]:8443/a/b?q=1#f").value();
  EXPECT_EQ(url.scheme, "https");
  EXPECT_EQ(url.username, "User");
  EXPECT_EQ(url.password, "Pw");
  EXPECT_EQ(url.host_kind, HostKind::ipv6);
  // The brackets belong to the stored host, so code that needs the bare address has to strip them.
  EXPECT_EQ(url.host, "[::1]");
  // The port is optional; this comparison fails for an unset port as well as for a wrong one.
  EXPECT_EQ(url.port, 8443);
  EXPECT_EQ(url.path_text(), "/a/b");
  // Query and fragment are kept without their leading '?' and '#'.
  EXPECT_EQ(url.query, "q=1");
  EXPECT_EQ(url.fragment, "f");

  auto v4 = parse_url("http://127.1:80").value();
  EXPECT_EQ(v4.host_kind, HostKind::ipv4);
  // The first octet is the highest byte: 127 << 24 | 1 gives 0x7F000001.
  EXPECT_EQ(v4.ipv4, 0x7F000001u);
  // 80 is the default for http, so the parser drops it even though the input spelled it out. A
  // caller about to connect needs port_or_default(), which fills it in from the scheme.
  EXPECT_FALSE(v4.port.has_value());
  EXPECT_EQ(v4.port_or_default(), 80);

  auto bare = parse_url("https://h?#").value();
  EXPECT_EQ(bare.query, "");
  EXPECT_EQ(bare.fragment, "");
  EXPECT_FALSE(parse_url("https://h").value().query.has_value());

  EXPECT_EQ(parse_url("file:///x").value().host_kind, HostKind::empty);
  EXPECT_EQ(parse_url("mailto:x").value().host_kind, HostKind::none);
  // A domain name keeps its trailing dot, whereas the table above shows 127.0.0.1. losing it once
  // read as an IPv4 address.
  EXPECT_EQ(parse_url("http://LOCALHOST./").value().host, "localhost.");
}

TEST(Url, ResolvesReferences) {
  struct Case {
    const char* base;
    const char* reference;
    const char* href;
  };
  // A relative path replaces what follows the last '/' of the base: from /api, node/status gives
  // /node/status, but from /api/ it gives /api/node/status. A base meant as a folder therefore
  // needs its final slash. "https:c" repeats the base's scheme without slashes and counts as
  // relative, while "c:d" names another scheme and stands alone. A file URL keeps its drive letter
  // even for a reference that starts at the root.
  const Case cases[] = {
      {"http://127.0.0.1:9091/", "node/status", "http://127.0.0.1:9091/node/status"},
      {"http://127.0.0.1:9091/api", "node/status", "http://127.0.0.1:9091/node/status"},
      {"http://127.0.0.1:9091/api/", "node/status", "http://127.0.0.1:9091/api/node/status"},
      {"https://h/a/b?q#f", "/x", "https://h/x"},
      {"https://h/a/b", "../c", "https://h/c"},
      {"https://h/a/b", "?q", "https://h/a/b?q"},
      {"https://h/a/b?q", "#f", "https://h/a/b?q#f"},
      {"https://h/a/b", "", "https://h/a/b"},
      {"https://h/a/b", "//other/p", "https://other/p"},
      {"https://h/a/b", "https:c", "https://h/a/c"},
      {"https://h/a/b", "http://x/", "http://x/"},
      {"https://h:8443/a", "c:d", "c:d"},
      {"https://h/a", "\\x", "https://h/x"},
      {"file:///C:/a/b", "/x", "file:///C:/x"},
  };
  for (const auto& c : cases) {
    // The first operand has to become a std::string, as two char pointers cannot be added.
    SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
    auto base = parse_url(c.base).value();
    auto url = base.join(c.reference);
    ASSERT_TRUE(url.has_value()) << url.error().render();
    EXPECT_EQ(url->href(), c.href);
  }
  // The path of mailto:x is opaque, with no segments to resolve "y" against. A reference that is
  // only a fragment still works, since it leaves the path alone.
  EXPECT_FALSE(parse_url("mailto:x").value().join("y").has_value());
  EXPECT_EQ(parse_url("mailto:x").value().join("#y").value().href(), "mailto:x#y");
}

// Each input has a single fault, so the text shows which check refused it. "status" has no colon
// and hence no scheme; 70000 is above 65535; 256 does not fit the one byte that the fourth IPv4
// part covers.
TEST(Url, ErrorTextsNameTheFault) {
  EXPECT_EQ(parse_url("status").error().render(), "relative URL without a base");
  EXPECT_EQ(parse_url("http://h:70000/").error().render(), "invalid port number");
  EXPECT_EQ(parse_url("http://1.2.3.256/").error().render(), "invalid IPv4 address");
  EXPECT_EQ(parse_url("http://[::g]/").error().render(), "invalid IPv6 address");
  EXPECT_EQ(parse_url("https://").error().render(), "empty host");
  EXPECT_EQ(parse_url("http://a|b/").error().render(), "invalid domain character");
}

// The longest run of zero groups becomes "::", the first one when runs tie, and a lone zero is
// written out. In 1:0:2:0:0:3:0:0 the runs have lengths 1, 2 and 2, so the middle one is
// shortened, giving 1:0:2::3:0:0. A second "::" would make the address ambiguous.
TEST(Url, SerialisesIpv6Canonically) {
  EXPECT_EQ(serialize_ipv6({0, 0, 0, 0, 0, 0, 0, 1}), "::1");
  EXPECT_EQ(serialize_ipv6({1, 0, 0, 0, 0, 0, 0, 0}), "1::");
  EXPECT_EQ(serialize_ipv6({1, 0, 2, 0, 0, 3, 0, 0}), "1:0:2::3:0:0");
  EXPECT_EQ(serialize_ipv6({1, 0, 0, 2, 0, 0, 3, 4}), "1::2:0:0:3:4");
  EXPECT_EQ(serialize_ipv6({1, 2, 3, 4, 5, 6, 7, 8}), "1:2:3:4:5:6:7:8");
  // The five zeros at the end win over the single one, and hex digits come out in lower case
  // without padding.
  EXPECT_EQ(serialize_ipv6({0xabcd, 0, 1, 0, 0, 0, 0, 0}), "abcd:0:1::");
}

}  // namespace
}  // namespace zub::secure_http
