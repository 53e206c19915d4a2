"""Exports and downloads: what the service's page offers is saved where the save dialog says,
under the page's name made safe; cancelling writes nothing; a partner page's attachment, and any
download a partner's frame inside a service page asks for, is refused."""
import json
import pathlib
import re
import select
import subprocess
import time

from harness import APP_BACKGROUND, Response, Streamed, pixels, scenario

SAVED = r"^\[Velnor\] Saved a download to (.+)$"
CANCELLED = "[Velnor] A download was cancelled"
W, H = 340, 64
TARGETS = ["blob", "data", "attach", "partner", "big", "lost", "framed"]
POS = {ident: (40 + (i % 2) * 380, 30 + (i // 2) * 90) for i, ident in enumerate(TARGETS)}

CONTENT = '{"map": "plan", "nodes": 3}'
# The data: export's name, made safe: "&" and "'" are allowed in file names, and are markup in a
# notification's body ("<" and ">" do not reach us: WebKit replaces them).
DATA_NAME = "Q&A's notes.txt"


def _block(ident, attrs, label):
    x, y = POS[ident]
    return (f'<a id="{ident}" {attrs} style="position:absolute;left:{x}px;top:{y}px;width:{W}px;'
            f'height:{H}px;background:#fff;color:#000;font-size:22px;display:flex;'
            f'align-items:center;justify-content:center">{label}</a>')


HOME_PAGE = (
    _block("blob", 'download="..Map: plan 2026.json" href="#"', "export (blob:)")
    + _block("data", 'download=".Q&amp;A&#39;s notes.txt" href="data:text/plain;charset=utf-8,hello%20map"',
             "export (data:)")
    + _block("attach", 'href="/export.csv"', "attachment")
    + _block("partner", 'href="https://accounts.google.com/partner"', "partner page")
    + _block("big", 'href="/big.bin"', "large attachment")
    + _block("lost", 'href="/lost.bin"', "attachment cut off")
    + _block("framed", 'href="/framed"', "a page with a partner's frame")
    + "<script>document.getElementById('blob').href = URL.createObjectURL("
      f"new Blob([{CONTENT!r}], {{type: 'application/json'}}));</script>")

# A service page showing a partner's frame (which could be anyone's: a Supabase project host
# serves what its owner puts there), and a frame whose source is a data: address.
FRAME_TOP = 220
FRAMED_PAGE = (
    _block("blob", 'download="framed.txt" href="data:text/plain,own%20export"', "own export (data:)")
    + _block("data", 'href="/export.csv"', "own attachment")
    + _block("attach", 'href="/"', "back home")
    + f'<iframe src="https://accounts.google.com/frame" style="position:absolute;left:0;top:{FRAME_TOP}px;'
      'width:1100px;height:120px;border:0"></iframe>'
    # Content, not an export: its load must never be taken for a download.
    + '<iframe src="data:text/plain,frame%20content" style="position:absolute;left:40px;top:360px;'
      'width:400px;height:60px;border:0;background:#fff"></iframe>')
# The partner's frame: a file of its choosing behind a link that sends no Referer, and one in a
# data: address.
PARTNER_FRAME = (
    _block("blob", 'download="invoice.pdf" referrerpolicy="no-referrer" href="/file.bin"', "its file")
    + _block("data", 'download="invoice.pdf" href="data:application/pdf,%25PDF-1.4"', "its data: file"))


BIG = 8 << 20
CHUNK = 64 << 10


def _slowly(total, pause=0.02):
    """`total` bytes in chunks with a pause between them, so the transfer takes a few seconds."""
    for i in range(0, total, CHUNK):
        time.sleep(pause)
        yield bytes([i // CHUNK % 256]) * min(CHUNK, total - i)


def _attachment(name, body):
    return Response(200, body, "application/octet-stream",
                    {"Content-Disposition": f'attachment; filename="{name}"'})


def _click(win, ident, top=0):
    x, y = POS[ident]
    win.click(x + W // 2, top + y + H // 2)


def _wait_bar_gone(h, win, shot, what):
    """Until the window's download bar has left the top of the window: while it is there the
    page sits lower, and a click meant for a link would land beside it."""
    deadline = time.monotonic() + h.timeout(10)
    while pixels(win.screenshot(shot), [(5, 5)])[0] != APP_BACKGROUND:
        if time.monotonic() > deadline:
            h.require(False, what)
        time.sleep(0.2)


def _files(home: pathlib.Path) -> set[str]:
    return {str(p.relative_to(home)) for p in home.rglob("*")
            if p.is_file() and not str(p.relative_to(home)).startswith((".config", ".local", ".cache", ".pki"))}


@scenario(timeout=240, hosts=())
def downloads(h):
    """A blob: export and a data: export are saved after the dialog is accepted, with the page's
    content under its name made safe, and a notification says so whose click shows the file in the
    file manager; a large file shows its progress; a lost connection is shown and keeps nothing;
    cancelling the dialog writes nothing; a partner page's attachment is refused with a console
    line and writes nothing. In a service page, a partner's frame starts no download (a link that
    sends no Referer, a data: link), and while it is there the service's own data: export is
    refused too (nothing tells which frame asked), while its attachment is offered."""
    h.service.page("/", HOME_PAGE)
    h.service.route("/big.bin", lambda r: _attachment("big.bin", Streamed(BIG, _slowly(BIG))))
    # Announces 4 MiB, sends 1 MiB and closes the connection.
    h.service.route("/lost.bin", lambda r: _attachment("lost.bin", Streamed(4 << 20, _slowly(1 << 20))))
    h.service.route("/export.csv", Response(200, "a,b\n1,2\n", "text/csv",
                                            {"Content-Disposition": 'attachment; filename="export.csv"'}))
    h.service.page("/partner", _block("blob", 'href="/file.bin"', "partner attachment"),
                   host="accounts.google.com")
    h.service.page("/framed", FRAMED_PAGE)
    h.service.page("/frame", PARTNER_FRAME, host="accounts.google.com")
    h.service.route("/file.bin", Response(200, b"partner bytes", "application/octet-stream",
                                          {"Content-Disposition": 'attachment; filename="file.bin"'}),
                    host="accounts.google.com")
    file_manager = subprocess.Popen(
        ["/usr/bin/python3", str(pathlib.Path(__file__).parent.parent / "harness" / "file_manager_service.py")],
        env=h.env(), stdout=subprocess.PIPE, text=True)
    try:
        h.require(file_manager.stdout.readline().strip() == "ready", "the file manager is on the bus")
        _downloads(h, file_manager)
    finally:
        file_manager.kill()
        file_manager.wait()


def _framed_page(h, app, win):
    """On a service page that shows a partner's frame, the frame's downloads are refused, the
    service's own attachment (whose request names the service's page) is offered, and the
    service's data: export is refused too: a data: address does not say which frame asked."""
    h.step("a service page with a partner's frame")
    since = len(h.service.reports)
    lines = len(app.lines)
    _click(win, "framed")
    h.service.wait_report("load", lambda r: r["href"] == "https://accounts.google.com/frame", since=since,
                          timeout=h.timeout(20))
    h.service.wait_report("load", lambda r: r["href"] == "https://velnor.app/framed", since=since,
                          timeout=h.timeout(20))

    def refused(ident, top, line):
        _click(win, ident, top)
        app.wait_line(line, "stdout", timeout=h.timeout(20))

    cannot_tell = r", so the frame that asked cannot be told"
    refused("blob", FRAME_TOP, r"^\[Velnor\] Refused a download started by a frame that cannot be told: "
                               r"https://accounts\.google\.com/file\.bin$")
    refused("data", FRAME_TOP, r"^\[Velnor\] Refused a download started while the page shows a frame of "
                               r"https://accounts\.google\.com" + cannot_tell + r": data:application/pdf,…$")
    refused("blob", 0, r"^\[Velnor\] Refused a download started while the page shows a frame of "
                       r"https://accounts\.google\.com" + cannot_tell + r": data:text/plain,…$")
    h.check(not h.display.find_windows("^Save File$", app.pid), "no save dialog for the refused downloads")
    h.check_equal(sum(1 for _, _, t in app.lines[lines:] if "Refused a download" in t), 3,
                  "one refusal for each click, none for the frame showing a data: address")
    h.step("the service's own attachment on that page is offered")
    cancelled = sum(1 for _, _, t in app.lines if CANCELLED in t)
    _click(win, "data")
    h.display.wait_window("^Save File$", pid=app.pid, timeout=h.timeout(20)).key("Escape")
    h.require(app.wait_count(CANCELLED, cancelled + 1, timeout=h.timeout(20)) > cancelled, "a cancelled line")
    since = len(h.service.reports)
    _click(win, "attach")
    h.service.wait_report("load", lambda r: r["href"] == "https://velnor.app/", since=since, timeout=h.timeout(20))


def _downloads(h, file_manager):
    app = h.launch()
    home = pathlib.Path(h.env()["HOME"])
    win = h.main_window(app)
    h.service.wait_report("load", timeout=h.timeout(30))
    before = _files(home)

    def save(ident, expected_name, expected_content, screenshot=None):
        h.step(f"{ident}: click, then accept the save dialog")
        saved = sum(1 for _, _, t in app.lines if re.match(SAVED, t))
        _click(win, ident)
        dialog = h.display.wait_window("^Save File$", pid=app.pid, timeout=h.timeout(20))
        if screenshot:
            dialog.screenshot(h.artifact(screenshot))
        dialog.key("Return")
        deadline = time.monotonic() + h.timeout(20)
        while len(lines := [t for _, _, t in app.lines if re.match(SAVED, t)]) == saved:
            if time.monotonic() > deadline:
                h.require(False, f"{ident}: a saved line")
            time.sleep(0.1)
        h.check_equal(len(lines), saved + 1, f"{ident}: one saved line")
        path = pathlib.Path(re.match(SAVED, lines[-1]).group(1))
        h.check_equal(path, home / expected_name, f"{ident}: saved in the home folder under the page's name")
        h.check_equal(path.read_bytes().decode(), expected_content, f"{ident}: the file's content")

    # WebKit hands over the name with ":" already replaced; the leading dots are ours to drop.
    save("blob", "Map_ plan 2026.json", CONTENT, screenshot="save-dialog.png")
    note = h.notifications.wait(lambda c: c["method"] == "Notify" and c.get("summary") == "Download finished",
                                timeout=h.timeout(10))
    h.check("default" in note.get("actions", []), "the notification has a default action")
    h.step("the user clicks the notification")
    h.notifications.click(note["id"], h.env())
    ready, _, _ = select.select([file_manager.stdout], [], [], h.timeout(10))
    h.require(ready, "the file manager was called after the click")
    shown = json.loads(file_manager.stdout.readline())
    h.check_equal((shown["method"], shown["uris"]),
                  ("ShowItems", [(home / "Map_ plan 2026.json").as_uri()]),
                  "the file manager was asked to show the saved file")
    _framed_page(h, app, win)
    since = len(h.notifications.calls())
    save("data", DATA_NAME, "hello map")
    note = h.notifications.wait(lambda c: c["method"] == "Notify" and c.get("summary") == "Download finished",
                                since=since, timeout=h.timeout(10))
    h.check_equal(note.get("body"), f"Q&amp;A&apos;s notes.txt is in {home}.",
                  "the notification's body: the name as text, not markup")

    h.step("attachment: click, then cancel the save dialog")
    cancelled = sum(1 for _, _, t in app.lines if CANCELLED in t)
    _click(win, "attach")
    dialog = h.display.wait_window("^Save File$", pid=app.pid, timeout=h.timeout(20))
    dialog.key("Escape")
    h.require(app.wait_count(CANCELLED, cancelled + 1, timeout=h.timeout(20)) > cancelled, "a cancelled line")
    h.check_equal(_files(home) - before, {"Map_ plan 2026.json", DATA_NAME},
                  "the files written: the two exports, nothing for the cancelled one")

    h.step("a large attachment: its progress shows in the window")
    _click(win, "big")
    h.display.wait_window("^Save File$", pid=app.pid, timeout=h.timeout(20)).key("Return")
    time.sleep(1)  # part of the way: for the screenshot only, nothing is judged on it
    win.screenshot(h.artifact("download-progress.png"))
    app.wait_line(r"^\[Velnor\] Saved a download to .*/big\.bin$", "stdout", timeout=h.timeout(60))
    h.check_equal((home / "big.bin").stat().st_size, BIG, "the large file's size")
    _wait_bar_gone(h, win, h.artifact("big-saved.png"), "the progress bar went away once the file was saved")

    h.step("an attachment whose connection is lost: the user is told, nothing is kept")
    _click(win, "lost")
    h.display.wait_window("^Save File$", pid=app.pid, timeout=h.timeout(20)).key("Return")
    app.wait_line(r"^\[Velnor\] A download failed: .*; nothing was written to .*/lost\.bin$", "stdout",
                  timeout=h.timeout(60))
    time.sleep(0.5)
    win.screenshot(h.artifact("download-failed.png"))
    h.check_equal(_files(home) - before, {"Map_ plan 2026.json", DATA_NAME, "big.bin"},
                  "nothing kept of the lost attachment (no partial file)")

    h.step("the user closes the failure's bar")
    win.click(win.geometry().width - 50, 22)
    _wait_bar_gone(h, win, h.artifact("bar-closed.png"), "the failure's bar went away after Close")

    h.step("a partner page's attachment")
    since = len(h.service.reports)
    _click(win, "partner")
    load = h.service.wait_report("load", since=since, timeout=h.timeout(20))
    h.check_equal(load["href"], "https://accounts.google.com/partner", "the partner page loaded")
    _click(win, "blob")
    app.wait_line(r"^\[Velnor\] Refused a download started by https://accounts\.google\.com: "
                  r"https://accounts\.google\.com/file\.bin$", "stdout", timeout=h.timeout(20))
    h.check_equal(_files(home) - before, {"Map_ plan 2026.json", DATA_NAME, "big.bin"},
                  "nothing written for the partner's attachment")
    h.check(not h.display.find_windows("^Save File$", app.pid), "no save dialog for the partner's attachment")
    win.close()
    h.check_equal(app.wait_exit(h.timeout(15)), 0, "exit status after closing the window")
