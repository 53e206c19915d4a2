"""The demo (scripts/demo.sh): Velnor in the end-to-end world, with a small page playing the
service. On the user's own display it waits for them to try it and ends when the window closes or
on Ctrl+C; on a virtual display it takes the tour by itself, checking each step by what the world
saw, and leaves screenshots."""
import argparse
import pathlib
import re
import shutil
import time

from harness import scenario
from harness.service import PAGES, Response

DEMO_PAGE = (PAGES / "demo.html").read_text()
HOURS = 3600


def _parse(args):
    p = argparse.ArgumentParser(prog="demo")
    p.add_argument("--screenshots", type=pathlib.Path,
                   help="take the tour on the virtual display and put its screenshots here")
    return p.parse_args(args)


def _serve_demo(h):
    page = Response(body=DEMO_PAGE)
    for path, host in (("/", "velnor.app"), ("/app", "velnor.app"), ("/help", "velnor.app"),
                       ("/o/oauth2/auth", "accounts.google.com")):
        h.service.route(path, page, methods=("GET", "HEAD"), host=host)
    h.service.route("/", Response(body="<h1>evil.example</h1>"), host="evil.example")
    h.browser.use_chromium()  # the system browser signs in at the stand-in provider


@scenario(timeout=12 * HOURS)
def demo(h):
    """Velnor against a local stand-in of the service: try what it does, by hand or as a tour."""
    opts = _parse(h.args)
    _serve_demo(h)
    if h.display.own:
        _by_hand(h)
    else:
        _tour(h, opts.screenshots or h.artifacts)


def _by_hand(h):
    for source in ("velnor stdout", "velnor stderr", "browser", "notifications"):
        h.timeline.echo(source)
    app = h.launch()
    win = h.main_window(app)
    h.service.wait_report("demo-ready", timeout=h.timeout(60))
    print("\n[demo] Velnor is open on your display, on a local stand-in of the service.\n"
          "[demo] Try the buttons: what reaches the desktop and the browser is printed here.\n"
          "[demo] Close the window or press Ctrl+C to end the demo.\n", flush=True)
    seen_urls, seen_notes = 0, 0
    try:
        while app.running:
            seen_urls = max(seen_urls, len(h.browser.urls()))        # echoed as they arrive
            seen_notes = max(seen_notes, len(h.notifications.calls()))
            time.sleep(0.3)
    except KeyboardInterrupt:
        h.step("Ctrl+C: closing the window")
        win.close()
        try:
            app.wait_exit(h.timeout(10))
        except TimeoutError:  # a desktop without a window manager has nobody to close it
            h.step("the window did not close: ending Velnor")
            app.stop()
        return
    h.check_equal(app.wait_exit(h.timeout(20)), 0, "Velnor's exit status after the window closed")


def _tour(h, out: pathlib.Path):
    out.mkdir(parents=True, exist_ok=True)
    app = h.launch()
    win = h.main_window(app)
    app.wait_line(r"^\[Velnor\] Auth callback server listening on port 19543$", "stdout",
                  h.timeout(30))
    ready = h.service.wait_report("demo-ready", timeout=h.timeout(60))
    h.require(ready["href"] == "https://velnor.app/", f"the window shows the demo ({ready['href']})")
    controls = ready["controls"]
    win.wait_size()
    shot = win.screenshot(h.artifact("demo.png"))
    shutil.copyfile(shot, out / "demo.png")

    def click(control):
        x, y, w, ht = controls[control]
        h.step(f"click: {control}")
        win.click(x + w // 2, y + ht // 2)

    notes = len(h.notifications.calls())
    click("notify")
    shown = h.notifications.wait(lambda n: n.get("summary") == "Velnor", timeout=h.timeout(15),
                                 since=notes)
    h.check_equal(shown["body"], "3 tasks are due today", "the notification's text")

    for control in ("open", "blank"):
        urls = len(h.browser.urls())
        click(control)
        try:
            h.browser.wait_url(lambda u: u == "https://velnor.app/help", since=urls,
                               timeout=h.timeout(15))
        except TimeoutError:
            h.check(False, f"{control}: the help did not reach the system browser")

    click("export")
    dialog = h.display.wait_window("^Save File$", pid=app.pid, timeout=h.timeout(20))
    dialog.key("Return")  # the name the page gave, in the folder offered
    saved = app.wait_line(r"^\[Velnor\] Saved a download to (.+)$", timeout=h.timeout(20))
    exported = pathlib.Path(saved.group(1))
    h.check_equal(exported.name, "velnor-demo-map.json", "the exported file's name")
    h.check('"Velnor demo"' in exported.read_text(), "the exported file holds the page's map")

    since = len(h.service.reports)
    click("google")
    provider = h.service.wait_report("provider", timeout=h.timeout(30), since=since)
    h.check(re.fullmatch(r"http://localhost:19543/auth/callback/[0-9a-f]{64}", provider["returnTo"]),
            f"the provider sends the browser back to this sign-in's return address ({provider['returnTo']})")
    signed_in = h.service.wait_report("signed-in", timeout=h.timeout(30), since=since)
    h.check_equal(signed_in["href"], "https://velnor.app/app",
                  "the window's address once the page has taken the tokens out of it")
    h.check("HeadlessChrome" not in signed_in.request.header("user-agent", ""),
            "the signed-in page is Velnor's window, not the browser")
    # The page has drawn its signed-in state once it has reported it; the window settles first.
    back = h.service.wait_report("demo-ready", lambda r: r["signedIn"], timeout=h.timeout(15),
                                 since=since)
    controls = back["controls"]
    win.wait_size()
    shot = win.screenshot(h.artifact("demo-signed-in.png"))
    shutil.copyfile(shot, out / "demo-signed-in.png")

    urls = len(h.browser.urls())
    click("refused")
    app.wait_line(r"^\[Velnor\] Blocked navigation to: https://evil\.example/$", "stdout",
                  h.timeout(15))
    try:
        h.browser.wait_url(lambda u: u == "https://evil.example/", since=urls, timeout=h.timeout(15))
    except TimeoutError:
        h.check(False, "the refused site did not reach the system browser")
    h.check(not any(r.host == "evil.example" and "HeadlessChrome" not in r.header("user-agent", "")
                    for r in h.service.requests), "the window loaded nothing from the refused site")

    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "Velnor's exit status after the window closed")
    h.step(f"screenshots: {out / 'demo.png'}, {out / 'demo-signed-in.png'}")
