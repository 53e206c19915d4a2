// The shell service's "_blank" link handler and the opener service's link-click handler, alone
// and together, as a page runs them: which clicks each takes, and which it leaves to the web view.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { makePage } = require("./fake_dom.js");

// The host fills in the kinds of address that may leave the window; these are the program's.
const EXTERNAL_PREFIXES = ["http://", "https://", "mailto:", "tel:"];
const read = (name) =>
  fs
    .readFileSync(path.join(__dirname, "../../src/services", name), "utf8")
    .replaceAll("__VELNOR_EXTERNAL_PREFIXES__", JSON.stringify(EXTERNAL_PREFIXES));
const SHELL = read("shell.js");
const OPENER = read("opener.js");

function pageWith(...scripts) {
  const page = makePage();
  for (const script of scripts) page.run(script);
  return page;
}

test("shell handler: a _blank link to one of the four schemes goes to shell.open", () => {
  for (const href of ["https://example.com/a", "http://example.com", "mailto:a@b.c", "tel:+123"]) {
    const page = pageWith(SHELL);
    const link = page.element("a", { href, target: "_blank" });
    const event = page.click(link);
    assert.equal(event.defaultPrevented, true, href);
    assert.deepEqual(page.calls, [{ cmd: "shell.open", args: { path: href } }]);
  }
});

test("shell handler: walks up from the clicked element to the first link only", () => {
  const page = pageWith(SHELL);
  const link = page.element("a", { href: "https://example.com/", target: "_blank" });
  const label = page.element("span", {}, page.element("b", {}, link));
  page.click(label);
  assert.deepEqual(page.calls, [{ cmd: "shell.open", args: { path: "https://example.com/" } }]);

  // An inner link without target "_blank" hides the outer one.
  const other = pageWith(SHELL);
  const outer = other.element("a", { href: "https://outer.example/", target: "_blank" });
  const inner = other.element("a", { href: "https://inner.example/" }, outer);
  assert.equal(other.click(inner).defaultPrevented, false);
  assert.deepEqual(other.calls, []);
});

test("shell handler: ignores the button and the modifier keys", () => {
  const page = pageWith(SHELL);
  const link = page.element("a", { href: "https://example.com/", target: "_blank" });
  page.click(link, { button: 1 });
  page.click(link, { metaKey: true, altKey: true });
  assert.equal(page.calls.length, 2);
});

test("shell handler: leaves other links to the web view", () => {
  const cases = [
    { href: "ftp://example.com/", target: "_blank" },
    { href: "file:///etc/passwd", target: "_blank" },
    { href: "javascript:void(0)", target: "_blank" },
    { href: "", target: "_blank" },
    { href: "https://example.com/", target: "" },
    { href: "https://example.com/", target: "_BLANK" },
    { href: "https://example.com/", target: "_self" },
    { href: "HTTPS://example.com/", target: "_blank" },
  ];
  for (const attributes of cases) {
    const page = pageWith(SHELL);
    const event = page.click(page.element("a", attributes));
    assert.equal(event.defaultPrevented, false, JSON.stringify(attributes));
    assert.deepEqual(page.calls, [], JSON.stringify(attributes));
  }
  const page = pageWith(SHELL);
  page.click(page.element("div", { href: "https://example.com/", target: "_blank" }));
  assert.deepEqual(page.calls, []);
});

test("shell handler: injected while the document loads, it listens once the body exists", () => {
  const page = makePage({ readyState: "loading" });
  page.run(SHELL);
  const link = page.element("a", { href: "https://example.com/", target: "_blank" });
  page.becomeInteractive();
  page.document.fire("readystatechange", {});  // a later change must not attach it twice
  page.click(link);
  assert.deepEqual(page.calls, [{ cmd: "shell.open", args: { path: "https://example.com/" } }]);
});

test("opener handler: Ctrl or Shift on an ordinary link, or target _blank, goes to opener.open_url", () => {
  const cases = [
    [{ href: "https://example.com/x", target: "" }, { ctrlKey: true }, "https://example.com/x"],
    [{ href: "https://example.com/x" }, { shiftKey: true }, "https://example.com/x"],
    [{ href: "https://EXAMPLE.com", target: "_blank" }, {}, "https://example.com/"],
    [{ href: "mailto:a@b.c", target: "" }, { ctrlKey: true }, "mailto:a@b.c"],
    [{ href: "tel:123", target: "_blank" }, {}, "tel:123"],
  ];
  for (const [attributes, keys, url] of cases) {
    const page = pageWith(OPENER);
    const event = page.click(page.element("a", attributes), keys);
    assert.equal(event.defaultPrevented, true, JSON.stringify(attributes));
    assert.deepEqual(page.calls, [{ cmd: "opener.open_url", args: { url } }]);
  }
});

test("opener handler: leaves other clicks alone", () => {
  const link = { href: "https://example.com/", target: "_blank" };
  const cases = [
    [link, { button: 1 }],
    [link, { button: 2 }],
    [link, { metaKey: true }],
    [link, { altKey: true }],
    [link, { ctrlKey: true, altKey: true }],
    [{ href: "https://example.com/" }, {}],
    [{ href: "", target: "_blank" }, {}],
    [{ href: "ftp://example.com/", target: "_blank" }, {}],
    [{ href: "file:///etc/passwd" }, { ctrlKey: true }],
    [{ href: "javascript:alert(1)", target: "_blank" }, {}],
    [{ href: "not a url", target: "_blank" }, {}],
  ];
  for (const [attributes, keys] of cases) {
    const page = pageWith(OPENER);
    const event = page.click(page.element("a", attributes), keys);
    assert.equal(event.defaultPrevented, false, JSON.stringify([attributes, keys]));
    assert.deepEqual(page.calls, [], JSON.stringify([attributes, keys]));
  }
  // A click whose default action is already cancelled.
  const page = pageWith(OPENER);
  const a = page.element("a", link);
  a.addEventListener("click", (event) => event.preventDefault());
  page.click(a);
  assert.deepEqual(page.calls, []);
});

test("together: the shell handler takes _blank links first, the opener the Ctrl-clicks", () => {
  const page = pageWith(SHELL, OPENER);
  page.click(page.element("a", { href: "https://example.com/new", target: "_blank" }));
  page.click(page.element("a", { href: "https://example.com/plain" }), { ctrlKey: true });
  page.click(page.element("a", { href: "https://example.com/plain" }));
  page.click(page.element("a", { href: "ftp://example.com/", target: "_blank" }));
  assert.deepEqual(page.calls, [
    { cmd: "shell.open", args: { path: "https://example.com/new" } },
    { cmd: "opener.open_url", args: { url: "https://example.com/plain" } },
  ]);
});

test("a refused open leaves the page quiet: no unhandled rejection", async () => {
  const page = makePage({ replies: { "shell.open": new Error("command shell.open not allowed") } });
  page.run(SHELL);
  let unhandled = null;
  const onUnhandled = (reason) => (unhandled = reason);
  process.on("unhandledRejection", onUnhandled);
  page.click(page.element("a", { href: "https://example.com/", target: "_blank" }));
  await new Promise((resolve) => setImmediate(resolve));
  process.off("unhandledRejection", onUnhandled);
  assert.equal(unhandled, null);
});
