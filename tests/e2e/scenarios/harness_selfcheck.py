"""Checks the test environment itself, without the program: when a scenario fails, this tells
whether the harness or the program is at fault."""
import subprocess

from harness import scenario

SYSTEM_PYTHON = "/usr/bin/python3"


def _gio(h, code: str):
    """Runs `code` on the system Python with Gio/GLib imported, in the program's environment."""
    subprocess.run([SYSTEM_PYTHON, "-c", "import gi\ngi.require_version('Notify', '0.7')\n"
                    "from gi.repository import Gio, GLib, Notify\n" + code],
                   env=h.env(), check=True, timeout=h.timeout(20), capture_output=True)


@scenario(timeout=90)
def harness_selfcheck(h):
    """The environment works: default browser (recording and Chromium), notifications, service."""
    # The desktop's default handler, reached the way the program reaches it.
    urls = ["https://velnor.app/opened?q=a%20b#frag", "mailto:someone@example.com", "tel:+123"]
    for url in urls:
        _gio(h, f"Gio.AppInfo.launch_default_for_uri({url!r}, None)")
    for url in urls:
        h.check_equal(h.browser.wait_url(lambda u: u == url, timeout=h.timeout(10))["url"], url,
                      "URL recorded by the default browser")

    # Headless Chromium as the browser: it trusts the test CA and reaches the test service.
    h.service.page("/in-chromium", "<main>Chromium was here</main>")
    h.browser.use_chromium()
    _gio(h, "Gio.AppInfo.launch_default_for_uri('https://velnor.app/in-chromium', None)")
    load = h.service.wait_report("load", timeout=h.timeout(60))
    h.check_equal(load["href"], "https://velnor.app/in-chromium", "page Chromium loaded")
    h.check_equal(load["secure"], True, "Chromium's page is a secure context (test CA trusted)")
    h.check("HeadlessChrome" in load["userAgent"], f"the report came from Chromium ({load['userAgent']})")
    n = [o["url"] for o in h.browser.urls()].index("https://velnor.app/in-chromium") + 1
    chromium = h.browser.chromium(n)
    h.check("Chromium was here" in chromium.dom(h.timeout(10)), "Chromium's page read over DevTools")
    chromium.close(h.timeout(15))
    h.check(not chromium.running, f"Chromium (pid {chromium.pid}) ended when closed")

    # libnotify's calls reach the recording notification server.
    _gio(h, "Notify.init('velnor-selfcheck')\n"
            "Notify.Notification.new('Hello', 'from the harness', None).show()")
    n = h.notifications.wait(timeout=h.timeout(10))
    h.check_equal((n["app_name"], n["summary"], n["body"]),
                  ("velnor-selfcheck", "Hello", "from the harness"), "notification recorded")

    # Plain http on 80 and https on 8443 answer too, with per-port routes.
    h.service.route("/port", "on 8443", port=8443)
    out = subprocess.run(["curl", "-sS", "https://velnor.app:8443/port", "http://evil.example/nothing"],
                         capture_output=True, text=True, timeout=h.timeout(20))
    h.check(out.stdout.startswith("on 8443") and "Not found" in out.stdout,
            f"curl reached 8443 (https, system bundle) and 80 (http): {out.stdout[:80]!r} {out.stderr}")
