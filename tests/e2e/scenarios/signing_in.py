"""Starting a sign-in as the user does: a real click on a sign-in button in the main window, whose
page asks the program for the sign-in's return address (`signin.begin`, as the sign-in override
does) and gives the system browser the provider's address with it. The callback server takes one
completion for each sign-in started so, and only one carrying its value, so the scenarios that post
completions start one first and post to the value it returns."""
import html
import json
import urllib.parse

CALLBACK = "http://localhost:19543/auth/callback"
PROVIDER = "https://accounts.google.com/o/oauth2/auth?client_id=velnor-e2e&response_type=token&redirect_to="
BUTTON = (1040, 10, 150, 50)   # x, y, width, height: the main window's top right corner

# Fixed above everything else, and its click goes no further than the button, so pages that
# listen for clicks of their own see none of it.
SIGN_IN_BUTTON = (
    f'<button id="e2e-sign-in" style="position:fixed;left:{BUTTON[0]}px;top:{BUTTON[1]}px;'
    f'width:{BUTTON[2]}px;height:{BUTTON[3]}px;z-index:2147483647;font-size:16px" onclick="'
    + html.escape("event.stopPropagation(); window.__VELNOR_INTERNALS__.invoke('signin.begin', {})"
                  f".then((address) => window.open({json.dumps(PROVIDER)} + encodeURIComponent(address),"
                  " '_blank'))")
    + '">Sign in</button>')


def signin_value(provider_url: str) -> str:
    """The value of the sign-in whose provider address this is (its return address's last part)."""
    query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(provider_url).query))
    address = query.get("redirect_to", "")
    if not address.startswith(CALLBACK + "/"):
        raise ValueError(f"not a return address of a sign-in: {address!r}")
    return address[len(CALLBACK) + 1:]


def start_sign_in(h, win, what: str = "a sign-in") -> str:
    """Clicks the sign-in button of the page the main window shows and waits until the provider's
    address has reached the system browser: from then on one completion carrying the returned
    value is taken."""
    since = len(h.browser.urls())
    x, y, w, ht = BUTTON
    win.click(x + w // 2, y + ht // 2)
    try:
        opened = h.browser.wait_url(lambda u: u.startswith(PROVIDER), since=since,
                                    timeout=h.timeout(15))
    except TimeoutError:
        h.require(False, f"{what}: the sign-in button gave the browser no provider address")
    value = signin_value(opened["url"])
    h.check(len(value) == 64 and all(c in "0123456789abcdef" for c in value),
            f"{what}: the return address carries a sign-in value ({value!r})")
    return value
