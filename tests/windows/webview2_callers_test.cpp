// The WebView2 view's callers and documents, against the stand-in engine: whose a page call is
// (the engine's word on the sender, and of its origin only what the relay said first), which
// document an answer or an event may reach, and what the engine keeps of the program's answers.
#include "webview2_view_fixture.hpp"

namespace velnor::shell::win32 {
namespace {

// A call as a page of its own could post it: the relay's form, without the origin it adds.
std::string bare_call(int id, const std::string& cmd) {
  const json payload{{"id", id}, {"cmd", cmd}, {"args", json::object()}};
  return json{{"call", id}, {"payload", payload.dump()}}.dump();
}

class WebView2CallersTest : public WebView2ViewTest {
 protected:
  // Waits until the loop has run `steps` of the slow command's last steps.
  void settle(int steps) {
    while (*finished_ < steps) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
      pump();
    }
  }
};

// The engine does not say whether a document's origin is opaque: a sandboxed document at the
// service's address is told apart only by what its relay said before any script of the page
// ran; whatever the page posts itself, before or after, is not taken.
TEST_F(WebView2CallersTest, ADocumentIsTheServicesOnlyByItsRelaysFirstWord) {
  open_service_page();
  const std::string embed = HOME + "embed";
  struct Case {
    const char* what;
    std::vector<std::string> said;  // what the frame's document posted, in order, before its call
    bool answered;
  } cases[] = {
      {"a sandboxed frame, its page then claiming the service",
       {started_message("null"), started_message(HOME_ORIGIN)},
       false},
      {"a frame that said nothing of itself", {}, false},
      {"a frame the relay vouched for", {started_message(HOME_ORIGIN)}, true},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin::Frame* frame = engine_.create_frame();
    ASSERT_FALSE(engine_.frame_navigation_starting(frame, embed));
    engine_.frame_content_loading(frame);
    for (const std::string& message : c.said) engine_.message(embed, message, frame);
    engine_.message(embed, bare_call(++id, "probe.echo"), frame);
    ASSERT_FALSE(frame->posted.empty());
    EXPECT_EQ(last(frame->posted)["call"], id);
    EXPECT_EQ(last(frame->posted)["ok"], c.answered);
  }

  // What a frame's document says while a navigation takes it away is not the next one's word.
  standin::Frame* frame = engine_.create_frame();
  ASSERT_FALSE(engine_.frame_navigation_starting(frame, embed));
  engine_.message(embed, started_message(HOME_ORIGIN), frame);  // the document going
  engine_.frame_content_loading(frame);
  engine_.message(embed, started_message("null"), frame);  // the relay of the one come
  engine_.message(embed, bare_call(++id, "probe.echo"), frame);
  EXPECT_EQ(last(frame->posted)["ok"], false);

  // The top document likewise: a sandboxed page of the service's, and one not yet vouched for.
  const std::string sandboxed = HOME + "files/report.html";
  ASSERT_TRUE(engine_.load(sandboxed));
  engine_.message(sandboxed, started_message("null"));
  engine_.message(sandboxed, started_message(HOME_ORIGIN));
  engine_.message(sandboxed, bare_call(++id, "probe.echo"));
  EXPECT_EQ(last(engine_.posted)["call"], id);
  EXPECT_EQ(last(engine_.posted)["ok"], false);
  ASSERT_TRUE(engine_.load(HOME + "app"));
  engine_.message(HOME + "app", bare_call(++id, "probe.echo"));
  EXPECT_EQ(last(engine_.posted)["ok"], false);
  // A word from a document of another site than the one shown is not the top document's.
  engine_.message("https://evil.example/", started_message(HOME_ORIGIN));
  engine_.message(HOME + "app", bare_call(++id, "probe.echo"));
  EXPECT_EQ(last(engine_.posted)["ok"], false);
  engine_.message(HOME + "app", started_message(HOME_ORIGIN));
  engine_.message(HOME + "app", bare_call(++id, "probe.echo"));
  EXPECT_EQ(last(engine_.posted)["call"], id);
  EXPECT_EQ(last(engine_.posted)["ok"], true);
}

}  // namespace
}  // namespace velnor::shell::win32
