// The WebView2 view's callers and documents, against the stand-in engine: whose a page call is
// (the engine's word on the sender, and of its origin only what the relay said first), which
// document an answer or an event may reach, and what the engine keeps of the program's answers.
#include <atomic>
#include <thread>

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

// A channel stands for a frame, not for one document: a later answer goes only to the document
// that asked, of a frame or of the top, and not to the next one the engine may have committed
// before the view hears of it.
TEST_F(WebView2CallersTest, ALaterAnswerNeverReachesTheNextDocumentOnTheChannel) {
  open_service_page();
  standin::Frame* frame = engine_.create_frame();
  engine_.message(HOME + "embed", started_message(HOME_ORIGIN), frame);
  engine_.message(HOME + "embed", call_message(1, "probe.slow", HOME_ORIGIN), frame);
  ASSERT_FALSE(engine_.frame_navigation_starting(frame, "https://accounts.google.com/frame"));
  settle(1);
  EXPECT_TRUE(frame->posted.empty());
  // ... nor to a document of the same address that came after it.
  engine_.frame_content_loading(frame);
  ASSERT_FALSE(engine_.frame_navigation_starting(frame, HOME + "embed"));
  engine_.frame_content_loading(frame);
  engine_.message(HOME + "embed", started_message(HOME_ORIGIN), frame);
  engine_.message(HOME + "embed", call_message(2, "probe.slow", HOME_ORIGIN), frame);
  engine_.frame_content_loading(frame);  // reloaded
  settle(2);
  EXPECT_TRUE(frame->posted.empty());

  // A frame's document that stays gets its answer.
  standin::Frame* staying = engine_.create_frame();
  engine_.message(HOME + "embed", started_message(HOME_ORIGIN), staying);
  engine_.message(HOME + "embed", call_message(3, "probe.slow", HOME_ORIGIN), staying);
  settle(3);
  ASSERT_EQ(staying->posted.size(), 1u);
  EXPECT_EQ(last(staying->posted)["call"], 3);

  // The top document: the engine goes on to the next one as soon as the navigation passed.
  engine_.message(HOME + "app", call_message(4, "probe.slow", HOME_ORIGIN));
  ASSERT_FALSE(engine_.navigation_starting("https://accounts.google.com/signin"));
  settle(4);
  EXPECT_TRUE(engine_.posted.empty());
  // A navigation the rules refused leaves the document where it was.
  engine_.message(HOME + "app", call_message(5, "probe.slow", HOME_ORIGIN));
  ASSERT_TRUE(engine_.navigation_starting("https://evil.example/"));
  settle(5);
  ASSERT_EQ(engine_.posted.size(), 1u);
  EXPECT_EQ(last(engine_.posted)["call"], 5);
}

// What the program posts into a page (answers, events) is checked against the document the
// engine shows before it goes; the services' scripts run only in the service's own top
// documents, not in every page the rules let in (the sign-in hosts').
TEST_F(WebView2CallersTest, EventsAnswersAndTheServicesScriptsReachOnlyTheServicesDocuments) {
  ASSERT_TRUE(view_->start());
  engine_.run_pending();
  ASSERT_EQ(engine_.scripts.size(), 3u);
  EXPECT_EQ(engine_.scripts[2].rfind("if (window === window.top && self.origin === \"https://velnor.app\") {\n", 0), 0u)
      << engine_.scripts[2];
  const std::string events = R"([{"id":1,"event":"e","payload":1}])";
  struct Case {
    std::string shown;
    std::optional<std::string> said;  // what its relay said first
    bool delivered;
  } cases[] = {
      {HOME + "app", HOME_ORIGIN, true},
      {"https://accounts.google.com/signin", "https://accounts.google.com", false},
      {HOME + "files/report.html", "null", false},  // sandboxed
      {HOME + "app", std::nullopt, false},          // not vouched for yet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    ASSERT_TRUE(engine_.load(c.shown));
    if (c.said) engine_.message(c.shown, started_message(*c.said));
    const std::size_t before = engine_.posted.size();
    controller_->deliver_events(events);
    EXPECT_EQ(engine_.posted.size(), before + (c.delivered ? 1 : 0));
  }
  // A service's script, evaluated on a page load (the sign-in override): in the service's top
  // documents, and in one whose relay has not spoken yet (a load's start), never elsewhere.
  struct Evaluated {
    std::string shown;
    std::optional<std::string> said;
    bool run;
  } evaluated[] = {
      {HOME + "app", HOME_ORIGIN, true},
      {HOME + "app", std::nullopt, true},
      {"https://accounts.google.com/signin?redirect_to=https://velnor.app/", "https://accounts.google.com", false},
      {HOME + "files/report.html", "null", false},
  };
  for (const Evaluated& c : evaluated) {
    SCOPED_TRACE(c.shown);
    ASSERT_TRUE(engine_.load(c.shown));
    if (c.said) engine_.message(c.shown, started_message(*c.said));
    engine_.executed.clear();
    controller_->evaluate_script("window.__velnorOAuthPatched");
    EXPECT_EQ(engine_.executed.size(), c.run ? 1u : 0u);
  }
  // The window's editing commands act on whatever page has the focus (they are the user's keys).
  engine_.devtools_calls.clear();
  view_->edit(EditCommand::paste);
  EXPECT_FALSE(engine_.devtools_calls.empty());

  // The engine shows another site's page than the one that asked, though the view heard of no
  // navigation: the answer is not posted there.
  ASSERT_TRUE(engine_.load(HOME + "app"));
  engine_.message(HOME + "app", started_message(HOME_ORIGIN));
  engine_.message(HOME + "app", call_message(1, "probe.slow", HOME_ORIGIN));
  engine_.source = "https://accounts.google.com/signin";
  const std::size_t before = engine_.posted.size();
  settle(1);
  EXPECT_EQ(engine_.posted.size(), before);
  engine_.source = HOME + "app";
  engine_.message(HOME + "app", call_message(2, "probe.slow", HOME_ORIGIN));
  settle(2);
  EXPECT_EQ(last(engine_.posted)["call"], 2);
}

