// The sign-in override script as a page runs it: a fake window with hand-driven timers, a fake
// host that starts sign-ins, a fake Supabase client, and a console that records what the script
// writes.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const SCRIPT = fs.readFileSync(path.join(__dirname, "../../src/signin/signin_override.js"), "utf8");
const RETURN_ADDRESS = "http://localhost:19543/auth/callback/" + "ab12".repeat(16);

// Values made inside the page's realm have that realm's prototypes; compare them as plain data.
const plain = (value) => JSON.parse(JSON.stringify(value));

function makePage() {
  const timers = new Map();
  let nextTimer = 1;
  const page = {
    console: [],
    opened: [],
    hostCalls: [],
    // What the host answers `signin.begin` with: the return address, or a refusal.
    hostAnswer: () => Promise.resolve(RETURN_ADDRESS),
    timers,
    context: null,
    run(code) {
      return vm.runInContext(code, this.context);
    },
    inject() {
      this.run(SCRIPT);
    },
    tick() {
      for (const timer of [...timers.values()]) timer.callback();
    },
    get window() {
      return this.context;
    },
  };
  page.context = vm.createContext({
    setInterval(callback, period) {
      const id = nextTimer++;
      timers.set(id, { callback, period });
      return id;
    },
    clearInterval(id) {
      timers.delete(id);
    },
    console: {
      log: (...args) => page.console.push(["log", ...args]),
      error: (...args) => page.console.push(["error", ...args]),
    },
    open(url, target) {
      page.opened.push([url, target]);
      return null;
    },
    __VELNOR_INTERNALS__: {
      invoke(cmd, args) {
        page.hostCalls.push([cmd, args]);
        return page.hostAnswer();
      },
    },
  });
  page.run("var window = globalThis;");
  return page;
}

// A client whose signInWithOAuth answers with `result` (a value, or a function of the call).
function client(result) {
  const calls = [];
  return {
    calls,
    auth: {
      signInWithOAuth(options) {
        calls.push(options);
        return typeof result === "function" ? result(options) : Promise.resolve(result);
      },
    },
  };
}

function installed(page, supabaseClient, original) {
  page.window.supabaseClient = supabaseClient;
  if (original !== undefined) page.window.signInWithGoogle = original;
  page.inject();
  page.tick();
  return page;
}

test("waits for the client, polling every 200 ms for as long as it takes", () => {
  const page = makePage();
  const own = () => "page's own";
  page.window.signInWithGoogle = own;
  page.inject();
  assert.equal(page.window.__velnorOAuthPatched, true);
  assert.equal(page.timers.size, 1);
  assert.equal([...page.timers.values()][0].period, 200);
  for (let i = 0; i < 50; i++) page.tick();
  assert.equal(page.timers.size, 1, "still polling");
  assert.equal(page.window.signInWithGoogle, own, "untouched until the client exists");
  assert.deepEqual(page.console, []);

  page.window.supabaseClient = client({ data: {}, error: null });
  page.tick();
  assert.equal(page.timers.size, 0, "stopped once installed");
  assert.notEqual(page.window.signInWithGoogle, own);
  assert.deepEqual(page.console, [["log", "[Velnor Desktop] OAuth override installed"]]);
});

test("a second evaluation in the same document does nothing, even while the first still waits", () => {
  const page = makePage();
  page.inject();
  page.inject();
  assert.equal(page.timers.size, 1);
  page.window.supabaseClient = client({ data: {}, error: null });
  page.inject();
  page.tick();
  page.inject();
  page.tick();
  assert.equal(page.console.filter(([, text]) => text.includes("installed")).length, 1);
});

test("finds a client declared with a top-level let, which is not a property of window", () => {
  const page = makePage();
  page.inject();
  page.run("let supabaseClient = { auth: { signInWithOAuth: async () => ({ data: {}, error: null }) } };");
  assert.equal(page.window.supabaseClient, undefined);
  page.tick();
  assert.equal(page.timers.size, 0);
  assert.deepEqual(page.console, [["log", "[Velnor Desktop] OAuth override installed"]]);
});

test("a press has the host start a sign-in, asks for the provider URL returning to its address and opens it outside", async () => {
  const supabase = client({ data: { url: "https://accounts.google.com/o/oauth2/auth?x=1" }, error: null });
  let ownCalls = 0;
  const page = installed(makePage(), supabase, () => ownCalls++);
  page.console.length = 0;

  const pressed = page.run("signInWithGoogle()");  // the page's button calls the bare name
  assert.ok(pressed instanceof page.run("Promise"));
  await pressed;
  assert.deepEqual(plain(page.hostCalls), [["signin.begin", {}]]);
  assert.deepEqual(plain(supabase.calls), [
    {
      provider: "google",
      options: {
        redirectTo: RETURN_ADDRESS,
        queryParams: { prompt: "select_account" },
        skipBrowserRedirect: true,
      },
    },
  ]);
  assert.deepEqual(page.opened, [["https://accounts.google.com/o/oauth2/auth?x=1", "_blank"]]);
  assert.deepEqual(page.console, [["log", "[Velnor Desktop] Intercepting Google OAuth \u2192 external browser"]]);
  assert.equal(ownCalls, 0);

  // Every press starts a new sign-in, with the address the host gives for it.
  page.hostAnswer = () => Promise.resolve(RETURN_ADDRESS.replace("ab12", "cd34"));
  await page.window.signInWithGoogle();
  assert.equal(page.hostCalls.length, 2);
  assert.equal(supabase.calls[1].options.redirectTo, RETURN_ADDRESS.replace("ab12", "cd34"));
  assert.equal(page.opened.length, 2);
});

