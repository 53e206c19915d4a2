// The URL parser against the web-platform-tests data, plus what that data does not reach:
// bytes that are not UTF-8, embedded NULs, very long runs of the characters the parser treats
// specially, and the record accessors the rest of the program reads.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "conformance.hpp"
#include "url/url.hpp"

namespace {

using velnor::url::Url;
namespace conformance = velnor::url::conformance;

const std::string WPT_DATA = std::string(VELNOR_SOURCE_DIR) + "/tests/data/wpt-url/urltestdata.json";

// Inputs of the data set that are known not to pass, each with its reason. Every entry is
// counted below; keep this list as short as the facts allow.
const std::set<std::string> KNOWN_FAILURES = {};

TEST(UrlConformance, EveryWebPlatformCasePasses) {
  const auto cases = conformance::load_cases(WPT_DATA);
  ASSERT_EQ(cases.size(), 891u) << "the web-platform-tests data set changed";
  std::size_t passed = 0, known = 0, expected_failures = 0;
  for (const auto& c : cases) {
    if (c.value("failure", false)) ++expected_failures;
    auto outcome = conformance::run_case(c);
    if (outcome.mismatches.empty()) {
      ++passed;
      continue;
    }
    if (KNOWN_FAILURES.count(outcome.input) != 0) {
      ++known;
      continue;
    }
    std::string detail;
    for (const auto& m : outcome.mismatches) {
      detail += "\n  " + m.component + ": expected \"" + m.expected + "\", got \"" + m.actual + "\"";
    }
    ADD_FAILURE() << "input \"" << outcome.input << "\" base \"" << outcome.base.value_or("(none)") << "\"" << detail;
  }
  EXPECT_EQ(expected_failures, 267u);
  EXPECT_EQ(known, KNOWN_FAILURES.size()) << "a listed case passes now: take it off the list";
  EXPECT_EQ(passed + known, cases.size());
}

// The serialisation is a fixed point: parsing href again gives href. A serialiser that loses
// a "/." or an empty query or fragment breaks this.
TEST(UrlConformance, SerialisationReparsesToItself) {
  for (const auto& c : conformance::load_cases(WPT_DATA)) {
    if (c.value("failure", false)) continue;
    std::optional<Url> base;
    if (c["base"].is_string()) base = Url::parse(c["base"].get<std::string>());
    auto url = Url::parse(c["input"].get<std::string>(), base ? &*base : nullptr);
    ASSERT_TRUE(url) << c["input"];
    auto again = Url::parse(url->href());
    ASSERT_TRUE(again) << url->href();
    EXPECT_EQ(again->href(), url->href());
  }
}

struct Case {
  std::string input;
  std::string base;      // "" for none
  std::string expected;  // href, or "FAIL"
};

void check(const Case& c) {
  std::optional<Url> base;
  if (!c.base.empty()) {
    base = Url::parse(c.base);
    ASSERT_TRUE(base) << c.base;
  }
  auto url = Url::parse(c.input, base ? &*base : nullptr);
  if (c.expected == "FAIL") {
    EXPECT_FALSE(url) << c.input << " parsed as " << url->href();
  } else {
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.expected) << c.input;
  }
}

