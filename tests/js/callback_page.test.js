// The callback page the auth callback server serves, in each of its languages as the build made
// them from the catalogues: what it is made of, and its script run against a fake document,
// location and fetch.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

// The build's pages (src/signin/CMakeLists.txt), named by the test's environment.
const PAGES_DIR = process.env.VELNOR_CALLBACK_PAGES_DIR;
assert.ok(PAGES_DIR, "VELNOR_CALLBACK_PAGES_DIR names the folder of the built callback pages");
const page = (language) => fs.readFileSync(path.join(PAGES_DIR, `callback_page.${language}.html`), "utf8");
const PAGES = { es: page("es"), en: page("en") };
const PAGE = PAGES.es;
// The Spanish texts are the page's own; the English ones translate them.
const TEXTS = {
  es: {
    title: "Velnor - Autenticación",
    loading: "Completando autenticación...",
    done: "Autenticación completada",
    close: "Puedes cerrar esta pestaña y volver a Velnor.",
    error: "Error de autenticación",
    noTokens: "No se recibieron tokens de autenticación",
    unexpected: /^Velnor no esperaba este inicio de sesión\. Vuelve a Velnor y pulsa de nuevo el botón de inicio de sesión\.$/,
    refused: (status) => `Velnor no aceptó la autenticación (HTTP ${status})`,
  },
  en: {
    title: "Velnor - Authentication",
    loading: "Completing authentication...",
    done: "Authentication complete",
    close: "You can close this tab and return to Velnor.",
    error: "Authentication error",
    noTokens: "No authentication tokens were received",
    unexpected: /^Velnor was not expecting this sign-in\. Go back to Velnor and press the sign-in button again\.$/,
    refused: (status) => `Velnor did not accept the authentication (HTTP ${status})`,
  },
};
const NO_TOKENS = TEXTS.es.noTokens;
const SIGNIN = "0f".repeat(32);  // the sign-in's value, as the return address carries it

const settle = () => new Promise((resolve) => setImmediate(resolve));
const compact = (css) => css.replace(/\s+/g, " ").replace(/\s*([{};:,])\s*/g, "$1");

function scriptOf(html) {
  const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)];
  assert.equal(scripts.length, 1, "one inline script");
  return scripts[0][1];
}

// Runs the page's script at /auth/callback/<SIGNIN><search><hash>; `respond` plays the server
// for the fetch, `replaceState` the browser's history (it records each call by default).
function openPage(hash, respond, replaceState, search = "", html = PAGE) {
  const elements = {
    loading: { style: { display: "" }, textContent: "" },
    done: { style: { display: "none" }, textContent: "" },
    error: { style: { display: "none" }, textContent: "" },
    "error-msg": { style: { display: "" }, textContent: "" },
  };
  const requests = [];
  const history = [];
  const events = [];
  const context = vm.createContext({
    window: { location: { hash, search, pathname: "/auth/callback/" + SIGNIN } },
    URLSearchParams,
    document: { getElementById: (id) => elements[id] ?? null },
    history: {
      replaceState: replaceState ?? ((state, unused, url) => {
        history.push({ state, url });
        events.push("replaceState");
      }),
    },
    fetch(url, init) {
      requests.push({ url, init });
      events.push("fetch");
      return respond();
    },
  });
  vm.runInContext(scriptOf(html), context);
  const shown = (id) => elements[id].style.display !== "none";
  return { elements, requests, history, events, shown };
}

