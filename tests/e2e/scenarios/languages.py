"""Velnor in its user's language: the command line answered without a display, in Spanish for a
Spanish user; the page's languages as real tags (en-US under C, es-ES under es_ES), and the port-
taken notice in Spanish; the callback page in the browser's language of the two, Spanish when it
names neither, each passing its own Content-Security-Policy in a real Chromium. The program's own
words (the unreachable page, the save dialog, the download bar) in Spanish or English, never half
in another language, as a screen reader hears them."""
import argparse
import pathlib
import re
import socket
import subprocess
import threading

from harness import Response, Streamed, scenario
from harness.a11y import Accessibility

from .signin import APP_SCRIPT, AUTH_PORT, BUTTON, CONSOLE_SCRIPT, _home_body

HELP = {
    "en": ["Usage: velnor [OPTION]", "  -h, --help     show this help and exit",
           "      --version  show the version and exit"],
    "es": ["Uso: velnor [OPCIÓN]", "  -h, --help     muestra esta ayuda y termina",
           "      --version  muestra la versión y termina"],
}
REFUSED = {
    "en": "velnor: unrecognized option '--bogus'\nTry 'velnor --help' for more information.\n",
    "es": "velnor: opción no reconocida '--bogus'\nPrueba 'velnor --help' para más información.\n",
}
NOTICE_ES = ("El inicio de sesión no está disponible",
             f"Otro programa está usando el puerto {AUTH_PORT}, que Velnor necesita para recibir el inicio de "
             "sesión desde tu navegador. Cierra ese programa y vuelve a intentarlo.")
# What the callback page says when no sign-in awaits its completion (refused with 403).
PAGE_TEXTS = {
    "es": ("Velnor - Autenticación", "Error de autenticación",
           "Velnor no esperaba este inicio de sesión. Vuelve a Velnor y pulsa de nuevo el botón de inicio de "
           "sesión."),
    "en": ("Velnor - Authentication", "Authentication error",
           "Velnor was not expecting this sign-in. Go back to Velnor and press the sign-in button again."),
}


@scenario(timeout=120, desktop=False)
def command_line(h):
    """--version and --help print and end with status 0 with no display, --help in the user's
    language (English for a language without a catalogue); anything else is named and refused
    with status 2. Nothing starts: no callback server, no request."""
    p = argparse.ArgumentParser(prog="command_line")
    p.add_argument("--version", required=True, help="the version the build was given")
    version = p.parse_args(h.args).version

    def run(*args, locale="C.UTF-8"):
        app = h.launch(*args, display=False, env=h.env(display=False, WAYLAND_DISPLAY=None, **h.locale(locale)))
        return app.wait_exit(h.timeout(30)), app.stdout, app.stderr

    status, out, err = run("--version")
    h.check_equal((status, out, err), (0, f"Velnor {version}\n", ""), "--version")
    for locale, language in (("C.UTF-8", "en"), ("en_US.UTF-8", "en"), ("es_ES.UTF-8", "es"), ("de_DE.UTF-8", "en")):
        status, out, err = run("--help", locale=locale)
        h.check_equal(status, 0, f"--help under {locale}: exit status")
        lines = out.splitlines()
        h.check(lines[:1] == HELP[language][:1] and all(line in lines for line in HELP[language][1:])
                and "https://velnor.app/" in out and err == "",
                f"--help under {locale} is the {language} usage ({out!r}, {err!r})")
        status, out, err = run("--bogus", locale=locale)
        h.check_equal((status, out, err), (2, "", REFUSED[language]), f"an unknown option under {locale}")
    status, _, err = run("https://velnor.app/")
    h.check_equal(status, 2, "an argument: exit status")
    h.check(err.startswith("velnor: unexpected argument 'https://velnor.app/'\n"), f"an argument is named ({err!r})")
    h.check_equal(h.service.requests, [], "requests to the service")