TEST(UrlParse, BytesThatAreNotUtf8ReadAsReplacementCharacter) {
  const Case cases[] = {
      {"http://a/\xFF", "", "http://a/%EF%BF%BD"},
      {"http://a/\xC3", "", "http://a/%EF%BF%BD"},                            // truncated sequence at the end
      {"http://a/\xE2\x82x", "", "http://a/%EF%BF%BDx"},                      // maximal subpart is one U+FFFD
      {"http://a/\xED\xA0\x80", "", "http://a/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // encoded surrogate
      {"http://a/?\xC0\xAF#\xF5", "", "http://a/?%EF%BF%BD%EF%BF%BD#%EF%BF%BD"},
      {"sc:\x80", "", "sc:%EF%BF%BD"},
      {"http://\xFF.com/", "", "FAIL"},  // U+FFFD is not a valid host code point
      {"http://a%FF.com/", "", "FAIL"},  // nor after percent-decoding
      {"sc://\xFF/", "", "sc://%EF%BF%BD/"},
  };
  for (const auto& c : cases) check(c);
}

TEST(UrlParse, EmbeddedNulBytes) {
  using namespace std::string_literals;
  const Case cases[] = {
      {"http://a/b\0c"s, "", "http://a/b%00c"},
      {"http://a\0b/"s, "", "FAIL"},
      {"http://\xC3\xA9\0/"s, "", "FAIL"},  // a non-ASCII domain goes to IDNA, which must not see it cut short
      {"\0http://a/\0"s, "", "http://a/"},  // leading and trailing C0 controls are trimmed
      {"sc://a\0b/"s, "", "FAIL"},
  };
  for (const auto& c : cases) check(c);
}

TEST(UrlParse, HostForms) {
  const Case cases[] = {
      {"http://0x7f.1/", "", "http://127.0.0.1/"},
      {"http://2130706433/", "", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "", "http://127.0.0.1/"},
      {"http://127.1/", "", "http://127.0.0.1/"},
      {"http://0x7F000001/", "", "http://127.0.0.1/"},
      {"http://127.0.0.1./", "", "http://127.0.0.1/"},
      {"http://4294967296/", "", "FAIL"},
      {"http://1.2.3.4.5/", "", "FAIL"},
      {"http://99999999999999999999999999999999/", "", "FAIL"},
      {"http://0x" + std::string(5000, '0') + "7f.1/", "", "http://127.0.0.1/"},
      {"http://1.2.3.09/", "", "FAIL"},  // "09" is octal and 9 is not an octal digit
      {"http://foo.09/", "", "FAIL"},
      {"http://foo.0x/", "", "FAIL"},        // ends in a number ("0x" is zero), so must be IPv4
      {"sc://0x7f.1/", "", "sc://0x7f.1/"},  // non-special hosts stay opaque
      {"http://[0:0:0:0:0:0:0:1]/", "", "http://[::1]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "", "http://[1:0:0:2::3]/"},
      {"http://[1:0:2:0:3:0:4:0]/", "", "http://[1:0:2:0:3:0:4:0]/"},
      {"http://[::FFFF:1.2.3.4]/", "", "http://[::ffff:102:304]/"},
      {"http://EXAMPLE.com./", "", "http://example.com./"},
      {"http://\xE2\x98\x83.net/", "", "http://xn--n3h.net/"},
      {"http://\xD7\x90\xD7\x91.example/", "", "http://xn--4dbc.example/"},  // Hebrew label
      {"http://1\xD7\x90.example/", "", "FAIL"},  // right-to-left label must not start with a digit
      {"http://a\xE2\x80\x8D"
       "b.com/",
       "", "FAIL"},  // a joiner outside its context
      {"http://fa\xC3\x9F.de/", "", "http://xn--fa-hia.de/"},
      {"http://\xEF\xBC\xA7\xEF\xBD\x8F.com/", "", "http://go.com/"},
  };
  for (const auto& c : cases) check(c);
}

// UTS 46 as the web runs it checks no hyphens and no DNS lengths, though libidn2 does both;
// and an A-label inside a domain with Unicode text must be one that decodes to a valid label.
TEST(UrlParse, DomainsWithTheWebsIdnaFlags) {
  std::string long_domain, long_ascii;
  for (int i = 0; i < 10; ++i) {
    long_domain += "\xC3\xA9" + std::string(50, 'a') + ".";
    long_ascii += "xn--" + std::string(50, 'a') + "-9me.";
  }
  const Case cases[] = {
      {"http://-\xC3\xA9.com/", "", "http://xn----bga.com/"},
      {"http://\xC3\xA9-.com/", "", "http://xn----9fa.com/"},
      {"http://ab--\xC3\xA9.com/", "", "http://xn--ab---epa.com/"},
      {"http://a-\xE2\x98\x83-b.com/", "", "http://xn--a--b-6g3b.com/"},
      {"http://a-\xC3\x9F.de/", "", "http://xn--a--hia.de/"},
      {"http://\xEF\xBD\x98\xEF\xBD\x8E--\xC3\xA9.com/", "", "FAIL"},  // maps to "xn--é"
      {"http://" + long_domain + "com/", "", "http://" + long_ascii + "com/"},
      {"http://xn----bga.\xC3\xA9/", "", "http://xn----bga.xn--9ca/"},
      {"http://xn--n3h.\xC3\xA9/", "", "http://xn--n3h.xn--9ca/"},
      {"http://xn--a.\xC3\xA9/", "", "FAIL"},    // decodes to U+0080
      {"http://xn--zz.\xC3\xA9/", "", "FAIL"},   // not Punycode
      {"http://xn--.\xC3\xA9/", "", "FAIL"},     // empty once decoded
      {"http://xn--ab-.\xC3\xA9/", "", "FAIL"},  // decodes to ASCII
      {"http://\xC3\xA9\xE3\x80\x82"
       "com/",
       "", "http://xn--9ca.com/"},  // ideographic full stop
  };
  for (const auto& c : cases) check(c);
}

// Long runs of the characters each state treats specially must come out right (they are also
// where a careless parser goes quadratic; the benchmark measures that side).
TEST(UrlParse, LongRunsOfSpecialCharacters) {
  std::string many_up;
  for (int i = 0; i < 20000; ++i) many_up += "../";
  check({"http://a/b/c/" + many_up + "d", "", "http://a/d"});

  std::string deep, back;
  for (int i = 0; i < 20000; ++i) deep += "x/";
  for (int i = 0; i < 19999; ++i) back += "%2E%2e/";
  check({"http://a/" + deep + back + "y", "", "http://a/x/y"});

  check({"http://a/" + std::string(60000, '.'), "", "http://a/" + std::string(60000, '.')});
  check({"http://a" + std::string(60000, '/') + "b", "", "http://a/" + std::string(59999, '/') + "b"});
  check({"file:///C:/" + many_up, "", "file:///C:/"});

  std::string percents(60000, '%');
  check({"http://a/" + percents + "?" + percents + "#" + percents, "",
         "http://a/" + percents + "?" + percents + "#" + percents});
  check({"http://" + percents + "/", "", "FAIL"});

  std::string ats(60000, '@');
  std::string userinfo;
  for (int i = 0; i < 59999; ++i) userinfo += "%40";
  check({"http://" + ats + "h/", "", "http://" + userinfo + "@h/"});
  check({"http://[" + std::string(60000, ':') + "]/", "", "FAIL"});
  check({"http://a:" + std::string(60000, '0') + "80/", "", "http://a/"});
  check({std::string(60000, ' ') + "http://a/" + std::string(60000, '\t'), "", "http://a/"});
  check({std::string(60000, 'a') + ":b", "", std::string(60000, 'a') + ":b"});

  std::string dots;
  for (int i = 0; i < 20000; ++i) dots += "a.";
  check({"http://" + dots + "com/", "", "http://" + dots + "com/"});
}

TEST(UrlRecord, AccessorsTellAbsentFromEmpty) {
  auto empty = Url::parse("http://h/p?#");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->search(), "");
  EXPECT_EQ(empty->hash(), "");
  ASSERT_TRUE(empty->query());
  EXPECT_EQ(*empty->query(), "");
  ASSERT_TRUE(empty->fragment());
  EXPECT_EQ(*empty->fragment(), "");

  auto none = Url::parse("http://h/p");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->query());
  EXPECT_FALSE(none->fragment());
  EXPECT_FALSE(none->port_number());

  auto full = Url::parse("HTTPS://us%65r:pa:ss@H:8443/a/./b/../c?q=1#f");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->href(), "https://us%65r:pa%3Ass@h:8443/a/c?q=1#f");
  EXPECT_EQ(full->scheme(), "https");
  EXPECT_EQ(full->protocol(), "https:");
  EXPECT_EQ(full->username(), "us%65r");
  EXPECT_EQ(full->password(), "pa%3Ass");
  EXPECT_EQ(full->host(), "h:8443");
  EXPECT_EQ(full->hostname(), "h");
  EXPECT_EQ(full->port(), "8443");
  EXPECT_EQ(full->port_number(), 8443);
  EXPECT_EQ(full->pathname(), "/a/c");
  EXPECT_EQ(full->search(), "?q=1");
  EXPECT_EQ(full->hash(), "#f");
  EXPECT_EQ(full->origin(), "https://h:8443");
  EXPECT_TRUE(full->is_special());
  EXPECT_TRUE(full->has_host());

  auto blank = Url::parse("about:blank");
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->has_host());
  EXPECT_TRUE(blank->has_opaque_path());
  EXPECT_EQ(blank->hostname(), "");
  EXPECT_EQ(blank->origin(), "null");
}