test("each page is a self-contained HTML5 document in its language, with the given head", () => {
  for (const [language, html] of Object.entries(PAGES)) {
    assert.match(html, new RegExp(`^<!DOCTYPE html>\\s*<html lang="${language}">\\s*<head>`, "i"), language);
    assert.match(html, /<meta charset="utf-8">/);
    assert.match(html, /<meta name="color-scheme" content="light dark">/);
    assert.ok(html.includes(`<title>${TEXTS[language].title}</title>`), language);
    for (const outside of [/\ssrc=/i, /\shref=/i, /<link/i, /<img/i, /url\(/i, /@import/i, /@font-face/i, /{{/]) {
      assert.doesNotMatch(html, outside, language);
    }
    assert.equal((html.match(/<style>/g) || []).length, 1);
  }
});

test("the style sheet carries the given declarations, and a dark one under a dark scheme", () => {
  for (const html of Object.values(PAGES)) {
    const css = compact(html.match(/<style>([\s\S]*?)<\/style>/)[1]);
    const light = css.slice(0, css.indexOf("@media"));
    const rules = {
      body:
        'font-family:-apple-system,BlinkMacSystemFont,"Segoe UI",Roboto,sans-serif;display:flex;' +
        "justify-content:center;align-items:center;min-height:100vh;margin:0;background:#f8f9fa;color:#333;",
      ".container": "text-align:center;padding:2rem;",
      ".spinner":
        "width:40px;height:40px;border:3px solid #e0e0e0;border-top-color:#6366f1;border-radius:50%;" +
        "animation:spin 0.8s linear infinite;margin:0 auto 1rem;",
      ".success": "color:#22c55e;font-size:2rem;",
    };
    for (const [selector, declarations] of Object.entries(rules)) {
      assert.ok(light.includes(`${selector}{${declarations}}`), `${selector} in ${light}`);
    }
    assert.ok(light.includes("@keyframes spin{to{transform:rotate(360deg);}}"));
    // The blocks shown later are hidden by the sheet: the page's policy admits no inline style
    // attribute.
    assert.ok(light.includes("#done,#error{display:none;}"), light);
    assert.ok(light.includes("#error strong{color:#ef4444;}"), light);
    assert.doesNotMatch(html, /\sstyle=/);
    // Dark: the page's background and text, the spinner's ring and the error's colour.
    const dark = css.slice(css.indexOf("@media"));
    assert.match(dark, /^@media \(prefers-color-scheme:dark\)\{body\{background:#1b1c1f;color:#e4e4e7;\}/, dark);
    assert.ok(dark.includes(".spinner{border-color:#3f3f46;border-top-color:#818cf8;}"), dark);
    assert.ok(dark.includes("#error strong{color:#f87171;}"), dark);
  }
});

test("the body holds the three blocks in order, with their texts in the page's language", () => {
  for (const [language, html] of Object.entries(PAGES)) {
    const t = TEXTS[language];
    const body = compact(html.match(/<body>([\s\S]*?)<script>/)[1]).replace(/> </g, "><").trim();
    assert.equal(
      body,
      '<div class="container">' +
        `<div id="loading"><div class="spinner"></div><p>${t.loading}</p></div>` +
        '<div id="done"><div class="success">✓</div>' +
        `<p><strong>${t.done}</strong></p>` +
        `<p>${t.close}</p></div>` +
        `<div id="error"><p><strong>${t.error}</strong></p>` +
        '<p id="error-msg"></p></div>' +
        "</div>",
    );
    assert.match(html, /<\/div>\s*<script>[\s\S]*<\/script>\s*<\/body>\s*<\/html>\s*$/);
  }
});

test("the two pages differ in their words alone", () => {
  const words = (html) => html.replace(/<html lang="[a-z]+">/, "").replace(/>[^<>]*</g, "><").replace(/"[^"]*"/g, '""');
  assert.equal(words(PAGES.en), words(PAGES.es));
});

test("each page's script speaks its language", async () => {
  for (const [language, html] of Object.entries(PAGES)) {
    const t = TEXTS[language];
    let page = openPage("", () => assert.fail("nothing is posted"), undefined, "", html);
    await settle();
    assert.equal(page.elements["error-msg"].textContent, t.noTokens, language);
    for (const [status, message] of [[403, t.unexpected], [404, t.refused(404)], [500, t.refused(500)]]) {
      page = openPage("#access_token=x", () => Promise.resolve({ ok: false, status }), undefined, "", html);
      await settle();
      const said = page.elements["error-msg"].textContent;
      if (message instanceof RegExp) assert.match(said, message, language);
      else assert.equal(said, message, language);
    }
    page = openPage("#access_token=x", () => Promise.resolve({ ok: true, status: 200 }), undefined, "", html);
    await settle();
    assert.equal(page.elements.done.style.display, "block", language);
  }
});

test("without tokens in the fragment the page shows the error and posts nothing", async () => {
  for (const hash of ["", "#", "#error=access_denied", "#ACCESS_TOKEN=x"]) {
    const page = openPage(hash, () => assert.fail("nothing is posted"));
    await settle();
    assert.deepEqual(page.requests, [], hash);
    assert.equal(page.shown("loading"), false);
    assert.equal(page.shown("done"), false);
    assert.equal(page.elements.error.style.display, "block");
    assert.equal(page.elements["error-msg"].textContent, NO_TOKENS);
  }
});

test("posts the fragment as it is, as plain text, for its own sign-in, then shows the done block", async () => {
  const hash = "#access_token=eyJ.a.b&expires_in=3600&refresh_token=r&token_type=bearer";
  let answer;
  const page = openPage(hash, () => new Promise((resolve) => (answer = resolve)));
  await settle();
  assert.equal(page.requests.length, 1);
  assert.equal(page.requests[0].url, "/auth/complete/" + SIGNIN);
  assert.deepEqual(Object.keys(page.requests[0].init).sort(), ["body", "method"], "no headers of its own");
  assert.equal(page.requests[0].init.method, "POST");
  assert.equal(page.requests[0].init.body, hash);
  assert.equal(page.shown("loading"), true, "still waiting for the answer");
  assert.equal(page.shown("done"), false);

  answer({ ok: true, status: 200 });
  await settle();
  assert.equal(page.shown("loading"), false);
  assert.equal(page.elements.done.style.display, "block");
  assert.equal(page.shown("error"), false);
});

test("a code in the query (the PKCE flow) is posted as the code's query alone", async () => {
  const cases = [
    ["?code=6e1d3c9a-2b4f", "?code=6e1d3c9a-2b4f"],
    ["?code=4/0Ab+c&state=x", "?code=4%2F0Ab%20c"],  // as URLSearchParams reads it, escaped again
    ["?state=x&code=abc", "?code=abc"],
  ];
  for (const [search, body] of cases) {
    const page = openPage("", () => Promise.resolve({ ok: true, status: 200 }), undefined, search);
    await settle();
    assert.equal(page.requests.length, 1, search);
    assert.equal(page.requests[0].url, "/auth/complete/" + SIGNIN);
    assert.equal(page.requests[0].init.body, body, search);
    assert.equal(page.elements.done.style.display, "block");
  }
  // An error from the provider carries no code: nothing is posted.
  const page = openPage("", () => assert.fail("nothing is posted"), undefined, "?error=access_denied");
  await settle();
  assert.deepEqual(page.requests, []);
  assert.equal(page.elements["error-msg"].textContent, NO_TOKENS);
});

test("an answer that is not 2xx shows the error block, never the done block", async () => {
  const cases = [
    [403, /^Velnor no esperaba este inicio de sesión/],
    [404, /^Velnor no aceptó la autenticación \(HTTP 404\)$/],
    [413, /\(HTTP 413\)$/],
    [500, /\(HTTP 500\)$/],
  ];
  for (const [status, message] of cases) {
    const page = openPage("#access_token=x", () => Promise.resolve({ ok: false, status }));
    await settle();
    assert.equal(page.shown("done"), false, String(status));
    assert.equal(page.shown("loading"), false);
    assert.equal(page.elements.error.style.display, "block");
    assert.match(page.elements["error-msg"].textContent, message);
  }
});

test("the tokens and the sign-in's value leave the address and its history entry once read, before anything is sent", async () => {
  for (const hash of ["#access_token=x&refresh_token=y", "#error=access_denied", ""]) {
    const page = openPage(hash, () => Promise.resolve({ ok: true, status: 200 }));
    await settle();
    assert.deepEqual(page.history, [{ state: null, url: "/auth/callback" }], hash);
    assert.equal(page.events[0], "replaceState", hash);
  }
  // The fragment read before the address changed is what is posted.
  const page = openPage("#access_token=x", () => Promise.resolve({ ok: true, status: 200 }));
  await settle();
  assert.equal(page.requests[0].init.body, "#access_token=x");
});

test("a history that refuses the change does not stop the sign-in", async () => {
  const page = openPage(
    "#access_token=x",
    () => Promise.resolve({ ok: true, status: 200 }),
    () => {
      throw new Error("SecurityError");
    },
  );
  await settle();
  assert.equal(page.requests.length, 1);
  assert.equal(page.elements.done.style.display, "block");
});

test("a failed request shows the error block with the failure's message", async () => {
  const page = openPage("#access_token=x", () => Promise.reject(new TypeError("Failed to fetch")));
  await settle();
  assert.equal(page.shown("loading"), false);
  assert.equal(page.shown("done"), false);
  assert.equal(page.elements.error.style.display, "block");
  assert.equal(page.elements["error-msg"].textContent, "Failed to fetch");
});
