// The relay's envelope as the shell reads it: a call with what the engine says of its frame, a
// frame's report, and everything else refused with a clear error.
#include "shell/envelope.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velnor::shell {
namespace {

constexpr std::size_t LIMIT = 1024;

TEST(Envelope, ACallCarriesTheFramesAddressOriginAndPlace) {
  struct Case {
    const char* text;
    const char* page;
    bool opaque;
    bool top;
  } cases[] = {
      {R"({"url":"https://velnor.app/a","origin":"https://velnor.app","top":true,"payload":"{}"})",
       "https://velnor.app/a", false, true},
      {R"({"url":"https://velnor.app/a","origin":"null","top":false,"payload":"{}"})", "https://velnor.app/a", true,
       false},
      {R"({"url":"https://velnor.app/a","origin":"https://evil.example","payload":"{}"})", "https://velnor.app/a", true,
       false},
      {R"({"url":"https://velnor.app/a","payload":"{}","top":"yes"})", "https://velnor.app/a", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = read_envelope(c.text, LIMIT);
    ASSERT_TRUE(read) << read.error();
    const auto* call = std::get_if<CallEnvelope>(&*read);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->page.href(), c.page);
    EXPECT_EQ(call->opaque_origin, c.opaque);
    EXPECT_EQ(call->top_frame, c.top);
    EXPECT_EQ(call->payload, "{}");
  }
}

TEST(Envelope, AFramesReportSaysWhichSiteItIs) {
  auto read = read_envelope(R"({"url":"about:blank","origin":"null","top":false,"started":true})", LIMIT);
  ASSERT_TRUE(read) << read.error();
  const auto* report = std::get_if<FrameReport>(&*read);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->origin, "null");
  EXPECT_FALSE(report->top_frame);
}

TEST(Envelope, AnythingElseIsRefused) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "malformed call"},
      {"[1,2]", "malformed call"},
      {R"({"url":"https://velnor.app/"})", "malformed call"},
      {R"({"url":"not a url","payload":"{}"})", "malformed call"},
      {R"({"url":5,"payload":"{}"})", "malformed call"},
      {R"({"url":"https://velnor.app/","payload":{}})", "malformed call"},
      {R"({"started":true,"origin":"x"})", "malformed report"},
      {R"({"started":false,"origin":"x","top":true})", "malformed report"},
      {std::string(LIMIT * 6 + 64 * 1024 + 1, ' '), "command call too large: at most 1024 bytes"},
  };
  for (const auto& c : cases) {
    auto read = read_envelope(c.text, LIMIT);
    ASSERT_FALSE(read) << c.text.substr(0, 60);
    EXPECT_EQ(read.error(), c.error);
  }
}

}  // namespace
}  // namespace velnor::shell