@scenario(timeout=240)
def page_languages(h):
    """The page's navigator.language and the Accept-Language the web view sends are the user's
    language as a tag: en-US under C.UTF-8 (not "C"), es-ES under es_ES.UTF-8, de-DE under de_DE.
    Under es_ES, a sign-in refused while another program holds the callback port is told in
    Spanish: a short summary, and why in the body."""
    report = ("<script>addEventListener('load', () => harness.report('languages', "
              "{language: navigator.language, languages: navigator.languages}));</script>")
    h.service.page("/", _home_body(), host="velnor.app", head=CONSOLE_SCRIPT + APP_SCRIPT + report)
    for locale, tag in (("C.UTF-8", "en-US"), ("es_ES.UTF-8", "es-ES"), ("de_DE.UTF-8", "de-DE")):
        h.step(f"under {locale}")
        reports, requests = len(h.service.reports), len(h.service.requests)
        holder = None
        if tag == "es-ES":
            holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            holder.bind(("127.0.0.1", AUTH_PORT))
            holder.listen()
        app = h.launch(env=h.env(**h.locale(locale)))
        win = h.main_window(app)
        said = h.service.wait_report("languages", since=reports, timeout=h.timeout(30))
        h.check_equal(said["language"], tag, f"navigator.language under {locale}")
        h.check_equal(said["languages"][:1], [tag], f"navigator.languages under {locale}")
        first = h.service.wait_request(lambda r: r.path == "/", since=requests, timeout=h.timeout(5))
        asked = first.header("Accept-Language", "")
        h.check(asked.lower().startswith(tag.lower()), f"the page was asked for in {tag} (Accept-Language: {asked})")
        if holder:
            calls = len(h.notifications.calls())
            h.service.wait_report("console", lambda r: "OAuth override installed" in r["text"], since=reports,
                                  timeout=h.timeout(20))
            x, y, w, ht = BUTTON
            win.click(x + w // 2, y + ht // 2)
            try:
                told = h.notifications.wait(lambda c: c["method"] == "Notify", since=calls, timeout=h.timeout(20))
                h.check_equal((told["summary"], told["body"]), NOTICE_ES, "the port-taken notice, in Spanish")
            except TimeoutError:
                h.check(False, "the user was told nothing")
        win.close()
        h.check_equal(app.wait_exit(h.timeout(15)), 0, f"exit status under {locale}")
        if holder:
            holder.close()


@scenario(timeout=240)
def callback_page_languages(h):
    """The callback page in headless Chromium, as the browser's Accept-Language asks: English for
    en-US (Chromium's own) and en-GB, Spanish for es-ES and for de-DE (neither). Each variant runs
    its script and style under its own Content-Security-Policy (no violation in the browser's
    log), has its lang, and turns dark under a dark colour scheme."""
    app = h.launch()
    h.main_window(app)
    app.wait_line(r"listening on port 19543$", "stdout", h.timeout(20))
    address = f"http://localhost:{AUTH_PORT}/auth/callback/{'ab' * 32}#access_token=x"
    for n, (asked, language) in enumerate(((None, "en"), ("es-ES,es", "es"), ("en-GB,en", "en"),
                                           ("de-DE,de", "es")), start=1):
        what = f"Accept-Language {asked or 'of Chromium'}"
        h.step(what)
        h.browser.use_chromium(languages=asked)
        subprocess.run([str(h.browser.state / "open-url"), address], env=h.env(), check=True, timeout=h.timeout(20))
        browser = h.browser.chromium(n)
        title, heading, message = PAGE_TEXTS[language]
        try:
            # No sign-in awaits this completion: the script posts it and shows the refusal.
            browser.wait_dom(lambda d: 'id="error" style="display: block;"' in d, h.timeout(20), "its error block")
            h.check_equal(browser.evaluate("document.documentElement.lang"), language, f"{what}: the page's lang")
            h.check_equal(browser.evaluate("document.title"), title, f"{what}: the title")
            h.check_equal(browser.evaluate("document.querySelector('#error strong').textContent"), heading,
                          f"{what}: the error's heading")
            h.check_equal(browser.evaluate("document.getElementById('error-msg').textContent"), message,
                          f"{what}: the script's message")
            # The style sheet applies: the done block is hidden by it, the spinner drawn by it.
            h.check_equal(browser.evaluate("getComputedStyle(document.getElementById('done')).display"), "none",
                          f"{what}: the page's style sheet applies")
            h.check_equal(browser.evaluate("getComputedStyle(document.body).backgroundColor"), "rgb(248, 249, 250)",
                          f"{what}: the light background")
            dark = browser.evaluate_with_media("getComputedStyle(document.body).backgroundColor",
                                               {"prefers-color-scheme": "dark"})
            h.check_equal(dark, "rgb(27, 28, 31)", f"{what}: the dark background under a dark scheme")
            refused = [m for m in browser.console_messages() if "Content Security Policy" in m]
            h.check_equal(refused, [], f"{what}: what the page's policy refused")
        except TimeoutError as e:
            refused = [m for m in browser.console_messages() if "Content Security Policy" in m]
            h.check(False, f"{what}: the callback page shows its error block: {e}; its policy refused {refused}")
        browser.close(h.timeout(15))
    app.wait_count("Auth completion refused", 4, h.timeout(10))


# What the program itself says, as a screen reader hears it: the unreachable page's heading (its
# title), the save dialog's title and buttons, the download bar's words and button.
OWN_WORDS = {
    "es": {"heading": "Velnor no puede conectar con el servicio",
           "dialog": "Guardar archivo", "save": "Guardar", "cancel": "Cancelar", "saving": "Guardando slow.bin…"},
    "en": {"heading": "Velnor cannot reach the service",
           "dialog": "Save File", "save": "Save", "cancel": "Cancel", "saving": "Saving slow.bin…"},
}
# GTK's own German words in a file chooser and an info bar: none may be heard in a program that
# speaks English to a German user.
GERMAN = re.compile(r"\b(Speichern|Abbrechen|Andere Orte|Ordner erstellen|Zuletzt verwendet|Schließen|Persönlicher"
                    r" Ordner)\b")
SLOW = 4 << 20
DOWNLOAD_LINK = ('<a id="slow" href="/slow.bin" style="position:absolute;left:0;top:0;width:100%;height:100%;'
                 'background:#fff"></a>')


def _heard(apps):
    """The program's nodes (the application with a frame called "Velnor"), once the registry has it."""
    return next((a["nodes"] for a in apps if {"role": "frame", "name": "Velnor"}.items() <= (a["nodes"] or [{}])[0].items()),
                None)


def _says(nodes, role_pattern, words) -> bool:
    return any(re.fullmatch(role_pattern, n["role"]) and words in (n["name"], n["text"].strip()) for n in nodes)


@scenario(timeout=420)
def own_words(h):
    """Under es_ES.UTF-8 the unreachable page, the save dialog (title and buttons) and the
    download bar (its words and button) are Spanish; under en_US and de_DE English, with none of
    GTK's German words in the dialog, as a screen reader hears them.
    Screenshots: unreachable-<locale>.png and save-dialog-<locale>.png."""
    a11y = Accessibility(h.timeline, h.artifacts, h.env())
    a11y.start(h.timeout(15))
    home = pathlib.Path(h.env()["HOME"])

    # The transfer waits after its first piece until the bar has been heard.
    go_on = threading.Event()

    def slowly():
        yield b"x" * (64 << 10)
        go_on.wait(h.timeout(90))
        for _ in range(SLOW // (64 << 10) - 1):
            yield b"x" * (64 << 10)

    h.service.page("/", DOWNLOAD_LINK)
    h.service.route("/slow.bin", lambda r: Response(200, Streamed(SLOW, slowly()), "application/octet-stream",
                                                    {"Content-Disposition": 'attachment; filename="slow.bin"'}))
    try:
        for locale, language in (("es_ES.UTF-8", "es"), ("en_US.UTF-8", "en"), ("de_DE.UTF-8", "en")):
            words = OWN_WORDS[language]
            h.step(f"under {locale}")
            h.service.close()
            app = h.launch(env=h.env(NO_AT_BRIDGE=None, **h.locale(locale)))
            win = h.main_window(app)
            app.wait_line(r"^\[Velnor\] Cannot reach https://velnor\.app/ .*trying again in 2 s$", "stdout",
                          timeout=h.timeout(20))
            # The page's ground is #f4f4f6, near the engine's white before it paints: told apart.
            h.wait_page_shown(win, (0xf4, 0xf4, 0xf6), name=f"unreachable-{locale}.png", tolerance=4)
            try:
                # The page's title, which is its heading (the page's inside is the web process's own,
                # which the registry does not reach here: the screenshot shows it).
                a11y.wait(lambda apps: (n := _heard(apps)) and _says(n, r"document web", words["heading"]),
                          h.timeout(20), f"the unreachable page under {locale}")
            except TimeoutError as e:
                h.check(False, f"{locale}: {e}")

            h.step(f"{locale}: the service is back; a download")
            h.service.listen(443)
            since = len(h.service.reports)
            h.service.wait_report("load", since=since, timeout=h.timeout(60))
            go_on.clear()
            win.click(200, 200)
            dialog = h.display.wait_window(f"^{words['dialog']}$", pid=app.pid, timeout=h.timeout(20))
            try:
                nodes = a11y.wait(lambda apps: (n := _heard(apps)) and _says(n, r"push button", words["save"])
                                  and n, h.timeout(20), f"the save dialog under {locale}")
                h.check(_says(nodes, r"push button", words["cancel"]), f"{locale}: the dialog's Cancel")
                german = sorted({m.group(0) for n in nodes if n["showing"]
                                 for m in [GERMAN.search(n["name"] + " " + n["text"])] if m})
                h.check_equal(german, [], f"{locale}: GTK's German words in the program's dialog")
            except TimeoutError as e:
                h.check(False, f"{locale}: {e}")
            dialog.screenshot(h.artifact(f"save-dialog-{locale}.png"))
            dialog.key("Return")
            try:
                nodes = a11y.wait(lambda apps: (n := _heard(apps)) and _says(n, r"label", words["saving"])
                                  and n, h.timeout(20), f"the download bar under {locale}")
                h.check(_says(nodes, r"push button", words["cancel"]), f"{locale}: the bar's Cancel")
            except TimeoutError as e:
                h.check(False, f"{locale}: {e}")
            go_on.set()
            app.wait_line(r"^\[Velnor\] Saved a download to ", "stdout", timeout=h.timeout(30))
            (home / "slow.bin").unlink(missing_ok=True)
            win.close()
            h.check_equal(app.wait_exit(h.timeout(15)), 0, f"exit status under {locale}")
    finally:
        a11y.stop()