// Every permission answer is the request's alone: the engine keeps none in the profile, where it
// would answer a later request without the rule; a runtime that cannot be told is granted nothing.
TEST_F(WebView2CallersTest, NoPermissionAnswerIsKeptInTheProfile) {
  open_service_page();
  EXPECT_EQ(engine_.permission(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, HOME_ORIGIN),
            COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  EXPECT_EQ(engine_.permission_saved_in_profile, false);
  EXPECT_EQ(engine_.permission(COREWEBVIEW2_PERMISSION_KIND_CAMERA, HOME_ORIGIN), COREWEBVIEW2_PERMISSION_STATE_DENY);
  EXPECT_EQ(engine_.permission_saved_in_profile, false);

  engine_.permission_saves_told = false;
  LineCapture lines;
  EXPECT_EQ(engine_.permission(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, HOME_ORIGIN),
            COREWEBVIEW2_PERMISSION_STATE_DENY);
  EXPECT_NE(lines.text().find("this WebView2 Runtime would keep the answer"), std::string::npos) << lines.text();
}

// The engine's view goes with its window, whenever the program drops the view object itself.
TEST_F(WebView2CallersTest, TheEnginesViewIsClosedWithItsWindow) {
  open_service_page();
  EXPECT_EQ(engine_.closed, 0);
  DestroyWindow(window_);
  EXPECT_EQ(engine_.closed, 1);
  EXPECT_FALSE(view_->ready());
  drop_view();
  EXPECT_EQ(engine_.closed, 1);
}

// The program's own COM objects as the engine uses them: asked for their interface, and held and
// let go from the engine's threads.
TEST(WebView2Handlers, AnswerForTheirOwnInterfaceAndCountReferencesOnAnyThread) {
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> alive = token;
  auto held = wv2::handler<ICoreWebView2ExecuteScriptCompletedHandler>([token](HRESULT, LPCWSTR) { return S_OK; });
  token.reset();
  for (const IID& iid : {__uuidof(ICoreWebView2ExecuteScriptCompletedHandler), IID_IUnknown}) {
    void* out = nullptr;
    ASSERT_EQ(held->QueryInterface(iid, &out), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(out), static_cast<IUnknown*>(held.get()));
    static_cast<IUnknown*>(out)->Release();
  }
  void* out = &out;
  EXPECT_EQ(held->QueryInterface(__uuidof(ICoreWebView2NavigationStartingEventHandler), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(held->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([raw = held.get(), &go] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 1000000; ++i) {
        raw->AddRef();
        raw->Release();
      }
    });
  go = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(held->AddRef(), 2u);  // the test's reference, and this one
  EXPECT_EQ(held->Release(), 1u);
  EXPECT_FALSE(alive.expired());
  held.reset();
  EXPECT_TRUE(alive.expired());
}

// What a handler does may give back the engine's last reference to it (the engine's Close(), from
// inside one of its events, lets go of every handler): it lives until it returns.
TEST(WebView2Handlers, LiveUntilTheyReturn) {
  static wv2::ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> engines;
  static std::weak_ptr<int> captured;
  static bool alive_inside = false;
  auto token = std::make_shared<int>(0);
  captured = token;
  engines = wv2::handler<ICoreWebView2ExecuteScriptCompletedHandler>([token](HRESULT, LPCWSTR) {
    engines.reset();
    alive_inside = !captured.expired();
    return S_OK;
  });
  token.reset();
  engines->Invoke(S_OK, L"null");
  EXPECT_TRUE(alive_inside);
  EXPECT_TRUE(captured.expired());
}

}  // namespace
}  // namespace velnor::shell::win32
