// The host services' page scripts in a real browser engine (headless Chromium): injected at the
// start of a page that is still loading, with a recording call primitive in front of them, and
// driven by the page's own click events.
"use strict";
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { execFileSync } = require("node:child_process");

const CHROMIUM = ["/usr/lib/chromium/chromium", "/usr/bin/chromium"].find((p) => fs.existsSync(p));
// The host fills in the kinds of address that may leave the window; these are the program's.
const EXTERNAL_PREFIXES = ["http://", "https://", "mailto:", "tel:"];
const read = (name) =>
  fs
    .readFileSync(path.join(__dirname, "../../src/services", name), "utf8")
    .replaceAll("__VELNOR_EXTERNAL_PREFIXES__", JSON.stringify(EXTERNAL_PREFIXES));

// Stands in for the backend's primitive: records each call and answers from a table.
const PRIMITIVE = `
  window.calls = [];
  window.__VELNOR_INTERNALS__ = Object.freeze({
    invoke(cmd, args) {
      window.calls.push({ cmd, args });
      if (cmd === 'notification.request_permission') return Promise.resolve('granted');
      return Promise.resolve(null);
    },
  });
`;

const DRIVER = `
  // Registered after the services' handlers, so it sees what they decided; then it keeps the
  // page from following the link, which would end the test.
  let decided = null;
  window.addEventListener('click', (event) => {
    decided = event.defaultPrevented;
    event.preventDefault();
  });
  const click = (id, init = {}) => {
    const target = document.getElementById(id);
    target.dispatchEvent(
      new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, button: 0, ...init }));
    return decided;
  };
  window.addEventListener('load', async () => {
    const prevented = {
      blank: click('blank'),
      blankLabel: click('blank-label'),
      ctrl: click('plain', { ctrlKey: true }),
      plain: click('plain'),
      ftp: click('ftp'),
      alt: click('plain', { ctrlKey: true, altKey: true }),
      middle: click('plain', { ctrlKey: true, button: 1 }),
      shadow: click('shadow-host', { shiftKey: true }),
    };
    const shown = [];
    const n = new Notification('Task due', { body: 'Ship it', icon: 'icon.png' });
    n.onshow = () => shown.push('show');
    const permission = await Notification.requestPermission();
    await new Promise((resolve) => setTimeout(resolve, 0));
    document.getElementById('result').textContent = JSON.stringify({
      prevented, calls: window.calls, shown, permission, standing: Notification.permission,
    });
  });
`;

function pageHtml() {
  // The services' scripts run before the page's own, while the document is still loading.
  const inline = (code) => `<script>${code.replace(/<\/script/gi, "<\\/script")}</script>`;
  return `<!doctype html><html><head>
${inline(PRIMITIVE)}${inline(read("shell.js"))}${inline(read("notification.js"))}${inline(read("opener.js"))}
</head><body>
<a id="blank" href="https://example.com/new" target="_blank">new</a>
<a href="https://example.com/labelled" target="_blank"><span id="blank-label">label</span></a>
<a id="plain" href="https://example.com/plain">plain</a>
<a id="ftp" href="ftp://example.com/file" target="_blank">ftp</a>
<a href="https://example.com/in-shadow"><span id="shadow-host"></span></a>
<pre id="result"></pre>
<script>
  const root = document.getElementById('shadow-host').attachShadow({ mode: 'open' });
  root.innerHTML = '<b>inside</b>';
</script>
${inline(DRIVER)}
</body></html>`;
}

test("page scripts in Chromium: clicks are routed and notifications reach the host", { skip: !CHROMIUM && "no chromium" }, () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "velnor-page-"));
  try {
    const file = path.join(dir, "page.html");
    fs.writeFileSync(file, pageHtml());
    const dom = execFileSync(CHROMIUM, [
      "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--disable-default-apps", "--disable-extensions", "--disable-breakpad",
      `--user-data-dir=${path.join(dir, "profile")}`, "--virtual-time-budget=5000", "--dump-dom",
      `file://${file}`,
    ], { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"], timeout: 60000 });
    const match = dom.match(/<pre id="result">([^<]*)<\/pre>/);
    assert.ok(match && match[1], "the page reported nothing");
    const result = JSON.parse(match[1].replace(/&quot;/g, '"').replace(/&amp;/g, "&"));

    assert.deepEqual(result.prevented, {
      blank: true, blankLabel: true, ctrl: true, plain: false, ftp: false, alt: false, middle: false, shadow: true,
    });
    assert.deepEqual(result.calls, [
      { cmd: "shell.open", args: { path: "https://example.com/new" } },
      { cmd: "shell.open", args: { path: "https://example.com/labelled" } },
      { cmd: "opener.open_url", args: { url: "https://example.com/plain" } },
      // From inside a shadow tree the opener still finds the link through the event's path.
      { cmd: "opener.open_url", args: { url: "https://example.com/in-shadow" } },
      { cmd: "notification.notify", args: { title: "Task due", body: "Ship it", id: 1, icon: `file://${dir}/icon.png` } },
      { cmd: "notification.request_permission", args: {} },
    ]);
    assert.deepEqual(result.shown, ["show"]);
    assert.equal(result.permission, "granted");
    assert.equal(result.standing, "granted");
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
