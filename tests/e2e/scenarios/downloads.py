"""Exports and downloads: what the service's page offers is saved where the save dialog says,
under the page's name made safe; cancelling writes nothing; a partner page's attachment is refused."""
import json
import pathlib
import re
import select
import subprocess
import time

from harness import APP_BACKGROUND, Response, Streamed, pixels, scenario

SAVED = r"^\[Velnor\] Saved a download to (.+)$"
W, H = 340, 64
TARGETS = ["blob", "data", "attach", "partner", "big", "lost"]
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
    # A frame showing a data: address is content, not an export: it must raise no save dialog
    # (one would be taken for the first export's below, and its content would not match).
    + '<iframe src="data:text/plain,frame%20content" style="position:absolute;left:40px;top:320px;'
      'width:400px;height:60px;border:0;background:#fff"></iframe>'
    + "<script>document.getElementById('blob').href = URL.createObjectURL("
      f"new Blob([{CONTENT!r}], {{type: 'application/json'}}));</script>")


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


def _click(win, ident):
    x, y = POS[ident]
    win.click(x + W // 2, y + H // 2)


def _files(home: pathlib.Path) -> set[str]:
    return {str(p.relative_to(home)) for p in home.rglob("*")
            if p.is_file() and not str(p.relative_to(home)).startswith((".config", ".local", ".cache", ".pki"))}


@scenario(timeout=240, hosts=())
def downloads(h):
    """A blob: export and a data: export are saved after the dialog is accepted, with the page's
    content under its name made safe, and a notification says so whose click shows the file in the
    file manager; a large file shows its progress; a lost connection is shown and keeps nothing;
    cancelling the dialog writes nothing; a partner page's attachment is refused with a console
    line and writes nothing."""
    h.service.page("/", HOME_PAGE)
    h.service.route("/big.bin", lambda r: _attachment("big.bin", Streamed(BIG, _slowly(BIG))))
    # Announces 4 MiB, sends 1 MiB and closes the connection.
    h.service.route("/lost.bin", lambda r: _attachment("lost.bin", Streamed(4 << 20, _slowly(1 << 20))))
    h.service.route("/export.csv", Response(200, "a,b\n1,2\n", "text/csv",
                                            {"Content-Disposition": 'attachment; filename="export.csv"'}))
    h.service.page("/partner", _block("blob", 'href="/file.bin"', "partner attachment"),
                   host="accounts.google.com")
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
    since = len(h.notifications.calls())
    save("data", DATA_NAME, "hello map")
    note = h.notifications.wait(lambda c: c["method"] == "Notify" and c.get("summary") == "Download finished",
                                since=since, timeout=h.timeout(10))
    h.check_equal(note.get("body"), f"Q&amp;A&apos;s notes.txt is in {home}.",
                  "the notification's body: the name as text, not markup")

    h.step("attachment: click, then cancel the save dialog")
    _click(win, "attach")
    dialog = h.display.wait_window("^Save File$", pid=app.pid, timeout=h.timeout(20))
    dialog.key("Escape")
    app.wait_line(r"^\[Velnor\] A download was cancelled$", "stdout", timeout=h.timeout(20))
    h.check_equal(_files(home) - before, {"Map_ plan 2026.json", DATA_NAME},
                  "the files written: the two exports, nothing for the cancelled one")

    h.step("a large attachment: its progress shows in the window")
    _click(win, "big")
    h.display.wait_window("^Save File$", pid=app.pid, timeout=h.timeout(20)).key("Return")
    time.sleep(1)  # part of the way: for the screenshot only, nothing is judged on it
    win.screenshot(h.artifact("download-progress.png"))
    app.wait_line(r"^\[Velnor\] Saved a download to .*/big\.bin$", "stdout", timeout=h.timeout(60))
    h.check_equal((home / "big.bin").stat().st_size, BIG, "the large file's size")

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
    shot = h.artifact("bar-closed.png")
    deadline = time.monotonic() + h.timeout(10)
    while pixels(win.screenshot(shot), [(5, 5)])[0] != APP_BACKGROUND:
        if time.monotonic() > deadline:
            h.require(False, "the failure's bar went away after Close")
        time.sleep(0.2)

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