test("a sign-in the host refuses is logged and ends there: no provider, no fallback", async () => {
  const refusal = new Error("Sign-in is not available: another program is using port 19543");
  let ownCalls = 0;
  const supabase = client({ data: { url: "https://x.example/" }, error: null });
  const page = installed(makePage(), supabase, () => ownCalls++);
  page.hostAnswer = () => Promise.reject(refusal);
  page.console.length = 0;
  await page.window.signInWithGoogle();
  assert.deepEqual(page.console.slice(1), [["error", "[Velnor Desktop] OAuth error:", refusal]]);
  assert.deepEqual(supabase.calls, []);
  assert.deepEqual(page.opened, []);
  assert.equal(ownCalls, 0);
});

test("an error from the client is logged and ends the sign-in, without the fallback", async () => {
  const failure = { message: "provider is not enabled" };
  let ownCalls = 0;
  const page = installed(makePage(), client({ data: { url: "https://x.example/" }, error: failure }), () => ownCalls++);
  page.console.length = 0;
  await page.window.signInWithGoogle();
  assert.deepEqual(page.console.slice(1), [["error", "[Velnor Desktop] OAuth error:", failure]]);
  assert.deepEqual(page.opened, []);
  assert.equal(ownCalls, 0);
});

test("a result without a URL ends the sign-in silently", async () => {
  for (const result of [{ data: null, error: null }, { data: {}, error: null }, { data: { url: "" }, error: null }, {}]) {
    const page = installed(makePage(), client(result), () => assert.fail("no fallback"));
    page.console.length = 0;
    await page.window.signInWithGoogle();
    assert.equal(page.console.length, 1, JSON.stringify(result));  // only the intercept line
    assert.deepEqual(page.opened, []);
  }
});

test("an exception is logged and the page's own sign-in runs instead, not awaited", async () => {
  const rejection = new Error("network down");
  const failing = [
    ["a rejected call", client(() => Promise.reject(rejection)), rejection],
    ["a throwing call", client(() => { throw rejection; }), rejection],
    ["a result that cannot be read", client(() => Promise.resolve(null)), TypeError],
  ];
  for (const [what, supabase, expected] of failing) {
    const ownArgs = [];
    const page = installed(makePage(), supabase, function (...args) {
      ownArgs.push(args);
      return new Promise(() => {});  // never settles: the override must not wait for it
    });
    page.console.length = 0;
    await page.window.signInWithGoogle();
    assert.deepEqual(ownArgs, [[]], what);
    assert.equal(page.console.length, 2, what);
    assert.equal(page.console[1][0], "error");
    assert.equal(page.console[1][1], "[Velnor Desktop] OAuth override error:");
    if (expected === TypeError) assert.equal(page.console[1][2].name, "TypeError", what);
    else assert.equal(page.console[1][2], expected, what);
    assert.deepEqual(page.opened, []);
  }
});

test("a null client still installs the override, and a press falls back", async () => {
  let ownCalls = 0;
  const page = installed(makePage(), null, () => ownCalls++);
  assert.deepEqual(page.console, [["log", "[Velnor Desktop] OAuth override installed"]]);
  await page.window.signInWithGoogle();
  assert.equal(page.console[2][1], "[Velnor Desktop] OAuth override error:");
  assert.equal(ownCalls, 1);
});

test("with no sign-in of the page's own, the fallback does nothing", async () => {
  const page = installed(makePage(), null, undefined);
  assert.equal(typeof page.window.signInWithGoogle, "function");
  await page.window.signInWithGoogle();  // resolves: nothing to fall back to
  assert.equal(page.console[2][1], "[Velnor Desktop] OAuth override error:");
});

test("nothing but the flag and the sign-in action becomes global", async () => {
  const page = makePage();
  const before = new Set(Object.keys(page.window));
  page.window.supabaseClient = client({ data: {}, error: null });
  page.inject();
  page.tick();
  await page.window.signInWithGoogle();
  const added = Object.keys(page.window).filter((k) => !before.has(k)).sort();
  assert.deepEqual(added, ["__velnorOAuthPatched", "signInWithGoogle", "supabaseClient"]);
  assert.equal(page.run("typeof patchInterval"), "undefined");
  assert.equal(page.run("typeof origSignInWithGoogle"), "undefined");
});