// A parsed URL used as a base must give what its record gives: credentials, port, an empty
// query, a "/." path and an opaque path all survive the round trip through the serialisation.
TEST(UrlRecord, ServesAsBase) {
  const Case cases[] = {
      {"x", "http://u:p@h:81/a/b?", "http://u:p@h:81/a/x"},
      {"", "http://u:p@h:81/a/b?", "http://u:p@h:81/a/b?"},
      {"#f", "http://h/a?q", "http://h/a?q#f"},
      {"x", "web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/x"},
      {"#f", "mailto:someone?subject=hi", "mailto:someone?subject=hi#f"},
      {"x", "mailto:someone", "FAIL"},
      {"?q", "file:///C:/dir/file", "file:///C:/dir/file?q"},
      {"/x", "file:///C:/dir/file", "file:///C:/x"},
      {"..", "file:///C:/", "file:///C:/"},
  };
  for (const auto& c : cases) check(c);
}

}  // namespace

namespace {

// Random byte strings built from the characters each state decides on, against a few bases:
// whatever parses must serialise to a text that parses to itself, and every component must be
// the piece of href it claims to be. Fixed seed: a failure reproduces.
TEST(UrlParse, RandomInputsReachAFixedPoint) {
  const std::string alphabet[] = {":",    "/",         "\\",
                                  "?",    "#",         "@",
                                  "[",    "]",         ".",
                                  "%",    "%2e",       "%2E",
                                  "..",   "0",         "0x",
                                  "1",    "9",         "a",
                                  "Z",    "C:",        "c|",
                                  "-",    "+",         " ",
                                  "\t",   "\n",        std::string(1, '\0'),
                                  "\x7F", "\xC3\xA9",  "\xE2\x98\x83",
                                  "\xFF", "\xE2\x82",  "xn--",
                                  "ß",    "localhost", "::",
                                  "255",  "256",       "^",
                                  "|",    "'",         "\""};
  const std::string prefixes[] = {"",      "http://",   "https:", "file:", "file://", "file:///",   "sc:",
                                  "sc://", "HTTP:\\\\", "ws:/",   "blob:", "about:",  "javascript:"};
  std::optional<Url> bases[] = {std::nullopt, Url::parse("http://u:p@h:81/a/b?q#f"), Url::parse("file:///C:/d/e"),
                                Url::parse("sc://h/a/b"), Url::parse("sc:opaque?q")};
  std::mt19937 rng(20261214);
  std::size_t parsed_count = 0;
  for (int i = 0; i < 30000; ++i) {
    std::string input = prefixes[rng() % std::size(prefixes)];
    const int pieces = static_cast<int>(rng() % 16);
    for (int k = 0; k < pieces; ++k) input += alphabet[rng() % std::size(alphabet)];
    const auto& base = bases[rng() % std::size(bases)];
    auto url = Url::parse(input, base ? &*base : nullptr);
    if (!url) continue;
    ++parsed_count;
    auto again = Url::parse(url->href());
    ASSERT_TRUE(again) << "input " << testing::PrintToString(input) << " href " << url->href();
    ASSERT_EQ(again->href(), url->href()) << "input " << testing::PrintToString(input);
    std::string rebuilt = std::string(url->protocol());
    if (url->has_host()) {
      rebuilt += "//";
      rebuilt += url->username();
      if (!url->password().empty()) rebuilt += ":" + std::string(url->password());
      if (!url->username().empty() || !url->password().empty()) rebuilt += "@";
      rebuilt += url->host();
    } else if (!url->has_opaque_path() && url->pathname().substr(0, 2) == "//") {
      rebuilt += "/.";
    }
    rebuilt += url->pathname();
    if (url->query()) rebuilt += "?" + std::string(*url->query());
    if (url->fragment()) rebuilt += "#" + std::string(*url->fragment());
    ASSERT_EQ(rebuilt, url->href()) << "input " << testing::PrintToString(input);
  }
  EXPECT_GT(parsed_count, 10000u);  // the generator reaches the parser's success paths
}

}  // namespace
